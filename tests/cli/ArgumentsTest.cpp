// The command-line table: which command takes which option, how values are
// given, and what a command line that cannot be run is told.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "cli/Arguments.h"

namespace {

// What a parse gave, in one line: the positional arguments, then each
// option set, in the table's order.
std::string Described(const TArguments& parsed) {
  // Each positional argument followed by a space, then a bar. With none, the bar leads: restore -y
  // --game --json gives "| game=--json yes".
  std::string text;
  for (const std::string& arg : parsed.positional) text += arg + " ";
  text += "|";
  const auto value = [&](const char* name, const std::optional<std::string>& v) {
    if (v) text += std::string(" ") + name + "=" + *v;
  };
  const auto flag = [&](const char* name, bool on) {
    if (on) text += std::string(" ") + name;
  };
  // The order is fixed here, not taken from the command line, so two parses that differ only in
  // option order describe alike.
  flag("help", parsed.help);
  value("game", parsed.game);
  flag("no-registry", parsed.noRegistry);
  flag("allow-system-registry", parsed.allowSystemRegistry);
  flag("yes", parsed.yes);
  flag("json", parsed.json);
  flag("strict", parsed.strict);
  flag("verbose", parsed.verbose);
  value("output", parsed.output);
  value("description", parsed.description);
  value("name", parsed.name);
  flag("force", parsed.force);
  return text;
}

// The cases cover --game G and --game=G. A value taken even when it looks like an option ("--json"
// becomes the game). An empty value from "--game=". The short forms -y, -h and -o. A lone "-" kept
// as positional. A --description whose value holds "=" and is split at its first "=" only.
TEST(Arguments, EachCommandTakesItsOwnOptions) {
  const struct {
    TCommandBit command;
    std::vector<std::string> args;
    const char* parsed;
  } cases[] = {
      {kCheckBit,
       {"check", "p.morvi", "--game", "G", "--no-registry", "--json", "--strict"},
       "p.morvi | game=G no-registry json strict"},
      {kApplyBit,
       {"apply", "--game=G", "--allow-system-registry", "p.morvi"},
       "p.morvi | game=G allow-system-registry"},
      {kApplyBit, {"apply", "p.morvi", "--verbose", "--json"}, "p.morvi | json verbose"},
      {kCheckBit, {"check", "--verbose", "p.morvi"}, "p.morvi | verbose"},
      {kRestoreBit, {"restore", "-y", "--game", "--json"}, "| game=--json yes"},
      {kRemoveBit, {"remove", "p.morvi", "--yes", "--game=", "-h"}, "p.morvi | help game= yes"},
      {kListBit, {"list", "-", "--json"}, "- | json"},
      {kMakeBit,
       {"make", "a", "b", "-o", "p", "--description=d=e", "--name", "N", "--force"},
       "a b | output=p description=d=e name=N force"},
      {kMakeBit, {"make", "--output=p", "--game", "G", "--json"}, "| game=G json output=p"},
  };
  // args[0] is the command word. The expected texts show it is not counted among the positional
  // arguments.
  for (const auto& c : cases)
    EXPECT_EQ(Described(ParseArguments(c.args, c.command)), c.parsed) << c.args[0];
}

// Options that another command takes are refused, as are short forms written with "=", a flag
// given a value, a bare "--" and a near miss such as --gamer. An option that needs a value but
// ends the line is told so instead.
TEST(Arguments, RefusesWhatTheCommandDoesNotTake) {
  const struct {
    TCommandBit command;
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {kListBit, {"list", "dir", "--yes"}, "unknown option: --yes"},
      {kRestoreBit, {"restore", "--json"}, "unknown option: --json"},
      {kApplyBit, {"apply", "--strict"}, "unknown option: --strict"},
      {kCheckBit, {"check", "--force"}, "unknown option: --force"},
      {kRestoreBit, {"restore", "--verbose"}, "unknown option: --verbose"},
      {kRemoveBit, {"remove", "--verbose"}, "unknown option: --verbose"},
      {kListBit, {"list", "--verbose"}, "unknown option: --verbose"},
      {kMakeBit, {"make", "--verbose"}, "unknown option: --verbose"},
      {kApplyBit, {"apply", "-v"}, "unknown option: -v"},
      {kCheckBit, {"check", "-o", "p"}, "unknown option: -o"},
      {kMakeBit, {"make", "-o=p"}, "unknown option: -o=p"},
      {kMakeBit, {"make", "--force=yes"}, "unknown option: --force=yes"},
      {kCheckBit, {"check", "--gamer", "G"}, "unknown option: --gamer"},
      {kCheckBit, {"check", "--"}, "unknown option: --"},
      {kMakeBit, {"make", "a", "b", "-o"}, "-o needs a value"},
      {kRemoveBit, {"remove", "p", "--game"}, "--game needs a value"},
  };
  // A parse that returns without throwing is itself a failure. Otherwise the TUsageError's message
  // must match exactly.
  for (const auto& c : cases) {
    try {
      ParseArguments(c.args, c.command);
      ADD_FAILURE() << c.message;
    } catch (const TUsageError& e) {
      EXPECT_EQ(e.message, c.message);
    }
  }
}

}  // namespace
