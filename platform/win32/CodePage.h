#pragma once
// Text between UTF-16 and a given code page, of any length: the Windows
// implementation of Text.h and the console's writer share it.

#include <windows.h>

#include <string>
#include <string_view>

std::string FromUtf16(UINT codePage, std::u16string_view text);
std::u16string ToUtf16(UINT codePage, std::string_view text);
