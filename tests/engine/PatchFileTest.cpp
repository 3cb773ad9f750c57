#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/PatchFile.h"
#include "platform/Error.h"

namespace {

struct THexCase {
  std::string text;
  std::vector<uint8_t> bytes;  // expected pattern, when error is empty
  std::string error;
};

TEST(HexToPattern, DecodesPairsOrNamesTheBadOne) {
  const std::string kTooLong = kSPatternTooLong;
  const THexCase cases[] = {
      {"8b45fc", {0x8B, 0x45, 0xFC}, ""},
      {"8B45FC", {0x8B, 0x45, 0xFC}, ""},
      {"8B4", {0x8B}, ""},
      {"", {}, ""},
      {"0", {}, ""},
      {"00ff", {0x00, 0xFF}, ""},
      {"8B 45", {}, "' 4' is not a hex pair (two of 0-9 and A-F)"},
      {"0x8B", {}, "'0x' is not a hex pair (two of 0-9 and A-F)"},
      {"+1", {}, "'+1' is not a hex pair (two of 0-9 and A-F)"},
      {"-1", {}, "'-1' is not a hex pair (two of 0-9 and A-F)"},
      {"GG", {}, "'GG' is not a hex pair (two of 0-9 and A-F)"},
      {"AA\t", {0xAA}, ""},
      {std::string(510, 'A'), std::vector<uint8_t>(255, 0xAA), ""},
      {std::string(511, 'A'), std::vector<uint8_t>(255, 0xAA), ""},
      {std::string(512, 'A'), {}, kTooLong},
      {std::string(1023, 'A'), {}, kTooLong},
  };
  for (const THexCase& c : cases) {
    TBytePattern pattern;
    std::memset(pattern.Data, 0x5A, sizeof pattern.Data);
    try {
      HexToPattern(c.text, pattern);
      EXPECT_EQ(c.error, "") << c.text;
      EXPECT_EQ(std::vector<uint8_t>(pattern.Data, pattern.Data + pattern.Count), c.bytes)
          << c.text;
      // The bytes after Count are not part of the result and keep what they held.
      EXPECT_EQ(pattern.Data[pattern.Count], 0x5A) << c.text;
    } catch (const EMorviError& e) {
      EXPECT_EQ(e.Message(), c.error) << c.text;
    }
  }
}

TEST(PatternsEqual, ComparesCountAndTheCountedBytesOnly) {
  TBytePattern a{}, b{};
  HexToPattern("8B45", a);
  HexToPattern("8B45", b);
  a.Data[5] = 1;  // beyond Count: not part of the pattern
  EXPECT_TRUE(PatternsEqual(a, b));
  HexToPattern("8B46", b);
  EXPECT_FALSE(PatternsEqual(a, b));
  HexToPattern("8B4500", b);
  EXPECT_FALSE(PatternsEqual(a, b));
}

TEST(IsPatchFileName, TakesTheExtensionInAnyCaseAfterAName) {
  for (const char* name : {"a.morvi", "Battle Timer.MORVI", "x.MoRvI", "dir.morvi.morvi"})
    EXPECT_TRUE(IsPatchFileName(name)) << name;
  // The extension alone; no extension or another; a letter outside ASCII
  // that a locale might fold to one of the extension's.
  for (const char* name : {".morvi", ".MORVI", "morvi", "", "a.morvi.bak", "a.morv", "a.morvia",
                           "a_morvi", "a.morvi ", "a.m\xD3rvi", "a.m\xF6rvi"})
    EXPECT_FALSE(IsPatchFileName(name)) << name;
}

}  // namespace
