#include "cli/Printable.h"

#include <algorithm>

#include "platform/Text.h"

namespace {

constexpr char kDigits[] = "0123456789ABCDEF";

// Whether one character is a control: C0 and DEL; C1 (U+0080 to U+009F),
// which terminals take as the start of an escape sequence too, as UTF-8 and,
// outside Windows, where output goes out as its bytes, as a byte of its own.
// On Windows the bytes 0x80 to 0x9F of 8-bit text are letters of its code
// page, and are shown as such.
bool IsControl(std::string_view character) {
  const auto c = static_cast<unsigned char>(character[0]);
  if (character.size() == 2) return c == 0xC2 && static_cast<unsigned char>(character[1]) <= 0x9F;
  if (character.size() > 2) return false;
#ifndef _WIN32
  if (c >= 0x80 && c <= 0x9F) return true;
#endif
  return c < 0x20 || c == 0x7F;
}

}  // namespace

std::string Printable(std::string_view text) {
  // Most text is printable ASCII, and stays as it is.
  if (std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7F; }))
    return std::string(text);
  std::string result;
  for (size_t at = 0; at < text.size();) {
    const std::string_view character =
        text.substr(at, std::max<size_t>(1, Utf8SequenceLength(text, at)));
    at += character.size();
    if (!IsControl(character)) {
      result += character;
      continue;
    }
    for (unsigned char c : character) {
      result += "\\x";
      result += kDigits[c >> 4];
      result += kDigits[c & 15];
    }
  }
  return result;
}

std::string Hex(const std::vector<uint8_t>& bytes) {
  std::string text;
  for (uint8_t b : bytes) {
    text += kDigits[b >> 4];
    text += kDigits[b & 15];
  }
  return text.empty() ? "nothing" : text;
}
