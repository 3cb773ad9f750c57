// Text from a patch file as morvi-cli shows it on a terminal.

#include <gtest/gtest.h>

#include <string>

#include "cli/Printable.h"

namespace {

TEST(Printable, EscapesEveryControlByteAndKeepsTheRest) {
#ifdef _WIN32
  // There the byte 0x9B of 8-bit text is a letter of the code page.
  const std::string loneC1 = "\x9B";
#else
  const std::string loneC1 = "\\x9B";
#endif
  const struct {
    const char* name;
    std::string text;
    std::string shown;
  } cases[] = {
      {"plain text", "Battle timer 2", "Battle timer 2"},
      {"escape sequence", "\x1B[2J", "\\x1B[2J"},
      {"tab, line end, NUL", std::string("\t\r\n\0", 4), "\\x09\\x0D\\x0A\\x00"},
      {"DEL", "a\x7F", "a\\x7F"},
      {"C1 control in UTF-8",
       "\xC2\x9B"
       "2J",
       "\\xC2\\x9B2J"},
      {"lone C1 byte", "\x9B", loneC1},
      {"letters in UTF-8", "caf\xC3\xA9 \xC2\xA0", "caf\xC3\xA9 \xC2\xA0"},
      {"8-bit letter", "caf\xE9", "caf\xE9"},
      {"empty", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Printable(c.text), c.shown) << c.name;
}

TEST(Hex, WritesTwoUpperCaseDigitsAByteOrNothing) {
  EXPECT_EQ(Hex({}), "nothing");
  EXPECT_EQ(Hex({0x00, 0x0F, 0xAB, 0xFF}), "000FABFF");
}

}  // namespace
