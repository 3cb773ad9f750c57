#include "platform/Text.h"

#include <windows.h>

#include <algorithm>

#include "platform/win32/CodePage.h"

namespace {

// The platform's conversions take int lengths: long texts go in pieces, cut
// where no surrogate pair or multi-byte character is split.
constexpr size_t kPiece = 1 << 20;

// The code page of the system's language for programs that are not Unicode,
// which stays the locale's own (1252, 1251, 932...) when a program or the
// whole system runs with UTF-8 as its active code page. A locale with no such
// page (Unicode only) reads old text as Western European.
UINT LegacyAnsiCodePage() {
  UINT codePage = 0;
  if (!::GetLocaleInfoW(LOCALE_SYSTEM_DEFAULT, LOCALE_IDEFAULTANSICODEPAGE | LOCALE_RETURN_NUMBER,
                        reinterpret_cast<LPWSTR>(&codePage), sizeof codePage / sizeof(WCHAR)) ||
      codePage == CP_ACP || codePage == CP_UTF8)
    return 1252;
  return codePage;
}

}  // namespace

std::string FromUtf16(UINT codePage, std::u16string_view text) {
  std::string out;
  while (!text.empty()) {
    size_t take = text.size() < kPiece ? text.size() : kPiece;
    if (take < text.size() && text[take - 1] >= 0xD800 && text[take - 1] <= 0xDBFF) --take;
    const auto* wide = reinterpret_cast<const wchar_t*>(text.data());
    const int length = ::WideCharToMultiByte(codePage, 0, wide, static_cast<int>(take), nullptr, 0,
                                             nullptr, nullptr);
    const size_t at = out.size();
    out.resize(at + static_cast<size_t>(length));
    ::WideCharToMultiByte(codePage, 0, wide, static_cast<int>(take), out.data() + at, length,
                          nullptr, nullptr);
    text.remove_prefix(take);
  }
  return out;
}

// A piece of text ends at a line end: in every code page a line end is one
// byte of its own, never part of a multi-byte character.
std::u16string ToUtf16(UINT codePage, std::string_view text) {
  std::u16string out;
  while (!text.empty()) {
    size_t take = text.size();
    if (take > kPiece) {
      const size_t lineEnd = text.find_last_of('\n', kPiece);
      take = lineEnd == std::string_view::npos ? kPiece : lineEnd + 1;
    }
    const int length =
        ::MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(take), nullptr, 0);
    const size_t at = out.size();
    out.resize(at + static_cast<size_t>(length));
    ::MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(take),
                          reinterpret_cast<wchar_t*>(out.data() + at), length);
    text.remove_prefix(take);
  }
  return out;
}

std::string Utf16ToActive(std::u16string_view text) { return FromUtf16(CP_ACP, text); }

std::u16string ActiveToUtf16(std::string_view text) { return ToUtf16(CP_ACP, text); }

std::string FileTextToActive(std::string_view text) {
  // ASCII is the same in every code page the system can be set to.
  if (std::all_of(text.begin(), text.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
    return std::string(text);
  // The system locale changes only with a restart: asked once.
  static const UINT legacy = LegacyAnsiCodePage();
  const UINT written = IsValidUtf8(text) ? CP_UTF8 : legacy;
  if (written == ::GetACP()) return std::string(text);
  return FromUtf16(CP_ACP, ToUtf16(written, text));
}
