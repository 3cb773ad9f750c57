#include <iostream>
#include <string>
#include <vector>

#include "cli/MorviCli.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  try {
    return RunMorviCli(args, std::cout, std::cerr, std::cin);
  } catch (const std::exception& e) {
    // Out of memory and the like: no engine message to give, but still a
    // message and an exit code rather than an abort.
    std::cout << std::flush;
    std::cerr << e.what() << '\n';
    return 1;
  }
}
