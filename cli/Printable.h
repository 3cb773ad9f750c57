#pragma once
// Text for the terminal: what a patch file holds, shown so that it cannot
// hide or rewrite the report around it.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Text from a patch file as the terminal may show it: control characters
// (escape sequences among them) as \xNN for each of their bytes.
std::string Printable(std::string_view text);

// Bytes as two upper-case hex digits each, "nothing" for none.
std::string Hex(const std::vector<uint8_t>& bytes);
