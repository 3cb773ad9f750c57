#include "platform/Console.h"

#include <unistd.h>

// The active code page is UTF-8 here: both forms are written as they stand.
void WriteStandardStream(TStandardStream stream, std::string_view text, TStreamText) {
  const int fd = stream == TStandardStream::Output ? STDOUT_FILENO : STDERR_FILENO;
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written <= 0) return;
    text.remove_prefix(static_cast<size_t>(written));
  }
}
