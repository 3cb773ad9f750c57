#include "engine/Backup.h"

#include "engine/BytePatch.h"
#include "engine/GameFolderLock.h"
#include "engine/Record.h"
#include "platform/Error.h"
#include "platform/MemoryImage.h"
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

void CreateBackup(const std::string& gameFolder, const TLockTakenOver& lockTakenOver) {
  // Where one is there, FF7.EXE is not even opened: this runs at every start.
  // The outcome is not told: no backup is what the next Apply deals with.
  // Another program changing the folder just now is not waited for either:
  // the next Apply makes the backup under the lock.
  const std::string backup = InFolder(gameFolder, kBackupName);
  if (FileInfoOf(backup).Kind != TFileKind::Missing) return;
  try {
    TGameFolderLock lock(gameFolder, TGameFolderLock::TWait::None, lockTakenOver);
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

TWriteResult CopyBackupBack(const std::string& gameFolder, const TLockTakenOver& lockTakenOver) {
  // Again, though callers refused before asking: the folder may have changed
  // while the question waited for its answer.
  TGameFolderLock lock(gameFolder, TGameFolderLock::TWait::Bounded, lockTakenOver);
  RefuseRestore(gameFolder);
  return CopyFileReplacing(InFolder(gameFolder, kBackupName), InFolder(gameFolder, kExeName));
}

TRestorePlan PlanRestore(const std::string& gameFolder) {
  RefuseRestore(gameFolder);
  TRestorePlan plan;
  const std::string exePath = InFolder(gameFolder, kExeName);
  const std::string backupPath = InFolder(gameFolder, kBackupName);
  plan.BackupExists = FileInfoOf(backupPath).Kind == TFileKind::Regular;
  if (!plan.BackupExists || FileInfoOf(exePath).Kind != TFileKind::Regular) return plan;
  TMemoryImage exe;
  LoadFileImage(exePath, exe);
  TRecordState record = LoadRecord(gameFolder, exe);
  plan.Record = record.Verdict;
  plan.RecordWhy = record.Why;
  const bool inUse = record.Verdict == TRecordVerdict::InUse;
  for (const TEntryCheck& check : record.Checks)
    for (const TValueCheck& value : check.Values)
      plan.RegistryValues += value.State == TPlaceState::There;
  // Without any record, differences in FF7.EXE of the backup's size are
  // changes made before the record began, as Apply takes them.
  plan.OtherRelease = record.Verdict == TRecordVerdict::None
                          ? !EarlierPlaces(exe, backupPath)
                          : DiffersFromBackup(exe, backupPath, inUse ? &record.Record : nullptr);
  return plan;
}

std::string RestoreQuestion(const TRestorePlan& plan) {
  std::string question = kRestoreQuestion;
  if (plan.RegistryValues > 0)
    question += std::string(" ") +
                Fmt(plan.RegistryValues == 1 ? kRestoreQuestionOneValue : kRestoreQuestionValues,
                    std::to_string(plan.RegistryValues));
  if (plan.OtherRelease) question += std::string("\n\n") + kRestoreQuestionOtherRelease;
  return question;
}

std::string RestoredValuesLine(const TRestoreResult& result) {
  if (result.RegistryValuesPutBack == 0) return {};
  if (result.RegistryValuesPutBack == 1) return kRestoredOneValue;
  return Fmt(kRestoredValues, std::to_string(result.RegistryValuesPutBack));
}

TRestoreResult RestoreBackup(const std::string& gameFolder, const TLockTakenOver& lockTakenOver) {
  TGameFolderLock lock(gameFolder, TGameFolderLock::TWait::Bounded, lockTakenOver);
  RefuseRestore(gameFolder);
  TRestoreResult result;
  const std::string exePath = InFolder(gameFolder, kExeName);
  const std::string backupPath = InFolder(gameFolder, kBackupName);
  if (FileInfoOf(backupPath).Kind == TFileKind::Missing) {
    result.Write = TWriteResult::SourceUnreadable;
    return result;
  }
  TRecordState record;
  if (FileInfoOf(exePath).Kind == TFileKind::Regular) {
    TMemoryImage exe;
    LoadFileImage(exePath, exe);
    record = LoadRecord(gameFolder, exe);
    // A FF7.EXE that cannot be replaced (read-only, in use) stops the run
    // before a registry value is put back: nothing at all is changed.
    if (CheckReplaceable(exePath) != TWriteResult::Ok) {
      result.Write = TWriteResult::CannotCreate;
      return result;
    }
  }
  if (record.Verdict == TRecordVerdict::InUse) {
    // The latest first: a value set by two patches goes back through both.
    for (auto entry = record.Record.Entries.rbegin(); entry != record.Record.Entries.rend();
         ++entry)
      for (auto value = entry->Values.rbegin(); value != entry->Values.rend(); ++value) {
        if (ReadRegistryValue(value->Root, value->Key, value->Name) != value->After) continue;
        PutBackValue(*value);
        ++result.RegistryValuesPutBack;
      }
  }
  result.Write = CopyFileReplacing(backupPath, exePath);
  if (result.Write != TWriteResult::Ok || record.Verdict == TRecordVerdict::None) return result;
  if (record.Verdict != TRecordVerdict::InUse) SetRecordAside(gameFolder);
  WriteRecord(gameFolder, {});
  result.RecordEmptied = true;
  return result;
}

void RestoreBackup(const std::string& gameFolder, TRestoreConfirmation confirm) {
  RefuseRestore(gameFolder);
  if (!confirm || !confirm()) return;
  // What cannot be copied leaves FF7.EXE whole, and that is not reported.
  RestoreBackup(gameFolder);
}
