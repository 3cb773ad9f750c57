#pragma once
// Text between UTF-16 and a given code page, of any length: the Windows
// implementation of Text.h and the console's writer share it.

#include <windows.h>

#include <string>
#include <string_view>

std::string FromUtf16(UINT codePage, std::u16string_view text);
std::u16string ToUtf16(UINT codePage, std::string_view text);

// What a redirected standard stream gets for text of the given form: the
// program's own text in the console's code page (as it stands where that is
// the active one, or without a console: 0); UTF-8 always byte for byte.
enum class TStreamText;
std::string RedirectedBytes(std::string_view text, TStreamText form, UINT console);
