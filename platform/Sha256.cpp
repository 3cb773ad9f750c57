#include "platform/Sha256.h"

std::string Sha256Text(const uint8_t* data, size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  const TSha256 digest = Sha256(data, size);
  std::string text;
  text.reserve(digest.size() * 2);
  for (uint8_t byte : digest) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 15];
  }
  return text;
}
