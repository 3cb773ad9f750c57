#pragma once
// Standard output and error for the program's 8-bit texts (in the active code
// page), written so that the reader sees the same letters: as UTF-16 to a
// Windows console, in the console's code page when redirected to a file or a
// pipe; elsewhere as the bytes stand.

#include <cstddef>
#include <streambuf>
#include <string>
#include <string_view>

enum class TStandardStream { Output, Error };

// What a stream's text is: the program's own 8-bit texts, or UTF-8 that a
// redirected stream must pass on byte for byte (a JSON document, which its
// readers take as UTF-8 whatever the console's code page).
enum class TStreamText { Active, Utf8 };

// Writes the text at once. A stream that is closed takes nothing.
void WriteStandardStream(TStandardStream stream, std::string_view text,
                         TStreamText form = TStreamText::Active);

// A stream buffer over WriteStandardStream. It passes its text on at each
// flush, and at a line end once it holds more than hold bytes, so no
// character is cut in two: hold 0 passes on each line as it ends; a larger
// hold makes a long report a few large writes instead of one per line.
class TConsoleBuffer : public std::streambuf {
 public:
  explicit TConsoleBuffer(TStandardStream stream, TStreamText form = TStreamText::Active,
                          size_t hold = 0)
      : stream_(stream), form_(form), hold_(hold) {}
  TConsoleBuffer(const TConsoleBuffer&) = delete;
  TConsoleBuffer& operator=(const TConsoleBuffer&) = delete;
  ~TConsoleBuffer() override { sync(); }

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* text, std::streamsize count) override;
  int sync() override;

 private:
  TStandardStream stream_;
  TStreamText form_;
  size_t hold_;
  std::string pending_;
};
