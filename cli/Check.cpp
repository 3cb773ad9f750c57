// morvi-cli check: what an Apply would do, written nowhere.

#include "engine/Check.h"

#include <ostream>

#include "cli/CommandLine.h"
#include "cli/Commands.h"
#include "cli/ExitCodes.h"
#include "cli/Printable.h"
#include "cli/Report.h"
#include "engine/RegistryEdit.h"
#include "engine/Warnings.h"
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
    "expected), out of range, bad pattern. Then the warnings, what is wrong with\n"
    "the file itself: keys nothing reads, counts that miss sections, patches that\n"
    "can never do what they seem to.\n"
    "  --no-registry             as apply with it: the registry edits are skipped\n"
    "  --allow-system-registry   as apply with it: system edits will be written\n"
    "  --verbose                 as apply with it; check has no progress lines, so\n"
    "                            its report stays as it is\n"
    "  --json                    the report as one JSON document on standard output\n"
    "  --strict                  exit 5 when there is any warning\n"
    "exit codes: 0 all will apply (or some are already applied), 2 already applied,\n"
    "            3 does not fit, 4 FF7.EXE or PATCHFILE cannot be read, 5 bad patch file\n"
    "            (or, with --strict, a warning)\n";

namespace {

constexpr char kWarningsHeader[] = "warnings:";

// With --strict any warning makes the file a bad one.
int ExitCodeOfCheck(bool strict, const std::vector<TPatchWarning>& warnings,
                    TCheckVerdict verdict) {
  return strict && !warnings.empty() ? kExitBadPatchFile : ExitCodeOf(verdict);
}

}  // namespace

int RunCheck(const TArguments& parsed, const TConsole& console, TJson* json) {
  const auto& [folder, path, patchFile] = TPatchArguments(parsed, json);
  const std::vector<TRegistryEdit> edits = PlanRegistryEdits(patchFile, RegistryPolicyOf(parsed));
  std::ostream& out = console.out;
  if (!json) {
    // In brief: the report is printed, not kept.
    const TCheckRows rows = CheckBytePatchRows(patchFile, folder);
    const std::vector<TPatchWarning> warnings = PatchFileWarnings(patchFile);
    PrintRegistryEdits(edits, false, out);
    PrintLeftOut(edits, out);
    PrintReport(rows, out);
    if (!warnings.empty()) out << kWarningsHeader << '\n';
    for (const TPatchWarning& warning : warnings)
      out << "  " << Printable(FileTextToActive(warning.Text)) << '\n';
    return ExitCodeOfCheck(parsed.strict, warnings, VerdictOf(rows));
  }
  const TCheckReport report = CheckBytePatches(patchFile, folder);
  const std::vector<TPatchWarning> warnings = PatchFileWarnings(patchFile);
  const int exitCode = ExitCodeOfCheck(parsed.strict, warnings, VerdictOf(report));
  AddJsonRegistryEdits(edits, false, *json);
  AddJsonReport(report, *json);
  TJson& items = (*json)["warnings"] = TJson::array();
  for (const TPatchWarning& warning : warnings)
    items.push_back({{"code", WarningCode(warning.Kind)}, {"text", warning.Text}});
  return EndJson(*json, exitCode, out);
}
