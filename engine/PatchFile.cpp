#include "engine/PatchFile.h"

#include <cstring>
#include <string>

#include "platform/Convert.h"
#include "platform/Error.h"

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

void HexToPattern(std::string_view text, TBytePattern& pattern) {
  if (text.size() / 2 > 255) Raise(kSPatternTooLong);
  pattern.Count = static_cast<uint8_t>(text.size() / 2);
  for (size_t i = 0; i < pattern.Count; ++i) {
    const int high = HexDigit(text[2 * i]), low = HexDigit(text[2 * i + 1]);
    // Two hex digits are the whole of what "$" + pair reads as; anything else
    // goes to the integer rule, which raises its own message.
    pattern.Data[i] = high >= 0 && low >= 0
                          ? static_cast<uint8_t>(high * 16 + low)
                          : static_cast<uint8_t>(StrToInt("$" + std::string(text.substr(2 * i, 2))));
  }
}

bool PatternsEqual(const TBytePattern& a, const TBytePattern& b) {
  return a.Count == b.Count && std::memcmp(a.Data, b.Data, a.Count) == 0;
}
