#pragma once
// Text from a Win32 call that fills a caller's char buffer, with the buffer
// grown until the text fits.

#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>

// The longest path an ANSI call can give: 32,767 UTF-16 units, each up to two
// bytes in a double-byte code page, and the terminating zero.
inline constexpr size_t kLongestPathText = 2 * 32767 + 1;

// fill(buffer, size) writes the text and its terminating zero into the
// buffer and returns the text's length; when the buffer is too small it
// returns a length of at least size (the size needed, or size itself for a
// call that truncates), and 0 when it fails. The buffer starts at
// MAX_PATH + 1 and grows as needed up to limit characters with the zero.
// nullopt when the call fails or the text needs more than limit.
template <typename Fill>
std::optional<std::string> BufferText(Fill fill, size_t limit = kLongestPathText) {
  std::string buffer(std::min<size_t>(MAX_PATH + 1, limit), '\0');
  for (;;) {
    const size_t length = fill(buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return std::nullopt;
    if (length < buffer.size()) {
      buffer.resize(length);
      return buffer;
    }
    if (buffer.size() >= limit) return std::nullopt;
    buffer.resize(std::min(std::max(length + 1, buffer.size() * 2), limit));
  }
}

// GetFullPathNameA's full path of the path, or the path itself when it fails.
inline std::string FullPathName(const std::string& path) {
  auto fill = [&](char* buffer, DWORD size) {
    return ::GetFullPathNameA(path.c_str(), size, buffer, nullptr);
  };
  return BufferText(fill).value_or(path);
}
