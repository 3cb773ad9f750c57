#include "engine/Apply.h"

#include <algorithm>

#include "engine/Backup.h"
#include "engine/GameFolderLock.h"
#include "engine/RegistryEdit.h"

bool ApplyWritesNothing(const TCheckReport& before) {
  if (before.StopsAt) return true;
  switch (VerdictOf(before)) {
    case TCheckVerdict::AlreadyApplied: return true;
    case TCheckVerdict::DoesNotFit:
      return std::none_of(before.Patches.begin(), before.Patches.end(),
                          [](const TPatchCheck& c) { return c.Status == TCheckStatus::WillApply; });
    default: return false;
  }
}

TApplyResult ApplyPatchFile(const TIniFile& patchFile, const std::string& gameFolder,
                            const TApplyOptions& options, const TProgressSink& progress) {
  TGameFolderLock lock(gameFolder);
  TApplyResult result;
  if (options.checkFirst) {
    result.before = CheckBytePatches(patchFile, gameFolder);
    if (ApplyWritesNothing(*result.before)) {
      result.after = result.before;
      return result;
    }
  }
  // Where none exists and none can be made, the run stops here, before
  // anything is written.
  result.backupMade = EnsureBackup(gameFolder);
  if (result.backupMade && options.backupMade) options.backupMade(gameFolder + kBackupName);
  progress(kUpdateRegistry);
  if (options.registryEdits) result.registryValues = ApplyRegistryEdits(patchFile);
  const TBytePatchCount count = ApplyBytePatches(patchFile, gameFolder, progress);
  result.bytePatches = count.applied;
  result.exeWritten = count.changed;
  if (options.checkFirst) result.after = CheckBytePatches(patchFile, gameFolder);
  return result;
}
