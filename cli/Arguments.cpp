#include "cli/Arguments.h"

#include <string_view>

#include "platform/Error.h"

namespace {

// One option: its names, the member its value goes into or the switch it
// sets, and the commands that take it.
struct TOption {
  std::string_view name;
  std::string_view shortName;
  std::optional<std::string> TArguments::*value;
  bool TArguments::*flag;
  unsigned commands;
};

constexpr unsigned kEveryCommand = kCheckBit | kApplyBit | kRestoreBit | kRemoveBit | kListBit |
                                   kMakeBit | kStatusBit | kConflictsBit;
// list and conflicts take it to read their files against an FF7.EXE.
constexpr unsigned kGameCommands = kEveryCommand;
constexpr unsigned kRegistryCommands = kCheckBit | kApplyBit;
// check takes apply's --verbose too, so that one command line serves both;
// it has no progress lines to add.
constexpr unsigned kProgressCommands = kCheckBit | kApplyBit;
constexpr unsigned kJsonCommands = kEveryCommand & ~kRestoreBit;

constexpr TOption kOptions[] = {
    {"--help", "-h", nullptr, &TArguments::help, kEveryCommand},
    {"--game", {}, &TArguments::game, nullptr, kGameCommands},
    {"--no-registry", {}, nullptr, &TArguments::noRegistry, kRegistryCommands},
    {"--allow-system-registry", {}, nullptr, &TArguments::allowSystemRegistry, kRegistryCommands},
    {"--yes", "-y", nullptr, &TArguments::yes, kRestoreBit | kRemoveBit},
    {"--json", {}, nullptr, &TArguments::json, kJsonCommands},
    {"--strict", {}, nullptr, &TArguments::strict, kCheckBit},
    {"--verbose", {}, nullptr, &TArguments::verbose, kProgressCommands},
    {"--output", "-o", &TArguments::output, nullptr, kMakeBit},
    {"--description", {}, &TArguments::description, nullptr, kMakeBit},
    {"--name", {}, &TArguments::name, nullptr, kMakeBit},
    {"--force", {}, nullptr, &TArguments::force, kMakeBit},
};

// The command's option arg names, and the value it carries after "=" when
// it is an option with a value written so.
const TOption* FindOption(std::string_view arg, TCommandBit command,
                          std::optional<std::string>& attached) {
  for (const TOption& option : kOptions) {
    if (!(option.commands & command)) continue;
    if (arg == option.name || (!option.shortName.empty() && arg == option.shortName))
      return &option;
    if (option.value && arg.starts_with(option.name) && arg.size() > option.name.size() &&
        arg[option.name.size()] == '=') {
      attached = std::string(arg.substr(option.name.size() + 1));
      return &option;
    }
  }
  return nullptr;
}

}  // namespace

TArguments ParseArguments(const std::vector<std::string>& args, TCommandBit command) {
  TArguments parsed;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    std::optional<std::string> value;
    const TOption* option = FindOption(arg, command, value);
    if (!option) {
      if (arg.size() > 1 && arg[0] == '-') throw TUsageError{Fmt(kUnknownOption, arg)};
      parsed.positional.push_back(arg);
    } else if (option->flag) {
      parsed.*option->flag = true;
    } else {
      if (!value && i + 1 == args.size()) throw TUsageError{Fmt(kMissingValue, arg)};
      parsed.*option->value = value ? *value : args[++i];
    }
  }
  return parsed;
}
