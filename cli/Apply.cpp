// morvi-cli apply: a patch file's registry edits and byte patches, written,
// then the report on FF7.EXE as written.

#include "engine/Apply.h"

#include <optional>
#include <ostream>
#include <sstream>

#include "cli/CommandLine.h"
#include "cli/Commands.h"
#include "cli/ExitCodes.h"
#include "cli/Printable.h"
#include "cli/Report.h"
#include "engine/Backup.h"
#include "engine/Progress.h"
#include "platform/Error.h"
#include "platform/PathText.h"

const char kApplyUsage[] =
    "usage: morvi-cli apply PATCHFILE --game DIR [--no-registry] [--allow-system-registry]\n"
    "                 [--verbose] [--json]\n"
    "\n"
    "Backs FF7.EXE up to FF7.MORVIBACKUP if there is no backup yet, applies the\n"
    "patch's registry edits (Windows only) and its byte patches, then reports as\n"
    "check does, on FF7.EXE as written. When there is no backup and none can be\n"
    "made, or FF7.EXE cannot be written, nothing at all is written.\n"
    "What the patch changed (the bytes with those that stood before, and the\n"
    "registry values with what stood before) is kept in the record\n"
    "FF7.MORVIRECORD beside the backup, through which remove and restore undo it\n"
    "exactly. A record that belongs to another FF7.EXE, or is damaged, is kept as\n"
    "FF7.MORVIRECORD.ASIDE and a new one started, and apply says so; it says too\n"
    "when FF7.EXE differs from the backup outside what Morvi recorded (the backup\n"
    "is then of another release, which restore would bring back).\n"
    "Registry edits: each one is listed with what became of it. A patch writes\n"
    "the game's own keys (Software\\Square Soft, Inc.\\Final Fantasy VII of HKCU\n"
    "and HKLM) without a question; any other key is a system edit, skipped\n"
    "unless --allow-system-registry (exit 6, the skipped edits named). Edits of\n"
    "the places through which Windows or another program starts or loads code\n"
    "(Run, Winlogon, Explorer, scheduled tasks, debuggers, file types and COM\n"
    "classes, policies, services and all of HKLM\\SYSTEM, add-in loaders,\n"
    "Environment and the like) are always refused.\n"
    "  --no-registry             leave the registry alone\n"
    "  --allow-system-registry   make the system edits too\n"
    "  --verbose                 a progress line for each byte patch: its name, and\n"
    "                            \"Matched! Applying...\" when it matched; without it\n"
    "                            only the phases, the report and the verdict\n"
    "  --json                    the progress (every byte patch's lines included) and\n"
    "                            the report as one JSON document on standard output\n"
    "After the report: what was written, and what was left out and why.\n"
    "Applying a patch that is already applied writes nothing, its registry edits\n"
    "included (exit 2), as the window's Apply does.\n"
    "exit codes: 0 done, 2 already applied (nothing changed),\n"
    "            3 does not fit or out of range (nothing written), 6 applied in\n"
    "            part (the patches that matched were written, the others did not\n"
    "            match; or registry edits were skipped or refused),\n"
    "            4 FF7.EXE, the backup or PATCHFILE cannot be read or written,\n"
    "            5 bad patch file\n";

namespace {

constexpr char kBackupMade[] = "Backup made: %s";
constexpr char kRegistrySkippedByOption[] = "Registry edits skipped: --no-registry";
constexpr char kRegistrySkippedHere[] =
    "Registry edits skipped: there is no Windows registry here (they are made only on Windows)";

// Each phase's event in its words, and after the registry phase's, why it
// wrote nothing when the options or the platform say so; each byte patch's
// only when verbose. Output goes out before each phase, whose work may be
// long, and after the last byte patch, before FF7.EXE is written; otherwise
// it is held, so thousands of patches take a few writes, not a line each.
void PrintProgress(const TProgress& event, TRegistryEditsSwitch registry, bool verbose,
                   std::ostream& out) {
  const bool bytePatch =
      event.Step == TProgressStep::PatchStarted || event.Step == TProgressStep::Matched;
  if (bytePatch && !verbose) return;
  out << Printable(ProgressText(event)) << '\n';
  if (event.Step == TProgressStep::UpdateRegistry) {
    if (registry == TRegistryEditsSwitch::Off)
      out << kRegistrySkippedByOption << '\n';
    else if (registry == TRegistryEditsSwitch::NoRegistry)
      out << kRegistrySkippedHere << '\n';
  }
  if (!bytePatch || event.Index == event.Count) out << std::flush;
}

}  // namespace

// With --json the progress lines, every byte patch's included, go into the
// document's "progress" array, so that standard output holds the document
// alone.
int RunApply(const TArguments& parsed, const TConsole& console, TJson* json) {
  const auto& [folder, path, patchFile] = TPatchArguments(parsed, json);
  std::ostringstream progress;
  std::ostream& out = json ? progress : console.out;
  const auto addProgress = [&] {
    TJson& items = (*json)["progress"] = TJson::array();
    std::istringstream lines(progress.str());
    for (std::string line; std::getline(lines, line);) items.push_back(line);
  };

  // A failure part way still leaves the progress so far in the document.
  try {
    TApplyOptions options;
    options.checkFirst = true;
    options.registry = RegistryPolicyOf(parsed);
    options.lockTakenOver = SayLockTakenOver(console.err, json);
    options.backupMade = [&out](const std::string& backup) {
      out << Fmt(kBackupMade, backup) << '\n';
    };
    std::vector<TRegistryEdit> edits;
    options.registryDone = [&](const std::vector<TRegistryEdit>& made) {
      edits = made;
      PrintRegistryEdits(edits, true, out);
      PrintLeftOut(edits, out);
    };
    // The report on FF7.EXE as written, in brief when it is printed, made
    // from the image the Apply wrote; a check only reads.
    std::optional<TCheckRows> afterRows;
    std::optional<TCheckReport> after;
    options.bytePatchesDone = [&](TMemoryImage& written) {
      if (json)
        after = CheckBytePatches(patchFile, written);
      else
        afterRows = CheckBytePatchRows(patchFile, written);
    };
    const TApplyResult result =
        ApplyPatchFile(patchFile, folder, options,
                       [&, verbose = parsed.verbose || json != nullptr](const TProgress& event) {
                         PrintProgress(event, options.registry.Edits, verbose, out);
                       });
    const std::vector<std::string> notes = ApplyNotes(result, folder);
    for (const std::string& note : notes) out << Printable(note) << '\n';
    if (json) {
      (*json)["backupMade"] = result.backupMade;
      (*json)["backup"] = InFolder(folder, kBackupName);
      (*json)["recorded"] = result.recorded;
      (*json)["backupOfOtherRelease"] = result.backupOfOtherRelease;
      (*json)["notes"] = notes;
      AddJsonRegistryEdits(edits, true, *json);
    }
    const TCheckReport& before = *result.before;
    // The exit code and the lines after the report come from the outcome,
    // as check's prediction does.
    const TApplyOutcome outcome = OutcomeOfApply(before, edits);
    const int exitCode = ExitCodeOf(outcome.End);
    if (before.StopsAt) {
      // A patch would stop the run, so nothing was written: its report says
      // which, and the message names the file and the patch.
      const TPatchCheck& stop = before.StopPatch();
      const TErrorKind kind =
          stop.Status == TCheckStatus::BadPattern ? TErrorKind::BadPatchFile : TErrorKind::Other;
      const std::string message = StopMessage(before, path);
      console.err << Printable(message) << '\n';
      if (!json) {
        PrintReport(before, out);
        for (const std::string& line : OutcomeLines(outcome, false)) out << line << '\n';
        return exitCode;
      }
      addProgress();
      AddJsonReport(before, *json);
      AddJsonOutcome(outcome, false, *json);
      return EndJsonWithError(*json, exitCode, message, kind, console.out);
    }
    if (!json) {
      if (result.stoppedAfterCheck)
        PrintReport(before, out);
      else
        PrintReport(*afterRows, out);
      for (const std::string& line : OutcomeLines(outcome, false)) out << line << '\n';
      return exitCode;
    }
    addProgress();
    AddJsonReport(result.stoppedAfterCheck ? before : *after, *json);
    AddJsonOutcome(outcome, false, *json);
    return EndJson(*json, exitCode, console.out);
  } catch (const EMorviError&) {
    if (json) addProgress();
    throw;
  }
}
