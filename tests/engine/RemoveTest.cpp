/*
 * Tests that removing a byte patch from FF7.EXE puts back the bytes the patch changed, using the
 * backup's copy of the original bytes, and keeps bytes that changed after the patch. Each test
 * builds patch INI texts with PatchText, sets up a temporary folder with Start, and applies
 * patches with Apply. It then calls Remove and checks three things: the resulting file bytes, the
 * per-stretch report flattened by Rows, and the verdict. Refusal tests check that errors leave
 * FF7.EXE and the backup untouched. A seeded random test checks that removing one of several
 * disjoint patches matches applying all the others.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "TestFiles.h"
#include "engine/Backup.h"
#include "engine/BytePatch.h"
#include "engine/Remove.h"
#include "platform/Error.h"
#include "platform/IniFile.h"
#include "platform/MemoryImage.h"

namespace {

// One patch entry: offset is written as the Suggest key, while search and replace are hex byte
// texts copied verbatim into the patch file.
struct TBytePatchDef {
  int offset;
  std::string search, replace;
};

// Builds a patch file text with a [Patch] section whose NumPatches equals the entry count,
// followed by sections [Patch1], [Patch2] and so on, named p1, p2 and so on. Lines end in CRLF.
std::string PatchText(const std::vector<TBytePatchDef>& patches, const std::string& head = "") {
  // The head text lands inside the [Patch] section, before any [PatchN] section; kA uses it for
  // its NumReg and RegEdit1 lines.
  std::string text = "[Patch]\r\nNumPatches=" + std::to_string(patches.size()) + "\r\n" + head;
  for (size_t i = 0; i < patches.size(); ++i)
    text += "[Patch" + std::to_string(i + 1) + "]\r\nName=p" + std::to_string(i + 1) +
            "\r\nSuggest=" + std::to_string(patches[i].offset) + "\r\nSearch=" + patches[i].search +
            "\r\nReplace=" + patches[i].replace + "\r\n";
  return text;
}

// Two stretches, and a registry edit that Remove leaves alone.
const std::string kA = PatchText({{2, "0203", "A2A3"}, {10, "0A", "AA"}},
                                 "NumReg=1\r\nRegEdit1=HKCU\\Software\\MorviTest\\V:DWORD:1\r\n");
// Touches only offsets 20 and 21, disjoint from kA, so the two can be applied in either order.
const std::string kB = PatchText({{20, "1415", "B4B5"}});
// Continues A at 10 (searches A's bytes), and changes A's bytes from the original.
const std::string kC = PatchText({{10, "AA", "CC"}});
// Writes DD at offset 10, a value different from A's AA, so D and A disagree on that byte.
const std::string kD = PatchText({{10, "0A", "DD"}});
// A chain inside one file: 04 to 44, then 44 to 55; and a Replace with a byte as it was.
const std::string kChain = PatchText({{4, "04", "44"}, {4, "44", "55"}, {6, "0607", "06F7"}});
// Replaces 2 bytes at 30 with 4, so on the 32-byte original the file grows by 2 bytes past its
// end.
const std::string kGrow = PatchText({{30, "1E1F", "E0E1E2E3"}});
// The tests expect FF not to be at offset 0 of the original, so this patch never matches there.
const std::string kNoMatch = PatchText({{0, "FF", "00"}});
const std::string kSameBytes = PatchText({{0, "0001", "0001"}});
// The first entry fits, but the second's offset 40 lies past the 32-byte original; the whole patch
// is refused anyway.
const std::string kOutOfRange = PatchText({{2, "0203", "A2A3"}, {40, "00", "01"}});
// '0G' is not a hex pair, so parsing stops at the second entry.
const std::string kBadPattern = PatchText({{2, "0203", "A2A3"}, {3, "0G", "01"}});

// The original with bytes set at offsets; past the end they extend it.
TBytes With(std::vector<std::pair<size_t, TBytes>> changes) {
  // For example, With({{20, b}}) is the original with B4 B5 at offsets 20 and 21.
  return ::With(Original(), std::move(changes));
}

// A report's stretches as one text, so that a whole report compares at once.
std::string Rows(const TRemoveReport& report) {
  std::string rows;
  for (const TStretch& s : report.Stretches)
    rows += (rows.empty() ? "" : ", ") + std::to_string(s.Offset) + "+" + std::to_string(s.Length) +
            (s.PastEnd ? " past end " : " ") + StretchStateText(s.State);
  return rows;
}

// Each helper uses a fixed file name, so a folder listing of exactly these four names shows that
// no other file was left behind.
class RemoveTest : public TTempFolderTest {
 protected:
  // Both the backup and FF7.EXE start as the same bytes, so Apply works on a copy of the original.
  void Start(const TBytes& original = Original()) {
    WriteBytes(Path(kBackupName), original);
    WriteBytes(Path("FF7.EXE"), original);
  }
  void Apply(const std::string& patch) {
    WriteBytes(Path("applied.morvi"), patch);
    ApplyBytePatches(TIniFile(Path("applied.morvi").string()), FolderText(),
                     [](const TProgress&) {});
  }
  TRemoveReport Remove(const std::string& patch) {
    WriteBytes(Path("removed.morvi"), patch);
    return RemovePatch(TIniFile(Path("removed.morvi").string()), FolderText());
  }
  TBytes Exe() const { return ReadBytes(Path("FF7.EXE")); }
};

struct TRemoveCase {
  const char* name;
  std::vector<std::string> applied;  // on the original, in this order
  // Bytes set in FF7.EXE after the applies and before Remove, standing for edits made outside any
  // patch.
  std::vector<std::pair<size_t, uint8_t>> byHand;
  std::string removed;
  TBytes expected;  // FF7.EXE afterwards
  std::string rows;
  TRemoveVerdict verdict;
};

TEST_F(RemoveTest, PutsBackWhatThePatchChangedAndKeepsWhatChangedSince) {
  const TBytes a = {0xA2, 0xA3}, b = {0xB4, 0xB5};
  const std::string aRows = "2+2 put back, 10+1 put back";
  // Applying A changes two stretches of the original: 2 bytes at offset 2 and 1 byte at offset 10.
  // That is why every case that removes A cleanly reports both stretches as put back.
  const TRemoveCase cases[] = {
      {"one patch alone", {kA}, {}, kA, Original(), aRows, TRemoveVerdict::Removed},
      {"A then B, remove A", {kA, kB}, {}, kA, With({{20, b}}), aRows, TRemoveVerdict::Removed},
      {"B then A, remove A", {kB, kA}, {}, kA, With({{20, b}}), aRows, TRemoveVerdict::Removed},
      {"A then B, remove B",
       {kA, kB},
       {},
       kB,
       With({{2, a}, {10, {0xAA}}}),
       "20+2 put back",
       TRemoveVerdict::Removed},
      {"B then A, remove B",
       {kB, kA},
       {},
       kB,
       With({{2, a}, {10, {0xAA}}}),
       "20+2 put back",
       TRemoveVerdict::Removed},
      {"a later patch changed the same bytes",
       {kA, kC},
       {},
       kA,
       With({{10, {0xCC}}}),
       "2+2 put back, 10+1 changed since, kept",
       TRemoveVerdict::RemovedInPart},
      {"an earlier patch changed the same bytes",
       {kD, kA},
       {},
       kA,
       With({{10, {0xDD}}}),
       "2+2 put back, 10+1 changed since, kept",
       TRemoveVerdict::RemovedInPart},
      {"a chain inside one file",
       {kChain},
       {},
       kChain,
       Original(),
       "4+1 put back, 7+1 put back",
       TRemoveVerdict::Removed},
      {"growth cut off",
       {kGrow},
       {},
       kGrow,
       Original(),
       "30+2 put back, 32+2 past end put back",
       TRemoveVerdict::Removed},
      {"growth changed since is kept",
       {kGrow},
       {{33, 0x77}},
       kGrow,
       With({{32, {0xE2, 0x77}}}),
       "30+2 put back, 32+2 past end changed since, kept",
       TRemoveVerdict::RemovedInPart},
      {"not applied",
       {kB},
       {},
       kA,
       With({{20, b}}),
       "2+2 not there, 10+1 not there",
       TRemoveVerdict::NotThere},
      {"changed by hand inside a stretch",
       {kA},
       {{3, 0x77}},
       kA,
       With({{2, {0xA2, 0x77}}}),
       "2+2 changed since, kept, 10+1 put back",
       TRemoveVerdict::RemovedInPart},
  };
  // Each case starts again from fresh files, so cases cannot affect one another.
  for (const TRemoveCase& c : cases) {
    SCOPED_TRACE(c.name);
    Start();
    for (const std::string& patch : c.applied) Apply(patch);
    TBytes exe = Exe();
    // The offsets must lie inside the file as applied; 33 works for kGrow only because it grew the
    // file to 34 bytes.
    for (auto [offset, value] : c.byHand) exe[offset] = value;
    WriteBytes(Path("FF7.EXE"), exe);

    const TRemoveReport report = Remove(c.removed);
    EXPECT_EQ(Exe(), c.expected);
    EXPECT_EQ(Rows(report), c.rows);
    EXPECT_EQ(VerdictOf(report), c.verdict);
    // A report that finds nothing to undo writes nothing, while a full or partial removal writes.
    EXPECT_EQ(report.Written, c.verdict != TRemoveVerdict::NotThere);
    // Remove only reads the backup; after every case it still holds the original.
    EXPECT_EQ(ReadBytes(Path(kBackupName)), Original());
    EXPECT_EQ(NamesIn(folder_), std::string("FF7.EXE FF7.MORVIBACKUP applied.morvi removed.morvi"));
  }
}

// kC rewrote byte 10 after A, so one of A's two stretches is kept. kA's registry edit is counted
// but not undone.
TEST_F(RemoveTest, VerdictSaysWhatWasKeptAndThatRegistryValuesStay) {
  Start();
  Apply(kA);
  Apply(kC);
  const TRemoveReport report = Remove(kA);
  EXPECT_EQ(report.RegistryEdits, 1);
  EXPECT_EQ(
      VerdictLines(report),
      (std::vector<std::string>{
          "removed in part: 1 of 2 places were changed since and kept",
          "Registry values are not undone: Morvi has no record of this patch's 1 registry edits"}));
  // Start resets both files. kB has no NumReg, so its verdict is a single line with no registry
  // note.
  Start();
  Apply(kB);
  EXPECT_EQ(VerdictLines(Remove(kB)), std::vector<std::string>{"removed"});
}

// A second removal of the same patch finds none of its bytes and writes nothing. Applying A again
// gives the same bytes as the first run, so the result is a file that Apply accepts as before.
TEST_F(RemoveTest, RemovedTwiceThenAppliedAgain) {
  Start();
  Apply(kA);
  Apply(kB);
  const TBytes firstApply = Exe();
  EXPECT_EQ(VerdictOf(Remove(kA)), TRemoveVerdict::Removed);
  const TRemoveReport again = Remove(kA);
  EXPECT_EQ(VerdictOf(again), TRemoveVerdict::NotThere);
  EXPECT_FALSE(again.Written);
  EXPECT_EQ(VerdictLines(again)[0], "not there: nothing to remove");
  EXPECT_EQ(Exe(), With({{20, {0xB4, 0xB5}}}));
  Apply(kA);
  EXPECT_EQ(Exe(), firstApply);
}

struct TRefusalCase {
  const char* name;
  bool backup;
  std::string patch;
  std::string message;
  TErrorKind kind;
};

TEST_F(RemoveTest, RefusesWithNothingWritten) {
  // Messages name the backup by its full path in the test folder.
  const std::string backup = FolderText() + kBackupName;
  const TRefusalCase cases[] = {
      {"no backup", false, kA,
       "Cannot remove a patch without the backup " + backup +
           ", which holds the original bytes. Nothing was changed",
       TErrorKind::FileAccess},
      {"does not match the original", true, kNoMatch,
       "This patch changes no byte of the original FF7.EXE (its backup " + backup +
           "), so there is nothing to remove. Nothing was changed",
       TErrorKind::DoesNotFit},
      {"changes no byte", true, kSameBytes,
       "This patch changes no byte of the original FF7.EXE (its backup " + backup +
           "), so there is nothing to remove. Nothing was changed",
       TErrorKind::DoesNotFit},
      {"out of range on the original", true, kOutOfRange,
       "On the original FF7.EXE, Apply stops at patch 2 (offset 0x00000028 is past the end of "
       "FF7.EXE (32 bytes)): there is nothing it could have written. Nothing was changed",
       TErrorKind::BadPatchFile},
      {"bad pattern", true, kBadPattern,
       "On the original FF7.EXE, Apply stops at patch 2 ('0G' is not a hex pair (two of 0-9 and "
       "A-F)): "
       "there is nothing it could have written. Nothing was changed",
       TErrorKind::BadPatchFile},
  };
  for (const TRefusalCase& c : cases) {
    SCOPED_TRACE(c.name);
    Start();
    Apply(kA);
    // The backup is deleted after the apply, so FF7.EXE still holds A's bytes but there is no
    // original to restore from.
    if (!c.backup) std::filesystem::remove(Path(kBackupName));
    try {
      Remove(c.patch);
      ADD_FAILURE() << "not refused";
    } catch (const EMorviError& e) {
      EXPECT_EQ(e.Message(), c.message);
      EXPECT_EQ(e.Kind(), c.kind);
    }
    // After every refusal, FF7.EXE still holds exactly A's bytes at offsets 2, 3 and 10.
    EXPECT_EQ(Exe(), With({{2, {0xA2, 0xA3}}, {10, {0xAA}}}));
  }
}

// Answers false only for the Write step and true for every other step.
bool FailWrite(TWriteStep step) { return step != TWriteStep::Write; }

TEST_F(RemoveTest, FailedWriteLeavesFF7ExeWhole) {
  Start();
  Apply(kA);
  const TBytes applied = Exe();
  SetWriteFaultHook(FailWrite);
  try {
    Remove(kA);
    ADD_FAILURE() << "the write did not fail";
  } catch (const EMorviError& e) {
    EXPECT_EQ(e.Message(), "Stream write error");
    EXPECT_EQ(e.Kind(), TErrorKind::FileAccess);
  }
  // The hook is set through a free function rather than the fixture, so it is cleared here before
  // the checks.
  SetWriteFaultHook(nullptr);
  EXPECT_EQ(Exe(), applied);
  // The failed write leaves no extra file in the folder.
  EXPECT_EQ(NamesIn(folder_), "FF7.EXE FF7.MORVIBACKUP applied.morvi removed.morvi");
}

TEST_F(RemoveTest, RefusesWithoutFF7ExeAndWhatRestoreRefuses) {
  const std::string exe = FolderText() + "FF7.EXE";
  const struct {
    const char* name;
    bool folder;  // a folder stands at FF7.EXE, else nothing
    std::string message;
  } cases[] = {
      {"no FF7.EXE", false, "Cannot open file " + exe},
      {"FF7.EXE a folder", true, exe + " is not a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Start();
    // With FF7.EXE gone, an empty folder can take its place; std::filesystem::remove at the end
    // deletes either form, so the next Start can write the file again.
    std::filesystem::remove(Path("FF7.EXE"));
    if (c.folder) std::filesystem::create_directory(Path("FF7.EXE"));
    try {
      Remove(kA);
      ADD_FAILURE() << "not refused";
    } catch (const EMorviError& e) {
      EXPECT_EQ(e.Message(), c.message);
      EXPECT_EQ(e.Kind(), TErrorKind::FileAccess);
    }
    // The refusal also leaves the backup as it was.
    EXPECT_EQ(ReadBytes(Path(kBackupName)), Original());
    std::filesystem::remove(Path("FF7.EXE"));
  }
}

// Patches that change disjoint bytes of a random original: with all of them
// applied, removing one gives what applying all the others gives. The
// generator and the way numbers are drawn from it are the same everywhere,
// so every build runs the same cases.
TEST_F(RemoveTest, RemovingOneOfDisjointPatchesEqualsApplyingTheOthers) {
  std::mt19937 random(20261216);
  // The draw below(n) takes the generator's output modulo n. For example, below(3) == 0 below
  // picks roughly one piece in three.
  const auto below = [&random](uint32_t n) { return static_cast<uint32_t>(random() % n); };
  // Writes count bytes starting at at as uppercase hex pairs, the form that Search and Replace
  // use.
  const auto hex = [](const TBytes& bytes, size_t at, size_t count) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (size_t i = at; i < at + count; ++i) text += {digits[bytes[i] >> 4], digits[bytes[i] & 15]};
    return text;
  };
  for (int round = 0; round < 60; ++round) {
    SCOPED_TRACE(round);
    // Sizes range from 64 to 255 bytes.
    TBytes original(64 + below(192));
    for (uint8_t& byte : original) byte = static_cast<uint8_t>(below(256));
    // Cut the original into pieces; some of them become one patch each.
    std::vector<std::string> patches;
    for (size_t at = 0; at < original.size();) {
      // Pieces are 1 to 12 bytes long, clipped so the last piece ends exactly at the original's
      // end.
      const size_t length = std::min<size_t>(1 + below(12), original.size() - at);
      if (below(3) == 0) {
        TBytes replace(original.begin() + static_cast<ptrdiff_t>(at),
                       original.begin() + static_cast<ptrdiff_t>(at + length));
        const size_t kept = below(static_cast<uint32_t>(length));  // a Replace may be shorter
        // kept is at most length - 1, so Replace keeps between 1 and length bytes.
        replace.resize(length - kept);
        for (uint8_t& byte : replace)
          if (below(2) == 0) byte = static_cast<uint8_t>(byte + 1 + below(255));
        const size_t changed = below(static_cast<uint32_t>(replace.size()));  // one at least
        // XOR with 0xFF differs from the original byte in every bit, so each patch changes at
        // least one byte even when no random change hit.
        replace[changed] = static_cast<uint8_t>(original[at + changed] ^ 0xFF);
        patches.push_back(PatchText(
            {{static_cast<int>(at), hex(original, at, length), hex(replace, 0, replace.size())}}));
      }
      at += length;
    }
    // No piece was chosen, so there is nothing to remove this round.
    if (patches.empty()) continue;
    // Shuffles the patches, so the order in which they are applied varies from round to round.
    for (size_t i = patches.size(); i > 1; --i)
      std::swap(patches[i - 1], patches[below(static_cast<uint32_t>(i))]);
    const size_t removed = below(static_cast<uint32_t>(patches.size()));

    // The applies run in memory, through Apply's own loop: only Remove writes.
    const auto applied = [&](size_t skipped) {
      TMemoryImage image;
      image.SetSize(original.size());
      std::copy(original.begin(), original.end(), image.Data());
      for (size_t i = 0; i < patches.size(); ++i) {
        if (i == skipped) continue;
        WriteBytes(Path("patch.morvi"), patches[i]);
        ApplyBytePatchesToImage(TIniFile(Path("patch.morvi").string()), image,
                                [](const TProgress&) {});
      }
      return TBytes(image.Data(), image.Data() + image.Size());
    };
    WriteBytes(Path(kBackupName), original);
    // Passing patches.size() matches no index, so every patch is applied.
    WriteBytes(Path("FF7.EXE"), applied(patches.size()));
    EXPECT_EQ(VerdictOf(Remove(patches[removed])), TRemoveVerdict::Removed);
    // Since the patches are disjoint, removing one must give exactly the bytes of applying all the
    // rest, skipping the removed index.
    EXPECT_EQ(Exe(), applied(removed));
  }
}

}  // namespace
