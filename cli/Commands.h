#pragma once
// morvi-cli's commands, each in a file of its own with its usage text;
// Main.cpp runs them through one table of {name, usage, options, run}.

#include <iosfwd>

#include "cli/Arguments.h"
#include "cli/Json.h"

// Where a run writes and reads: its reports go to out, failures to err, and
// a question reads its answer from in.
struct TConsole {
  std::ostream& out;
  std::ostream& err;
  std::istream& in;
};

// Runs one command with its parsed arguments; json is the --json document
// begun, or null. Returns the exit code. Throws TUsageError for a command
// line it cannot run, and EMorviError for the engine's failures: the
// dispatcher reports both.
using TRunCommand = int (*)(const TArguments& parsed, const TConsole& console, TJson* json);

// One row of the command table: the name typed, what --help shows (also
// after a command line that cannot be run), the options it takes, its run.
struct TCommand {
  const char* name;
  const char* usage;
  TCommandBit options;
  TRunCommand run;
};

extern const char kCheckUsage[];
int RunCheck(const TArguments& parsed, const TConsole& console, TJson* json);

extern const char kApplyUsage[];
int RunApply(const TArguments& parsed, const TConsole& console, TJson* json);

extern const char kRestoreUsage[];
int RunRestore(const TArguments& parsed, const TConsole& console, TJson* json);

extern const char kRemoveUsage[];
int RunRemove(const TArguments& parsed, const TConsole& console, TJson* json);

extern const char kListUsage[];
int RunList(const TArguments& parsed, const TConsole& console, TJson* json);

extern const char kMakeUsage[];
int RunMake(const TArguments& parsed, const TConsole& console, TJson* json);

extern const char kStatusUsage[];
int RunStatus(const TArguments& parsed, const TConsole& console, TJson* json);

extern const char kConflictsUsage[];
int RunConflicts(const TArguments& parsed, const TConsole& console, TJson* json);
