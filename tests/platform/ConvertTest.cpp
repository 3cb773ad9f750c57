/*
 * Tests the two integer parsers from Convert.h. IniStrToInt gives the caller's default for any
 * text it does not accept. StrToInt throws EMorviError with a message naming the text.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/Convert.h"
#include "platform/Error.h"

namespace {

// When valid is false, value is unused, and the expected result is the default instead.
struct TIntCase {
  const char* text;
  bool valid;
  int32_t value;
};

// The INI integer rule, as patch files and the settings file use it.
TEST(IniStrToInt, FollowsTheIntegerRule) {
  // The cases allow leading spaces but no tabs or trailing blanks, an optional sign, and hex
  // marked by "$" or "0x". A sign cannot go with hex. Leading zeros are decimal, so "0010" is 10.
  // Hex may fill all 32 bits and wraps, so "$FFFFFFFF" is -1. Decimal must fit int32.
  const TIntCase cases[] = {
      {"16", true, 16},
      {"+16", true, 16},
      {"$10", true, 16},
      {"0x10", true, 16},
      {"0X10", true, 16},
      {"0010", true, 10},
      {"-1", true, -1},
      {"$FFFFFFFF", true, -1},
      {"0xFFFFFFFF", true, -1},
      {"0xffffffff", true, -1},
      {"-2147483648", true, INT32_MIN},
      {"2147483647", true, INT32_MAX},
      {"$00000000000010", true, 16},
      {"  42", true, 42},
      {"  $2A", true, 42},
      {"0x0", true, 0},
      {"$0", true, 0},
      {"0", true, 0},
      {"-0", true, 0},
      {"0x", false, 0},
      {"0x-1", false, 0},
      {"-$10", false, 0},
      {"$-10", false, 0},
      {"1e3", false, 0},
      {"12 34", false, 0},
      {"2147483648", false, 0},
      {"-2147483649", false, 0},
      {"0x100000000", false, 0},
      {"", false, 0},
      {" ", false, 0},
      {"$", false, 0},
      {"+", false, 0},
      {"-", false, 0},
      {"42 ", false, 0},
      {"\t42", false, 0},
      {"x10", false, 0},
      {"0x 10", false, 0},
      {"false", false, 0},
      {"yes", false, 0},
      {"$G", false, 0},
      {"99999999999999999999", false, 0},
  };
  for (const TIntCase& c : cases) {
    // The default 777 is a value no case holds, so a wrong fallback shows up.
    EXPECT_EQ(IniStrToInt(c.text, 777), c.valid ? c.value : 777) << '"' << c.text << '"';
  }
}

TEST(StrToInt, TakesNoHexPrefixAndNamesTheTextWhenItFails) {
  EXPECT_EQ(StrToInt("$64"), 100);
  EXPECT_EQ(StrToInt("-1"), -1);
  // StrToInt accepts "$" but not "0x". Decimal text past int32, such as "4294967295", also fails.
  for (const char* bad : {"0x64", "", "4294967295", "-$1", "$ 4"}) {
    try {
      StrToInt(bad);
      ADD_FAILURE() << bad;
    } catch (const EMorviError& e) {
      EXPECT_EQ(e.Message(), std::string("'") + bad + "' is not a valid integer value");
    }
  }
}

}  // namespace
