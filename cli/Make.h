#pragma once
// morvi-cli make: a patch file from two executables.

#include <iosfwd>
#include <string>
#include <vector>

inline constexpr char kMakeCommand[] = "make";

// Runs "make" with args as RunMorviCli gets them (args[0] is "make").
int RunMake(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
