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
constexpr char kApplyWillRefuse[] = "apply will write nothing: %s";

// Why each row that does not match does not, from the game folder and the
// patch file's own folder; read only when some row does not match.
std::vector<TMisfit> MisfitsOfCheck(const TCheckReport& report, const std::string& gameFolder,
                                    const std::string& path) {
  const bool anyMisfit =
      std::any_of(report.Patches.begin(), report.Patches.end(),
                  [](const TPatchCheck& row) { return row.Status == TCheckStatus::DoesNotMatch; });
  if (!anyMisfit) return std::vector<TMisfit>(report.Patches.size());
  const std::string patchFolder = FolderOf(path, kFolderSeparators);
  TClashSources sources;
  ReadClashSources(gameFolder, patchFolder, sources);
  return MisfitsOf(report, sources.MisfitSourcesFor(path.substr(patchFolder.size())));
}

}  // namespace

int RunCheck(const TArguments& parsed, const TConsole& console, TJson* json) {
  const auto& [folder, path, patchFile] = TPatchArguments(parsed, json);
  const std::vector<TRegistryEdit> edits = PlanRegistryEdits(patchFile, RegistryPolicyOf(parsed));
  const TCheckReport report = CheckBytePatches(patchFile, folder);
  const std::vector<TPatchWarning> warnings = PatchFileWarnings(patchFile);
  const std::vector<TMisfit> misfits = MisfitsOfCheck(report, folder, path);
  const TRegistryPolicy policy = RegistryPolicyOf(parsed);
  // apply's own exit code, from the outcome it will have.
  const TApplyOutcome outcome = PredictApply(report, edits, policy.Edits);
  // apply refuses, writing nothing, an FF7.EXE it cannot write: so does the
  // prediction, with apply's own message.
  std::string refusal;
  if (!WritesNothing(outcome.Check) && outcome.BytePatches > 0 &&
      CheckReplaceable(InFolder(folder, kExeName)) != TWriteResult::Ok)
    refusal = Fmt(kSCannotWriteExe, InFolder(folder, kExeName));
  const int exitCode = parsed.strict && !warnings.empty() ? kExitBadPatchFile
                       : !refusal.empty()                 ? kExitFileAccess
                                                          : ExitCodeOf(outcome.End);
  std::ostream& out = console.out;
  if (!json) {
    PrintRegistryEdits(edits, false, out);
    PrintLeftOut(edits, out);
    PrintReport(report, out, &misfits);
    if (!refusal.empty())
      out << Fmt(kApplyWillRefuse, Printable(refusal)) << '\n';
    else
      for (const std::string& line : OutcomeLines(outcome, true)) out << line << '\n';
    if (!warnings.empty()) out << kWarningsHeader << '\n';
    for (const TPatchWarning& warning : warnings)
      out << "  " << Printable(FileTextToActive(warning.Text)) << '\n';
    return exitCode;
  }
  AddJsonRegistryEdits(edits, false, *json);
  AddJsonReport(report, *json, &misfits);
  AddJsonOutcome(outcome, true, *json);
  if (!refusal.empty()) (*json)["outcome"]["refusal"] = refusal;
  TJson& items = (*json)["warnings"] = TJson::array();
  for (const TPatchWarning& warning : warnings)
    items.push_back({{"code", WarningCode(warning.Kind)}, {"text", warning.Text}});
  return EndJson(*json, exitCode, out);
}
