// FF7.EXE at the edges of the image's signed 32-bit position: a file of just
// under 2 GB (sparse where the file system allows) and a Replace that would
// carry the image past 2 GB. Each ends with its message, never a crash, and
// the file stays as it was.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "TestFiles.h"
#include "engine/BytePatch.h"
#include "platform/Error.h"
#include "platform/IniFile.h"
#include "platform/Messages.h"

namespace {

constexpr uintmax_t kJustUnder2GB = 0x7FFFFF80;
constexpr uint32_t kMarkAt = 0x7FFFFF00;
constexpr bool kAddressSpace32 = sizeof(void*) == 4;

std::string Section(const std::string& offset, const std::string& search,
                    const std::string& replace) {
  return "[Patch]\r\nNumPatches=1\r\n[Patch1]\r\nName=edge\r\nSuggest=" + offset +
         "\r\nSearch=" + search + "\r\nReplace=" + replace + "\r\n";
}

std::string ReadAt(const std::filesystem::path& path, uint32_t offset, size_t count) {
  std::ifstream in(path, std::ios::binary);
  in.seekg(offset);
  std::string bytes(count, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(count));
  return bytes;
}

class LargeImageTest : public TTempFolderTest {};

struct TEdgeCase {
  const char* name;
  std::string patch;
  // What Apply says in a 32-bit process and in a 64-bit one.
  const char* error32;
  const char* error64;
};

TEST_F(LargeImageTest, ImageNear2GBEndsWithItsMessageAndKeepsTheFile) {
  const auto exe = Path("FF7.EXE");
  {
    std::ofstream out(exe, std::ios::binary);
    out.seekp(kMarkAt);
    out.write("\x7E\x10", 2);
  }
  std::filesystem::resize_file(exe, kJustUnder2GB);
  const TEdgeCase cases[] = {
      // A 32-bit process has no 2 GB in one piece; a 64-bit one writes the
      // file back whole, which the small images test already.
      {"a patch near the end", Section("0x7FFFFF00", "7E10", "EB10"), kSMemoryStreamError, nullptr},
      // The position cannot pass 0x7FFFFFFF, so the image cannot grow past it.
      {"a Replace that runs past 2 GB", Section("0x7FFFFF7F", "00", std::string(2 * 255, 'A')),
       kSMemoryStreamError, kSWriteError},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const char* expected = kAddressSpace32 ? c.error32 : c.error64;
    if (!expected) continue;
    WriteBytes(Path("edge.morvi"), c.patch);
    TIniFile patchFile(Path("edge.morvi").string());
    std::string error;
    try {
      ApplyBytePatches(patchFile, FolderText(), [](const TProgress&) {});
    } catch (const EMorviError& e) {
      error = e.Message();
    }
    EXPECT_EQ(error, expected);
    EXPECT_EQ(std::filesystem::file_size(exe), kJustUnder2GB);
    EXPECT_EQ(ReadAt(exe, kMarkAt, 2), "\x7E\x10");
    EXPECT_EQ(Names(), (std::vector<std::string>{"FF7.EXE", "edge.morvi"}));
  }
}

}  // namespace
