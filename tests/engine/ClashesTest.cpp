/*
 * Tests how clashes between patch files are found and explained. Each file's byte patches are
 * folded into per-offset places against an original image. Pairs are compared with ClashesBetween,
 * a whole folder is swept with FolderClashes, and rows that do not match are given a cause by
 * MisfitsOf, then put into words. A final property test applies random file pairs in both orders
 * through Apply's own loop, using an in-memory patch file. It checks that a pair reported as
 * clash-free ends with the same image either way.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "TestFiles.h"
#include "engine/BytePatch.h"
#include "engine/Clashes.h"
#include "engine/Record.h"
#include "platform/IniFile.h"
#include "platform/MemoryImage.h"

namespace {

// Byte i holds 0x11 times i, so a Search can be read off its offset: offset 3 holds 0x33. The
// image ends after offset 9, so a Replace written at 9 that is longer than one byte grows the
// file.
const TBytes kOriginal = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99};

// Sizes the image first, then copies into it. The copy is skipped for an empty vector, so memcpy
// never gets the data pointer of an empty buffer.
void LoadImage(TMemoryImage& image, const TBytes& bytes) {
  image.SetSize(bytes.size());
  if (!bytes.empty()) std::memcpy(image.Data(), bytes.data(), bytes.size());
}

// Copies the whole image out again, so two applied orders can be compared as plain byte vectors.
TBytes BytesOf(const TMemoryImage& image) {
  return TBytes(image.Data(), image.Data() + image.Size());
}

// Folds each file against its own fresh copy of kOriginal, so every file in a case is read against
// the same bytes.
std::vector<TBytePlace> Places(const std::vector<TPatchBytes>& patches) {
  TMemoryImage original;
  LoadImage(original, kOriginal);
  return PlacesOf(patches, original);
}

// One pair case: its name is printed on failure, and runs is what ClashesBetween(first, second)
// must return, in order.
struct TPairCase {
  const char* name;
  std::vector<TPatchBytes> first, second;
  std::vector<TClashRun> runs;
};

// Compares only Offset, Length and Kind, in order. The size check runs first, so std::equal never
// reads past the end of b.
bool SameRuns(const std::vector<TClashRun>& a, const std::vector<TClashRun>& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](auto& x, auto& y) {
           return x.Offset == y.Offset && x.Length == y.Length && x.Kind == y.Kind;
         });
}

// Failure text, one entry per run, as offset+length:code/kind number. A run {2, 1, BothWrite}
// starts "2+1:", then ClashCode's text, "/" and the enum's value.
std::string RunsText(const std::vector<TClashRun>& runs) {
  std::string text;
  for (const TClashRun& r : runs)
    text += std::to_string(r.Offset) + "+" + std::to_string(r.Length) + ":" + ClashCode(r.Kind) +
            "/" + std::to_string(static_cast<int>(r.Kind)) + " ";
  return text;
}

TEST(ClashesTest, FindsWhereTwoFilesMeetByteByByte) {
  using K = TClashKind;
  // Each case is traced byte by byte. In "overlap with different bytes" the first writes AA BB at
  // 1..2 and the second writes CC DD at 2..3. Only offset 2 is written by both, with different
  // bytes, so there is one run {2, 1, BothWrite}. In "growth past the end" both write 99 A0 at
  // 9..10 alike but A1 against B1 at 11, so the run is {11, 1}.
  const TPairCase cases[] = {
      {"disjoint", {{1, {0x11}, {0xAA}}}, {{3, {0x33}, {0xBB}}}, {}},
      {"the same bytes written alike",
       {{1, {0x11, 0x22}, {0xAA, 0xBB}}},
       {{1, {0x11, 0x22}, {0xAA, 0xBB}}},
       {}},
      {"overlap with different bytes",
       {{1, {0x11, 0x22}, {0xAA, 0xBB}}},
       {{2, {0x22, 0x33}, {0xCC, 0xDD}}},
       {{2, 1, K::BothWrite}}},
      {"the first's Replace under the second's Search",
       {{1, {0x11}, {0xAA}}},
       {{0, {0x00, 0x11}, {0xEE}}},
       {{1, 1, K::FirstBreaksSecond}}},
      {"the second's Replace under the first's Search",
       {{0, {0x00, 0x11, 0x22}, {0xEE}}},
       {{1, {0x11, 0x22}, {0xAA, 0xBB}}},
       {{1, 2, K::SecondBreaksFirst}}},
      {"a shorter patch written alike still breaks the longer's Search",
       {{1, {0x11}, {0xAA}}},
       {{1, {0x11, 0x22}, {0xAA, 0xBB}}},
       {{1, 1, K::FirstBreaksSecond}}},
      {"a write of the original byte under a Search wanting it",
       {{1, {0x11, 0x22}, {0x11}}},
       {{1, {0x11}, {0xAA}}},
       {{1, 1, K::BothWrite}}},
      {"a chain within one file meets a file that writes its end at once: its Search is broken",
       {{1, {0x11}, {0xAA}}, {1, {0xAA}, {0xBB}}},
       {{1, {0x11}, {0xBB}}},
       {{1, 1, K::FirstBreaksSecond}}},
      {"growth past the end from two files",
       {{9, {0x99}, {0x99, 0xA0, 0xA1}}},
       {{9, {0x99}, {0x99, 0xA0, 0xB1}}},
       {{11, 1, K::BothWrite}}},
      {"growth past the end alike", {{9, {0x99}, {0x99, 0xA0}}}, {{9, {0x99}, {0x99, 0xA0}}}, {}},
      {"a chain across two files, in order",
       {{1, {0x11, 0x22}, {0xAA, 0xBB}}},
       {{1, {0xAA, 0xBB}, {0xCC, 0xDD}}},
       {{1, 2, K::FirstBeforeSecond}}},
      {"a chain across two files, the other order",
       {{1, {0xAA}, {0xCC}}},
       {{1, {0x11}, {0xAA}}},
       {{1, 1, K::SecondBeforeFirst}}},
      {"runs of two kinds",
       {{1, {0x11, 0x22, 0x33, 0x44}, {0xAA, 0xBB}}},
       {{1, {0x11, 0x22}, {0xCC, 0xDD}}, {3, {0x33}, {0xEE}}},
       {{1, 2, K::BothWrite}, {3, 1, K::SecondBreaksFirst}}},
  };
  // Loaded once; every case's places and its comparison use this same original.
  TMemoryImage original;
  LoadImage(original, kOriginal);
  for (const TPairCase& c : cases) {
    const auto runs = ClashesBetween(Places(c.first), Places(c.second), original);
    EXPECT_TRUE(SameRuns(runs, c.runs)) << c.name << ": " << RunsText(runs);
  }
}

// Patches in one file that feed each other, with the second searching the first's Replace, must
// never clash with themselves or with a file elsewhere.
TEST(ClashesTest, AChainWithinOneFileIsNoClash) {
  TMemoryImage original;
  LoadImage(original, kOriginal);
  const std::vector<TPatchBytes> chain = {
      {1, {0x11, 0x22}, {0xAA, 0xBB}}, {1, {0xAA, 0xBB}, {0xCC}}, {9, {0x99}, {0x99, 0x01}}};
  const std::vector<TPatchBytes> apart = {{5, {0x55}, {0x05}}};
  // One file alone has no pair, and the file at offset 5 touches none of the chain's offsets.
  EXPECT_TRUE(FolderClashes({Places(chain)}, original).empty());
  EXPECT_TRUE(FolderClashes({Places(chain), Places(apart)}, original).empty());
  // A copy of a chain is told as a clash: the same last write over another
  // patch's want proves nothing about the bytes the first patch wrote
  // elsewhere, so the bytes alone cannot clear it.
  EXPECT_FALSE(ClashesBetween(Places(chain), Places(chain), original).empty());
}

TEST(ClashesTest, PlacesFoldAChainToItsFirstWantAndLastWrite) {
  // The first patch wants 22 33 but writes only A2 at offset 2. The second wants A2 33 and writes
  // B2 B3. Offset 2 keeps the first want, 0x22, and the last write, 0xB2. Offset 3 is wanted as
  // 0x33 by both and written only by the second.
  const auto places = Places({{2, {0x22, 0x33}, {0xA2}}, {2, {0xA2, 0x33}, {0xB2, 0xB3}}});
  ASSERT_EQ(places.size(), 2u);
  EXPECT_EQ(places[0].Offset, 2u);
  EXPECT_EQ(places[0].Wants, 0x22);
  EXPECT_EQ(places[0].Writes, 0xB2);
  EXPECT_EQ(places[1].Wants, 0x33);
  EXPECT_EQ(places[1].Writes, 0xB3);
}

// The sweep over a folder must give, for each pair i < j, exactly the runs ClashesBetween gives
// for that pair.
TEST(ClashesTest, TheFolderSweepFindsWhatEveryPairFinds) {
  TMemoryImage original;
  LoadImage(original, kOriginal);
  const std::vector<std::vector<TPatchBytes>> files = {
      {{1, {0x11}, {0xAA}}},
      {{1, {0x11}, {0xAA}}, {4, {0x44}, {0x01}}},
      {{0, {0x00, 0x11}, {0xEE}}, {4, {0x44, 0x55}, {0x02, 0x03}}},
      {{7, {0x77}, {0x70}}},
      {{1, {0xAA}, {0xAB}}, {5, {0x55}, {0x03}}},
  };
  std::vector<std::vector<TBytePlace>> places;
  for (const auto& f : files) places.push_back(Places(f));
  // Each clash names its pair as indices into places, the smaller one first.
  const std::vector<TClash> clashes = FolderClashes(places, original);
  // Pairs with no clash are never stored, so operator[] later yields an empty run list for them,
  // and the pairwise loop checks those pairs too.
  std::map<std::pair<size_t, size_t>, std::vector<TClashRun>> byPair;
  for (const TClash& c : clashes) {
    EXPECT_LT(c.First, c.Second);
    EXPECT_FALSE(c.Runs.empty());
    byPair[{c.First, c.Second}] = c.Runs;
  }
  // Files 0 and 1 hold the same patch; file 3 meets no one.
  EXPECT_EQ(byPair.count({0, 1}), 0u);
  // Traced by hand, the clashing pairs are 0–2, 1–2, 0–4, 1–4 and 2–4: file 2 wants 0x11 at offset
  // 1 where 0, 1 and 4 write, and file 4 wants the AA that 0 and 1 write.
  EXPECT_EQ(clashes.size(), 5u);
  for (size_t i = 0; i < files.size(); ++i)
    for (size_t j = i + 1; j < files.size(); ++j) {
      const auto runs = ClashesBetween(places[i], places[j], original);
      EXPECT_TRUE(SameRuns(byPair[{i, j}], runs)) << i << " and " << j;
    }
}

// The two files write different bytes at all 100 offsets. Uncancelled, they make one clash, for
// their one pair. A cancel callback that answers true from the start leaves nothing.
TEST(ClashesTest, TheFolderSweepStopsWhenCancelled) {
  TMemoryImage original;
  LoadImage(original, kOriginal);
  std::vector<std::vector<TBytePlace>> places(2);
  for (uint32_t i = 0; i < 100; ++i) {
    places[0].push_back({.Offset = i, .Writes = 1});
    places[1].push_back({.Offset = i, .Writes = 2});
  }
  EXPECT_TRUE(FolderClashes(places, original, [] { return true; }).empty());
  EXPECT_EQ(FolderClashes(places, original).size(), 1u);
}

// Fixture that gives the temporary folder behind Path().
class ClashesFileTest : public TTempFolderTest {};

TEST_F(ClashesFileTest, ReadsOnlyTheBytePatchesApplyCanWrite) {
  // Only patches 1 and 5 survive. Patch 2 has an empty Search, patch 3 a Search that is not hex,
  // and patch 4 a negative Suggest. Patch 1's Suggest is read in hex notation. Patch 5 is kept
  // with an empty Replace.
  WriteBytes(Path("a.morvi"), std::string("[Patch]\r\nNumPatches=5\r\n"
                                          "[Patch1]\r\nSuggest=0x2\r\nSearch=2233\r\nReplace=AA\r\n"
                                          "[Patch2]\r\nSuggest=4\r\nSearch=\r\nReplace=BB\r\n"
                                          "[Patch3]\r\nSuggest=4\r\nSearch=4G\r\nReplace=BB\r\n"
                                          "[Patch4]\r\nSuggest=-1\r\nSearch=00\r\nReplace=BB\r\n"
                                          "[Patch5]\r\nSuggest=6\r\nSearch=66\r\nReplace=\r\n"));
  const auto patches = ReadPatchBytes(TIniFile(Path("a.morvi").string()));
  ASSERT_EQ(patches.size(), 2u);
  EXPECT_EQ(patches[0].Offset, 2);
  EXPECT_EQ(patches[0].Search, (TBytes{0x22, 0x33}));
  EXPECT_EQ(patches[0].Replace, (TBytes{0xAA}));
  EXPECT_EQ(patches[1].Offset, 6);
  EXPECT_TRUE(patches[1].Replace.empty());

  WriteBytes(Path("B.MORVI"), std::string("[Patch]\r\nNumPatches=0\r\n"));
  WriteBytes(Path("notes.txt"), std::string("x"));
  TMemoryImage original;
  LoadImage(original, kOriginal);
  std::vector<TFolderFile> folder;
  // Both .morvi and .MORVI files are read and notes.txt is skipped. a.morvi gives three places:
  // offsets 2 and 3 from patch 1's Search and offset 6 from patch 5's.
  ASSERT_TRUE(ReadFolderFiles(Path("").string(), original, folder));
  ASSERT_EQ(folder.size(), 2u);
  EXPECT_EQ(folder[0].Name, "a.morvi");
  EXPECT_EQ(folder[0].Places.size(), 3u);
  EXPECT_EQ(folder[1].Name, "B.MORVI");
  // A folder that does not exist makes the read fail.
  EXPECT_FALSE(ReadFolderFiles(Path("missing").string() + kSep, original, folder));
}

// A row that does not match: the bytes found at offset and the Search.
TPatchCheck Row(int32_t offset, TBytes found, TBytes expected,
                TCheckStatus status = TCheckStatus::DoesNotMatch) {
  // Found and Expected are moved in, so callers' vectors are not copied twice.
  TPatchCheck row;
  row.Offset = offset;
  row.Status = status;
  row.Found = std::move(found);
  row.Expected = std::move(expected);
  return row;
}

// A record entry that wrote runs, and grew the file from sizeBefore by grown.
TRecordEntry Entry(std::string patch, std::vector<TRecordRun> runs, uint32_t sizeBefore,
                   TBytes grown = {}) {
  // SizeAfter is derived from the grown bytes: an entry of 10 bytes that grew by one byte ends at
  // 11, which is where the second entry below begins.
  TRecordEntry entry;
  entry.Patch = std::move(patch);
  entry.Runs = std::move(runs);
  entry.SizeBefore = sizeBefore;
  entry.SizeAfter = sizeBefore + static_cast<uint32_t>(grown.size());
  entry.Grown = std::move(grown);
  return entry;
}

// useRecord and useFolder choose which sources MisfitsOf may blame; cause and by are what it must
// name.
struct TMisfitCase {
  const char* name;
  TPatchCheck row;
  bool useRecord, useFolder;
  TMisfitCause cause;
  std::string by;
};

TEST(ClashesTest, SaysWhyEachBytePatchDoesNotFit) {
  TMemoryImage original;
  LoadImage(original, kOriginal);
  TRecord record;
  // Battle speed wrote AA at offset 1 and grew the 10-byte file by 0x5A at offset 10.
  record.Entries.push_back(
      Entry("Battle speed.morvi", {{.Offset = 1, .Before = {0x11}, .After = {0xAA}}}, 10, {0x5A}));
  record.Entries.push_back(
      Entry("Recorded too.morvi", {{.Offset = 4, .Before = {0x44}, .After = {0xB4}}}, 11));
  // The second place list is folded against an empty image instead of the original.
  const auto file = [](std::string name, const std::vector<TPatchBytes>& patches) {
    return TFolderFile{std::move(name), Places(patches), PlacesOf(patches, TMemoryImage())};
  };
  const std::vector<TFolderFile> folder = {
      file("Battle speed.morvi", {{1, {0x11}, {0xAA}}, {3, {0x33}, {0xC3}}}),
      file("Fast menus.morvi", {{2, {0x22}, {0xF2}}, {1, {0x11}, {0xAA}}}),
      file("Recorded too.morvi", {{5, {0x55}, {0xD5}}}),
      file("Self.morvi", {{6, {0x66}, {0xE6}}}),
      // Its Search does not fit the original, yet FF7.EXE may hold its Replace.
      file("Unfitting.morvi", {{7, {0x70}, {0xF7}}}),
  };
  using C = TMisfitCause;
  // In "its growth too", row 9 found 99 5A where 99 00 was expected. Offset 10 lies past the
  // original's end, and 0x5A is the byte the record says Battle speed grew. In "the latest entry",
  // only Recorded too wrote offset 4.
  const TMisfitCase cases[] = {
      {"a recorded patch wrote those bytes", Row(1, {0xAA}, {0x11}), true, true, C::HeldByRecorded,
       "Battle speed.morvi"},
      {"its growth too", Row(9, {0x99, 0x5A}, {0x99, 0x00}), true, false, C::HeldByRecorded,
       "Battle speed.morvi"},
      {"the latest entry that wrote them", Row(4, {0xB4}, {0x44}), true, false, C::HeldByRecorded,
       "Recorded too.morvi"},
      {"without the record, a folder file's Replace", Row(1, {0xAA}, {0x11}), false, true,
       C::FolderFileBytes, "Battle speed.morvi"},
      {"a folder file not recorded", Row(2, {0xF2}, {0x22}), true, true, C::FolderFileBytes,
       "Fast menus.morvi"},
      {"a recorded folder file is no folder cause", Row(3, {0xC3}, {0x33}), true, true,
       C::ChangedElsewhere, ""},
      {"nor is a file recorded under its name, its bytes not confirmed", Row(5, {0xD5}, {0x55}),
       true, true, C::ChangedElsewhere, ""},
      {"the file itself is no cause", Row(6, {0xE6}, {0x66}), true, true, C::ChangedElsewhere, ""},
      {"a folder file that does not fit the original", Row(7, {0xF7}, {0x77}), true, true,
       C::FolderFileBytes, "Unfitting.morvi"},
      {"written for another release", Row(7, {0x77}, {0x70}), true, true, C::OtherRelease, ""},
      {"another release, past the original's end", Row(9, {0x99}, {0x99, 0x00}), false, false,
       C::OtherRelease, ""},
      {"changed by hand", Row(8, {0xEE}, {0x88}), true, true, C::ChangedElsewhere, ""},
      {"a matching row has no cause", Row(1, {}, {}, TCheckStatus::WillApply), true, true, C::None,
       ""},
      {"nor one without Search bytes", Row(1, {}, {}), true, true, C::None, ""},
  };
  for (const TMisfitCase& c : cases) {
    // Self names the file being checked, so its own Replace bytes never count as a cause for its
    // own rows.
    const TMisfitSources sources{.Original = &original,
                                 .Record = c.useRecord ? &record : nullptr,
                                 .Folder = c.useFolder ? &folder : nullptr,
                                 .Self = "Self.morvi"};
    const auto misfits = MisfitsOf(TCheckReport{.Patches = {c.row}}, sources);
    ASSERT_EQ(misfits.size(), 1u);
    EXPECT_EQ(misfits[0].Cause, c.cause) << c.name;
    EXPECT_EQ(misfits[0].By, c.by) << c.name;
    // The report in brief, which morvi-cli check prints, holds as many bytes
    // found as expected: the same cause from it.
    if (c.row.Found.size() != c.row.Expected.size()) continue;
    TCheckRows rows;
    // MismatchCount tells how many bytes of Bytes belong to this row: first the found bytes, then
    // the same number expected.
    rows.Rows.push_back({.Number = c.row.Number,
                         .Offset = c.row.Offset,
                         .Status = c.row.Status,
                         .MismatchCount = static_cast<uint8_t>(c.row.Expected.size())});
    rows.Bytes = c.row.Found;
    rows.Bytes.insert(rows.Bytes.end(), c.row.Expected.begin(), c.row.Expected.end());
    const auto briefMisfits = MisfitsOf(rows, sources);
    ASSERT_EQ(briefMisfits.size(), 1u);
    EXPECT_EQ(briefMisfits[0].Cause, c.cause) << c.name << " (in brief)";
    EXPECT_EQ(briefMisfits[0].By, c.by) << c.name << " (in brief)";
  }
}

// None rows are not counted. HeldByRecorded by b.morvi has two rows, beating a.morvi's one and
// every other cause's one.
TEST(ClashesTest, TheMainCauseIsTheOneOfMostRows) {
  using C = TMisfitCause;
  const std::vector<TMisfit> misfits = {{C::None, ""},
                                        {C::OtherRelease, ""},
                                        {C::HeldByRecorded, "b.morvi"},
                                        {C::HeldByRecorded, "a.morvi"},
                                        {C::HeldByRecorded, "b.morvi"}};
  const TMainMisfit main = MainMisfitOf(misfits);
  EXPECT_EQ(main.Misfit.Cause, C::HeldByRecorded);
  EXPECT_EQ(main.Misfit.By, "b.morvi");
  EXPECT_EQ(main.Count, 2u);
  // With one row each, OtherRelease is the cause chosen.
  EXPECT_EQ(MainMisfitOf({{C::OtherRelease, ""}, {C::ChangedElsewhere, ""}}).Misfit.Cause,
            C::OtherRelease);
  // Only None rows give a count of 0.
  EXPECT_EQ(MainMisfitOf({{C::None, ""}}).Count, 0u);
}

TEST(ClashesTest, CausesAndClashesInWords) {
  EXPECT_EQ(MisfitText({TMisfitCause::HeldByRecorded, "Battle speed.morvi"}),
            "held by Battle speed.morvi");
  EXPECT_EQ(MisfitText({TMisfitCause::FolderFileBytes, "Battle speed.morvi"}),
            "Battle speed.morvi's bytes are there");
  EXPECT_EQ(MisfitText({TMisfitCause::OtherRelease, ""}), kCauseOtherRelease);
  EXPECT_EQ(MisfitText({TMisfitCause::None, ""}), "");
  EXPECT_EQ(ClashText(TClashKind::SecondBreaksFirst, "a.morvi", "b.morvi"),
            "b.morvi writes bytes that a.morvi's Search wants otherwise");
  EXPECT_EQ(ClashText(TClashKind::SecondBeforeFirst, "a.morvi", "b.morvi"),
            "they fit only with b.morvi applied before a.morvi");
}

// The patch file reading interface over byte patches held in memory, so that
// the property test runs Apply's own loop many times without files.
class TMemoryPatchFile {
 public:
  // Sections are named kPatchSection plus 1, 2, ..., matching the numbers NumberedSections hands
  // back.
  explicit TMemoryPatchFile(const std::vector<TPatchBytes>& patches) {
    for (size_t i = 0; i < patches.size(); ++i) {
      const std::string section = std::string(kPatchSection) + std::to_string(i + 1);
      keys_[{section, kSuggestKey}] = std::to_string(patches[i].Offset);
      keys_[{section, kSearchKey}] = Hex(patches[i].Search);
      keys_[{section, kReplaceKey}] = Hex(patches[i].Replace);
      numbers_.push_back(static_cast<int32_t>(i + 1));
    }
  }
  // NumPatches is answered from the number of patches. Any other key is read with stoi, and a
  // missing one gives def.
  int32_t ReadInteger(std::string_view section, std::string_view key, int32_t def) const {
    if (section == kPatchSection && key == kNumPatchesKey)
      return static_cast<int32_t>(numbers_.size());
    const auto at = keys_.find({std::string(section), std::string(key)});
    return at == keys_.end() ? def : std::stoi(at->second);
  }
  // The returned view points into keys_, so it stays valid only as long as this object.
  std::string_view ReadStringView(std::string_view section, std::string_view key,
                                  std::string_view def) const {
    const auto at = keys_.find({std::string(section), std::string(key)});
    return at == keys_.end() ? def : std::string_view(at->second);
  }
  // Every section prefix gets the same list, 1 to n.
  std::vector<int32_t> NumberedSections(std::string_view) const { return numbers_; }

 private:
  // Two upper-case hex digits per byte: 0xA2 gives "A2".
  static std::string Hex(const TBytes& bytes) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (uint8_t b : bytes) text += {kDigits[b >> 4], kDigits[b & 15]};
    return text;
  }
  std::map<std::pair<std::string, std::string>, std::string> keys_;
  std::vector<int32_t> numbers_;
};

// The image after the files applied in the given order, and whether each
// byte patch was written or already stood.
struct TApplied {
  // allFit stays true only while every file's applied count equals its number of patches.
  TBytes image;
  bool allFit = true;
};

// All files write to one image in turn, so a later file sees what earlier ones wrote.
TApplied ApplyInOrder(const TBytes& start,
                      const std::vector<const std::vector<TPatchBytes>*>& order) {
  TMemoryImage image;
  LoadImage(image, start);
  TApplied result;
  for (const auto* patches : order) {
    const TMemoryPatchFile file(*patches);
    // Progress reports are ignored.
    const TBytePatchCount count = ApplyBytePatchesToImage(file, image, [](const TProgress&) {});
    result.allFit = result.allFit && count.applied == patches->size();
  }
  result.image = BytesOf(image);
  return result;
}

// Bytes are printed in decimal for failure messages: {1, {0x11}, {0xAA}} gives "1:17->170 ".
std::string Text(const std::vector<TPatchBytes>& patches) {
  std::string text;
  for (const TPatchBytes& p : patches) {
    text += std::to_string(p.Offset) + ":";
    for (uint8_t b : p.Search) text += std::to_string(b);
    text += "->";
    for (uint8_t b : p.Replace) text += std::to_string(b);
    text += " ";
  }
  return text;
}

TEST(ClashesTest, FilesThatDoNotClashApplyInEitherOrderAlike) {
  // A fixed seed makes each trial, and the trial number in a failure, repeatable.
  std::mt19937 random(31);
  // Returns 0 to n-1.
  const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  const TBytes start = {0, 1, 2, 0, 1, 2, 0, 1};
  TMemoryImage original;
  LoadImage(original, start);
  // Bytes from a small alphabet, so that files often meet and often agree.
  const auto patch = [&]() {
    TPatchBytes p;
    p.Offset = pick(static_cast<int>(start.size()));
    // The Search is one or two bytes and never runs past the end. At offset 7, min(2, 1) is 1,
    // pick(1) is 0, and the length is 1.
    const int searchLength = 1 + pick(std::min(2, static_cast<int>(start.size()) - p.Offset));
    for (int k = 0; k < searchLength; ++k)
      p.Search.push_back(pick(4) == 0 ? static_cast<uint8_t>(pick(3)) : start[p.Offset + k]);
    // Replace has 0 to 2 bytes, so it can be shorter or longer than the Search it follows.
    const int replaceLength = pick(3);
    for (int k = 0; k < replaceLength; ++k) p.Replace.push_back(static_cast<uint8_t>(pick(3)));
    return p;
  };
  int clashing = 0, apart = 0;
  for (int trial = 0; trial < 5000; ++trial) {
    // Each file holds one or two patches.
    std::vector<TPatchBytes> a(1 + pick(2)), b(1 + pick(2));
    for (auto& p : a) p = patch();
    for (auto& p : b) p = patch();
    const auto runs = ClashesBetween(PlacesOf(a, original), PlacesOf(b, original), original);
    const TApplied ab = ApplyInOrder(start, {&a, &b});
    const TApplied ba = ApplyInOrder(start, {&b, &a});
    // With no runs, the two orders must give the same bytes.
    if (runs.empty()) {
      ++apart;
      ASSERT_EQ(ab.image, ba.image) << "trial " << trial << ": " << Text(a) << "and " << Text(b);
    } else {
      ++clashing;
      // With a clash, the orders must differ in bytes, or some patch must fail to apply in one of
      // them.
      EXPECT_TRUE(ab.image != ba.image || !ab.allFit || !ba.allFit) << "trial " << trial;
    }
  }
  // Both sides of the property were really tried.
  EXPECT_GT(clashing, 300);
  // Both branches must each have been taken often enough to count.
  EXPECT_GT(apart, 300);
}

}  // namespace
