#pragma once
// The one failure type of the program: an exception that carries the exact
// text the user is shown, and the kind of failure for code that must tell
// failures apart (morvi-cli's exit codes) without reading the text.

#include <exception>
#include <string>
#include <string_view>

enum class TErrorKind {
  Other,
  FileAccess,    // a file that cannot be opened, read, created or written
  BadPatchFile,  // a patch file whose content cannot be used
  DoesNotFit,    // a patch file that changes nothing in the file it is used on
};

class EMorviError : public std::exception {
 public:
  explicit EMorviError(std::string message, TErrorKind kind = TErrorKind::Other)
      : message_(std::move(message)), kind_(kind) {}
  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& Message() const noexcept { return message_; }
  TErrorKind Kind() const noexcept { return kind_; }

 private:
  std::string message_;
  TErrorKind kind_;
};

// Where a message template's first "%s" or "%d" stands, or npos.
inline size_t FirstPlaceholder(std::string_view text) {
  for (size_t i = 0; i + 1 < text.size(); ++i)
    if (text[i] == '%' && (text[i + 1] == 's' || text[i + 1] == 'd')) return i;
  return std::string_view::npos;
}

// The first "%s" or "%d" of a message template replaced by the argument.
inline std::string Fmt(std::string_view text, std::string_view arg) {
  const size_t at = FirstPlaceholder(text);
  if (at == std::string_view::npos) return std::string(text);
  return std::string(text.substr(0, at)).append(arg).append(text.substr(at + 2));
}

// The first two placeholders replaced in order; one inside the first
// argument stays as it is.
inline std::string Fmt(std::string_view text, std::string_view first, std::string_view second) {
  const size_t at = FirstPlaceholder(text);
  if (at == std::string_view::npos) return std::string(text);
  return std::string(text.substr(0, at)).append(first) + Fmt(text.substr(at + 2), second);
}

// The form of a text that agrees in number with the count it tells: one for
// a count of 1, many for any other.
inline std::string_view ByCount(size_t count, std::string_view one, std::string_view many) {
  return count == 1 ? one : many;
}

[[noreturn]] inline void Raise(std::string message, TErrorKind kind = TErrorKind::Other) {
  throw EMorviError(std::move(message), kind);
}
