/*
 * TConsoleBuffer collects text in pending_ and hands it to WriteStandardStream up to the last line
 * end, once more than hold_ bytes are held. sync, also run by the destructor, passes on the rest.
 */
#include "platform/Console.h"

TConsoleBuffer::int_type TConsoleBuffer::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  const char ch = traits_type::to_char_type(c);
  xsputn(&ch, 1);
  return c;
}

std::streamsize TConsoleBuffer::xsputn(const char* text, std::streamsize count) {
  pending_.append(text, static_cast<size_t>(count));
  // With hold 0, "ab\ncd" writes "ab\n" and keeps "cd" until a later line end or sync.
  if (pending_.size() <= hold_) return count;
  const size_t lineEnd = pending_.rfind('\n');
  if (lineEnd != std::string::npos) {
    WriteStandardStream(stream_, std::string_view(pending_).substr(0, lineEnd + 1), form_);
    pending_.erase(0, lineEnd + 1);
  }
  return count;
}

int TConsoleBuffer::sync() {
  if (!pending_.empty()) WriteStandardStream(stream_, pending_, form_);
  pending_.clear();
  return 0;
}
