#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

#include "cli/MorviCli.h"
#include "platform/Console.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  // Names and descriptions reach the console in letters it shows; with
  // --json standard output holds the UTF-8 document alone, byte for byte.
  const bool json = std::find(args.begin(), args.end(), "--json") != args.end();
  TConsoleBuffer outBuffer(TStandardStream::Output, json ? TStreamText::Utf8 : TStreamText::Active);
  TConsoleBuffer errBuffer(TStandardStream::Error);
  std::ostream out(&outBuffer), err(&errBuffer);
  try {
    return RunMorviCli(args, out, err, std::cin);
  } catch (const std::exception& e) {
    // Out of memory and the like: no engine message to give, but still a
    // message and an exit code rather than an abort.
    out << std::flush;
    err << e.what() << '\n';
    return 1;
  }
}
