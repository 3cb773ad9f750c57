#pragma once
// The library's text splitting, in portable C++: halvenor.dll and the native
// build compile this same code.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace halvenor {

// True when c is in the 32-byte character set.
inline bool InSet(const uint8_t* set, unsigned char c) { return (set[c / 8] >> (c % 8)) & 1; }

// Splits text at the characters of delimiters into fields[0] to
// fields[fieldCount - 1]. When the text holds more delimiters than there are
// fields, the last field takes the rest of the text, delimiters included;
// with fewer, the remaining fields are left empty. Returns how many fields
// the text holds (its delimiters + 1), which may exceed fieldCount.
int32_t SplitFields(std::string_view text, const uint8_t* delimiters, std::string_view* fields,
                    size_t fieldCount);

// The same rule with a delimiter text instead of a set; an empty delimiter
// never splits.
int32_t SplitFieldsAtText(std::string_view text, std::string_view delimiter,
                          std::string_view* fields, size_t fieldCount);

}  // namespace halvenor
