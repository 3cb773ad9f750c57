/*
 * Hashes bytes with Sha256 and writes the 32-byte digest as lower-case hex, two digits per byte,
 * high nibble first, through LowerHexText.
 */
#include "platform/Sha256.h"

std::string LowerHexText(const uint8_t* data, size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(size * 2);
  for (size_t i = 0; i < size; ++i) {
    text += kDigits[data[i] >> 4];
    text += kDigits[data[i] & 15];
  }
  return text;
}

std::string Sha256Text(const uint8_t* data, size_t size) {
  const TSha256 digest = Sha256(data, size);
  return LowerHexText(digest.data(), digest.size());
}
