#pragma once
// The utility library's text splitter as the portable code calls it. On
// Windows the call goes through the bound entry Halv_StrTokenize (support/);
// natively it goes to the library's own portable splitter. The CMake target
// morvi_support provides it on every platform.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// A set of 8-bit characters: bit (c % 8) of byte (c / 8) set when c is in it.
using TCharSet = std::array<uint8_t, 32>;

inline TCharSet CharSetOf(std::string_view characters) {
  TCharSet set{};
  for (unsigned char c : characters) set[c / 8] |= static_cast<uint8_t>(1u << (c % 8));
  return set;
}

// Splits text at the characters of delimiters into fields[0] to
// fields[highIndex] (highIndex is the highest index, not the count); the
// library's result is passed back.
int32_t StrTokenize(const std::string& text, std::string* fields, int32_t highIndex,
                    const TCharSet& delimiters);
