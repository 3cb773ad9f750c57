/*
 * Takes the game folder's lock, trying it every 25 ms until it is held or the wait runs out; every
 * result that cannot turn into a hold raises, with kind FileAccess.
 */
#include "engine/GameFolderLock.h"

#include <thread>

#include "engine/Backup.h"
#include "engine/BytePatch.h"
#include "platform/Error.h"
#include "platform/PathText.h"

namespace {

// Read each time a lock is made, so a change through SetGameFolderLockWait reaches only later
// locks.
std::chrono::milliseconds gWait = kGameFolderLockWait;
constexpr std::chrono::milliseconds kRetryEvery{25};

}  // namespace

void SetGameFolderLockWait(std::chrono::milliseconds wait) { gWait = wait; }

TGameFolderLock::TGameFolderLock(const std::string& gameFolder, TWait wait,
                                 const TLockTakenOver& told) {
  // With TWait::None the deadline is now, so a busy lock is tried once, then raises.
  const auto deadline =
      std::chrono::steady_clock::now() + (wait == TWait::Bounded ? gWait : decltype(gWait){});
  for (;;) {
    switch (lock_.TryTake(InFolder(gameFolder, kLockName))) {
      case TLockResult::Held:
        // told hears only of a taken-over holder file (a nonzero pid), and only when given.
        if (TakenOverFrom() != 0 && told) told(TakenOverFrom());
        return;
      case TLockResult::NotRegular:
        Raise(Fmt(kSLockNotRegular, gameFolder), TErrorKind::FileAccess);
      case TLockResult::HolderNotRegular:
        Raise(Fmt(kSHolderNotRegular, gameFolder), TErrorKind::FileAccess);
      case TLockResult::NameTooLong:
        Raise(Fmt(kSLockCannotMake, gameFolder, kReasonNameTooLong), TErrorKind::FileAccess);
      case TLockResult::Unsupported:
      case TLockResult::CannotOpen:
        Raise(Fmt(kSLockCannotOpen, gameFolder), TErrorKind::FileAccess);
      case TLockResult::Busy: break;
    }
    // Checked after each try, so even a zero wait makes one attempt.
    if (std::chrono::steady_clock::now() >= deadline)
      Raise(Fmt(kSGameFolderBusy, InFolder(gameFolder, kExeName)), TErrorKind::FileAccess);
    std::this_thread::sleep_for(kRetryEvery);
  }
}
