#pragma once
// The one-time backup of FF7.EXE beside it, and the way back to it.

#include <string>

#include "engine/GameFolderLock.h"
#include "engine/Record.h"
#include "platform/Files.h"

inline constexpr char kBackupName[] = "FF7.MORVIBACKUP";

// The question RestoreBackup asks first: a modal dialog centred on the
// screen with a question-mark icon, buttons "&Yes" and "&No" in this order,
// Yes the default (Enter), No the cancel button (Esc).
inline constexpr char kConfirmCaption[] = "Confirm";
inline constexpr char kRestoreQuestion[] = "Restore backup and undo all applied patches?";
// Added to the question, each when it holds. The %s is the count.
inline constexpr char kRestoreQuestionValues[] =
    "The %s registry values that Morvi recorded are put back too.";
inline constexpr char kRestoreQuestionOneValue[] =
    "The registry value that Morvi recorded is put back too.";
inline constexpr char kRestoreQuestionOtherRelease[] =
    "FF7.EXE differs from the backup outside what Morvi recorded: the backup is of another "
    "release of FF7.EXE, and restoring it would replace this one.";
inline constexpr char kYesButton[] = "&Yes";
inline constexpr char kNoButton[] = "&No";

// Why an Apply stops before writing anything: no backup exists and none can
// be made. The first %s is the backup's path, the second one of the reasons.
inline constexpr char kSNoBackup[] = "Cannot make the backup %s: %s. Nothing was changed";
inline constexpr char kReasonAccessDenied[] = "access is denied";
inline constexpr char kReasonInUse[] = "the file is in use";
inline constexpr char kReasonDiskFull[] = "the disk is full";
inline constexpr char kReasonNameTooLong[] = "the path is too long";
inline constexpr char kReasonInTheWay[] = "a link or another file of that name is in the way";
inline constexpr char kReasonCopyFailed[] = "the copy failed";
// FF7.EXE and its backup as one file through a symbolic link: a patch would
// change the backup with it.
inline constexpr char kSBackupIsExe[] = "The backup %s is the same file as %s. Nothing was changed";
// Restoring a file onto itself: FF7.EXE and the backup are one file.
inline constexpr char kSRestoreSameFile[] =
    "Cannot restore: %s and the backup %s are the same file";

// Shows the restore question and returns true only for Yes. The window layer
// provides it; without one every restore is refused, so no file is ever
// overwritten without the user's word.
using TRestoreConfirmation = bool (*)();

// Copies GameFolder + "FF7.EXE" to GameFolder + "FF7.MORVIBACKUP" unless that
// exists. The backup is whole or absent: a copy that fails part way leaves
// neither a partial backup nor a temporary file. An executable that is not a
// regular file or is 2 GB or larger is not copied. Silent: the outcome is not
// reported, and while another run writes in the folder it is left to the
// next Apply; only lockTakenOver hears when the lock was had by taking over
// an ended run's.
void CreateBackup(const std::string& gameFolder, const TLockTakenOver& lockTakenOver = {});

// What an Apply runs before it writes anything, registry included: makes the
// backup if there is none, and raises when there is still no way back to the
// executable as it is. Raises, with kind FileAccess, LoadFileImage's refusals
// and "Cannot open file" for FF7.EXE, "<backup> is not a regular file",
// kSBackupIsExe, or kSNoBackup naming the backup and the reason. True when
// it made the backup, false when one was there.
bool EnsureBackup(const std::string& gameFolder);

// The refusals of a restore, told before the question: a backup or FF7.EXE
// that is not a regular file, a backup of 2 GB or more, and the backup and
// FF7.EXE as one file (kSRestoreSameFile). Raised with kind FileAccess.
void RefuseRestore(const std::string& gameFolder);

// Puts the backup in place of GameFolder + "FF7.EXE" through the crash-safe
// replace, without asking: FF7.EXE gets the backup's bytes and time of last
// change and keeps its own attributes; it stays whole when that fails. Holds
// the game folder's lock throughout. Raises kSGameFolderBusy and
// RefuseRestore's refusals; SourceUnreadable when there is no backup to read.
// lockTakenOver hears when the lock was had by taking over an ended run's.
TWriteResult CopyBackupBack(const std::string& gameFolder,
                            const TLockTakenOver& lockTakenOver = {});

// What a restore would do, worked out without writing, for its question.
struct TRestorePlan {
  bool BackupExists = false;
  TRecordVerdict Record = TRecordVerdict::None;
  std::string RecordWhy;
  // The recorded registry values that hold what their patch wrote: put back.
  size_t RegistryValues = 0;
  // FF7.EXE is not the file the backup and the record belong to: it differs
  // from the backup outside every recorded place, or in size. The question
  // then says so, and No is its default.
  bool OtherRelease = false;
};

// Raises RefuseRestore's refusals; reads FF7.EXE, the backup and the record.
// Without a backup, or without FF7.EXE, only BackupExists is told.
TRestorePlan PlanRestore(const std::string& gameFolder);

// The question's text for a plan: kRestoreQuestion, then the lines that hold.
std::string RestoreQuestion(const TRestorePlan& plan);

// Told after a restore that put recorded registry values back; %s is the count.
inline constexpr char kRestoredValues[] = "%s registry values that Morvi recorded were put back";
inline constexpr char kRestoredOneValue[] = "1 registry value that Morvi recorded was put back";

struct TRestoreResult {
  TWriteResult Write = TWriteResult::Ok;
  size_t RegistryValuesPutBack = 0;
  bool RecordEmptied = false;
};

// The line about the registry values put back; empty when there were none.
std::string RestoredValuesLine(const TRestoreResult& result);

// The one engine function of Restore, which the windows and morvi-cli call
// once the user has said Yes. Holds the game folder's lock throughout;
// refuses as RefuseRestore does; puts back the registry values of a record
// in use, the latest entry first, where they still hold what their patch
// wrote; copies the backup over FF7.EXE (as CopyBackupBack); then empties
// the record (one set aside or damaged is kept as kRecordAsideName first).
// The registry comes first and the record last, so that a run killed between
// leaves entries that read as not there. A FF7.EXE that cannot be replaced
// (read-only, in use) gives CannotCreate before anything is changed, the
// registry included. A refused registry write raises
// kSRegSetDataFailed with nothing else changed after it.
// lockTakenOver hears when the lock was had by taking over an ended run's.
TRestoreResult RestoreBackup(const std::string& gameFolder,
                             const TLockTakenOver& lockTakenOver = {});

// Refuses as RefuseRestore does, then asks confirm (null: refused); on Yes
// restores through RestoreBackup, keeping the backup. A restore that cannot
// read the backup or write FF7.EXE stays silent, FF7.EXE whole.
void RestoreBackup(const std::string& gameFolder, TRestoreConfirmation confirm);
