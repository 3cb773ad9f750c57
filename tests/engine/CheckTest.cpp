/*
 * Tests that CheckBytePatches predicts, patch by patch, what an Apply would do to an executable
 * image without changing that image, and that the verdicts, counts, brief rows and Apply outcomes
 * built from its report agree with it. PatchText writes patch files as INI text into the temp
 * folder, and TIniFile reads them back. Images are loaded from byte vectors, and every Check call
 * also asserts that the image came back unchanged. Fixed tables cover single statuses, chains,
 * declared counts, verdict wording and registry plans. A seeded generator then builds thousands of
 * random files and compares each report with a real Apply, on an in-memory image and, every
 * thirtieth round, on a file in the folder.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "TestFiles.h"
#include "engine/BytePatch.h"
#include "engine/Check.h"
#include "engine/Outcome.h"
#include "engine/PatchFile.h"
#include "engine/RegistryEdit.h"
#include "platform/Error.h"
#include "platform/IniFile.h"
#include "platform/MemoryImage.h"
#include "platform/Messages.h"

namespace {

// Ten bytes where the byte at index i is 0x11 * i, so a Search such as "2233" names its own
// offset. Offsets 0 to 9 lie inside, and the size of 10 is what out-of-range messages quote.
const TBytes kExe = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99};

// One [PatchN] section. The offset is written as Suggest, and every field is written verbatim, so
// cases can give negative offsets, hex offsets or malformed hex.
struct TPatchSpec {
  std::string offset, search, replace;
  std::string name = "";  // "" gives p<n>
};

// Builds the patch file text with CRLF line ends and sections numbered from 1. NumPatches is the
// real count unless numPatches overrides it, which lets the declared count differ from the
// sections present. For example, {{"2", "2233", "AABB"}} gives [Patch], NumPatches=1, then
// [Patch1] with Name=p1, Suggest=2, Search=2233 and Replace=AABB.
std::string PatchText(const std::vector<TPatchSpec>& patches, const std::string& numPatches = "") {
  std::string text = "[Patch]\r\nNumPatches=" +
                     (numPatches.empty() ? std::to_string(patches.size()) : numPatches) + "\r\n";
  for (size_t i = 0; i < patches.size(); ++i) {
    const TPatchSpec& p = patches[i];
    const std::string n = std::to_string(i + 1);
    text += "[Patch" + n + "]\r\nName=" + (p.name.empty() ? "p" + n : p.name) +
            "\r\nSuggest=" + p.offset + "\r\nSearch=" + p.search + "\r\nReplace=" + p.replace +
            "\r\n";
  }
  return text;
}

// Sizes the image to the vector and copies the bytes in, skipping the copy when there are none.
void LoadImage(TMemoryImage& image, const TBytes& bytes) {
  image.SetSize(bytes.size());
  if (!bytes.empty()) std::memcpy(image.Data(), bytes.data(), bytes.size());
}

// Copies the image's current bytes out, so they can be compared with a TBytes.
TBytes BytesOf(const TMemoryImage& image) {
  return TBytes(image.Data(), image.Data() + image.Size());
}

// The fixture gets Path, WriteBytes, ReadBytes and FolderText from TTempFolderTest, and every file
// it writes lands in that temporary folder.
class CheckTest : public TTempFolderTest {
 protected:
  // Writes the text as test.morvi and reads it back through TIniFile, so parsing is the same as
  // for a real patch file. It then checks a fresh image, and the EXPECT makes the check read-only:
  // any chained or growing write left in the image fails the test.
  TCheckReport Check(const std::string& patchText, const TBytes& exe = kExe) {
    WriteBytes(Path("test.morvi"), patchText);
    TIniFile patchFile(Path("test.morvi").string());
    TMemoryImage image;
    LoadImage(image, exe);
    TCheckReport report = CheckBytePatches(patchFile, image);
    EXPECT_EQ(BytesOf(image), exe) << "the check changed the image";
    return report;
  }
};

// The statuses run one per reported patch, in order. stopsAt is the 1-based number of the patch
// where Apply would stop, or 0 when it runs through.
struct TStatusCase {
  const char* name;
  std::vector<TPatchSpec> patches;
  std::vector<TCheckStatus> statuses;
  int32_t stopsAt;
};

TEST_F(CheckTest, GivesEachPatchTheStatusApplyWouldMeet) {
  using S = TCheckStatus;
  // Worked bounds: at offset 8, "8899" ends at 10, the size, so it is in range, while at offset 9,
  // "9900" needs byte 10, so it is OutOfRange and stops at 1. A bad Replace matters only once its
  // Search matched. In the last case, patch 2 at offset 20 stops the run, yet patches 3 and 4 are
  // still reported, and patch 3 finds the FF that patch 1 wrote.
  const TStatusCase cases[] = {
      {"search found", {{"2", "2233", "AABB"}}, {S::WillApply}, 0},
      {"hex offset", {{"0x2", "2233", "AABB"}}, {S::WillApply}, 0},
      {"search equal to replace changes nothing", {{"2", "2233", "2233"}}, {S::AlreadyApplied}, 0},
      {"replace beginning with its search, already there",
       {{"2", "22", "2233"}},
       {S::AlreadyApplied},
       0},
      {"growth from the last bytes", {{"8", "8899", "8899AABB"}}, {S::WillApply}, 0},
      {"growth chained on growth",
       {{"8", "8899", "8899AABB"}, {"10", "AABB", "AABBCCDD"}},
       {S::WillApply, S::WillApply},
       0},
      {"search equal to replace, then a chain on it",
       {{"0", "0011", "0011"}, {"0", "0011", "A0A1"}},
       {S::AlreadyApplied, S::WillApply},
       0},
      {"replace already there", {{"2", "AABB", "2233"}}, {S::AlreadyApplied}, 0},
      {"longer replace already there", {{"2", "AA", "223344"}}, {S::AlreadyApplied}, 0},
      {"neither there", {{"2", "AABB", "CCDD"}}, {S::DoesNotMatch}, 0},
      {"empty replace is never already applied", {{"2", "AABB", ""}}, {S::DoesNotMatch}, 0},
      {"replace past the end is not there", {{"9", "00", "9900"}}, {S::DoesNotMatch}, 0},
      {"empty search never matches",
       {{"0", "", "00"}, {"-1", "A", "00"}},
       {S::DoesNotMatch, S::DoesNotMatch},
       0},
      {"search ends at the end", {{"8", "8899", "01"}}, {S::WillApply}, 0},
      {"search one past the end", {{"9", "9900", "01"}}, {S::OutOfRange}, 1},
      {"negative offset", {{"-1", "00", "01"}}, {S::OutOfRange}, 1},
      {"offset 0xFFFFFFFF", {{"0xFFFFFFFF", "00", "01"}}, {S::OutOfRange}, 1},
      {"offset at the 32-bit limit", {{"2147483647", "00", "01"}}, {S::OutOfRange}, 1},
      {"bad pair in search", {{"0", "8B 45", "01"}}, {S::BadPattern}, 1},
      {"search too long", {{"0", std::string(512, '0'), "01"}}, {S::BadPattern}, 1},
      {"bad replace after a match", {{"0", "00", "0G"}}, {S::BadPattern}, 1},
      {"bad replace without a match is never decoded by Apply",
       {{"0", "01", "0G"}},
       {S::DoesNotMatch},
       0},
      {"chained at one offset",
       {{"0", "0011", "A0A1"}, {"0", "A0A1", "B0B1"}},
       {S::WillApply, S::WillApply},
       0},
      {"the first of a chain, already applied, sees the original",
       {{"0", "B0B1", "0011"}, {"0", "0011", "C0C1"}},
       {S::AlreadyApplied, S::WillApply},
       0},
      {"a chain already applied",
       {{"0", "F0F1", "A0A1"}, {"0", "A0A1", "0011"}},
       {S::AlreadyApplied, S::AlreadyApplied},
       0},
      {"a chain of three already applied",
       {{"0", "F0F1", "E0E1"}, {"0", "E0E1", "A0A1"}, {"0", "A0A1", "0011"}},
       {S::AlreadyApplied, S::AlreadyApplied, S::AlreadyApplied},
       0},
      {"a later patch that does not continue the chain",
       {{"0", "F0", "E0"}, {"0", "D0", "00"}},
       {S::DoesNotMatch, S::AlreadyApplied},
       0},
      {"a chain continued elsewhere",
       {{"0", "F0", "22"}, {"2", "22", "01"}},
       {S::DoesNotMatch, S::WillApply},
       0},
      {"an earlier write makes a later one miss",
       {{"0", "00", "FF"}, {"0", "00", "EE"}},
       {S::WillApply, S::DoesNotMatch},
       0},
      {"a growing replace brings a later search in range",
       {{"9", "99", "99AABB"}, {"10", "AABB", "0102"}},
       {S::WillApply, S::WillApply},
       0},
      {"patches after a stop are still worked out",
       {{"0", "00", "FF"}, {"20", "00", "01"}, {"0", "FF", "EE"}, {"1", "8B 4", "01"}},
       {S::WillApply, S::OutOfRange, S::WillApply, S::BadPattern},
       2},
  };
  // Each case gets a fresh image from Check, so the cases do not affect one another.
  for (const TStatusCase& c : cases) {
    const TCheckReport report = Check(PatchText(c.patches));
    ASSERT_EQ(report.Patches.size(), c.statuses.size()) << c.name;
    for (size_t i = 0; i < c.statuses.size(); ++i) {
      // The statuses are compared as text, so a failure prints readable names, and Number must be
      // the patch's 1-based position.
      EXPECT_EQ(StatusText(report.Patches[i].Status), std::string(StatusText(c.statuses[i])))
          << c.name << ", patch " << i + 1;
      EXPECT_EQ(report.Patches[i].Number, static_cast<int32_t>(i + 1)) << c.name;
    }
    EXPECT_EQ(report.StopsAt, c.stopsAt) << c.name;
  }
}

// A file that grows FF7.EXE from its last bytes reads as applied once it is:
// its Search bytes still stand there, but Apply would change none of its bytes.
TEST_F(CheckTest, GrowthReadsAsAlreadyAppliedOnTheGrownFile) {
  const std::string growth = PatchText({{"8", "8899", "8899AABB"}, {"10", "AABB", "AABBCCDD"}});
  TBytes grown = kExe;
  // The grown file is 14 bytes long. Offsets 8 to 11 hold 8899AABB and offsets 10 to 13 hold
  // AABBCCDD, each patch's full Replace.
  for (uint8_t b : {0xAA, 0xBB, 0xCC, 0xDD}) grown.push_back(b);
  const TCheckReport report = Check(growth, grown);
  EXPECT_EQ(VerdictOf(report), TCheckVerdict::AlreadyApplied);
}

TEST_F(CheckTest, ReportsNameOffsetBytesAndMessages) {
  // Patch 1 misses at 3, patch 2 has an empty Search, and patch 3 misses with a bad Replace. Patch
  // 4 matches with a bad Replace, patch 5 has a negative offset, and patch 6 has a bad Search.
  const TCheckReport report = Check(PatchText({{"0x3", "3355", "00", "Speed"},
                                               {"1", "", "00", "Empty"},
                                               {"2", "2234", "0G"},
                                               {"4", "44", "0G"},
                                               {"-2", "00", "00"},
                                               {"0", "zz", "00"}}));
  ASSERT_EQ(report.Patches.size(), 6u);
  const TPatchCheck& mismatch = report.Patches[0];
  EXPECT_EQ(mismatch.Name, "Speed");
  EXPECT_EQ(mismatch.Offset, 3);
  // Found holds as many image bytes as the Search has, taken at the offset (33 44), and Expected
  // holds the Search bytes (33 55). A plain mismatch carries no message.
  EXPECT_EQ(mismatch.Found, (TBytes{0x33, 0x44}));
  EXPECT_EQ(mismatch.Expected, (TBytes{0x33, 0x55}));
  EXPECT_EQ(mismatch.Message, "");
  EXPECT_EQ(report.Patches[1].Message, kNoteEmptySearch);
  // 2234 does not match the image's 2233, so the bad Replace only adds a note prefixed "Replace: "
  // and does not stop the run.
  EXPECT_EQ(report.Patches[2].Status, TCheckStatus::DoesNotMatch);
  EXPECT_EQ(report.Patches[2].Message, "Replace: '0G' is not a hex pair (two of 0-9 and A-F)");
  // 44 does stand at offset 4, so Apply would decode the Replace and fail on it; this patch is a
  // stop.
  EXPECT_EQ(report.Patches[3].Status, TCheckStatus::BadPattern);
  EXPECT_EQ(report.Patches[3].Message, "'0G' is not a hex pair (two of 0-9 and A-F)");
  // Offset stays signed, while the message shows it as a 32-bit value, -2 becoming 0xFFFFFFFE.
  EXPECT_EQ(report.Patches[4].Offset, -2);
  EXPECT_EQ(report.Patches[4].Message, "offset 0xFFFFFFFE is past the end of FF7.EXE (10 bytes)");
  EXPECT_EQ(report.Patches[5].Message, "'zz' is not a hex pair (two of 0-9 and A-F)");
  // Patches 4, 5 and 6 would each stop Apply, and StopsAt names the first of them.
  EXPECT_EQ(report.StopsAt, 4);
}

TEST_F(CheckTest, WalksOnlyTheDeclaredPatchesTheFileHolds) {
  const struct {
    const char* name;
    std::string text;
    size_t reported;
  } cases[] = {
      {"no NumPatches", "[Patch]\r\n[Patch1]\r\nSearch=00\r\n", 0},
      {"NumPatches negative", "[Patch]\r\nNumPatches=-3\r\n[Patch1]\r\nSearch=00\r\n", 0},
      {"fewer declared than present", "[Patch]\r\nNumPatches=1\r\n[Patch1]\r\n[Patch2]\r\n", 1},
      {"a hole is passed over", "[Patch]\r\nNumPatches=9\r\n[Patch1]\r\n[Patch3]\r\n", 2},
      {"a hostile count", "[Patch]\r\nNumPatches=2147483647\r\n[Patch2]\r\n", 1},
      {"a hostile count and number", "[Patch]\r\nNumPatches=2147483647\r\n[Patch2147483647]\r\n",
       1},
      {"Patch01 is not Patch1", "[Patch]\r\nNumPatches=5\r\n[Patch01]\r\nSearch=00\r\n", 0},
  };
  // Only sections that exist among Patch1 up to the declared NumPatches are reported. A missing or
  // negative count gives none, a hole is skipped, and a huge count still reports only the sections
  // present. Section names are matched as written, so Patch01 is not Patch1.
  for (const auto& c : cases) EXPECT_EQ(Check(c.text).Patches.size(), c.reported) << c.name;
}

// The one verdict both front ends word, with its counts, whether an Apply
// after it writes nothing, and how that Apply ends (registry edits aside).
TEST_F(CheckTest, SumsTheReportUpInOneVerdict) {
  using V = TCheckVerdict;
  using E = TApplyEnd;
  // Expected counts per case. writesNothing is what WritesNothing gives for those counts, and end
  // is how OutcomeOfApply ends with an empty registry plan.
  const struct {
    const char* name;
    std::vector<TPatchSpec> patches;
    TCheckVerdict verdict;
    size_t willApply, alreadyApplied, notMatching;
    bool writesNothing;
    TApplyEnd end;
    std::vector<std::string> lines;
  } cases[] = {
      {"none", {}, V::NoPatches, 0, 0, 0, false, E::Done, {"no byte patches"}},
      {"all",
       {{"0", "00", "01"}, {"1", "11", "01"}},
       V::AllWillApply,
       2,
       0,
       0,
       false,
       E::Done,
       {"all 2 byte patches will apply"}},
      {"its one",
       {{"0", "00", "01"}},
       V::AllWillApply,
       1,
       0,
       0,
       false,
       E::Done,
       {"its byte patch will apply"}},
      {"fits in part",
       {{"0", "00", "01"}, {"1", "01", "02"}},
       V::FitsInPart,
       1,
       0,
       1,
       false,
       E::InPart,
       {"fits in part: 1 of 2 byte patches does not match, apply writes the other 1"}},
      {"fits in part, two",
       {{"0", "00", "01"}, {"1", "01", "02"}, {"2", "01", "02"}},
       V::FitsInPart,
       1,
       0,
       2,
       false,
       E::InPart,
       {"fits in part: 2 of 3 byte patches do not match, apply writes the other 1"}},
      {"already",
       {{"0", "01", "00"}, {"1", "01", "11"}},
       V::AlreadyApplied,
       0,
       2,
       0,
       true,
       E::AlreadyApplied,
       {"already applied"}},
      {"applied in part, the rest will apply",
       {{"0", "00", "01"}, {"1", "01", "11"}},
       V::AppliedInPart,
       1,
       1,
       0,
       false,
       E::Done,
       {"1 of 2 byte patches will apply, the other is already applied"}},
      {"applied in part, one does not match",
       {{"0", "00", "01"}, {"1", "01", "11"}, {"2", "01", "02"}},
       V::AppliedInPart,
       1,
       1,
       1,
       false,
       E::InPart,
       {"applied in part: 1 of 3 byte patches does not match, 1 will apply"}},
      {"applied in part, none will apply",
       {{"1", "01", "11"}, {"2", "01", "02"}},
       V::AppliedInPart,
       0,
       1,
       1,
       true,
       E::NothingWritten,
       {"applied in part: 1 of 2 byte patches does not match, 0 will apply"}},
      {"does not fit",
       {{"1", "01", "02"}, {"2", "01", "02"}},
       V::DoesNotFit,
       0,
       0,
       2,
       true,
       E::NothingWritten,
       {"does not fit this file: 2 of 2 do not match"}},
      {"out of range",
       {{"0", "00", "01"}, {"10", "00", "01"}},
       V::OutOfRange,
       1,
       0,
       1,
       true,
       E::NothingWritten,
       {"out of range: byte patch 2 is past the end of the file",
        "Apply stops at patch 2 (offset 0x0000000A is past the end of FF7.EXE (10 bytes)) and "
        "writes nothing"}},
      {"bad pattern",
       {{"0", "00", "01"}, {"1", "11", "1"}, {"2", "2", "01"}, {"3", "3X", "01"}},
       V::BadPatchFile,
       2,
       0,
       2,
       true,
       E::BadPatchFile,
       {"bad patch file",
        "Apply stops at patch 4 ('3X' is not a hex pair (two of 0-9 and A-F)) and writes "
        "nothing"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TCheckReport report = Check(PatchText(c.patches));
    const TCheckCounts counts = CountsOf(report);
    EXPECT_EQ(counts.Verdict, c.verdict);
    EXPECT_EQ(VerdictOf(report), c.verdict);
    EXPECT_EQ(counts.WillApply, c.willApply);
    EXPECT_EQ(counts.AlreadyApplied, c.alreadyApplied);
    EXPECT_EQ(counts.NotMatching, c.notMatching);
    EXPECT_EQ(WritesNothing(counts), c.writesNothing);
    // An empty plan leaves the registry out, so the end depends on the byte patches alone.
    const TApplyOutcome outcome = OutcomeOfApply(report, {});
    EXPECT_EQ(outcome.End, c.end);
    // Bytes are counted only when Apply writes something. "fits in part" writes 1, and "out of
    // range" writes 0 although one patch would apply.
    EXPECT_EQ(outcome.BytePatches, c.writesNothing ? 0 : c.willApply);
    EXPECT_EQ(VerdictLines(report), c.lines);
  }
}

// Registry edits left out make an Apply that writes anything one in part; an
// Apply that writes no byte makes none, so they leave its end as it is. A
// value that cannot be made stops it.
TEST_F(CheckTest, RegistryEditsLeftOutMakeTheApplyOneInPart) {
  using O = TRegistryEditOutcome;
  // Builds a plan entry with only Outcome and NotAllowed set; NotAllowed marks an edit left out
  // for needing system rights.
  const auto edit = [](O outcome, bool notAllowed = false) {
    TRegistryEdit made;
    made.Outcome = outcome;
    made.NotAllowed = notAllowed;
    return made;
  };
  const std::string fits = PatchText({{"0", "00", "01"}});
  const std::string applied = PatchText({{"0", "01", "00"}});
  const std::string none = PatchText({});
  // set, notAllowed, refused and skipped are the prediction's counts of values written, edits not
  // allowed, refusals and skips of unknown types.
  const struct {
    const char* name;
    const std::string& patch;
    std::vector<TRegistryEdit> plan;
    TRegistryEditsSwitch registry;
    TApplyEnd end;
    size_t set, notAllowed, refused, skipped;
  } cases[] = {
      {"written", fits, {edit(O::Write)}, TRegistryEditsSwitch::On, TApplyEnd::Done, 1, 0, 0, 0},
      {"a system edit not allowed",
       fits,
       {edit(O::Write), edit(O::Skip, true)},
       TRegistryEditsSwitch::On,
       TApplyEnd::InPart,
       1,
       1,
       0,
       0},
      {"refused", fits, {edit(O::Refuse)}, TRegistryEditsSwitch::On, TApplyEnd::InPart, 0, 0, 1, 0},
      {"skipped, an unknown type",
       fits,
       {edit(O::Skip)},
       TRegistryEditsSwitch::On,
       TApplyEnd::InPart,
       0,
       0,
       0,
       1},
      {"registry only, all refused",
       none,
       {edit(O::Refuse), edit(O::Refuse)},
       TRegistryEditsSwitch::On,
       TApplyEnd::InPart,
       0,
       0,
       2,
       0},
      {"edits off", fits, {edit(O::Skip)}, TRegistryEditsSwitch::Off, TApplyEnd::Done, 0, 0, 0, 0},
      {"no registry here",
       fits,
       {edit(O::Skip)},
       TRegistryEditsSwitch::NoRegistry,
       TApplyEnd::Done,
       0,
       0,
       0,
       0},
      {"already applied: no registry phase",
       applied,
       {edit(O::Refuse)},
       TRegistryEditsSwitch::On,
       TApplyEnd::AlreadyApplied,
       0,
       0,
       0,
       0},
      {"a value that cannot be made",
       fits,
       {edit(O::Write), edit(O::Failure)},
       TRegistryEditsSwitch::On,
       TApplyEnd::BadPatchFile,
       0,
       0,
       0,
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TCheckReport report = Check(c.patch);
    // PredictApply combines the byte report with the plan and the registry switch, without running
    // an Apply.
    const TApplyOutcome predicted = PredictApply(report, c.plan, c.registry);
    EXPECT_EQ(predicted.End, c.end);
    EXPECT_EQ(predicted.ValuesSet, c.set);
    EXPECT_EQ(predicted.NotAllowed, c.notAllowed);
    EXPECT_EQ(predicted.Refused, c.refused);
    EXPECT_EQ(predicted.Skipped, c.skipped);
    // An Apply whose registry phase made the plan ends as predicted.
    if (predicted.RegistryPhase) EXPECT_EQ(OutcomeOfApply(report, c.plan).End, c.end);
  }
}

TEST_F(CheckTest, LoadsTheExecutableOfTheGameFolder) {
  // This overload reads the executable from the folder named by FolderText, not from a given
  // image.
  WriteBytes(Path("FF7.EXE"), kExe);
  WriteBytes(Path("test.morvi"), PatchText({{"1", "11", "01"}}));
  TIniFile patchFile(Path("test.morvi").string());
  EXPECT_EQ(CheckBytePatches(patchFile, FolderText()).Patches.at(0).Status,
            TCheckStatus::WillApply);
  // Checking must leave the file on disk byte for byte as it was.
  EXPECT_EQ(ReadBytes(Path("FF7.EXE")), kExe);
  std::filesystem::remove(Path("FF7.EXE"));
  // Without the executable, the check throws EMorviError naming the full path it tried to open.
  try {
    CheckBytePatches(patchFile, FolderText());
    ADD_FAILURE() << "a missing FF7.EXE was checked";
  } catch (const EMorviError& e) {
    EXPECT_EQ(e.Message(), "Cannot open file " + FolderText() + "FF7.EXE");
  }
}

// A small, seeded generator that gives the same cases on every platform and
// standard library (the distributions of <random> do not).
class TRandom {
 public:
  // The seed fixes the whole sequence, so every round reproduces on any platform.
  explicit TRandom(uint64_t seed) : state_(seed) {}
  // Each call adds a fixed odd constant to the state and mixes the sum with xor-shifts and
  // multiplications. All of this is unsigned 64-bit arithmetic that wraps, so the results are
  // identical everywhere.
  uint64_t Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Returns a value in 0..n-1 by taking the remainder. n must be positive, since 0 would divide by
  // zero.
  int Below(int n) { return static_cast<int>(Next() % static_cast<uint64_t>(n)); }
  // True in roughly one call in n.
  bool OneIn(int n) { return Below(n) == 0; }

 private:
  uint64_t state_;
};

// Two uppercase digits per byte, with no separators, so {0x0A, 0xFF} gives "0AFF" and an empty
// vector gives "".
std::string Hex(const TBytes& bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (uint8_t b : bytes) {
    text += kDigits[b >> 4];
    text += kDigits[b & 15];
  }
  return text;
}

// A few byte values, so that Search bytes often stand where they are looked
// for; a few shared offsets, so that patches chain.
struct TGenerated {
  TBytes exe;
  std::vector<TPatchSpec> patches;
  // Left empty, PatchText declares the real count; otherwise it holds a count that may differ.
  std::string numPatches;
};

// The executable is 1 to 24 bytes, each 0, 1 or 2. Offsets come from 0, two random inner
// positions, the last byte and one past the end. Each file gets 0 to 8 patches.
TGenerated Generate(TRandom& random) {
  TGenerated g;
  g.exe.resize(1 + random.Below(24));
  for (uint8_t& b : g.exe) b = static_cast<uint8_t>(random.Below(3));
  const int size = static_cast<int>(g.exe.size());
  std::vector<int> offsets = {0, random.Below(size), random.Below(size), size - 1, size};
  std::vector<TBytes> written;  // Replace bytes of earlier patches, to chain on
  const int count = random.Below(9);
  for (int n = 0; n < count; ++n) {
    TPatchSpec p;
    int offset = offsets[random.Below(static_cast<int>(offsets.size()))];
    // One patch in 25 gets an offset from -1 to -3.
    if (random.OneIn(25)) offset = -1 - random.Below(3);
    // One offset in 4 is written in hex from its low byte, which covers every offset up to 24.
    p.offset = random.OneIn(4) ? "0x" + Hex({static_cast<uint8_t>(offset & 0xFF)})
                               : std::to_string(offset);
    // The low byte of a negative offset is large but positive (-2 gives 0xFE, which is 254), so
    // such offsets become 0xFFFFFFFF to keep them negative.
    if (offset < 0 && p.offset.starts_with("0x")) p.offset = "0xFFFFFFFF";
    TBytes search;
    // Kinds 0 to 3 copy the original bytes when the offset is inside, and kinds 4 to 6 reuse an
    // earlier Replace, which makes chains. Everything else, including kinds 0 to 3 at outside
    // offsets, gets 0 to 3 random bytes, empty included.
    const int kind = random.Below(10);
    if (kind < 4 && offset >= 0 && offset < size) {
      // Bytes that stood there in the original.
      const int length = 1 + random.Below(3);
      // The copy stops at the end of the executable, so a Search at the last byte has a single
      // byte.
      for (int i = offset; i < offset + length && i < size; ++i) search.push_back(g.exe[i]);
    } else if (kind < 7 && !written.empty()) {
      search = written[random.Below(static_cast<int>(written.size()))];
    } else {
      search.resize(random.Below(4));
      for (uint8_t& b : search) b = static_cast<uint8_t>(random.Below(3));
    }
    // Replace is 0 to 4 bytes of values 0 to 3. The value 3 never occurs in the executable, so a
    // write of it is visible.
    TBytes replace(random.Below(5));
    for (uint8_t& b : replace) b = static_cast<uint8_t>(random.Below(4));
    // Recorded before any corruption below, so a later patch may chain on bytes whose Replace text
    // turns out to be bad.
    written.push_back(replace);
    p.search = Hex(search);
    p.replace = Hex(replace);
    // One Search in 30 gets a bad pair appended, and one Replace in 30 is wrapped in characters
    // that make it bad.
    if (random.OneIn(30)) p.search += "G0";
    if (random.OneIn(30)) p.replace = "0" + p.replace + "Z";
    g.patches.push_back(p);
  }
  // One file in 5 declares one fewer to two more patches than it has, which is -1 when there are
  // none.
  if (random.OneIn(5)) g.numPatches = std::to_string(count + random.Below(4) - 1);
  return g;
}

// The names of the patches whose Replace bytes ApplyBytePatchesToImage
// wrote, in order, and the failure it stopped with ("" when it ran through).
struct TApplied {
  std::vector<std::string> written;
  std::string error;
};

// Every event other than Matched names the patch in progress, so current holds its name, and
// Matched records that name as written.
TApplied ApplyToImage(const TIniFile& patchFile, TMemoryImage& image) {
  TApplied applied;
  std::string current;
  try {
    ApplyBytePatchesToImage(patchFile, image, [&](const TProgress& event) {
      if (event.Step == TProgressStep::Matched)
        applied.written.push_back(current);
      else
        current = event.Name;
    });
  } catch (const EMorviError& e) {
    // The exception ends the Apply; the error text is kept for comparison with the report's stop.
    applied.error = e.Message();
    // A bad Replace fails after "Matched! Applying...", before the write.
    if (!applied.written.empty() && applied.written.back() == current) applied.written.pop_back();
  }
  return applied;
}

TEST_F(CheckTest, WillApplyIsExactlyWhatApplyWritesOverGeneratedCases) {
  // A fixed seed, so a failing round can be replayed from its trace.
  TRandom random(0x4D6F727669ull);
  std::map<TCheckStatus, int> seen;
  int chainedMatches = 0, stoppedRuns = 0;
  for (int round = 0; round < 3000; ++round) {
    const TGenerated g = Generate(random);
    const std::string text = PatchText(g.patches, g.numPatches);
    SCOPED_TRACE("round " + std::to_string(round) + "\n" + text + "\nexe " + Hex(g.exe));
    WriteBytes(Path("test.morvi"), text);
    TIniFile patchFile(Path("test.morvi").string());
    TMemoryImage image;
    LoadImage(image, g.exe);
    const TCheckReport report = CheckBytePatches(patchFile, image);

    std::vector<std::string> willApply;
    TBytes expected = g.exe;
    for (const TPatchCheck& check : report.Patches) {
      ++seen[check.Status];
      // Apply stops at StopsAt, so that patch and every later one are left out; a StopsAt of 0
      // means no stop.
      if (report.StopsAt && check.Number >= report.StopsAt) continue;
      if (check.Status != TCheckStatus::WillApply) continue;
      willApply.push_back(check.Name);
      const std::string section = "Patch" + std::to_string(check.Number);
      TBytePattern search, replace;
      HexToPattern(patchFile.ReadString(section, "Search", ""), search);
      HexToPattern(patchFile.ReadString(section, "Replace", ""), replace);
      // A WillApply whose Search does not stand in the original bytes must have matched bytes
      // written by an earlier patch; these are counted as chained matches.
      const bool inOriginal =
          check.Offset + search.Count <= static_cast<int>(g.exe.size()) &&
          std::memcmp(g.exe.data() + check.Offset, search.Data, search.Count) == 0;
      chainedMatches += !inOriginal;
      // A WillApply offset is never past the end, so a Replace reaching beyond the end grows the
      // expected bytes. resize adds zeros, which the copy then overwrites.
      const size_t end = static_cast<size_t>(check.Offset) + replace.Count;
      if (end > expected.size()) expected.resize(end);
      std::copy(replace.Data, replace.Data + replace.Count, expected.begin() + check.Offset);
    }

    // The real Apply runs on the same image that the check just handed back unchanged.
    const TApplied applied = ApplyToImage(patchFile, image);
    // A patch whose Replace bytes already stand may match too: it writes what
    // is there, so the report counts it already applied.
    std::vector<std::string> writing;
    // Generated names are unique (p1, p2, ...), so a name identifies its patch.
    for (const std::string& name : applied.written)
      if (std::none_of(report.Patches.begin(), report.Patches.end(), [&](const TPatchCheck& c) {
            return c.Name == name && c.Status == TCheckStatus::AlreadyApplied;
          }))
        writing.push_back(name);
    EXPECT_EQ(writing, willApply);
    if (report.StopsAt) {
      ++stoppedRuns;
      // Apply itself still stops past the end with the stream's own message;
      // the check words it for the user.
      const TPatchCheck& stop = report.Patches[report.StopsAt - 1];
      // For an out-of-range stop, Apply fails with the stream's read error; for a bad pattern, it
      // fails with the check's own message.
      EXPECT_EQ(applied.error,
                stop.Status == TCheckStatus::OutOfRange ? std::string(kSReadError) : stop.Message);
    } else {
      EXPECT_EQ(applied.error, "");
      // Without a stop, the image must equal the expected bytes, growth included.
      EXPECT_EQ(BytesOf(image), expected);
    }

    // The whole operation on real files, for a share of the rounds: it
    // writes what the report promises, or nothing at all.
    if (round % 30 == 0) {
      WriteBytes(Path("FF7.EXE"), g.exe);
      std::string error;
      try {
        ApplyBytePatches(patchFile, FolderText(), [](const TProgress&) {});
      } catch (const EMorviError& e) {
        error = e.Message();
      }
      EXPECT_EQ(error, applied.error);
      // On disk, Apply is all or nothing: after a stop the file keeps its original bytes.
      EXPECT_EQ(ReadBytes(Path("FF7.EXE")), report.StopsAt ? g.exe : expected);
    }
  }
  // The generator must really reach every status and chained patches.
  for (TCheckStatus status :
       {TCheckStatus::WillApply, TCheckStatus::AlreadyApplied, TCheckStatus::DoesNotMatch,
        TCheckStatus::OutOfRange, TCheckStatus::BadPattern})
    EXPECT_GT(seen[status], 0) << StatusText(status);
  // These guard the generator itself, so that the comparisons above cover chains and stops and not
  // only easy cases.
  EXPECT_GT(chainedMatches, 0);
  EXPECT_GT(stoppedRuns, 0);
}

// The report in brief, which morvi-cli prints, holds patch for patch what the
// full report holds, and gives the same verdict.
TEST_F(CheckTest, TheReportInBriefHoldsWhatTheFullReportHolds) {
  // Its own seed gives 1000 rounds of generated cases.
  TRandom random(0x526F7773ull);
  std::map<TCheckStatus, int> seen;
  for (int round = 0; round < 1000; ++round) {
    const TGenerated g = Generate(random);
    const std::string text = PatchText(g.patches, g.numPatches);
    SCOPED_TRACE("round " + std::to_string(round) + "\n" + text + "\nexe " + Hex(g.exe));
    WriteBytes(Path("test.morvi"), text);
    WriteBytes(Path("FF7.EXE"), g.exe);
    TIniFile patchFile(Path("test.morvi").string());
    const TCheckReport report = CheckBytePatches(patchFile, FolderText());
    // The brief form reads the same file and folder; each row is compared field by field with the
    // full report.
    const TCheckRows rows = CheckBytePatchRows(patchFile, FolderText());
    ASSERT_EQ(rows.Rows.size(), report.Patches.size());
    EXPECT_EQ(rows.StopsAt, report.StopsAt);
    for (size_t i = 0; i < rows.Rows.size(); ++i) {
      const TPatchRow& row = rows.Rows[i];
      const TPatchCheck& check = report.Patches[i];
      ++seen[row.Status];
      EXPECT_EQ(row.Number, check.Number);
      EXPECT_EQ(row.Offset, check.Offset);
      EXPECT_EQ(row.Status, check.Status);
      EXPECT_EQ(row.Name, check.Name);
      // rows.Bytes holds, at each row's Mismatch index, MismatchCount found bytes followed by the
      // same number of expected bytes.
      const uint8_t* found = rows.Bytes.data() + row.Mismatch;
      EXPECT_EQ(TBytes(found, found + row.MismatchCount), check.Found);
      EXPECT_EQ(TBytes(found + row.MismatchCount, found + 2 * row.MismatchCount), check.Expected);
      // Messages are reached through MessageOf and must read the same as the full report's.
      EXPECT_EQ(rows.MessageOf(row), check.Message);
    }
    EXPECT_EQ(VerdictOf(rows), VerdictOf(report));
    const TCheckCounts briefCounts = CountsOf(rows), fullCounts = CountsOf(report);
    EXPECT_EQ(briefCounts.Verdict, fullCounts.Verdict);
    EXPECT_EQ(briefCounts.Total, fullCounts.Total);
    EXPECT_EQ(briefCounts.WillApply, fullCounts.WillApply);
    EXPECT_EQ(briefCounts.AlreadyApplied, fullCounts.AlreadyApplied);
    EXPECT_EQ(briefCounts.NotMatching, fullCounts.NotMatching);
    EXPECT_EQ(briefCounts.StopsAt, fullCounts.StopsAt);
    // CountStatuses is checked separately from CountsOf, on both forms.
    EXPECT_EQ(CountStatuses(rows).willApply, CountStatuses(report).willApply);
    EXPECT_EQ(CountStatuses(rows).alreadyApplied, CountStatuses(report).alreadyApplied);
    EXPECT_EQ(VerdictLines(rows), VerdictLines(report));
  }
  for (TCheckStatus status :
       {TCheckStatus::WillApply, TCheckStatus::AlreadyApplied, TCheckStatus::DoesNotMatch,
        TCheckStatus::OutOfRange, TCheckStatus::BadPattern})
    EXPECT_GT(seen[status], 0) << StatusText(status);
}

}  // namespace

namespace {

// A check given up between byte patches reports those worked out so far and
// leaves the image as it was, the bytes its earlier patches tried put back.
TEST_F(CheckTest, ACancelledCheckStopsBetweenPatchesAndPutsTheImageBack) {
  // Each Search stands in kExe at its offset and no patch overlaps another, so every reported
  // patch will apply.
  WriteBytes(Path("test.morvi"),
             PatchText({{"0", "0011", "A0A1"}, {"2", "2233", "B0B1"}, {"4", "4455", "C0C1"}}));
  TIniFile patchFile(Path("test.morvi").string());
  struct TCase {
    int askedBefore;  // the question that first says cancelled
    size_t reported;
  };
  // The callback is asked before each patch, and returns true, meaning cancelled, from question
  // askedBefore on. Cancelling at question k therefore reports k - 1 patches, and at 4 all three
  // are reported.
  const TCase cases[] = {{1, 0}, {2, 1}, {3, 2}, {4, 3}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.askedBefore);
    TMemoryImage image;
    LoadImage(image, kExe);
    int asked = 0;
    // asked counts the questions, so the lambda answers cancelled from the askedBefore-th call on.
    const TCheckReport report =
        CheckBytePatches(patchFile, image, [&] { return ++asked >= c.askedBefore; });
    EXPECT_EQ(report.Patches.size(), c.reported);
    for (const TPatchCheck& check : report.Patches)
      EXPECT_EQ(check.Status, TCheckStatus::WillApply);
    // The image must equal kExe whether the check was cancelled before its first patch or ran
    // through every one.
    EXPECT_EQ(BytesOf(image), kExe);
  }
}

}  // namespace
