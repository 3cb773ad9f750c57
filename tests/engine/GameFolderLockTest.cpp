// Two runs on one game folder at once. The write path's fault hook parks the
// first run at each of its write steps in turn, and the second run then meets
// it there: no timing decides the order. Whatever the pair, FF7.EXE ends
// whole as the first run wrote it, the backup is the original and no
// temporary file is left.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "GameFolderTest.h"
#include "TestFiles.h"
#include "engine/Apply.h"
#include "engine/Backup.h"
#include "engine/GameFolderLock.h"
#include "engine/Record.h"
#include "engine/Remove.h"
#include "platform/Error.h"
#include "platform/Files.h"
#include "platform/IniFile.h"

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;

// Parks the thread marked to park at the n-th time it reaches one write step,
// until the test lets it go; every other step and thread passes.
class TStepGate {
 public:
  static void Arm(TWriteStep step, int occurrence) {
    std::lock_guard<std::mutex> lock(mutex_);
    step_ = step;
    left_ = occurrence;
    parked_ = released_ = false;
  }
  static bool Hook(TWriteStep step) {
    if (!parkHere_) return true;
    std::unique_lock<std::mutex> lock(mutex_);
    if (step != step_ || left_ == 0 || --left_ > 0) return true;
    parked_ = true;
    changed_.notify_all();
    changed_.wait(lock, [] { return released_; });
    return true;
  }
  // False when the run ended without reaching the step.
  static bool WaitParked(const std::function<bool()>& ended) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return parked_ || ended(); });
    return parked_;
  }
  static void Release() {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }
  static void Ended() {
    std::lock_guard<std::mutex> lock(mutex_);
    changed_.notify_all();
  }

  static inline thread_local bool parkHere_ = false;

 private:
  static inline std::mutex mutex_;
  static inline std::condition_variable changed_;
  static inline TWriteStep step_ = TWriteStep::CreateTemp;
  static inline int left_ = 0;
  static inline bool parked_ = false;
  static inline bool released_ = false;
};

class GameFolderLockTest : public TGameFolderTest {
 protected:
  void SetUp() override {
    TGameFolderTest::SetUp();
    SetWriteFaultHook(TStepGate::Hook);
    // The second run tries the lock once: the first is parked and would
    // not let it go within any wait.
    SetGameFolderLockWait(std::chrono::milliseconds(0));
  }
  void TearDown() override {
    SetGameFolderLockWait(kGameFolderLockWait);
    TGameFolderTest::TearDown();
  }

  enum class TRun { Apply, Restore, Remove, Backup };
  static const char* RunName(TRun run) {
    switch (run) {
      case TRun::Apply: return "Apply";
      case TRun::Restore: return "Restore";
      case TRun::Remove: return "Remove";
      case TRun::Backup: break;
    }
    return "Backup";
  }

  // One run as the windows and morvi-cli make it; its error text, "" when it
  // went through.
  std::string Run(TRun run) {
    try {
      switch (run) {
        case TRun::Apply: ApplyPatchFile(TIniFile(patchPath_), GameText(), {}, [](auto&) {}); break;
        case TRun::Restore:
          if (CopyBackupBack(GameText()) != TWriteResult::Ok) return "not restored";
          break;
        case TRun::Remove: RemovePatch(TIniFile(patchPath_), GameText()); break;
        case TRun::Backup: CreateBackup(GameText()); break;
      }
    } catch (const EMorviError& e) {
      return e.Message();
    }
    return "";
  }
};

TEST_F(GameFolderLockTest, SecondWriterMeetsTheFirstAtEachWriteStepAndChangesNothing) {
  // Apply from a folder without a backup writes twice: the backup, then
  // FF7.EXE. Restore and Remove write once.
  const struct {
    TRun first;
    int occurrence;
  } firsts[] = {{TRun::Apply, 1}, {TRun::Apply, 2}, {TRun::Restore, 1}, {TRun::Remove, 1}};
  const std::string busy =
      "Another program is changing " + GameText() + "FF7.EXE. Nothing was changed";
  for (const auto& first : firsts) {
    for (TWriteStep step :
         {TWriteStep::CreateTemp, TWriteStep::Write, TWriteStep::Flush, TWriteStep::Replace}) {
      for (TRun second : {TRun::Apply, TRun::Restore, TRun::Remove, TRun::Backup}) {
        SCOPED_TRACE(std::string(RunName(first.first)) + " parked at " + StepName(step) + " #" +
                     std::to_string(first.occurrence) + ", then " + RunName(second));
        const bool applying = first.first == TRun::Apply;
        fs::remove(Game(kBackupName));
        WriteBytes(Game("FF7.EXE"), applying ? kOriginal : kPatched);
        if (!applying) WriteBytes(Game(kBackupName), kOriginal);

        TStepGate::Arm(step, first.occurrence);
        std::string firstResult = "?";
        bool ended = false;
        std::thread runner([&] {
          TStepGate::parkHere_ = true;
          firstResult = Run(first.first);
          ended = true;
          TStepGate::Ended();
        });
        ASSERT_TRUE(TStepGate::WaitParked([&] { return ended; })) << firstResult;
        const std::string names = NamesIn(Game());
        const std::string exe = ReadText(Game("FF7.EXE"));
        const std::string backup = ReadText(Game(kBackupName));
        EXPECT_EQ(Run(second), second == TRun::Backup ? "" : busy);
        EXPECT_EQ(NamesIn(Game()), names);
        EXPECT_EQ(ReadText(Game("FF7.EXE")), exe);
        EXPECT_EQ(ReadText(Game(kBackupName)), backup);
        TStepGate::Release();
        runner.join();

        EXPECT_EQ(firstResult, "");
        EXPECT_EQ(ReadText(Game("FF7.EXE")), applying ? kPatched : kOriginal);
        EXPECT_EQ(ReadText(Game(kBackupName)), kOriginal);
        // An Apply records what it wrote beside the backup.
        EXPECT_EQ(NamesIn(Game()),
                  applying ? "FF7.EXE FF7.MORVIBACKUP FF7.MORVIRECORD" : "FF7.EXE FF7.MORVIBACKUP");
        fs::remove(Game(kRecordName));
        // The lock is free again: the next run goes through.
        EXPECT_EQ(Run(TRun::Restore), "");
        EXPECT_EQ(ReadText(Game("FF7.EXE")), kOriginal);
      }
    }
  }
}

// The write path itself, without the folder's lock: a run never takes the
// temporary file of a live run for a left-over, and moves only its own.
TEST_F(GameFolderLockTest, TemporaryFileOfALiveRunIsNeitherRemovedNorMoved) {
  const std::string exe = GameText() + "FF7.EXE";
  const std::string backup = GameText() + kBackupName;
  const std::string first = "MZ first run's bytes, long enough to be cut in half";
  const std::string second = "MZ second run's bytes";
  for (TWriteStep step : {TWriteStep::Write, TWriteStep::Flush, TWriteStep::Replace}) {
    SCOPED_TRACE(StepName(step));
    WriteBytes(Game("FF7.EXE"), kOriginal);
    fs::remove(Game(kBackupName));

    TStepGate::Arm(step, 1);
    TWriteResult firstResult = TWriteResult::SourceUnreadable;
    bool ended = false;
    std::thread runner([&] {
      TStepGate::parkHere_ = true;
      firstResult =
          WriteFileReplacing(exe, reinterpret_cast<const uint8_t*>(first.data()), first.size());
      ended = true;
      TStepGate::Ended();
    });
    ASSERT_TRUE(TStepGate::WaitParked([&] { return ended; }));
    EXPECT_EQ(
        WriteFileReplacing(exe, reinterpret_cast<const uint8_t*>(second.data()), second.size()),
        TWriteResult::Ok);
    EXPECT_EQ(ReadText(Game("FF7.EXE")), second);
    TStepGate::Release();
    runner.join();
    EXPECT_EQ(firstResult, TWriteResult::Ok);
    EXPECT_EQ(ReadText(Game("FF7.EXE")), first);
    EXPECT_EQ(NamesIn(Game()), "FF7.EXE");

    // Two copies to a new backup: one moves into place, whole; the other
    // finds it there and leaves it.
    TStepGate::Arm(step, 1);
    TFileError firstCopy = TFileError::Other;
    ended = false;
    std::thread copier([&] {
      TStepGate::parkHere_ = true;
      firstCopy = CopyToNewFile(exe, backup);
      ended = true;
      TStepGate::Ended();
    });
    ASSERT_TRUE(TStepGate::WaitParked([&] { return ended; }));
    EXPECT_EQ(CopyToNewFile(exe, backup), TFileError::None);
    TStepGate::Release();
    copier.join();
    EXPECT_EQ(firstCopy, TFileError::Exists);
    EXPECT_EQ(ReadText(Game(kBackupName)), first);
    EXPECT_EQ(NamesIn(Game()), "FF7.EXE FF7.MORVIBACKUP");
  }
}

TEST_F(GameFolderLockTest, LockExcludesAnotherOfTheSameProcessUntilReleased) {
  TFileLock first, second;
  const std::string path = GameText() + kLockName;
  ASSERT_EQ(first.TryTake(path), TLockResult::Held);
  EXPECT_EQ(second.TryTake(path), TLockResult::Busy);
  first.Release();
  EXPECT_EQ(second.TryTake(path), TLockResult::Held);
  EXPECT_TRUE(fs::exists(Game(kLockName)));
}

}  // namespace

#ifndef _WIN32
namespace {

TWriteStep gDyingStep;
int gDyingOccurrence;
bool DieAtStep(TWriteStep step) {
  if (step == gDyingStep && --gDyingOccurrence == 0) ::_exit(9);
  return true;
}

// A run killed at each write step (a child process that ends itself there,
// as SIGKILL would end it): FF7.EXE stays whole, the backup is whole or
// absent, and the next run cleans up after it and goes through.
TEST_F(GameFolderLockTest, RunKilledAtAnyWriteStepLeavesEveryFileWholeAndTheNextRunWorks) {
  const struct {
    TRun run;
    int occurrence;
  } runs[] = {{TRun::Apply, 1}, {TRun::Apply, 2}, {TRun::Restore, 1}};
  for (const auto& killed : runs) {
    for (TWriteStep step :
         {TWriteStep::CreateTemp, TWriteStep::Write, TWriteStep::Flush, TWriteStep::Replace}) {
      SCOPED_TRACE(std::string(RunName(killed.run)) + " killed at " + StepName(step) + " #" +
                   std::to_string(killed.occurrence));
      const bool applying = killed.run == TRun::Apply;
      fs::remove(Game(kBackupName));
      WriteBytes(Game("FF7.EXE"), applying ? kOriginal : kPatched);
      if (!applying) WriteBytes(Game(kBackupName), kOriginal);
      const pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        gDyingStep = step;
        gDyingOccurrence = killed.occurrence;
        SetWriteFaultHook(DieAtStep);
        Run(killed.run);
        ::_exit(0);
      }
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFEXITED(status));
      EXPECT_EQ(WEXITSTATUS(status), 9) << "the step was never reached";
      const std::string exe = ReadText(Game("FF7.EXE"));
      EXPECT_TRUE(exe == kOriginal || exe == kPatched) << exe;
      if (fs::exists(Game(kBackupName))) {
        EXPECT_EQ(ReadText(Game(kBackupName)), kOriginal);
      }

      SetWriteFaultHook(nullptr);
      EXPECT_EQ(Run(killed.run), "");
      EXPECT_EQ(ReadText(Game("FF7.EXE")), applying ? kPatched : kOriginal);
      EXPECT_EQ(ReadText(Game(kBackupName)), kOriginal);
      EXPECT_EQ(NamesIn(Game()),
                applying ? "FF7.EXE FF7.MORVIBACKUP FF7.MORVIRECORD" : "FF7.EXE FF7.MORVIBACKUP");
      fs::remove(Game(kRecordName));
      SetWriteFaultHook(TStepGate::Hook);
    }
  }
}

}  // namespace
#endif
