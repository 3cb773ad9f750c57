#pragma once
// The one failure type of the program: an exception that carries the exact
// text the user is shown.

#include <exception>
#include <string>
#include <string_view>

class EMorviError : public std::exception {
 public:
  explicit EMorviError(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& Message() const noexcept { return message_; }

 private:
  std::string message_;
};

// The first "%s" or "%d" of a message template replaced by the argument.
inline std::string Fmt(std::string_view text, std::string_view arg) {
  std::string result(text);
  for (size_t i = 0; i + 1 < result.size(); ++i) {
    if (result[i] == '%' && (result[i + 1] == 's' || result[i + 1] == 'd')) {
      result.replace(i, 2, arg);
      break;
    }
  }
  return result;
}

[[noreturn]] inline void Raise(std::string message) { throw EMorviError(std::move(message)); }
