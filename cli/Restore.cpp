// morvi-cli restore: the backup put back in place of FF7.EXE.

#include <ostream>

#include "cli/CommandLine.h"
#include "cli/Commands.h"
#include "cli/ExitCodes.h"
#include "cli/Terminal.h"
#include "engine/Backup.h"
#include "engine/BytePatch.h"
#include "engine/Preflight.h"
#include "platform/Error.h"
#include "platform/Files.h"
#include "platform/Messages.h"
#include "platform/PathText.h"

const char kRestoreUsage[] =
    "usage: morvi-cli restore --game DIR [--yes]\n"
    "\n"
    "Copies DIR's FF7.MORVIBACKUP over FF7.EXE, undoing every patch applied since\n"
    "the backup was made, puts back the registry values that Morvi's record\n"
    "FF7.MORVIRECORD holds (where they still hold what their patch wrote), and\n"
    "empties the record. The backup stays. The question says how many registry\n"
    "values go back, and warns when FF7.EXE differs from the backup outside what\n"
    "Morvi recorded: the backup is then of another release, which would replace\n"
    "this one.\n"
    "  --yes   do not ask first\n"
    "exit codes: 0 done, 4 no backup or FF7.EXE cannot be written (nothing is\n"
    "            changed), 1 not confirmed\n";

namespace {

constexpr char kRestored[] = "Restored %s from the backup";
constexpr char kRestoreRefused[] = "Nothing restored";

}  // namespace

// The windowed program's restore stays silent about a copy that fails; a
// script must learn whether FF7.EXE is now the backup, so this one says.
// restore takes no --json, so json is always null.
int RunRestore(const TArguments& parsed, const TConsole& console, TJson*) {
  if (!parsed.positional.empty()) throw TUsageError{Fmt(kExtraArgument, parsed.positional[0])};
  const std::string folder = GameFolderText(parsed);
  const std::string exe = InFolder(folder, kExeName);
  const std::string backup = InFolder(folder, kBackupName);
  RefuseRestore(folder);
  if (FileInfoOf(backup).Kind == TFileKind::Missing)
    Raise(Fmt(kSFOpenError, backup), TErrorKind::FileAccess);
  if (!parsed.yes &&
      !AskOnTerminal(RestoreQuestion(PlanRestore(folder)), console.out, console.in)) {
    console.out << kRestoreRefused << '\n';
    return kExitOther;
  }
  const TRestoreResult result = RestoreBackup(folder, SayLockTakenOver(console.err, nullptr));
  // In Apply's words: what is wrong, and that nothing was changed.
  if (result.Write == TWriteResult::CannotCreate)
    Raise(Fmt(kSCannotWriteExe, exe), TErrorKind::FileAccess);
  RaiseOnWriteFailure(result.Write, exe, backup);
  console.out << Fmt(kRestored, exe) << '\n';
  if (const std::string values = RestoredValuesLine(result); !values.empty())
    console.out << values << '\n';
  return kExitDone;
}
