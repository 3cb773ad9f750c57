#include "platform/Text.h"

// The terminals and file names here speak UTF-8, and there is no legacy code
// page to read old files in: text stays as it is.

std::string Utf16ToActive(std::u16string_view text) { return Utf16ToUtf8(text); }

std::u16string ActiveToUtf16(std::string_view text) { return Utf8ToUtf16(text); }

std::string FileTextToActive(std::string_view text) { return std::string(text); }
