// StrTokenize as the registry edits call it: three fields, ":" alone as
// delimiter. On Windows this goes through halvenor.dll.

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "platform/Tokenizer.h"

namespace {

struct TSplitCase {
  const char* text;
  const char* delimiters;
  std::array<const char*, 3> fields;
  int32_t result;  // fields the text holds
};

// Each row's result counts every field in the text, even past the third: "a:b:c:d:e" gives 5 while
// field 2 keeps "c:d:e"; an empty text still counts one empty field, and ":::" gives 4 with ":"
// left in the last field.
const TSplitCase kSplitCases[] = {
    {"HKEY_CURRENT_USER\\Software:Value:1", ":", {"HKEY_CURRENT_USER\\Software", "Value", "1"}, 3},
    {"a:b", ":", {"a", "b", ""}, 2},
    {"alone", ":", {"alone", "", ""}, 1},
    {"", ":", {"", "", ""}, 1},
    {"a:b:c:d:e", ":", {"a", "b", "c:d:e"}, 5},
    {"::", ":", {"", "", ""}, 3},
    {":::", ":", {"", "", ":"}, 4},
    {"a:b:", ":", {"a", "b", ""}, 3},
    {"k,v;x", ",;", {"k", "v", "x"}, 3},
    {"k,v;x;y", ",;", {"k", "v", "x;y"}, 4},
    {"caf\xe9:\xff", ":", {"caf\xe9", "\xff", ""}, 2},
    {"x\xa0y", "\xa0", {"x", "y", ""}, 2},
};

TEST(StrTokenize, SplitsIntoThreeFieldsTheLastTakingTheRest) {
  for (const auto& c : kSplitCases) {
    std::string fields[3];
    // With 2 as the highest index the call fills fields 0 to 2, so the last one takes the rest of
    // the text.
    const int32_t result = StrTokenize(c.text, fields, 2, CharSetOf(c.delimiters));
    EXPECT_EQ(result, c.result) << c.text;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(fields[i], c.fields[i]) << c.text << " field " << i;
  }
}

TEST(StrTokenize, FillsExactlyTheFieldsUpToTheHighestIndex) {
  const struct {
    int32_t highIndex;
    // At index 3 field 3 becomes "" although "a:b:c" holds only three fields.
    std::array<const char*, 4> expected;  // "#" marks an element not touched
  } cases[] = {
      {-1, {"#", "#", "#", "#"}},
      {0, {"a:b:c", "#", "#", "#"}},
      {1, {"a", "b:c", "#", "#"}},
      {3, {"a", "b", "c", ""}},
  };
  for (const auto& c : cases) {
    // Every slot starts as "#", so a write past the highest index shows; slot 4 lies outside every
    // case.
    std::string fields[5] = {"#", "#", "#", "#", "#"};
    StrTokenize("a:b:c", fields, c.highIndex, CharSetOf(":"));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(fields[i], c.expected[i]) << c.highIndex << " " << i;
    EXPECT_EQ(fields[4], "#");
  }
}

TEST(StrTokenize, AnEmptySetNeverSplits) {
  std::string fields[3];
  // With no delimiters the whole text is field 0, and the count is 1.
  EXPECT_EQ(StrTokenize("a:b", fields, 2, TCharSet{}), 1);
  EXPECT_EQ(fields[0], "a:b");
}

}  // namespace
