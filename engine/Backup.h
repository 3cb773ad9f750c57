#pragma once
// The one-time backup of FF7.EXE beside it, and the way back to it.

#include <string>

inline constexpr char kBackupName[] = "FF7.MORVIBACKUP";

// The question RestoreBackup asks first: a modal dialog centred on the
// screen with a question-mark icon, buttons "&Yes" and "&No" in this order,
// Yes the default (Enter), No the cancel button (Esc).
inline constexpr char kConfirmCaption[] = "Confirm";
inline constexpr char kRestoreQuestion[] = "Restore backup and undo all applied patches?";
inline constexpr char kYesButton[] = "&Yes";
inline constexpr char kNoButton[] = "&No";

// Shows the restore question and returns true only for Yes. The window layer
// provides it; until it is set, every restore is refused, so no file is ever
// overwritten without the user's word.
using TRestoreConfirmation = bool (*)();
void SetRestoreConfirmation(TRestoreConfirmation confirmation);

// Copies GameFolder + "FF7.EXE" to GameFolder + "FF7.MORVIBACKUP" unless that
// exists. The backup is whole or absent: a copy that fails part way leaves
// neither a partial backup nor a temporary file. Silent: the outcome is not
// reported.
void CreateBackup(const std::string& gameFolder);

// Asks first; on Yes copies the backup over GameFolder + "FF7.EXE", keeping
// the backup. Silent: the outcome is not reported.
void RestoreBackup(const std::string& gameFolder);
