#pragma once
// morvi-cli status: what Morvi applied to a game folder, from its record.

#include <iosfwd>

#include "cli/Arguments.h"
#include "cli/Json.h"

inline constexpr char kStatusCommand[] = "status";
// What --help shows, and a command line status cannot run.
extern const char kStatusUsage[];

// Runs "status" with its parsed arguments; json is the --json document begun,
// or null. Throws TUsageError, and EMorviError for FF7.EXE that cannot be read.
int RunStatus(const TArguments& parsed, std::ostream& out, TJson* json);
