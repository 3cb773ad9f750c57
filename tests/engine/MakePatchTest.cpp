// Patch files made from two executables: on random pairs, the made file fits
// ORIGINAL, turns it into MODIFIED byte for byte, reads as applied there, and has
// nothing to warn of.

#ifdef _WIN32
#include <windows.h>
#endif
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "TestFiles.h"
#include "engine/BytePatch.h"
#include "engine/Check.h"
#include "engine/MakePatch.h"
#include "engine/PatchFile.h"
#include "engine/Warnings.h"
#include "platform/Error.h"
#include "platform/IniFile.h"
#include "platform/MemoryImage.h"

namespace {

// Sets the size first, and skips the copy for an empty ORIGINAL so that memcpy never gets the data
// pointer of an empty vector, which may be null.
void LoadImage(TMemoryImage& image, const TBytes& bytes) {
  image.SetSize(bytes.size());
  if (!bytes.empty()) std::memcpy(image.Data(), bytes.data(), bytes.size());
}

// Copies the image's bytes out so that the result of an Apply can be compared with MODIFIED using
// ==.
TBytes BytesOf(const TMemoryImage& image) {
  return TBytes(image.Data(), image.Data() + image.Size());
}

// Returns only the made text; a refusal comes out as the EMorviError that
// RefusesWhatAPatchFileCannotSay catches, with no text at all.
std::string MakeText(const TBytes& original, const TBytes& modified,
                     const TMakeOptions& options = {"Made in a test", ""}) {
  return MakePatchText(original.data(), original.size(), modified.data(), modified.size(), options)
      .Text;
}

// One pair: ORIGINAL of a size, and what is done to it to make MODIFIED.
struct TPairCase {
  const char* what;
  size_t size;
  // Runs on a copy of ORIGINAL with the same generator that filled ORIGINAL, so any grown bytes
  // follow from the same seed and every run is the same.
  std::function<void(TBytes& modified, std::mt19937& random)> change;
  int patches = -1;  // the number of byte patches, where the case fixes it
};

// Inverting makes every byte in the range differ from ORIGINAL; nothing checks bounds, so from +
// count must stay within the size.
void Flip(TBytes& bytes, size_t from, size_t count) {
  for (size_t i = from; i < from + count; ++i) bytes[i] = static_cast<uint8_t>(~bytes[i]);
}

// Appends count random bytes, so MODIFIED ends up longer than ORIGINAL by exactly count.
void Grow(TBytes& bytes, size_t count, std::mt19937& random) {
  for (size_t i = 0; i < count; ++i) bytes.push_back(static_cast<uint8_t>(random()));
}

// The expected counts follow from the pattern limit: one pattern holds at most 255 bytes (510 hex
// digits), so a 255-byte stretch is one patch and a 256-byte stretch is two.
const TPairCase kPairCases[] = {
    {"a few changes, equal sizes", 4096,
     [](TBytes& m, std::mt19937&) {
       Flip(m, 100, 3);
       Flip(m, 2000, 40);
       Flip(m, 3000, 1);
     },
     3},
    {"change at offset 0", 512, [](TBytes& m, std::mt19937&) { Flip(m, 0, 1); }, 1},
    {"change at the last byte", 512, [](TBytes& m, std::mt19937&) { Flip(m, 511, 1); }, 1},
    {"a stretch of exactly 255 bytes", 1024, [](TBytes& m, std::mt19937&) { Flip(m, 300, 255); },
     1},
    {"a stretch of 256 bytes", 1024, [](TBytes& m, std::mt19937&) { Flip(m, 300, 256); }, 2},
    {"a gap one below the joining gap", 1024,
     [](TBytes& m, std::mt19937&) {
       // Changes at 100..103 and again after kJoinGap - 1 unchanged bytes; the gap is small enough
       // that both changes make one patch.
       Flip(m, 100, 4);
       Flip(m, 104 + kJoinGap - 1, 4);
     },
     1},
    {"a gap of the joining gap", 1024,
     [](TBytes& m, std::mt19937&) {
       // A gap of exactly kJoinGap unchanged bytes still joins into one patch.
       Flip(m, 100, 4);
       Flip(m, 104 + kJoinGap, 4);
     },
     1},
    {"a gap one above the joining gap", 1024,
     [](TBytes& m, std::mt19937&) {
       // One byte more than kJoinGap keeps the two changes apart as two patches.
       Flip(m, 100, 4);
       Flip(m, 104 + kJoinGap + 1, 4);
     },
     2},
    {"joined stretches cut at 255 bytes", 1024,
     [](TBytes& m, std::mt19937&) {
       // Sixty pairs of flipped bytes, ten apart, over 600 bytes; how the joined run is cut at 255
       // bytes is not counted here (-1).
       for (size_t at = 0; at < 600; at += 10) Flip(m, at, 2);
     },
     -1},
    {"growth only", 1000, [](TBytes& m, std::mt19937& r) { Grow(m, 5000, r); }, -1},
    {"growth by one byte", 1000, [](TBytes& m, std::mt19937& r) { Grow(m, 1, r); }, 1},
    {"growth with changes, the tail among them", 2000,
     [](TBytes& m, std::mt19937& r) {
       Flip(m, 10, 20);
       // Offsets 1995..1999 are the last five bytes of the 2000, so the changed tail runs straight
       // into the grown bytes.
       Flip(m, 1995, 5);
       Grow(m, 700, r);
     },
     -1},
    {"growth of an original shorter than the anchor", 3,
     [](TBytes& m, std::mt19937& r) {
       // Flips the middle of the three bytes, then grows well past the original's end.
       Flip(m, 1, 1);
       Grow(m, 600, r);
     },
     -1},
    {"many changes", 256 * 1024,
     [](TBytes& m, std::mt19937& r) {
       for (int k = 0; k < 3000; ++k) {
         // Keeping at below size - 300 bounds the flip: at + count is at most (size - 301) + 300,
         // the last byte.
         const size_t at = r() % (m.size() - 300);
         Flip(m, at, 1 + r() % 300);
       }
     },
     -1},
    {"many changes and growth", 64 * 1024,
     [](TBytes& m, std::mt19937& r) {
       for (int k = 0; k < 500; ++k) Flip(m, r() % m.size(), 1 + r() % 3);
       // The growth comes after the scattered changes, so the original tail may already differ.
       Grow(m, 3000, r);
     },
     -1},
};

class MakePatchTest : public TTempFolderTest {};

// What a reader of the made file sees, value for value. Under Windows, the
// platform's own GetPrivateProfileStringA reads each as TIniFile does.
void ExpectProfileReadsAsIniFile(const std::string& path, const TIniFile& patchFile,
                                 const std::vector<int32_t>& numbers) {
#ifdef _WIN32
  // Description and NumPatches of the main section, then the four keys of each numbered section
  // that was made.
  std::vector<std::pair<std::string, std::string>> keys = {{kPatchSection, kDescriptionKey},
                                                           {kPatchSection, kNumPatchesKey}};
  for (int32_t n : numbers)
    for (const char* key : {kNameKey, kSuggestKey, kSearchKey, kReplaceKey})
      keys.push_back({kPatchSection + std::to_string(n), key});
  for (const auto& [section, key] : keys) {
    // 1024 bytes hold the longest value: 2 * 255 = 510 hex digits plus the terminator.
    char buffer[1024];
    // The returned length excludes the terminator; "<missing>" matches the ReadString default, so
    // a key absent to both compares equal.
    const DWORD length = ::GetPrivateProfileStringA(section.c_str(), key.c_str(), "<missing>",
                                                    buffer, sizeof buffer, path.c_str());
    ASSERT_EQ(std::string(buffer, length), patchFile.ReadString(section, key, "<missing>"))
        << section << "/" << key;
  }
#else
  (void)path, (void)patchFile, (void)numbers;
#endif
}

// Each pair must survive the whole round trip: make, parse, check, apply, check again, and then
// read for warnings.
TEST_F(MakePatchTest, MadeFileFitsOriginalMakesModifiedAndReadsAsApplied) {
  for (const TPairCase& c : kPairCases) {
    SCOPED_TRACE(c.what);
    // Seeding from the size makes each case reproducible; the two 512-byte cases therefore start
    // from the same ORIGINAL.
    std::mt19937 random(static_cast<uint32_t>(c.size));
    TBytes original(c.size);
    for (uint8_t& b : original) b = static_cast<uint8_t>(random());
    TBytes modified = original;
    c.change(modified, random);

    const std::string text = MakeText(original, modified);
    for (size_t i = 0; i < text.size(); ++i)
      ASSERT_FALSE(text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) << "a bare line feed";
    const std::string path = Path("made.morvi").string();
    WriteBytes(path, text);
    TIniFile patchFile(path);
    const std::vector<int32_t> numbers = BytePatchNumbers(patchFile);
    if (c.patches >= 0) {
      EXPECT_EQ(numbers.size(), static_cast<size_t>(c.patches));
    }
    for (int32_t n : numbers) {
      const std::string section = kPatchSection + std::to_string(n);
      // Each value is hex, two digits per byte, so its length bounds the pattern at
      // kMaxPatchBytes.
      EXPECT_LE(patchFile.ReadString(section, kSearchKey, "").size(), 2 * kMaxPatchBytes);
      EXPECT_LE(patchFile.ReadString(section, kReplaceKey, "").size(), 2 * kMaxPatchBytes);
    }

    TMemoryImage image;
    LoadImage(image, original);
    // On ORIGINAL, every patch must report that it will apply, with one report entry for each
    // numbered patch.
    const TCheckReport before = CheckBytePatches(patchFile, image);
    EXPECT_EQ(VerdictOf(before), TCheckVerdict::AllWillApply);
    EXPECT_EQ(before.Patches.size(), numbers.size());

    // The progress callback is ignored; only the resulting image matters.
    ApplyBytePatchesToImage(patchFile, image, [](const TProgress&) {});
    EXPECT_TRUE(BytesOf(image) == modified) << "Apply did not give MODIFIED";

    // On the patched image, the same file must now read as already applied.
    const TCheckReport after = CheckBytePatches(patchFile, image);
    EXPECT_EQ(VerdictOf(after), TCheckVerdict::AlreadyApplied);
    EXPECT_TRUE(PatchFileWarnings(patchFile).empty());
    ExpectProfileReadsAsIniFile(path, patchFile, numbers);
  }
}

TEST_F(MakePatchTest, WritesTheFileAsTheWindowsReadIt) {
  const TBytes original = {0x10, 0x20, 0x30, 0x40};
  const TBytes modified = {0x10, 0xAA, 0x30, 0x40};
  // Byte 1 changes from 0x20 to 0xAA, so Suggest is 0x00000001 and Name is the given name plus "
  // 1"; with an empty name, Name falls back to that offset.
  EXPECT_EQ(MakeText(original, modified, {"One byte", "Speed"}),
            "[Patch]\r\nDescription=One byte\r\nNumPatches=1\r\n"
            "[Patch1]\r\nName=Speed 1\r\nSuggest=0x00000001\r\nSearch=20\r\nReplace=AA\r\n");
  EXPECT_EQ(MakeText(original, modified, {"", ""}),
            "[Patch]\r\nDescription=\r\nNumPatches=1\r\n"
            "[Patch1]\r\nName=0x00000001\r\nSuggest=0x00000001\r\nSearch=20\r\nReplace=AA\r\n");
}

struct TRefusalCase {
  const char* what;
  TBytes original, modified;
  TMakeOptions options;
  std::string message;
};

TEST_F(MakePatchTest, RefusesWhatAPatchFileCannotSay) {
  // Unchanged bytes, a shorter MODIFIED, growth from an empty ORIGINAL, and a line break in either
  // text are all refused, each with its own message.
  const TRefusalCase cases[] = {
      {"same bytes", {1, 2, 3}, {1, 2, 3}, {}, kSMakeSame},
      {"two empty files", {}, {}, {}, kSMakeSame},
      {"shorter", {1, 2, 3}, {1, 2}, {}, Fmt(kSMakeShorter, "MODIFIED", "ORIGINAL")},
      {"growth of nothing", {}, {1}, {}, Fmt(kSMakeEmptyOriginal, "ORIGINAL")},
      {"line break in the description",
       {1},
       {2},
       {"two\r\nlines", ""},
       Fmt(kSMakeLineBreak, kDescriptionWhat)},
      {"line feed in the name", {1}, {2}, {"", "a\nb"}, Fmt(kSMakeLineBreak, kNameWhat)},
  };
  for (const TRefusalCase& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      MakeText(c.original, c.modified, c.options);
      // Reached only if MakeText returned instead of throwing.
      ADD_FAILURE() << "not refused";
    } catch (const EMorviError& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
  }
}

TEST_F(MakePatchTest, WritesAFileOnlyWhereItMayAndNothingOnARefusal) {
  // The names follow a game folder, with the backup as ORIGINAL and the patched executable as
  // MODIFIED.
  const std::string original = Path("FF7.MORVIBACKUP").string();
  const std::string modified = Path("FF7.EXE").string();
  const std::string patch = Path("mine.morvi").string();
  WriteBytes(original, std::string("abcdef"));
  WriteBytes(modified, std::string("abXdef"));
  const TMakeOptions options{"Mine", ""};

  // No --force is needed, because mine.morvi does not exist yet; 'c' (0x63) at offset 2 becomes
  // 'X' (0x58).
  MakePatchFile(original, modified, patch, options, false);
  const std::string made = ReadText(patch);
  EXPECT_NE(made.find("Search=63\r\nReplace=58\r\n"), std::string::npos);

  struct TFileCase {
    const char* what;
    std::string original, modified, patch;
    bool force;
    std::string message;
  };
  // same.bin holds the same bytes as ORIGINAL, so making from it must be refused as the same.
  WriteBytes(Path("same.bin").string(), std::string("abcdef"));
  const TFileCase cases[] = {
      {"existing file without --force", original, modified, patch, false, Fmt(kSMakeExists, patch)},
      {"over ORIGINAL, even with --force", original, modified, original, true,
       Fmt(kSMakeOverInput, original)},
      {"over MODIFIED, even with --force", original, modified, modified, true,
       Fmt(kSMakeOverInput, modified)},
      {"the same bytes", original, Path("same.bin").string(), patch, true, kSMakeSame},
      {"a missing ORIGINAL", Path("none").string(), modified, patch, true,
       "Cannot open file " + Path("none").string()},
  };
  for (const TFileCase& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      MakePatchFile(c.original, c.modified, c.patch, options, c.force);
      ADD_FAILURE() << "not refused";
    } catch (const EMorviError& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
    // After each refusal, the earlier patch file and both inputs are unchanged.
    EXPECT_EQ(ReadText(patch), made);
    EXPECT_EQ(ReadText(original), "abcdef");
    EXPECT_EQ(ReadText(modified), "abXdef");
  }
  // No refusal may leave a temporary or partial file in the folder.
  EXPECT_EQ(Names(),
            (std::vector<std::string>{"FF7.EXE", "FF7.MORVIBACKUP", "mine.morvi", "same.bin"}));

  // With --force, the existing mine.morvi is replaced; offset 5 now changes as well, from 'f' to
  // 'Y'.
  WriteBytes(modified, std::string("abXdeY"));
  MakePatchFile(original, modified, patch, options, true);
  // The two changes, two equal bytes apart, are one patch.
  EXPECT_NE(ReadText(patch).find("Search=63646566\r\nReplace=58646559\r\n"), std::string::npos);
}

}  // namespace
