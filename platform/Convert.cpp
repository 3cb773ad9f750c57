/*
 * TryStrToInt reads spaces, then a "$" hex form or a signed decimal. StrToInt raises a
 * bad-patch-file error when it fails. IniStrToInt first turns a "0x" prefix into "$" and falls
 * back to a default.
 */
#include "platform/Convert.h"

#include <string>

#include "platform/Error.h"
#include "platform/Messages.h"

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool TryStrToInt(std::string_view text, int32_t& value) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  if (i == text.size()) return false;

  if (text[i] == '$') {
    if (++i == text.size()) return false;
    uint64_t v = 0;
    for (; i < text.size(); ++i) {
      int d = HexDigit(text[i]);
      if (d < 0) return false;
      v = v * 16 + d;
      // Checked after each digit, so "$100000000" fails at its ninth digit, long before v could
      // overflow.
      if (v > 0xFFFFFFFFu) return false;
    }
    // "$FFFFFFFF" gives -1: hex is read as 32 unsigned bits, then taken as signed.
    value = static_cast<int32_t>(static_cast<uint32_t>(v));
    return true;
  }

  bool negative = false;
  if (text[i] == '+' || text[i] == '-') negative = text[i++] == '-';
  if (i == text.size()) return false;
  // The negative limit is one larger, so "-2147483648" fits. The 64-bit negation below turns it
  // into INT32_MIN without overflow.
  const uint64_t limit = negative ? 2147483648u : 2147483647u;
  uint64_t v = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    v = v * 10 + (text[i] - '0');
    if (v > limit) return false;
  }
  value = negative ? static_cast<int32_t>(-static_cast<int64_t>(v)) : static_cast<int32_t>(v);
  return true;
}

int32_t StrToInt(std::string_view text) {
  int32_t value;
  // Every text converted this way comes from a patch file.
  if (!TryStrToInt(text, value)) Raise(Fmt(kSInvalidInteger, text), TErrorKind::BadPatchFile);
  return value;
}

int32_t IniStrToInt(std::string_view text, int32_t defaultValue) {
  std::string rewritten;
  // "0x" alone fails the length test, goes to TryStrToInt unchanged and is refused there.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    rewritten = "$";
    rewritten.append(text.substr(2));
    text = rewritten;
  }
  int32_t value;
  return TryStrToInt(text, value) ? value : defaultValue;
}
