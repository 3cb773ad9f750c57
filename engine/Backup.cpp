#include "engine/Backup.h"

#include "engine/BytePatch.h"
#include "engine/GameFolderLock.h"
#include "platform/Error.h"
#include "platform/Messages.h"
#include "platform/PathText.h"

namespace {

const char* ReasonText(TFileError error) {
  switch (error) {
    case TFileError::AccessDenied: return kReasonAccessDenied;
    case TFileError::InUse: return kReasonInUse;
    case TFileError::DiskFull: return kReasonDiskFull;
    case TFileError::NameTooLong: return kReasonNameTooLong;
    case TFileError::Exists: return kReasonInTheWay;
    default: return kReasonCopyFailed;
  }
}

[[noreturn]] void RaiseFileAccess(std::string message) {
  Raise(std::move(message), TErrorKind::FileAccess);
}

}  // namespace

void CreateBackup(const std::string& gameFolder) {
  // Where one is there, FF7.EXE is not even opened: this runs at every start.
  // The outcome is not told: no backup is what the next Apply deals with.
  // Another program changing the folder just now is not waited for either:
  // the next Apply makes the backup under the lock.
  const std::string backup = InFolder(gameFolder, kBackupName);
  if (FileInfoOf(backup).Kind != TFileKind::Missing) return;
  try {
    TGameFolderLock lock(gameFolder, TGameFolderLock::TWait::None);
    CopyToNewFile(InFolder(gameFolder, kExeName), backup);
  } catch (const EMorviError&) {
  }
}

bool EnsureBackup(const std::string& gameFolder) {
  const std::string exe = InFolder(gameFolder, kExeName);
  const std::string backup = InFolder(gameFolder, kBackupName);
  if (RefuseUnusableFile(exe).Kind == TFileKind::Missing) RaiseFileAccess(Fmt(kSFOpenError, exe));
  TFileError error = TFileError::None;
  const bool missing = FileInfoOf(backup).Kind == TFileKind::Missing;
  if (missing) error = CopyToNewFile(exe, backup);
  switch (FileInfoOf(backup).Kind) {
    case TFileKind::Regular:
      // Hard links of one file part at the first write, which replaces the
      // executable's entry; through a symbolic link the backup would follow.
      if (SameFile(exe, backup) && (IsLink(exe) || IsLink(backup)))
        RaiseFileAccess(Fmt(kSBackupIsExe, backup, exe));
      return missing;
    case TFileKind::NotRegular: RaiseFileAccess(Fmt(kSNotRegularFile, backup));
    case TFileKind::Missing:
      // FF7.EXE itself cannot be read (in use, no rights): the load would say so.
      if (error == TFileError::CannotOpenSource) RaiseFileAccess(Fmt(kSFOpenError, exe));
      RaiseFileAccess(Fmt(kSNoBackup, backup, ReasonText(error)));
  }
  return false;
}

void RefuseRestore(const std::string& gameFolder) {
  const std::string exe = InFolder(gameFolder, kExeName);
  const std::string backup = InFolder(gameFolder, kBackupName);
  RefuseUnusableFile(backup);
  if (FileInfoOf(exe).Kind == TFileKind::NotRegular) RaiseFileAccess(Fmt(kSNotRegularFile, exe));
  if (SameFile(exe, backup)) RaiseFileAccess(Fmt(kSRestoreSameFile, exe, backup));
}

TWriteResult CopyBackupBack(const std::string& gameFolder) {
  // Again, though callers refused before asking: the folder may have changed
  // while the question waited for its answer.
  TGameFolderLock lock(gameFolder);
  RefuseRestore(gameFolder);
  return CopyFileReplacing(InFolder(gameFolder, kBackupName), InFolder(gameFolder, kExeName));
}

void RestoreBackup(const std::string& gameFolder, TRestoreConfirmation confirm) {
  RefuseRestore(gameFolder);
  if (!confirm || !confirm()) return;
  // What cannot be copied leaves FF7.EXE whole, and that is not reported.
  CopyBackupBack(gameFolder);
}
