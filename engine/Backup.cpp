#include "engine/Backup.h"

#include "engine/BytePatch.h"
#include "platform/Files.h"

namespace {

bool RefuseRestore() { return false; }

TRestoreConfirmation gConfirmation = RefuseRestore;

}  // namespace

void SetRestoreConfirmation(TRestoreConfirmation confirmation) {
  gConfirmation = confirmation ? confirmation : RefuseRestore;
}

void CreateBackup(const std::string& gameFolder) {
  // No backup, or one already there: either way there is nothing to tell.
  CopyWholeFile(gameFolder + kExeName, gameFolder + kBackupName, /*failIfExists=*/true);
}

void RestoreBackup(const std::string& gameFolder) {
  if (!gConfirmation()) return;
  CopyWholeFile(gameFolder + kBackupName, gameFolder + kExeName, /*failIfExists=*/false);
}
