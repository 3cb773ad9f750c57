/*
 * Tests ApplyBytePatches on a patch file whose [Patch] section gives NumPatches and whose [PatchN]
 * sections give Suggest (an offset), plus Search and Replace as hex pairs. FF7.EXE changes only
 * where Search matches at that offset. The fixture's Apply writes a ten-byte kExe and the patch
 * text, runs the patches and turns an EMorviError into its message. It records each progress event
 * both as ProgressText and as a TEvent without the name. Tests compare the bytes, the error text,
 * the progress sequence and the names in the folder. Write failures are forced step by step
 * through SetWriteFaultHook, and on Windows an unshared handle stands for another program holding
 * the file.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "TestFiles.h"
#include "engine/BytePatch.h"
#include "engine/PatchFile.h"
#include "engine/Progress.h"
#include "platform/Error.h"
#include "platform/Files.h"
#include "platform/IniFile.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

// Each byte is its index times 0x11, so every offset can be read off the data: offset 2 holds 0x22
// and offset 9 holds 0x99.
const TBytes kExe = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99};

// One byte patch section of a patch file.
std::string Section(int n, const std::string& offset, const std::string& search,
                    const std::string& replace, const std::string& name = "") {
  // Name defaults to pN and Replace is left out when empty. For example Section(1, "2", "2233",
  // "AABB") gives [Patch1] with Name=p1, Suggest=2, Search=2233 and Replace=AABB, each line ending
  // in CRLF.
  std::string s = "[Patch" + std::to_string(n) +
                  "]\r\nName=" + (name.empty() ? "p" + std::to_string(n) : name) +
                  "\r\nSuggest=" + offset + "\r\nSearch=" + search + "\r\n";
  if (!replace.empty()) s += "Replace=" + replace + "\r\n";
  return s;
}

// One progress event without its name, for comparing.
struct TEvent {
  TProgressStep step;
  int32_t number;
  size_t index, count;
  // Defaulted comparison so EXPECT_EQ can compare whole event lists at once.
  bool operator==(const TEvent&) const = default;
};

class BytePatchTest : public TTempFolderTest {
 protected:
  // Writes FF7.EXE and the patch file, applies it, and returns the failure's
  // text ("" when it succeeds); the progress texts are kept in shown_.
  std::string Apply(const std::string& patchText, const TBytes* exe = &kExe) {
    // A null exe keeps whatever FF7.EXE the test prepared, or leaves it missing.
    if (exe) WriteBytes(Path("FF7.EXE"), *exe);
    WriteBytes(Path("test.morvi"), patchText);
    TIniFile patchFile(Path("test.morvi").string());
    // Cleared on each call so shown_ and events_ describe only this run.
    shown_.clear();
    events_.clear();
    try {
      ApplyBytePatches(patchFile, FolderText(), [this](const TProgress& event) {
        shown_.push_back(ProgressText(event));
        events_.push_back({event.Step, event.Number, event.Index, event.Count});
        // onShow_ lets a test act in the middle of a run, as the held-open test does when it sees
        // Matched.
        if (onShow_) onShow_(event);
      });
    } catch (const EMorviError& e) {
      // Failures are compared by their message, so each case's expected error is plain text.
      return e.Message();
    }
    return "";
  }
  TBytes Exe() { return ReadBytes(Path("FF7.EXE")); }
  // The path as error messages spell it: the folder text followed directly by the file name.
  std::string ExePath() { return FolderText() + "FF7.EXE"; }

  std::vector<std::string> shown_;
  std::vector<TEvent> events_;
  std::function<void(const TProgress&)> onShow_;
};

struct TApplyCase {
  const char* name;
  std::string patch;
  TBytes expected;  // FF7.EXE afterwards
  std::string error;
};

TEST_F(BytePatchTest, AppliesPatchesAtTheirOffsetsOnly) {
  const TBytes same = kExe;
  // Each case starts from a fresh kExe. Without a positive NumPatches nothing is tried. In
  // "match", Search 22 33 is found at offset 2 and AA BB is written there. A mismatch skips only
  // that patch. Replace may be shorter or longer than Search and is written from the offset, so at
  // offset 9 it grows the file. Reading Search past the end gives "Stream read error". Any error,
  // even after earlier matches, leaves the file unchanged. Section names take decimal numbers
  // without leading zeros, and names match in any case.
  const TApplyCase cases[] = {
      {"no NumPatches", "[Patch]\r\nDescription=x\r\n" + Section(1, "0", "0011", "FFFF"), same, ""},
      {"NumPatches 0", "[Patch]\r\nNumPatches=0\r\n" + Section(1, "0", "0011", "FFFF"), same, ""},
      {"NumPatches negative", "[Patch]\r\nNumPatches=-1\r\n" + Section(1, "0", "0011", "FFFF"),
       same, ""},
      {"match",
       "[Patch]\r\nNumPatches=1\r\n" + Section(1, "2", "2233", "AABB"),
       {0x00, 0x11, 0xAA, 0xBB, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99},
       ""},
      {"hex offset",
       "[Patch]\r\nNumPatches=1\r\n" + Section(1, "0x2", "2233", "AABB"),
       {0x00, 0x11, 0xAA, 0xBB, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99},
       ""},
      {"mismatch, next still tried",
       "[Patch]\r\nNumPatches=2\r\n" + Section(1, "2", "2234", "AABB") +
           Section(2, "8", "8899", "CC"),
       {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0xCC, 0x99},
       ""},
      {"search only at its offset", "[Patch]\r\nNumPatches=1\r\n" + Section(1, "0", "2233", "AABB"),
       same, ""},
      {"search 4, replace 2",
       "[Patch]\r\nNumPatches=1\r\n" + Section(1, "1", "11223344", "EEEE"),
       {0x00, 0xEE, 0xEE, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99},
       ""},
      {"search 2, replace 4",
       "[Patch]\r\nNumPatches=1\r\n" + Section(1, "1", "1122", "EEEEEEEE"),
       {0x00, 0xEE, 0xEE, 0xEE, 0xEE, 0x55, 0x66, 0x77, 0x88, 0x99},
       ""},
      {"empty replace writes nothing", "[Patch]\r\nNumPatches=1\r\n" + Section(1, "1", "1122", ""),
       same, ""},
      {"search ends at the end",
       "[Patch]\r\nNumPatches=1\r\n" + Section(1, "8", "8899", "0102"),
       {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x01, 0x02},
       ""},
      {"replace grows the file",
       "[Patch]\r\nNumPatches=1\r\n" + Section(1, "9", "99", "010203"),
       {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x01, 0x02, 0x03},
       ""},
      {"chained at one offset",
       "[Patch]\r\nNumPatches=2\r\n" + Section(1, "0", "0011", "A0A1") +
           Section(2, "0", "A0A1", "B0B1"),
       {0xB0, 0xB1, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99},
       ""},
      {"missing section has defaults",
       "[Patch]\r\nNumPatches=2\r\n" + Section(1, "0", "00", "01"),
       {0x01, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99},
       ""},
      {"Patch01 is never read",
       "[Patch]\r\nNumPatches=1\r\n[Patch01]\r\nSuggest=0\r\nSearch=00\r\nReplace=01\r\n", same,
       ""},
      {"names in any case",
       "[PATCH]\r\nnumpatches=1\r\n[patch1]\r\nSUGGEST=0\r\nsearch=0011\r\nREPLACE=0102\r\n",
       {0x01, 0x02, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99},
       ""},
      {"empty search never matches",
       "[Patch]\r\nNumPatches=2\r\n" + Section(1, "-1", "", "01") + Section(2, "20", "A", "01"),
       same, ""},
      {"search one past the end",
       "[Patch]\r\nNumPatches=2\r\n" + Section(1, "0", "00", "FF") + Section(2, "9", "9900", "01"),
       same, "Stream read error"},
      {"offset past the end", "[Patch]\r\nNumPatches=1\r\n" + Section(1, "100", "00", "01"), same,
       "Stream read error"},
      {"offset -1", "[Patch]\r\nNumPatches=1\r\n" + Section(1, "-1", "00", "01"), same,
       "Stream read error"},
      {"offset 0xFFFFFFFF", "[Patch]\r\nNumPatches=1\r\n" + Section(1, "0xFFFFFFFF", "00", "01"),
       same, "Stream read error"},
      {"offset at the 32-bit limit",
       "[Patch]\r\nNumPatches=1\r\n" + Section(1, "2147483647", "00", "01"), same,
       "Stream read error"},
      {"bad pair after two matches",
       "[Patch]\r\nNumPatches=3\r\n" + Section(1, "0", "00", "01") + Section(2, "1", "11", "02") +
           Section(3, "2", "22", "0G"),
       same, "'0G' is not a hex pair (two of 0-9 and A-F)"},
      {"bad pair in search", "[Patch]\r\nNumPatches=1\r\n" + Section(1, "0", "8B 45", "01"), same,
       "' 4' is not a hex pair (two of 0-9 and A-F)"},
      {"pattern too long",
       "[Patch]\r\nNumPatches=1\r\n" + Section(1, "0", std::string(512, '0'), "01"), same,
       kSPatternTooLong},
  };
  // The folder must hold only the two files after every case, so no temporary file from a write
  // stays behind.
  for (const TApplyCase& c : cases) {
    EXPECT_EQ(Apply(c.patch), c.error) << c.name;
    EXPECT_EQ(Exe(), c.expected) << c.name;
    EXPECT_EQ(Names(), (std::vector<std::string>{"FF7.EXE", "test.morvi"})) << c.name;
  }
}

// A patch the file lacks (Patch4 here) can change nothing and shows nothing.
TEST_F(BytePatchTest, ShowsItsProgressTextsInOrder) {
  // Second searches 00 11 at offset 0, but First already wrote AA AA there, so only First shows
  // Matched. Patch3 has no Name and shows "Patch ", and Fifth's FF FF never matches.
  Apply("[Patch]\r\nNumPatches=5\r\n" + Section(1, "0", "0011", "AAAA", "First") +
        Section(2, "0", "0011", "BBBB", "Second") + "[Patch3]\r\nSuggest=1\r\n" +
        Section(5, "0", "FFFF", "0000", "Fifth"));
  EXPECT_EQ(shown_,
            (std::vector<std::string>{"Try data patches...", "Patch First", "Matched! Applying...",
                                      "Patch Second", "Patch ", "Patch Fifth"}));
  Apply("[Patch]\r\nNumPatches=0\r\n");
  EXPECT_EQ(shown_, std::vector<std::string>{"Try data patches..."});
}

// The events behind those texts: each patch by its number and its place
// among the patches the file holds, and Matched for the one tried last.
TEST_F(BytePatchTest, TellsEachPatchByItsNumberAndPlace) {
  using enum TProgressStep;
  // Index counts the patch sections present (1, 2 and 5), so Count is 3 though NumPatches is 5.
  // Patch2 finds AA AA left by Patch1 and gets no Matched, while Patch5 finds 22 33 at offset 2
  // and does.
  Apply("[Patch]\r\nNumPatches=5\r\n" + Section(1, "0", "0011", "AAAA") +
        Section(2, "0", "0011", "BBBB") + Section(5, "2", "2233", "0000"));
  EXPECT_EQ(events_, (std::vector<TEvent>{{TryDataPatches, 0, 0, 0},
                                          {PatchStarted, 1, 1, 3},
                                          {Matched, 1, 1, 3},
                                          {PatchStarted, 2, 2, 3},
                                          {PatchStarted, 5, 3, 3},
                                          {Matched, 5, 3, 3}}));
}

// Every step is worded, a name from the patch file as FileTextToActive reads it.
TEST(ProgressTextTest, WordsEachStep) {
  const struct {
    TProgress event;
    std::string text;
  } cases[] = {
      {{.Step = TProgressStep::UpdateRegistry}, "Update registry..."},
      {{.Step = TProgressStep::TryDataPatches}, "Try data patches..."},
      {{.Step = TProgressStep::PatchStarted, .Number = 7, .Name = "Battle timer"},
       "Patch Battle timer"},
      {{.Step = TProgressStep::PatchStarted}, "Patch "},
      {{.Step = TProgressStep::Matched, .Number = 7}, "Matched! Applying..."},
  };
  // The name appears only in PatchStarted's text and the Number in no text, so an event without a
  // name still reads "Patch ".
  for (const auto& c : cases) EXPECT_EQ(ProgressText(c.event), c.text) << c.text;
}

TEST_F(BytePatchTest, ApplyingTwiceChangesNothingMore) {
  const std::string patch = "[Patch]\r\nNumPatches=1\r\n" + Section(1, "2", "2233", "AABB");
  ASSERT_EQ(Apply(patch), "");
  const TBytes once = Exe();
  TBytes exe = once;
  // The second run starts from the patched bytes: offset 2 now holds AA BB, Search 22 33 no longer
  // matches, and only the start and "Patch p1" are shown.
  ASSERT_EQ(Apply(patch, &exe), "");
  EXPECT_EQ(Exe(), once);
  EXPECT_EQ(shown_.size(), 2u);
}

TEST_F(BytePatchTest, MissingExecutableCannotBeOpenedAndNothingIsWritten) {
  // With no FF7.EXE the run fails on opening even when no patch would be tried, and it creates no
  // file.
  EXPECT_EQ(Apply("[Patch]\r\nNumPatches=0\r\n", nullptr), "Cannot open file " + ExePath());
  EXPECT_EQ(Names(), std::vector<std::string>{"test.morvi"});
}

// Without write permission FF7.EXE is read-only for root too, as Windows'
// attribute makes it for every user.
TEST_F(BytePatchTest, ReadOnlyExecutableIsTriedThenRefusedAndKept) {
  WriteBytes(Path("FF7.EXE"), kExe);
  SetReadOnly(Path("FF7.EXE"), true);
  EXPECT_EQ(Apply("[Patch]\r\nNumPatches=2\r\n" + Section(1, "0", "00", "01") +
                      Section(2, "1", "11", "02"),
                  nullptr),
            "Cannot create file " + ExePath());
  // The read-only file is still read and both patches match, giving five texts (the start, then
  // started and matched for each), so only the final write is refused.
  EXPECT_EQ(shown_.size(), 5u);  // all patches were tried
  EXPECT_EQ(Exe(), kExe);
  EXPECT_EQ(Names(), (std::vector<std::string>{"FF7.EXE", "test.morvi"}));
}

#ifdef _WIN32
// Another program holds FF7.EXE open without sharing.
class THeldOpen {
 public:
  // Share mode 0 opens FF7.EXE for reading while other opens are denied until the handle is
  // closed.
  explicit THeldOpen(const std::string& path)
      : handle_(::CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr)) {}
  ~THeldOpen() {
    if (handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
  }
  bool ok() const { return handle_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE handle_;
};

TEST_F(BytePatchTest, ExecutableHeldOpenByAnotherProgram) {
  WriteBytes(Path("FF7.EXE"), kExe);
  {
    THeldOpen held(ExePath());
    ASSERT_TRUE(held.ok());
    EXPECT_EQ(Apply("[Patch]\r\nNumPatches=0\r\n", nullptr), "Cannot open file " + ExePath());
  }
  // Opened by another program between the load and the write.
  std::unique_ptr<THeldOpen> held;
  // Taking the handle at Matched holds the file after it was read but before it is written, so the
  // run fails at the write instead of at the open.
  onShow_ = [&](const TProgress& event) {
    if (event.Step == TProgressStep::Matched) held = std::make_unique<THeldOpen>(ExePath());
  };
  EXPECT_EQ(Apply("[Patch]\r\nNumPatches=1\r\n" + Section(1, "0", "00", "01")),
            "Cannot create file " + ExePath());
  // Released before reading FF7.EXE back, since the unshared handle would keep that read from
  // opening the file.
  held.reset();
  EXPECT_EQ(Exe(), kExe);
  EXPECT_EQ(Names(), (std::vector<std::string>{"FF7.EXE", "test.morvi"}));
}
#endif

TEST_F(BytePatchTest, EmptyGameFolderMeansTheCurrentFolder) {
  WriteBytes(Path("FF7.EXE"), kExe);
  WriteBytes(Path("test.morvi"), "[Patch]\r\nNumPatches=1\r\n" + Section(1, "0", "00", "AB"));
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(folder_);
  TIniFile patchFile(Path("test.morvi").string());
  // An empty game folder makes FF7.EXE a bare name in the current folder, while the patch file was
  // opened by its full path.
  ApplyBytePatches(patchFile, "", [](const TProgress&) {});
  std::filesystem::current_path(previous);
  EXPECT_EQ(Exe()[0], 0xAB);
}

// Each step of the write failing on its own leaves FF7.EXE as it was.
TWriteStep gFailingStep;
// Fails only the step stored in this file's own gFailingStep and lets every other step go on.
bool FailOneStep(TWriteStep step) { return step != gFailingStep; }

TEST_F(BytePatchTest, AFailedWriteAtAnyStepKeepsTheExecutableWhole) {
  const struct {
    TWriteStep step;
    std::string error;
  } cases[] = {
      {TWriteStep::CreateTemp, "Cannot create file "},
      {TWriteStep::Write, "Stream write error"},
      {TWriteStep::Flush, "Stream write error"},
      {TWriteStep::Replace, "Cannot create file "},
  };
  for (const auto& c : cases) {
    gFailingStep = c.step;
    SetWriteFaultHook(FailOneStep);
    std::string error = Apply("[Patch]\r\nNumPatches=1\r\n" + Section(1, "0", "0011", "FFFF"));
    SetWriteFaultHook(nullptr);
    // The messages for CreateTemp and Replace name the executable's path, and the two stream
    // steps' messages do not. In every case FF7.EXE keeps its bytes and no temporary file is left.
    EXPECT_EQ(error, c.error == "Stream write error" ? c.error : c.error + ExePath());
    EXPECT_EQ(Exe(), kExe);
    EXPECT_EQ(Names(), (std::vector<std::string>{"FF7.EXE", "test.morvi"}));
  }
}

}  // namespace
