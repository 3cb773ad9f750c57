#include "engine/Backup.h"

#include "engine/BytePatch.h"
#include "platform/Error.h"
#include "platform/Messages.h"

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

[[noreturn]] void RaiseFileAccess(const char* text, const std::string& first,
                                  const std::string& second) {
  Raise(Fmt(text, first, second), TErrorKind::FileAccess);
}

}  // namespace

void CreateBackup(const std::string& gameFolder) {
  // No backup, or one already there: either way there is nothing to tell.
  CopyToNewFile(gameFolder + kExeName, gameFolder + kBackupName);
}

void EnsureBackup(const std::string& gameFolder) {
  const std::string exe = gameFolder + kExeName;
  const std::string backup = gameFolder + kBackupName;
  RefuseUnusableFile(exe);
  if (FileInfoOf(exe).Kind == TFileKind::Missing)
    Raise(Fmt(kSFOpenError, exe), TErrorKind::FileAccess);
  TFileError error = TFileError::None;
  if (FileInfoOf(backup).Kind == TFileKind::Missing) error = CopyToNewFile(exe, backup);
  switch (FileInfoOf(backup).Kind) {
    case TFileKind::Regular:
      // Hard links of one file part at the first write, which replaces the
      // executable's entry; through a symbolic link the backup would follow.
      if (SameFile(exe, backup) && (IsLink(exe) || IsLink(backup)))
        RaiseFileAccess(kSBackupIsExe, backup, exe);
      return;
    case TFileKind::NotRegular: Raise(Fmt(kSNotRegularFile, backup), TErrorKind::FileAccess);
    case TFileKind::Missing:
      // FF7.EXE itself cannot be read (in use, no rights): the load would say so.
      if (error == TFileError::CannotOpenSource)
        Raise(Fmt(kSFOpenError, exe), TErrorKind::FileAccess);
      RaiseFileAccess(kSNoBackup, backup, ReasonText(error));
  }
}

void RefuseRestore(const std::string& gameFolder) {
  const std::string exe = gameFolder + kExeName;
  const std::string backup = gameFolder + kBackupName;
  RefuseUnusableFile(backup);
  if (FileInfoOf(exe).Kind == TFileKind::NotRegular)
    Raise(Fmt(kSNotRegularFile, exe), TErrorKind::FileAccess);
  if (SameFile(exe, backup)) RaiseFileAccess(kSRestoreSameFile, exe, backup);
}

TWriteResult CopyBackupBack(const std::string& gameFolder) {
  RefuseRestore(gameFolder);
  return CopyFileReplacing(gameFolder + kBackupName, gameFolder + kExeName);
}

void RestoreBackup(const std::string& gameFolder, TRestoreConfirmation confirm) {
  RefuseRestore(gameFolder);
  if (!confirm || !confirm()) return;
  // What cannot be copied leaves FF7.EXE whole, and that is not reported.
  CopyBackupBack(gameFolder);
}
