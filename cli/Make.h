#pragma once
// morvi-cli make: a patch file from two executables.

#include <iosfwd>

#include "cli/Arguments.h"
#include "cli/Json.h"

inline constexpr char kMakeCommand[] = "make";
// What --help shows, and a command line make cannot run.
extern const char kMakeUsage[];

// Runs "make" with its parsed arguments; json is the --json document begun,
// or null. Throws TUsageError, and EMorviError for the engine's failures.
int RunMake(const TArguments& parsed, std::ostream& out, TJson* json);
