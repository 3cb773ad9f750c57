// morvi-cli remove: one patch taken back out of FF7.EXE, and the report of
// what became of each stretch it changes.

#include "engine/Remove.h"

#include <cstdio>
#include <ostream>

#include "cli/CommandLine.h"
#include "cli/Commands.h"
#include "cli/ExitCodes.h"
#include "cli/Printable.h"
#include "cli/Report.h"
#include "cli/Terminal.h"
#include "platform/Error.h"
#include "platform/PathText.h"

const char kRemoveUsage[] =
    "usage: morvi-cli remove PATCHFILE --game DIR [--yes] [--json]\n"
    "\n"
    "Takes PATCHFILE back out of DIR's FF7.EXE, exactly. When Morvi's record\n"
    "FF7.MORVIRECORD holds the patch (by its content, else by its name), what its\n"
    "Apply wrote is undone: each place that still holds its bytes gets the bytes\n"
    "that stood before that Apply, bytes it added past the end are cut off, and\n"
    "each registry value it set gets back what stood before (or is deleted when\n"
    "there was none). A place or value a later patch wrote since is kept, naming\n"
    "that patch; one changed otherwise is kept too. A patch the record does not\n"
    "hold is worked out on the backup FF7.MORVIBACKUP: the patch applied to it in\n"
    "memory tells which stretches it changes, and each that FF7.EXE still holds\n"
    "gets the backup's bytes back, except bytes a recorded patch wrote, which are\n"
    "kept; its registry values stay. FF7.EXE is written once, and only when\n"
    "something is put back. One line per place (offset, length, state), one per\n"
    "registry value, then a verdict.\n"
    "  --yes    do not ask first\n"
    "  --json   the report as one JSON document on standard output (the question,\n"
    "           without --yes, goes to standard error)\n"
    "exit codes: 0 removed, 6 removed in part (some places were kept),\n"
    "            2 nothing to remove (the patch is not there), 3 the patch changes\n"
    "            nothing in the original FF7.EXE, 4 no backup, or FF7.EXE, the backup\n"
    "            or PATCHFILE cannot be read or written, 5 PATCHFILE would stop\n"
    "            Apply on the original, 1 not confirmed\n";

namespace {

// Printed on standard output when the question is declined; the run then ends with kExitOther,
// exit code 1.
constexpr char kRemoveRefused[] = "Nothing removed";
// The column widths match the snprintf format in PrintRemoveReport: "0x" and eight hex digits,
// then a length padded to six places.
constexpr char kRemoveHeader[] = "  offset      length  state";
// Appended to a stretch's line only when its PastEnd flag is set, so other lines end at their
// state.
constexpr char kRemovePastEnd[] = " (added past the original's end)";

// The word stored under "verdict" in the JSON document; the empty string after the switch is
// reached only by a value outside the three cases listed.
const char* RemoveVerdictCode(TRemoveVerdict verdict) {
  switch (verdict) {
    case TRemoveVerdict::Removed: return "removed";
    case TRemoveVerdict::RemovedInPart: return "removed-in-part";
    case TRemoveVerdict::NotThere: return "not-there";
  }
  return "";
}

// Remove reuses apply's exit codes with meanings of its own: Removed gives 0, RemovedInPart gives
// 6 and NotThere gives 2, as the usage text lists them.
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
  // For example, 2 reads "nothing to remove" here instead of apply's meaning; every code other
  // than 2 and 6 takes ExitMeaning's text unchanged.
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
    // With %08X an offset of 4096 prints as 0x00001000; the length is padded to at least six
    // places, and snprintf cuts anything past the 64-byte buffer.
    std::snprintf(line, sizeof line, "  0x%08X  %6u  ", static_cast<unsigned>(stretch.Offset),
                  static_cast<unsigned>(stretch.Length));
    // The state text goes through Printable, so a control character in it shows as \xNN rather
    // than acting on the terminal.
    out << line << Printable(StretchStateText(stretch.State, stretch.By))
        << (stretch.PastEnd ? kRemovePastEnd : "") << '\n';
  }
  // One line per registry value, printed after all the stretches and before the verdict.
  for (const TValueUndo& value : report.Values)
    out << "  " << Printable(value.Text) << "  " << Printable(ValueUndoText(value)) << '\n';
  // The verdict lines come last, from the same VerdictLines that gives the JSON document its
  // verdictText.
  for (const std::string& line : VerdictLines(report)) out << line << '\n';
}

void AddJsonRemoveReport(const TRemoveReport& report, const TIniFile& patchFile, TJson& json) {
  // Each array is set before the loop, so "stretches" and "registryValues" appear even when the
  // report holds none.
  TJson& stretches = json["stretches"] = TJson::array();
  for (const TStretch& stretch : report.Stretches)
    stretches.push_back({{"offset", stretch.Offset},
                         {"length", stretch.Length},
                         {"state", StretchStateText(stretch.State, stretch.By)},
                         {"pastEnd", stretch.PastEnd}});
  TJson& values = json["registryValues"] = TJson::array();
  for (const TValueUndo& value : report.Values)
    values.push_back({{"value", value.Text}, {"state", ValueUndoText(value)}});
  const std::vector<std::string> lines = VerdictLines(report);
  json["verdict"] = RemoveVerdictCode(VerdictOf(report));
  // The first verdict line is the one the terminal report prints first.
  json["verdictText"] = lines[0];
  json["recorded"] = report.Recorded;
  // As status gives it: a record set aside or damaged was not used, and why.
  json["record"] = RecordVerdictCode(report.Record);
  if (!report.RecordWhy.empty()) json["recordWhy"] = report.RecordWhy;
  // The same shape as check's and apply's: the patch file's edits, which
  // stay (none when the record undid its values, listed above).
  AddJsonRegistryEdits(report.Recorded
                           ? std::vector<TRegistryEdit>()
                           : PlanRegistryEdits(patchFile, {TRegistryEditsSwitch::On, true}),
                       kRegistryEditNotUndone, json);
  // Tells a script whether FF7.EXE was written at all on this run.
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
  // With --yes there is no question; otherwise PlanRemove's preview goes into the question, with
  // the patch file's name made printable.
  const bool confirmed =
      parsed.yes || AskOnTerminal(RemoveQuestion(Printable(name), PlanRemove(patchFile, folder)),
                                  json ? console.err : console.out, console.in);
  // Stored whether or not confirmed, so a declined run's document shows why nothing happened.
  if (json) (*json)["confirmed"] = confirmed;
  if (!confirmed) {
    // Declined with --json: no "Nothing removed" line, so standard output holds the document
    // alone, ending with exit code 1.
    if (json) return EndJson(*json, kExitOther, console.out);
    console.out << kRemoveRefused << '\n';
    return kExitOther;
  }
  // Word that a lock was taken over goes to standard error, keeping standard output free for the
  // report or document.
  const TRemoveReport report = RemovePatch(patchFile, folder, SayLockTakenOver(console.err, json));
  const int exitCode = ExitCodeOf(VerdictOf(report));
  if (!json) {
    PrintRemoveReport(report, console.out);
    return exitCode;
  }
  AddJsonRemoveReport(report, patchFile, *json);
  // RemoveExitMeaning is passed so the document gives remove's meaning of codes 2 and 6, not
  // apply's.
  return EndJson(*json, exitCode, console.out, RemoveExitMeaning(exitCode));
}
