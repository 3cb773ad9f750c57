#pragma once
// The one question morvi-cli asks on the terminal before it writes.

#include <iosfwd>
#include <string_view>

// Writes the question with " [y/N] " to out and reads one line of in: true
// only for "y" or "yes", in any case. An input that has ended answers no.
bool AskOnTerminal(std::string_view question, std::ostream& out, std::istream& in);
