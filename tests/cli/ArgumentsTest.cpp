// The command-line table: which command takes which option, how values are
// given, and what a command line that cannot be run is told.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/Arguments.h"

namespace {

TEST(Arguments, EachCommandTakesItsOwnOptions) {
  const struct {
    TCommandBit command;
    std::vector<std::string> args;
    std::vector<std::string> positional;
    std::string game, output, description, name;
    bool noRegistry, allowSystemRegistry, yes, force, json, strict, help;
  } cases[] = {
      {kCheckBit,
       {"check", "p.morvi", "--game", "G", "--no-registry", "--json", "--strict"},
       {"p.morvi"},
       "G",
       "",
       "",
       "",
       true,
       false,
       false,
       false,
       true,
       true,
       false},
      {kApplyBit,
       {"apply", "--game=G", "--allow-system-registry", "p.morvi"},
       {"p.morvi"},
       "G",
       "",
       "",
       "",
       false,
       true,
       false,
       false,
       false,
       false,
       false},
      {kRestoreBit,
       {"restore", "-y", "--game", "--json"},
       {},
       "--json",
       "",
       "",
       "",
       false,
       false,
       true,
       false,
       false,
       false,
       false},
      {kRemoveBit,
       {"remove", "p.morvi", "--yes", "--game=", "-h"},
       {"p.morvi"},
       "",
       "",
       "",
       "",
       false,
       false,
       true,
       false,
       false,
       false,
       true},
      {kListBit,
       {"list", "-", "--json"},
       {"-"},
       "",
       "",
       "",
       "",
       false,
       false,
       false,
       false,
       true,
       false,
       false},
      {kMakeBit,
       {"make", "a", "b", "-o", "p", "--description=d=e", "--name", "N", "--force"},
       {"a", "b"},
       "",
       "p",
       "d=e",
       "N",
       false,
       false,
       false,
       true,
       false,
       false,
       false},
      {kMakeBit,
       {"make", "--output=p", "--game", "G", "--json"},
       {},
       "G",
       "p",
       "",
       "",
       false,
       false,
       false,
       false,
       true,
       false,
       false},
  };
  for (const auto& c : cases) {
    const TArguments parsed = ParseArguments(c.args, c.command);
    const std::string line = c.args[0] + " " + c.args[1];
    EXPECT_EQ(parsed.positional, c.positional) << line;
    EXPECT_EQ(parsed.game.value_or(""), c.game) << line;
    EXPECT_EQ(parsed.output.value_or(""), c.output) << line;
    EXPECT_EQ(parsed.description.value_or(""), c.description) << line;
    EXPECT_EQ(parsed.name.value_or(""), c.name) << line;
    EXPECT_EQ(parsed.noRegistry, c.noRegistry) << line;
    EXPECT_EQ(parsed.allowSystemRegistry, c.allowSystemRegistry) << line;
    EXPECT_EQ(parsed.yes, c.yes) << line;
    EXPECT_EQ(parsed.force, c.force) << line;
    EXPECT_EQ(parsed.json, c.json) << line;
    EXPECT_EQ(parsed.strict, c.strict) << line;
    EXPECT_EQ(parsed.help, c.help) << line;
  }
}

TEST(Arguments, RefusesWhatTheCommandDoesNotTake) {
  const struct {
    TCommandBit command;
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {kListBit, {"list", "dir", "--game", "G"}, "unknown option: --game"},
      {kRestoreBit, {"restore", "--json"}, "unknown option: --json"},
      {kApplyBit, {"apply", "--strict"}, "unknown option: --strict"},
      {kCheckBit, {"check", "--force"}, "unknown option: --force"},
      {kCheckBit, {"check", "-o", "p"}, "unknown option: -o"},
      {kMakeBit, {"make", "-o=p"}, "unknown option: -o=p"},
      {kMakeBit, {"make", "--force=yes"}, "unknown option: --force=yes"},
      {kCheckBit, {"check", "--gamer", "G"}, "unknown option: --gamer"},
      {kCheckBit, {"check", "--"}, "unknown option: --"},
      {kMakeBit, {"make", "a", "b", "-o"}, "-o needs a value"},
      {kRemoveBit, {"remove", "p", "--game"}, "--game needs a value"},
  };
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
