/*
 * Asks one yes-or-no question on out and reads the answer from in; any answer but y or yes, or
 * ended input, means no.
 */
#include "cli/Terminal.h"

#include <algorithm>
#include <cctype>
#include <istream>
#include <ostream>
#include <string>

namespace {

constexpr char kAsk[] = " [y/N] ";

std::string LowerCase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

}  // namespace

bool AskOnTerminal(std::string_view question, std::ostream& out, std::istream& in) {
  out << question << kAsk << std::flush;
  std::string answer;
  if (!std::getline(in, answer)) return false;
  // A trailing carriage return from a Windows line ending is dropped, so "y\r" still counts as
  // yes.
  if (!answer.empty() && answer.back() == '\r') answer.pop_back();
  answer = LowerCase(answer);
  return answer == "y" || answer == "yes";
}
