// morvi-cli: the patch engine from a terminal or a script. It reads no
// settings file and writes none; every folder comes from its arguments.
// main finds the command in one table and runs it; each command lives in a
// file of its own, so a new one is that file and one row here.

#include <algorithm>
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "cli/Commands.h"
#include "cli/ExitCodes.h"
#include "cli/Printable.h"
#include "platform/Console.h"
#include "platform/Error.h"
#include "platform/Messages.h"

namespace {

constexpr char kUsage[] =
    "usage: morvi-cli <command> [arguments]\n"
    "\n"
    "commands:\n"
    "  check PATCHFILE --game DIR   what each byte patch would do to DIR's FF7.EXE; writes "
    "nothing\n"
    "  apply PATCHFILE --game DIR   back up FF7.EXE if there is no backup, apply the patch, "
    "report\n"
    "  restore --game DIR           put the backup FF7.MORVIBACKUP back in place of FF7.EXE\n"
    "  remove PATCHFILE --game DIR  take one patch back out of FF7.EXE, exactly as it was applied\n"
    "  status --game DIR            what Morvi applied to DIR's FF7.EXE, and what is still there\n"
    "  list PATCHDIR [--game DIR]   the patch files of a folder with their descriptions, and\n"
    "                               with --game, each one's state and the files it clashes with\n"
    "  conflicts PATCHDIR           the patch files of a folder that are in each other's way\n"
    "  make ORIGINAL MODIFIED -o PATCHFILE   a patch file that turns ORIGINAL into MODIFIED\n"
    "\n"
    "morvi-cli <command> --help describes one command; morvi-cli --version tells the version.\n"
    "verdicts of check and apply: no byte patches, all will apply, fits in part, already\n"
    "applied, applied in part, does not fit, out of range, bad patch file.\n"
    "exit codes (check: the code apply will end with): 0 done / all will apply,\n"
    "            2 already applied, 3 does not fit or out of range, 4 file access error,\n"
    "            5 bad patch file, 6 applied in part, 1 anything else\n"
    "            (remove: 2 nothing to remove, 6 removed in part; conflicts: 7 some\n"
    "            patch files clash)\n";

// What standard output holds before it passes its lines on: some thousands
// of report lines, a few writes for the largest patch files.
constexpr size_t kOutputHold = 64 * 1024;

constexpr char kVersionLine[] = "morvi-cli ";
constexpr char kUnknownCommand[] = "unknown command: %s";

constexpr TCommand kCommands[] = {
    {"check", kCheckUsage, kCheckBit, RunCheck},
    {"apply", kApplyUsage, kApplyBit, RunApply},
    {"restore", kRestoreUsage, kRestoreBit, RunRestore},
    {"list", kListUsage, kListBit, RunList},
    {"remove", kRemoveUsage, kRemoveBit, RunRemove},
    {"make", kMakeUsage, kMakeBit, RunMake},
    {"status", kStatusUsage, kStatusBit, RunStatus},
    {"conflicts", kConflictsUsage, kConflictsBit, RunConflicts},
};

// Tells a failure that ended a run (on err, and in the --json document when
// there is one) and returns its exit code.
int ReportFailure(const EMorviError& e, TJson* json, const TConsole& console) {
  console.out << std::flush;
  console.err << Printable(e.Message()) << '\n';
  if (json) return EndJsonWithError(*json, ExitCodeOf(e), e.Message(), e.Kind(), console.out);
  return ExitCodeOf(e);
}

// Runs one command; args are the arguments after the program's name.
int RunMorviCli(const std::vector<std::string>& args, const TConsole& console) {
  if (args.empty()) {
    console.err << kUsage;
    return kExitOther;
  }
  const std::string& name = args[0];
  if (name == "--help" || name == "-h" || name == "help") {
    console.out << kUsage;
    return kExitDone;
  }
  if (name == "--version" || name == "-V") {
    console.out << kVersionLine << MORVI_VERSION << '\n';
    return kExitDone;
  }
  const auto command = std::find_if(std::begin(kCommands), std::end(kCommands),
                                    [&](const TCommand& c) { return name == c.name; });
  if (command == std::end(kCommands)) {
    console.err << Fmt(kUnknownCommand, name) << '\n' << kUsage;
    return kExitOther;
  }
  TArguments parsed;
  try {
    parsed = ParseArguments(args, command->options);
  } catch (const TUsageError& e) {
    console.err << e.message << '\n' << command->usage;
    return kExitOther;
  }
  if (parsed.help) {
    console.out << command->usage;
    return kExitDone;
  }
  // A --json run writes one document, the failures that end it included.
  TJson document;
  TJson* json = parsed.json ? &document : nullptr;
  if (json) {
    document["command"] = name;
    document["version"] = MORVI_VERSION;
  }
  try {
    return command->run(parsed, console, json);
  } catch (const TUsageError& e) {
    console.err << e.message << '\n' << command->usage;
    return kExitOther;
  } catch (const EMorviError& e) {
    return ReportFailure(e, json, console);
  } catch (const std::bad_alloc&) {
    // Memory ran out outside the engine, which reports its own as an error.
    console.out << std::flush;
    console.err << kSOutOfMemory << '\n';
    return kExitOther;
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  // Names and descriptions reach the console in letters it shows; with
  // --json standard output holds the UTF-8 document alone, byte for byte.
  const bool json = std::find(args.begin(), args.end(), "--json") != args.end();
  // Standard output goes out in a few large writes: at a question, before a
  // long step, when the buffer is full and at the end. Standard error goes
  // out line by line, and takes what standard output holds first, so a
  // terminal or a file given both shows them in the order they were written.
  TConsoleBuffer outBuffer(TStandardStream::Output, json ? TStreamText::Utf8 : TStreamText::Active,
                           kOutputHold);
  TConsoleBuffer errBuffer(TStandardStream::Error);
  std::ostream out(&outBuffer), err(&errBuffer);
  err.tie(&out);
  // A question's answer is read only once everything before it is shown.
  std::cin.tie(&out);
  try {
    // Reports go to out, failures (the engine's own messages) to err, and
    // the questions read their answers from standard input.
    const int exitCode = RunMorviCli(args, TConsole{out, err, std::cin});
    out << std::flush;
    return exitCode;
  } catch (const std::exception& e) {
    // Out of memory and the like: no engine message to give, but still a
    // message and an exit code rather than an abort.
    out << std::flush;
    err << e.what() << '\n';
    return 1;
  }
}
