#include "platform/Console.h"

#include <windows.h>

#include "platform/Text.h"
#include "platform/win32/CodePage.h"

namespace {

bool WriteBytes(HANDLE handle, std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD written = 0;
    const DWORD chunk = bytes.size() > 0x10000 ? 0x10000 : static_cast<DWORD>(bytes.size());
    if (!::WriteFile(handle, bytes.data(), chunk, &written, nullptr) || written == 0) return false;
    bytes.remove_prefix(written);
  }
  return true;
}

}  // namespace

void WriteStandardStream(TStandardStream stream, std::string_view text, TStreamText form) {
  const HANDLE handle =
      ::GetStdHandle(stream == TStandardStream::Output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
  if (!handle || handle == INVALID_HANDLE_VALUE || text.empty()) return;

  // A console shows UTF-16 whatever its code page.
  DWORD mode = 0;
  if (::GetConsoleMode(handle, &mode)) {
    std::u16string wide = form == TStreamText::Utf8 ? Utf8ToUtf16(text) : ActiveToUtf16(text);
    for (std::u16string_view rest = wide; !rest.empty();) {
      DWORD written = 0;
      const DWORD chunk = rest.size() > 0x4000 ? 0x4000 : static_cast<DWORD>(rest.size());
      if (!::WriteConsoleW(handle, rest.data(), chunk, &written, nullptr) || written == 0) return;
      rest.remove_prefix(written);
    }
    return;
  }

  // Redirected: in the code page the console would read it back in ("type",
  // a pipe into another console program); without a console, or UTF-8 that
  // is meant as UTF-8, as it stands.
  WriteBytes(handle, RedirectedBytes(text, form, ::GetConsoleOutputCP()));
}

std::string RedirectedBytes(std::string_view text, TStreamText form, UINT console) {
  if (form == TStreamText::Utf8 || console == 0 || console == ::GetACP()) return std::string(text);
  return FromUtf16(console, ActiveToUtf16(text));
}
