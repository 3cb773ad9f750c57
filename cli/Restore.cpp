// morvi-cli restore: the backup put back in place of FF7.EXE.

#include <ostream>

#include "cli/CommandLine.h"
#include "cli/Commands.h"
#include "cli/ExitCodes.h"
#include "cli/Terminal.h"
#include "engine/Backup.h"
#include "engine/BytePatch.h"
#include "platform/Error.h"
#include "platform/Files.h"
#include "platform/Messages.h"

const char kRestoreUsage[] =
    "usage: morvi-cli restore --game DIR [--yes]\n"
    "\n"
    "Copies DIR's FF7.MORVIBACKUP over FF7.EXE, undoing every patch applied since\n"
    "the backup was made. The backup stays.\n"
    "  --yes   do not ask first\n"
    "exit codes: 0 done, 4 no backup or FF7.EXE cannot be written (FF7.EXE stays\n"
    "            as it was), 1 not confirmed\n";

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
  const std::string exe = folder + kExeName;
  const std::string backup = folder + kBackupName;
  RefuseRestore(folder);
  if (FileInfoOf(backup).Kind == TFileKind::Missing)
    Raise(Fmt(kSFOpenError, backup), TErrorKind::FileAccess);
  if (!parsed.yes && !AskOnTerminal(kRestoreQuestion, console.out, console.in)) {
    console.out << kRestoreRefused << '\n';
    return kExitOther;
  }
  RaiseOnWriteFailure(CopyBackupBack(folder, SayLockTakenOver(console.err, nullptr)), exe, backup);
  console.out << Fmt(kRestored, exe) << '\n';
  return kExitDone;
}
