#include "engine/PatchFile.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "platform/Convert.h"
#include "platform/Error.h"
#include "platform/IniFile.h"
#include "platform/Messages.h"

namespace {

// The value of each hex digit, -1 for every other character.
constexpr std::array<int8_t, 256> MakeHexDigits() {
  std::array<int8_t, 256> digits{};
  for (int c = 0; c < 256; ++c) digits[c] = -1;
  for (int c = 0; c < 10; ++c) digits['0' + c] = static_cast<int8_t>(c);
  for (int c = 0; c < 6; ++c) digits['A' + c] = digits['a' + c] = static_cast<int8_t>(10 + c);
  return digits;
}
constexpr std::array<int8_t, 256> kHexDigits = MakeHexDigits();

int HexDigit(char c) { return kHexDigits[static_cast<unsigned char>(c)]; }

}  // namespace

bool IsPatchFileName(std::string_view name) {
  constexpr std::string_view kExtension = std::string_view(kPatchMask).substr(1);  // past the "*"
  if (name.size() <= kExtension.size()) return false;
  const std::string_view end = name.substr(name.size() - kExtension.size());
  // The extension is lower-case ASCII; no locale folds other letters into it.
  return std::equal(end.begin(), end.end(), kExtension.begin(), [](char a, char b) {
    return (a >= 'A' && a <= 'Z' ? a + ('a' - 'A') : a) == b;
  });
}

void HexToPattern(std::string_view text, TBytePattern& pattern) {
  if (text.size() / 2 > 255) Raise(kSPatternTooLong, TErrorKind::BadPatchFile);
  pattern.Count = static_cast<uint8_t>(text.size() / 2);
  for (size_t i = 0; i < pattern.Count; ++i) {
    const int high = HexDigit(text[2 * i]), low = HexDigit(text[2 * i + 1]);
    // Two hex digits are the whole of what "$" + pair reads as; anything else
    // goes to the integer rule, and what it refuses is named as a pair.
    int32_t value = high * 16 + low;
    const std::string pair(text.substr(2 * i, 2));
    if ((high < 0 || low < 0) && !TryStrToInt("$" + pair, value))
      Raise(Fmt(kSNotHexPair, pair), TErrorKind::BadPatchFile);
    pattern.Data[i] = static_cast<uint8_t>(value);
  }
}

bool PatternsEqual(const TBytePattern& a, const TBytePattern& b) {
  return a.Count == b.Count && std::memcmp(a.Data, b.Data, a.Count) == 0;
}

bool TryHexToPattern(std::string_view text, TBytePattern& pattern, std::string& message) {
  try {
    HexToPattern(text, pattern);
    return true;
  } catch (const EMorviError& e) {
    message = e.Message();
    return false;
  }
}

void RefuseUnreadable(const TIniFile& patchFile) {
  if (!patchFile.Readable()) Raise(Fmt(kSFOpenError, patchFile.FileName()), TErrorKind::FileAccess);
}
