#pragma once
// One writer at a time in a game folder. Every command that writes there
// (Apply, Restore, the backup, Remove) holds the folder's lock from its first
// read of FF7.EXE to its last write, so that no run writes over what another
// did in between, and no run takes another's temporary file for a left-over.
// Checks only read, and never take it.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/Files.h"

// The lock file, left in the game folder for the next run (see TFileLock).
inline constexpr char kLockName[] = "FF7.MORVILOCK";

// A second writer waits this long for the first, then stops. The %s is the
// path of FF7.EXE.
inline constexpr std::chrono::milliseconds kGameFolderLockWait{3000};
inline constexpr char kSGameFolderBusy[] = "Another program is changing %s. Nothing was changed";
// The lock cannot be had: the run stops, nothing written. The %s is the game
// folder.
inline constexpr char kSLockNotRegular[] = "FF7.MORVILOCK in %s is not a regular file: remove it";
inline constexpr char kSHolderNotRegular[] =
    "FF7.MORVILOCK.HOLDER in %s is not a regular file: remove it";
// The second %s is the reason: the backup's kReasonNameTooLong, which a
// backup path too long gives too.
inline constexpr char kSLockCannotMake[] =
    "Cannot make FF7.MORVILOCK in %s: %s. Nothing was changed";
inline constexpr char kSLockCannotOpen[] =
    "Cannot open FF7.MORVILOCK in %s: this user must be able to make or read it there. Nothing "
    "was changed";

// Said by the windows and morvi-cli when a run had the lock by taking over
// the holder file of a run that had ended on this machine (killed, or in an
// earlier boot): that run may have stopped part way. The %s is its process id.
inline constexpr char kSLockTakenOver[] = "Took over the lock left by process %s, which has ended";

// Told the process id of the ended run whose holder file a run took over.
using TLockTakenOver = std::function<void(uint32_t pid)>;

class TGameFolderLock {
 public:
  enum class TWait { Bounded, None };

  // Takes the lock of gameFolder, waiting up to the bounded time (or not at
  // all) while another run holds it; raises kSGameFolderBusy, with kind
  // FileAccess, when it stays held. The lock is taken or the run stops: a
  // lock file that is a link, a folder or anything but a regular file raises
  // kSLockNotRegular (a holder file kSHolderNotRegular), one that can be
  // neither made nor opened
  // kSLockCannotOpen, and one whose path is too long kSLockCannotMake, all
  // with kind FileAccess. A file system without record locks gets the holder
  // file (see TFileLock); told hears when one left by an ended run was taken
  // over.
  explicit TGameFolderLock(const std::string& gameFolder, TWait wait = TWait::Bounded,
                           const TLockTakenOver& told = {});
  TGameFolderLock(const TGameFolderLock&) = delete;
  TGameFolderLock& operator=(const TGameFolderLock&) = delete;

  bool Held() const { return lock_.Held(); }
  // The process id of an ended run whose holder file this one took over, else 0.
  uint32_t TakenOverFrom() const { return lock_.TakenOverFrom(); }

 private:
  TFileLock lock_;
};

// The bounded wait, shortened by tests that let a run meet a busy folder.
void SetGameFolderLockWait(std::chrono::milliseconds wait);
