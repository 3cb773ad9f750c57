#include "engine/PatchFile.h"

#include <cstring>
#include <string>

#include "platform/Convert.h"
#include "platform/Error.h"

void HexToPattern(std::string_view text, TBytePattern& pattern) {
  if (text.size() / 2 > 255) Raise(kSPatternTooLong, TErrorKind::BadPatchFile);
  pattern.Count = static_cast<uint8_t>(text.size() / 2);
  for (size_t i = 0; i < pattern.Count; ++i) {
    const std::string pair = "$" + std::string(text.substr(2 * i, 2));
    pattern.Data[i] = static_cast<uint8_t>(StrToInt(pair));
  }
}

bool PatternsEqual(const TBytePattern& a, const TBytePattern& b) {
  return a.Count == b.Count && std::memcmp(a.Data, b.Data, a.Count) == 0;
}
