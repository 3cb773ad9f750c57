#pragma once
// morvi-cli's command lines: one table of every option with the commands
// that take it, and one parser over it.

#include <optional>
#include <string>
#include <vector>

// One bit per command, for the set of commands an option belongs to.
enum TCommandBit : unsigned {
  kCheckBit = 1 << 0,
  kApplyBit = 1 << 1,
  kRestoreBit = 1 << 2,
  kRemoveBit = 1 << 3,
  kListBit = 1 << 4,
  kMakeBit = 1 << 5,
  kStatusBit = 1 << 6,
  kConflictsBit = 1 << 7,
};

// A command's arguments: the positional ones in order, then its options.
struct TArguments {
  std::vector<std::string> positional;
  std::optional<std::string> game, output, description, name;
  bool noRegistry = false, allowSystemRegistry = false, yes = false, force = false;
  bool json = false, strict = false, verbose = false, help = false;
};

// A command line that cannot be run; its message goes out with the command's
// usage.
struct TUsageError {
  std::string message;
};

// The texts of a command line that cannot be run.
inline constexpr char kUnknownOption[] = "unknown option: %s";
inline constexpr char kMissingValue[] = "%s needs a value";
inline constexpr char kMissingArgument[] = "missing argument: %s";
inline constexpr char kExtraArgument[] = "unexpected argument: %s";

// args as the command line gives them after the program's name (args[0] is
// the command). An option takes its value as the next argument or after "=";
// anything else that starts with "-", an option of another command included,
// is unknown. Throws TUsageError.
TArguments ParseArguments(const std::vector<std::string>& args, TCommandBit command);
