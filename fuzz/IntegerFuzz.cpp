// The integer rule and HexToPattern over arbitrary texts, each checked
// against a plain second reading of the same rule.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "engine/PatchFile.h"
#include "platform/Convert.h"
#include "platform/Error.h"
#include "platform/Messages.h"

namespace {

// Gives the value 0 to 15 of a hex digit in either case, or -1 for any other character; the
// reference reading and the pattern check both rest on it.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Leading spaces; then "$" and hex digits up to 32 bits, or a sign and
// decimal digits within the signed 32-bit range; nothing after.
std::optional<int32_t> Reference(std::string text) {
  // Only spaces are skipped before the number, so a leading tab makes the text fail.
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  if (i < text.size() && text[i] == '$') {
    // A "$" with no digits after it fails.
    if (++i == text.size()) return std::nullopt;
    uint64_t value = 0;
    for (; i < text.size(); ++i) {
      const int d = HexDigit(text[i]);
      if (d < 0) return std::nullopt;
      value = value * 16 + uint64_t(d);
      // The limit is checked after each digit, so the 64-bit value never overflows: "$FFFFFFFF"
      // passes and the cast turns it into -1, while "$100000000" fails.
      if (value > 0xFFFFFFFFu) return std::nullopt;
    }
    return static_cast<int32_t>(static_cast<uint32_t>(value));
  }
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i == text.size()) return std::nullopt;
  int64_t value = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
    // 2147483648 is let through here so that "-2147483648" reads; the check after the sign refuses
    // it when positive.
    if (value > 2147483648LL) return std::nullopt;
  }
  if (negative) value = -value;
  if (value > 2147483647LL) return std::nullopt;
  return static_cast<int32_t>(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  int32_t value = 0;
  // TryStrToInt must agree with the reference on both success and value.
  const bool ok = TryStrToInt(text, value);
  const std::optional<int32_t> expected = Reference(text);
  if (ok != expected.has_value() || (ok && value != *expected)) std::abort();
  try {
    // StrToInt must give the same value where TryStrToInt succeeds, and otherwise throw with
    // exactly the kSInvalidInteger message for this text.
    if (StrToInt(text) != value || !ok) std::abort();
  } catch (const EMorviError& e) {
    if (ok || e.Message() != Fmt(kSInvalidInteger, text)) std::abort();
  }

  std::string rewritten = text;
  // IniStrToInt also takes a "0x" prefix, read as "$", and gives the default on failure: "0x10"
  // becomes "$10", which is 16.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
    rewritten = "$" + text.substr(2);
  const std::optional<int32_t> iniExpected = Reference(rewritten);
  if (IniStrToInt(text, -77) != (iniExpected ? *iniExpected : -77)) std::abort();

  TBytePattern pattern;
  // The 0xA5 fill shows whether HexToPattern writes any byte past Count.
  std::memset(pattern.Data, 0xA5, sizeof pattern.Data);
  try {
    HexToPattern(text, pattern);
    // Count is half the length, so an odd last digit is dropped; more than 255 bytes must throw.
    if (text.size() / 2 > 255 || pattern.Count != text.size() / 2) std::abort();
    for (size_t i = 0; i < pattern.Count; ++i) {
      const int high = HexDigit(text[2 * i]), low = HexDigit(text[2 * i + 1]);
      if (high < 0 || low < 0 || pattern.Data[i] != high * 16 + low) std::abort();
    }
    for (size_t i = pattern.Count; i < sizeof pattern.Data; ++i)
      if (pattern.Data[i] != 0xA5) std::abort();
  } catch (const EMorviError&) {
    // A throw is allowed only for more than 255 bytes or a non-hex digit within a full pair: "abc"
    // must read as the single byte 0xAB.
    bool bad = text.size() / 2 > 255;
    for (size_t i = 0; !bad && i < text.size() / 2; ++i)
      bad = HexDigit(text[2 * i]) < 0 || HexDigit(text[2 * i + 1]) < 0;
    if (!bad) std::abort();
  }
  return 0;
}
