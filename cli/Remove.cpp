// morvi-cli remove: one patch taken back out of FF7.EXE, and the report of
// what became of each stretch it changes.

#include "engine/Remove.h"

#include <cstdio>
#include <ostream>

#include "cli/CommandLine.h"
#include "cli/Commands.h"
#include "cli/ExitCodes.h"
#include "cli/Printable.h"
#include "cli/Terminal.h"
#include "platform/Error.h"
#include "platform/PathText.h"

const char kRemoveUsage[] =
    "usage: morvi-cli remove PATCHFILE --game DIR [--yes] [--json]\n"
    "\n"
    "Takes the byte patches of PATCHFILE back out of DIR's FF7.EXE, exactly: the\n"
    "patch applied to the backup FF7.MORVIBACKUP in memory tells which stretches\n"
    "of bytes it changes. Each stretch where FF7.EXE holds the patch's bytes gets\n"
    "the backup's bytes back (bytes the patch added past the end are cut off);\n"
    "one where FF7.EXE holds other bytes was changed since, by another patch or\n"
    "program, and is kept. The other patches stay. FF7.EXE is written once, and\n"
    "only when something is put back. Registry values the patch set are not\n"
    "undone. One line per stretch (offset, length, state), then a verdict.\n"
    "  --yes    do not ask first\n"
    "  --json   the report as one JSON document on standard output (the question,\n"
    "           without --yes, goes to standard error)\n"
    "exit codes: 0 removed, 6 removed in part (some stretches were kept),\n"
    "            2 nothing to remove (the patch is not there), 3 the patch changes\n"
    "            nothing in the original FF7.EXE, 4 no backup, or FF7.EXE, the backup\n"
    "            or PATCHFILE cannot be read or written, 5 PATCHFILE would stop\n"
    "            Apply on the original, 1 not confirmed\n";

namespace {

constexpr char kRemoveRefused[] = "Nothing removed";
constexpr char kRemoveHeader[] = "  offset      length  state";
constexpr char kRemovePastEnd[] = " (added past the original's end)";

const char* RemoveVerdictCode(TRemoveVerdict verdict) {
  switch (verdict) {
    case TRemoveVerdict::Removed: return "removed";
    case TRemoveVerdict::RemovedInPart: return "removed-in-part";
    case TRemoveVerdict::NotThere: return "not-there";
  }
  return "";
}

int ExitCodeOf(TRemoveVerdict verdict) {
  switch (verdict) {
    case TRemoveVerdict::Removed: return kExitDone;
    case TRemoveVerdict::RemovedInPart: return kExitAppliedInPart;
    case TRemoveVerdict::NotThere: return kExitAlreadyApplied;
  }
  return kExitOther;
}

// The exit codes 2 and 6 mean other things for remove than for apply.
const char* RemoveExitMeaning(int exitCode) {
  switch (exitCode) {
    case kExitAlreadyApplied: return "nothing to remove";
    case kExitAppliedInPart: return "removed in part";
  }
  return ExitMeaning(exitCode);
}

void PrintRemoveReport(const TRemoveReport& report, std::ostream& out) {
  out << kRemoveHeader << '\n';
  for (const TStretch& stretch : report.Stretches) {
    char line[64];
    std::snprintf(line, sizeof line, "  0x%08X  %6u  ", static_cast<unsigned>(stretch.Offset),
                  static_cast<unsigned>(stretch.Length));
    out << line << StretchStateText(stretch.State) << (stretch.PastEnd ? kRemovePastEnd : "")
        << '\n';
  }
  for (const std::string& line : VerdictLines(report)) out << line << '\n';
}

void AddJsonRemoveReport(const TRemoveReport& report, TJson& json) {
  TJson& stretches = json["stretches"] = TJson::array();
  for (const TStretch& stretch : report.Stretches)
    stretches.push_back({{"offset", stretch.Offset},
                         {"length", stretch.Length},
                         {"state", StretchStateText(stretch.State)},
                         {"pastEnd", stretch.PastEnd}});
  const std::vector<std::string> lines = VerdictLines(report);
  json["verdict"] = RemoveVerdictCode(VerdictOf(report));
  json["verdictText"] = lines[0];
  json["registryEdits"] = report.RegistryEdits;
  json["written"] = report.Written;
}

}  // namespace

// Refuses what it can before asking, as restore does. With --json the
// question goes to standard error, so that standard output holds the
// document alone.
int RunRemove(const TArguments& parsed, const TConsole& console, TJson* json) {
  const auto& [folder, path, patchFile] = TPatchArguments(parsed, json);
  RefuseRemove(folder);
  const std::string name = NameOf(path, kFolderSeparators);
  const bool confirmed = parsed.yes || AskOnTerminal(Fmt(kRemoveQuestion, Printable(name)),
                                                     json ? console.err : console.out, console.in);
  if (json) (*json)["confirmed"] = confirmed;
  if (!confirmed) {
    if (json) return EndJson(*json, kExitOther, console.out);
    console.out << kRemoveRefused << '\n';
    return kExitOther;
  }
  const TRemoveReport report = RemovePatch(patchFile, folder, SayLockTakenOver(console.err, json));
  const int exitCode = ExitCodeOf(VerdictOf(report));
  if (!json) {
    PrintRemoveReport(report, console.out);
    return exitCode;
  }
  AddJsonRemoveReport(report, *json);
  return EndJson(*json, exitCode, console.out, RemoveExitMeaning(exitCode));
}
