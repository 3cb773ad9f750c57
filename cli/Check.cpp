// morvi-cli check: what an Apply would do, written nowhere.

#include "engine/Check.h"

#include <algorithm>
#include <ostream>

#include "cli/CommandLine.h"
#include "cli/Commands.h"
#include "cli/ExitCodes.h"
#include "cli/Printable.h"
#include "cli/Report.h"
#include "engine/BytePatch.h"
#include "engine/Clashes.h"
#include "engine/Outcome.h"
#include "engine/Preflight.h"
#include "engine/RegistryEdit.h"
#include "engine/Warnings.h"
#include "platform/Error.h"
#include "platform/Files.h"
#include "platform/PathText.h"
#include "platform/Text.h"

// Shown by --help and beside a TUsageError. The exit codes it lists follow PredictionOf: --strict
// with any warning gives 5, then a refusal to write FF7.EXE gives 4, and otherwise the code is
// apply's predicted end as ExitCodeOf maps it.
const char kCheckUsage[] =
    "usage: morvi-cli check PATCHFILE --game DIR [--no-registry] [--allow-system-registry]\n"
    "                 [--verbose] [--json] [--strict]\n"
    "\n"
    "Works out, without writing anything, what apply would do. First each registry\n"
    "edit of PATCHFILE: its number, what becomes of it (will be written, skipped or\n"
    "refused, with why), its class (game setting, system edit or refused), its key\n"
    "as Windows opens it, value name, type and data, and the edits left out named.\n"
    "Then what each byte patch would do to DIR's FF7.EXE: one line per patch with\n"
    "its number, offset, status and name, then a verdict. Statuses: will\n"
    "apply, already applied, does not match (with the bytes found and the bytes\n"
    "expected, and why: held by a patch Morvi applied, another patch file's bytes,\n"
    "written for another release of FF7.EXE, or changed by something other than\n"
    "Morvi), out of range, bad pattern. Then the warnings, what is wrong with\n"
    "the file itself: keys nothing reads, counts that miss sections, patches that\n"
    "can never do what they seem to.\n"
    "  --no-registry             as apply with it: the registry edits are skipped\n"
    "  --allow-system-registry   as apply with it: system edits will be written\n"
    "  --verbose                 as apply with it; check has no progress lines, so\n"
    "                            its report stays as it is\n"
    "  --json                    the report as one JSON document on standard output\n"
    "  --strict                  exit 5 when there is any warning\n"
    "Then what apply will write and leave out. Verdicts: no byte patches, all will\n"
    "apply, fits in part, already applied, applied in part, does not fit, out of\n"
    "range, bad patch file.\n"
    "exit codes: the code apply will end with, its registry edits included:\n"
    "            0 all will be written, 2 already applied, 3 does not fit or out of\n"
    "            range (nothing will be written), 6 will be applied in part (byte\n"
    "            patches that do not match, or registry edits skipped or refused,\n"
    "            left out), 4 FF7.EXE or PATCHFILE cannot be read, 5 bad patch file\n"
    "            (or, with --strict, a warning)\n";

namespace {

constexpr char kWarningsHeader[] = "warnings:";
// Printed in place of the outcome lines when apply would refuse FF7.EXE; %s is apply's own message
// naming the file.
constexpr char kApplyWillRefuse[] = "apply will write nothing: %s";

// The two RowsOf overloads let the templates below read the rows of either report: the full
// TCheckReport that the JSON path keeps, or the TCheckRows that the text path prints.
const std::vector<TPatchCheck>& RowsOf(const TCheckReport& report) { return report.Patches; }
const std::vector<TPatchRow>& RowsOf(const TCheckRows& rows) { return rows.Rows; }

// Why each row that does not match does not, from the game folder and the
// patch file's own folder; read only when some row does not match.
template <class TReport>
std::vector<TMisfit> MisfitsOfCheck(const TReport& report, const std::string& gameFolder,
                                    const std::string& path) {
  const auto& rows = RowsOf(report);
  const bool anyMisfit = std::any_of(rows.begin(), rows.end(), [](const auto& row) {
    return row.Status == TCheckStatus::DoesNotMatch;
  });
  // With no mismatch the folders are never read. The result still holds one default TMisfit per
  // row, so its size always equals the row count.
  if (!anyMisfit) return std::vector<TMisfit>(rows.size());
  const std::string patchFolder = FolderOf(path, kFolderSeparators);
  TClashSources sources;
  ReadClashSources(gameFolder, patchFolder, sources);
  // The patch file's own name is its path with the folder text cut from the front, and that name
  // picks its sources among the folder's files.
  return MisfitsOf(report, sources.MisfitSourcesFor(path.substr(patchFolder.size())));
}

// What check says beside its report, from either kind of report.
struct TPrediction {
  // Depends only on the patch file, not on FF7.EXE.
  std::vector<TPatchWarning> warnings;
  // One per report row, in the rows' order.
  std::vector<TMisfit> misfits;
  TApplyOutcome outcome;
  // Empty unless apply would refuse to write FF7.EXE; then it holds apply's message.
  std::string refusal;
  int exitCode = 0;
};

// Instantiated for both report kinds: RowsOf, CountsOf and MisfitsOfCheck are given either kind.
template <class TReport>
TPrediction PredictionOf(const TArguments& parsed, const TPatchArguments& patch,
                         const std::vector<TRegistryEdit>& edits, const TReport& report) {
  TPrediction prediction;
  prediction.warnings = PatchFileWarnings(patch.patchFile);
  prediction.misfits = MisfitsOfCheck(report, patch.folder, patch.path);
  const TRegistryPolicy policy = RegistryPolicyOf(parsed);
  // apply's own exit code, from the outcome it will have.
  const TApplyOutcome& outcome = prediction.outcome =
      PredictApply(CountsOf(report), edits, policy.Edits);
  // apply refuses, writing nothing, an FF7.EXE it cannot write: so does the
  // prediction, with apply's own message.
  if (!WritesNothing(outcome.Check) && outcome.BytePatches > 0 &&
      CheckReplaceable(InFolder(patch.folder, kExeName)) != TWriteResult::Ok)
    prediction.refusal = Fmt(kSCannotWriteExe, InFolder(patch.folder, kExeName));
  // Order of precedence: a warning under --strict outranks a refusal. For example, --strict with
  // one warning and a read-only FF7.EXE exits 5, not 4.
  prediction.exitCode = parsed.strict && !prediction.warnings.empty() ? kExitBadPatchFile
                        : !prediction.refusal.empty()                 ? kExitFileAccess
                                                                      : ExitCodeOf(outcome.End);
  return prediction;
}

}  // namespace

// The registry edits are planned with the same policy that apply will use. The text path prints
// from rows as it goes, while the JSON path builds the full report that AddJsonReport needs. Both
// paths predict through PredictionOf, so they end with the same exit code.
int RunCheck(const TArguments& parsed, const TConsole& console, TJson* json) {
  // Throws TUsageError without PATCHFILE or --game, and refuses a patch file that cannot be read,
  // before anything is printed.
  const TPatchArguments patch(parsed, json);
  const std::vector<TRegistryEdit> edits =
      PlanRegistryEdits(patch.patchFile, RegistryPolicyOf(parsed));
  std::ostream& out = console.out;
  if (!json) {
    // In brief: the report is printed, not kept.
    const TCheckRows rows = CheckBytePatchRows(patch.patchFile, patch.folder);
    const TPrediction prediction = PredictionOf(parsed, patch, edits, rows);
    // Printed order: registry edits, the edits left out, the byte patch rows, then the refusal or
    // the outcome, and the warnings last.
    PrintRegistryEdits(edits, false, out);
    PrintLeftOut(edits, out);
    PrintReport(rows, out, &prediction.misfits);
    // A refusal replaces the outcome lines, because apply would then write nothing at all.
    if (!prediction.refusal.empty())
      out << Fmt(kApplyWillRefuse, Printable(prediction.refusal)) << '\n';
    else
      for (const std::string& line : OutcomeLines(prediction.outcome, true)) out << line << '\n';
    if (!prediction.warnings.empty()) out << kWarningsHeader << '\n';
    for (const TPatchWarning& warning : prediction.warnings)
      out << "  " << Printable(FileTextToActive(warning.Text)) << '\n';
    return prediction.exitCode;
  }
  const TCheckReport report = CheckBytePatches(patch.patchFile, patch.folder);
  const TPrediction prediction = PredictionOf(parsed, patch, edits, report);
  AddJsonRegistryEdits(edits, false, *json);
  AddJsonReport(report, *json, &prediction.misfits);
  AddJsonOutcome(prediction.outcome, true, *json);
  // Added under "outcome" only when apply would refuse.
  if (!prediction.refusal.empty()) (*json)["outcome"]["refusal"] = prediction.refusal;
  // "warnings" is always present, as an empty array when the file has none.
  TJson& items = (*json)["warnings"] = TJson::array();
  for (const TPatchWarning& warning : prediction.warnings)
    items.push_back({{"code", WarningCode(warning.Kind)}, {"text", warning.Text}});
  return EndJson(*json, prediction.exitCode, out);
}
