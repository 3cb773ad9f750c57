#pragma once
// Text as users write it. Patch files and the settings file come as 8-bit
// text (ANSI or UTF-8) or as UTF-16 with a byte-order mark; the program's own
// texts are 8-bit, in the active code page, as the narrow Windows functions
// take them.

#include <string>
#include <string_view>

// How a file's bytes are written: UTF-16 is told by its byte-order mark only
// (FF FE little-endian, FE FF big-endian), as the profile functions tell it;
// anything else is 8-bit text and read as it stands.
enum class TTextEncoding { Bytes, Utf16Le, Utf16Be };

// A file's bytes as the 8-bit text the profile reader parses, and the
// encoding found: UTF-16 loses its mark and becomes text in the active code
// page (a character the code page lacks becomes what the platform's
// conversion makes of it, "?" for most), as GetPrivateProfileStringA hands it
// back; a last odd byte is dropped. 8-bit text comes back unchanged.
std::string DecodeFileText(std::string bytes, TTextEncoding& encoding);

// Text back into the encoding DecodeFileText found, with its mark.
std::string EncodeFileText(std::string text, TTextEncoding encoding);

// Whether the text is well-formed UTF-8: no stray or missing continuation
// byte, no overlong form, no surrogate, nothing above U+10FFFF.
bool IsValidUtf8(std::string_view text);
// The bytes of the well-formed UTF-8 sequence at text[at] (1 for ASCII), or 0.
size_t Utf8SequenceLength(std::string_view text, size_t at);
// The code point, in UTF-8, after what out holds.
void AppendUtf8(std::string& out, char32_t point);

// The one rule for a text read from a file a user wrote (a patch file's
// description, names and registry edits; a folder in the settings file):
// valid UTF-8 is read as UTF-8, anything else in the system's legacy ANSI
// code page; the result is in the active code page, for display and for the
// file functions. Under a legacy active code page ANSI text therefore stays
// byte for byte as it was. Outside Windows the bytes stay as they are.
std::string FileTextToActive(std::string_view text);

// UTF-16 code units and the active code page, both ways; the platform's own
// conversion on Windows, UTF-8 elsewhere (U+FFFD for what is not well formed).
std::string Utf16ToActive(std::u16string_view text);
std::u16string ActiveToUtf16(std::string_view text);

// UTF-8 and UTF-16 code units, both ways, U+FFFD for what is not well formed.
std::string Utf16ToUtf8(std::u16string_view text);
std::u16string Utf8ToUtf16(std::string_view text);
