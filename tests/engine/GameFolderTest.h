#pragma once
// A game folder with FF7.EXE's small stand-in and one patch file beside it,
// for the tests of the write path and of two runs at once.

#include <cstdlib>
#include <filesystem>
#include <string>

#include "TestFiles.h"
#include "platform/Files.h"

inline const std::string kOriginal = "MZ original executable";
inline const std::string kPatched = "MZ ORiginal executable";
inline const std::string kPatch =
    "[Patch]\r\nNumPatches=1\r\n[Patch1]\r\nName=p\r\nSuggest=3\r\nSearch=6F72\r\nReplace=4F52\r\n";

inline const char* StepName(TWriteStep step) {
  static const char* const kNames[] = {"CreateTemp",    "Write", "Flush", "Replace",
                                       "MoveNoReplace", "Read",  "Lock"};
  return kNames[static_cast<int>(step)];
}

// The folder of symbolic links that MakeLinkLayout.sh made for this run (Wine
// cannot make them), as this program names it; empty outside CTest.
inline std::string LinkLayout() {
  const char* layout = std::getenv("MORVI_LINK_LAYOUT");
  if (!layout || !*layout) return {};
  std::string path = layout;
#ifdef _WIN32
  for (char& c : path)
    if (c == '/') c = '\\';
  path = "Z:" + path;
#endif
  return path + kSep;
}

class TGameFolderTest : public TTempFolderTest {
 protected:
  void SetUp() override {
    TTempFolderTest::SetUp();
    std::filesystem::create_directories(folder_ / "game");
    patchPath_ = Path("test.morvi").string();
    WriteBytes(patchPath_, kPatch);
  }
  void TearDown() override {
    SetWriteFaultHook(nullptr);
    TTempFolderTest::TearDown();
  }

  std::filesystem::path Game(const std::string& name = "") const { return folder_ / "game" / name; }
  std::string GameText() const { return (folder_ / "game").string() + kSep; }

  std::string patchPath_;
};
