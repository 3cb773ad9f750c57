#pragma once
// The platform's integer conversion: the one rule that patch files, registry
// edits and the settings file share.

#include <cstdint>
#include <string_view>

// Leading spaces, then "$" and 1+ hex digits (32 bits, read as signed), or an
// optional sign and 1+ decimal digits in the signed 32-bit range; nothing may
// follow. False for any other text, the empty one included.
bool TryStrToInt(std::string_view text, int32_t& value);

// TryStrToInt that raises "'<text>' is not a valid integer value".
int32_t StrToInt(std::string_view text);

// The INI integer rule: a text longer than two characters that starts "0x" or
// "0X" has those two replaced by "$"; then TryStrToInt, or the default.
int32_t IniStrToInt(std::string_view text, int32_t defaultValue);
