#include "engine/Apply.h"

#include <algorithm>
#include <new>

#include "engine/Backup.h"
#include "engine/GameFolderLock.h"
#include "engine/Preflight.h"
#include "engine/RegistryEdit.h"
#include "platform/Error.h"
#include "platform/MemoryImage.h"
#include "platform/Messages.h"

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
                            const TApplyOptions& options, const TProgressSink& progress) try {
  TGameFolderLock lock(gameFolder);
  TApplyResult result;
  // FF7.EXE is read once: under the lock no other run changes it, and the
  // backup and the registry phase only read it.
  TMemoryImage image;
  TApplyPreflight preflight = PreflightApply(patchFile, gameFolder, image);
  result.before = std::move(preflight.Report);
  if (options.checkFirst && ApplyWritesNothing(*result.before)) {
    result.stoppedAfterCheck = true;
    return result;
  }
  // Where none exists and none can be made, the run stops here, before
  // anything is written.
  result.backupMade = EnsureBackup(gameFolder);
  if (result.backupMade && options.backupMade) options.backupMade(gameFolder + kBackupName);
  progress(TProgress{.Step = TProgressStep::UpdateRegistry});
  // A byte patch that stops the Apply leaves the registry alone too: the
  // run then writes nothing at all.
  if (options.registry.Edits == TRegistryEditsSwitch::On && preflight.RegistryPhase) {
    result.registryEdits = ApplyRegistryEdits(patchFile, options.registry);
    if (options.registryDone) options.registryDone(result.registryEdits);
  }
  try {
    const TBytePatchCount count = ApplyBytePatches(patchFile, gameFolder, image, progress);
    result.bytePatches = count.applied;
    result.exeWritten = count.changed;
  } catch (const EMorviError& failure) {
    throw WithRegistryWrites(failure, result.registryEdits);
  }
  if (options.bytePatchesDone) options.bytePatchesDone(image);
  return result;
} catch (const std::bad_alloc&) {
  // FF7.EXE and the backup are written whole or not at all, so nothing is
  // left half done.
  Raise(kSOutOfMemory);
}
