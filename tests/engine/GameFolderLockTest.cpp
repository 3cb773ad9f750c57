// Two runs on one game folder at once. The write path's fault hook parks the
// first run at each of its write steps in turn, and the second run then meets
// it there: no timing decides the order. Whatever the pair, FF7.EXE ends
// whole as the first run wrote it, the backup is the original and no
// temporary file is left.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "GameFolderTest.h"
#include "TestFiles.h"
#include "engine/Apply.h"
#include "engine/Backup.h"
#include "engine/GameFolderLock.h"
#include "engine/Preflight.h"
#include "engine/Record.h"
#include "engine/Remove.h"
#include "platform/Error.h"
#include "platform/Files.h"
#include "platform/IniFile.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;

#ifdef _WIN32
constexpr bool kWindows = true;
#else
constexpr bool kWindows = false;
#endif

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
    if (step == TWriteStep::Lock && noRecordLocks_) return false;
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
  // Every run acts as on a file system without record locks.
  static inline std::atomic<bool> noRecordLocks_ = false;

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
    TStepGate::noRecordLocks_ = false;
    SetGameFolderLockWait(kGameFolderLockWait);
    TGameFolderTest::TearDown();
  }

  // The writing runs, and the window's preflight before an Apply, which only
  // reads and takes no lock.
  enum class TRun { Apply, Restore, Remove, Backup, Preflight };
  static const char* RunName(TRun run) {
    switch (run) {
      case TRun::Apply: return "Apply";
      case TRun::Restore: return "Restore";
      case TRun::Remove: return "Remove";
      case TRun::Preflight: return "Preflight";
      case TRun::Backup: break;
    }
    return "Backup";
  }

  // One run as the windows and morvi-cli make it; its error text, "" when it
  // went through. told hears of a lock it took over.
  std::string Run(TRun run) { return Run(run, GameText(), patchPath_); }
  std::string Run(TRun run, const std::string& game, const std::string& patch,
                  const TLockTakenOver& told = {}) {
    try {
      switch (run) {
        case TRun::Apply: {
          TApplyOptions options;
          options.lockTakenOver = told;
          ApplyPatchFile(TIniFile(patch), game, options, [](auto&) {});
          break;
        }
        case TRun::Restore:
          if (CopyBackupBack(game, told) != TWriteResult::Ok) return "not restored";
          break;
        case TRun::Remove: RemovePatch(TIniFile(patch), game, told); break;
        case TRun::Backup: CreateBackup(game, told); break;
        case TRun::Preflight: PreflightApply(TIniFile(patch), game); break;
      }
    } catch (const EMorviError& e) {
      return e.Message();
    }
    return "";
  }
};

// With record locks, and on a file system without them through the holder
// file. The window's preflight meets the first run too: it reads, and makes
// or touches no file.
TEST_F(GameFolderLockTest, SecondWriterMeetsTheFirstAtEachWriteStepAndChangesNothing) {
  // Apply from a folder without a backup writes twice: the backup, then
  // FF7.EXE. Restore and Remove write once.
  const struct {
    TRun first;
    int occurrence;
  } firsts[] = {{TRun::Apply, 1}, {TRun::Apply, 2}, {TRun::Restore, 1}, {TRun::Remove, 1}};
  const std::string busy =
      "Another program is changing " + GameText() + "FF7.EXE. Nothing was changed";
  for (bool recordLocks : {true, false}) {
    TStepGate::noRecordLocks_ = !recordLocks;
    for (const auto& first : firsts) {
      for (TWriteStep step :
           {TWriteStep::CreateTemp, TWriteStep::Write, TWriteStep::Flush, TWriteStep::Replace}) {
        for (TRun second :
             {TRun::Apply, TRun::Restore, TRun::Remove, TRun::Backup, TRun::Preflight}) {
          SCOPED_TRACE(std::string(recordLocks ? "" : "holder file: ") + RunName(first.first) +
                       " parked at " + StepName(step) + " #" + std::to_string(first.occurrence) +
                       ", then " + RunName(second));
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
          const std::string result = Run(second);
          if (second == TRun::Preflight) {
            // Windows: the first run holds FF7.EXE open while it copies it to the backup.
            const std::string inUse = "Cannot open file " + GameText() + "FF7.EXE";
            EXPECT_TRUE(result.empty() || (kWindows && result == inUse)) << result;
          } else {
            EXPECT_EQ(result, second == TRun::Backup ? "" : busy);
          }
          EXPECT_EQ(NamesIn(Game()), names);
          EXPECT_EQ(ReadText(Game("FF7.EXE")), exe);
          EXPECT_EQ(ReadText(Game(kBackupName)), backup);
          TStepGate::Release();
          runner.join();

          EXPECT_EQ(firstResult, "");
          EXPECT_EQ(ReadText(Game("FF7.EXE")), applying ? kPatched : kOriginal);
          EXPECT_EQ(ReadText(Game(kBackupName)), kOriginal);
          // An Apply records what it wrote beside the backup.
          EXPECT_EQ(NamesIn(Game()), applying ? "FF7.EXE FF7.MORVIBACKUP FF7.MORVIRECORD"
                                              : "FF7.EXE FF7.MORVIBACKUP");
          fs::remove(Game(kRecordName));
          // The lock is free again: the next run goes through.
          EXPECT_EQ(Run(TRun::Restore), "");
          EXPECT_EQ(ReadText(Game("FF7.EXE")), kOriginal);
        }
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

// A lock file that is not a plain file stops every writing run, naming the
// folder, with nothing written and nothing made or changed through a link.
TEST_F(GameFolderLockTest, LockFileThatIsNotARegularFileStopsEveryWritingRun) {
  struct TCase {
    std::string name;
    std::string game;
  };
  std::vector<TCase> cases = {{"a folder", GameText()}};
  fs::create_directories(Game(kLockName));
  const std::string layout = LinkLayout();
  if (!layout.empty()) {
    for (const char* link : {"to-nothing", "to-file", "to-folder"})
      cases.push_back({std::string("a link ") + link, layout + "lock" + kSep + link + kSep});
    WriteBytes(layout + "lock" + kSep + "outside.txt", std::string("not yours"));
  }
#ifndef _WIN32
  fs::create_directories(Path("fifo"));
  ASSERT_EQ(::mkfifo(Path("fifo").append(kLockName).c_str(), 0666), 0);
  cases.push_back({"a FIFO", Path("fifo").string() + kSep});
#endif
  for (const TCase& c : cases) {
    for (TRun run : {TRun::Apply, TRun::Restore, TRun::Remove}) {
      SCOPED_TRACE(c.name + ", " + RunName(run));
      WriteBytes(c.game + "FF7.EXE", run == TRun::Apply ? kOriginal : kPatched);
      WriteBytes(c.game + kBackupName, kOriginal);
      EXPECT_EQ(Run(run, c.game, patchPath_),
                "FF7.MORVILOCK in " + c.game + " is not a regular file: remove it");
      EXPECT_EQ(ReadText(c.game + "FF7.EXE"), run == TRun::Apply ? kOriginal : kPatched);
      EXPECT_EQ(ReadText(c.game + kBackupName), kOriginal);
      if (!layout.empty()) {
        EXPECT_EQ(ReadText(layout + "lock" + kSep + "outside.txt"), "not yours");
        EXPECT_FALSE(fs::exists(layout + "lock" + kSep + "to-nothing" + kSep + "nowhere"));
        EXPECT_TRUE(fs::is_empty(layout + "lock" + kSep + "elsewhere"));
      }
    }
  }
}

bool NoLocks(TWriteStep step) { return step != TWriteStep::Lock; }

// This machine as a holder file names it: its host and boot (Windows tells
// no boot).
struct TMachine {
  std::string host, boot;
};
TMachine ThisMachine() {
#ifdef _WIN32
  char host[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD length = sizeof host;
  ::GetComputerNameA(host, &length);
  return {std::string(host, length), ""};
#else
  char host[256] = {};
  ::gethostname(host, sizeof host - 1);
  std::string boot = ReadText("/proc/sys/kernel/random/boot_id");
  while (!boot.empty() && boot.back() == '\n') boot.pop_back();
  return {host, boot};
#endif
}

std::string HolderText(uint32_t pid, const std::string& host, const std::string& boot) {
  return std::to_string(pid) + "\n" + host + "\n" + boot + "\n";
}

// The text of a holder file that a run which has ended on this machine left.
std::string EndedRunsHolderText() {
  const TMachine here = ThisMachine();
  return HolderText(kEndedPid, here.host, here.boot);
}

// Where the system has no record locks, every writing run that has the lock
// by taking over the holder file of a run that ended tells its caller whose,
// for the windows and morvi-cli to say; one that finds none, or only its own
// lock file, tells nothing.
TEST_F(GameFolderLockTest, EachWritingRunTellsOfTheLockItTookOver) {
  const std::string lockPath = GameText() + kLockName;
  const std::string holder = lockPath + kHolderSuffix;
  const std::string ended = EndedRunsHolderText();
  const struct {
    const char* name;
    bool recordLocks;
    bool left;  // the ended run's holder file
    std::vector<uint32_t> told;
  } cases[] = {
      {"an ended run's holder file", false, true, {kEndedPid}},
      {"no holder file", false, false, {}},
      {"record locks: a holder file is not looked at", true, true, {}},
  };
  for (const auto& c : cases) {
    for (TRun run : {TRun::Apply, TRun::Restore, TRun::Remove, TRun::Backup}) {
      SCOPED_TRACE(std::string(c.name) + ", " + RunName(run));
      const bool backedUp = run == TRun::Restore || run == TRun::Remove;
      fs::remove(Game(kBackupName));
      WriteBytes(Game("FF7.EXE"), backedUp ? kPatched : kOriginal);
      if (backedUp) WriteBytes(Game(kBackupName), kOriginal);
      fs::remove(Game(kRecordName));
      if (c.left) WriteBytes(holder, ended);
      SetWriteFaultHook(c.recordLocks ? nullptr : NoLocks);
      std::vector<uint32_t> told;
      EXPECT_EQ(Run(run, GameText(), patchPath_, [&](uint32_t pid) { told.push_back(pid); }), "");
      EXPECT_EQ(told, c.told);
      EXPECT_EQ(ReadText(Game("FF7.EXE")), run == TRun::Apply ? kPatched : kOriginal);
      EXPECT_EQ(fs::exists(holder), c.recordLocks && c.left);
      fs::remove(holder);
    }
  }
}

// Where the file system has no record locks, the holder file stands in: a
// live run's, or one from another machine, keeps a second run out; one whose
// run has ended on this machine is taken over, and goes when released.
TEST_F(GameFolderLockTest, HolderFileStandsInWhereTheSystemHasNoLocks) {
  SetWriteFaultHook(NoLocks);
  const std::string path = GameText() + kLockName;
  const std::string holder = path + kHolderSuffix;
  const TMachine here = ThisMachine();
  // A live run: the parent where the system tells it, else this one.
#ifdef _WIN32
  const uint32_t live = ::GetCurrentProcessId();
#else
  const uint32_t live = static_cast<uint32_t>(::getppid());
#endif
  struct TCase {
    const char* name;
    std::string text;  // of a holder file left standing; empty for none
    TLockResult result;
    uint32_t takenOverFrom;
  };
  std::vector<TCase> cases = {
      {"none stands", "", TLockResult::Held, 0},
      {"an ended run's", HolderText(kEndedPid, here.host, here.boot), TLockResult::Held, kEndedPid},
      {"a live run's", HolderText(live, here.host, here.boot), TLockResult::Busy, 0},
      {"another machine's", HolderText(kEndedPid, "elsewhere", here.boot), TLockResult::Busy, 0},
      {"one still being written", "12", TLockResult::Busy, 0},
  };
#ifndef _WIN32
  // Windows tells no boot.
  cases.push_back({"a run of an earlier boot", HolderText(live, here.host, "earlier"),
                   TLockResult::Held, live});
#endif
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(holder);
    if (!c.text.empty()) WriteBytes(holder, c.text);
    TFileLock lock;
    EXPECT_EQ(lock.TryTake(path), c.result);
    EXPECT_EQ(lock.TakenOverFrom(), c.takenOverFrom);
    if (c.result == TLockResult::Held) {
#ifdef _WIN32
      // Held without sharing: no other program reads it while it stands.
      EXPECT_TRUE(fs::exists(holder));
#else
      EXPECT_EQ(ReadText(holder),
                HolderText(static_cast<uint32_t>(::getpid()), here.host, here.boot));
#endif
      TFileLock second;
      EXPECT_EQ(second.TryTake(path), TLockResult::Busy);
      lock.Release();
      EXPECT_FALSE(fs::exists(holder));
    } else {
      EXPECT_EQ(ReadText(holder), c.text);
    }
  }
  fs::remove(holder);
  const std::string layout = LinkLayout();
  if (layout.empty()) return;
  // A link to nothing at the holder file's name is never followed: natively
  // it stops the run; Wine shows it to an exclusive create alone, and its
  // move puts the holder file in place of the link itself.
  const std::string linked = layout + "lock" + kSep + "holder" + kSep + kLockName;
#ifdef _WIN32
  EXPECT_EQ(TFileLock().TryTake(linked), TLockResult::Held);
#else
  EXPECT_EQ(TFileLock().TryTake(linked), TLockResult::HolderNotRegular);
  EXPECT_EQ(Run(TRun::Apply, layout + "lock" + kSep + "holder" + kSep, patchPath_),
            "FF7.MORVILOCK.HOLDER in " + layout + "lock" + kSep + "holder" + kSep +
                " is not a regular file: remove it");
#endif
  EXPECT_FALSE(fs::exists(layout + "lock" + kSep + "holder" + kSep + "nowhere"));
}

// A lock file this user may only read (another user's, or a read-only one)
// is locked all the same, and a writing run meets its holder.
TEST_F(GameFolderLockTest, LockFileThisUserMayOnlyReadIsLockedAllTheSame) {
  if (!ReadOnlyIsEnforced(Game()))
    GTEST_SKIP() << "root writes a read-only file; LockFileOfAnotherUserIsLockedAllTheSame runs "
                    "as user nobody";
  const std::string path = GameText() + kLockName;
  WriteBytes(Game("FF7.EXE"), kOriginal);
  WriteBytes(path, std::string());
  SetReadOnly(path, true);
  TFileLock first;
  ASSERT_EQ(first.TryTake(path), TLockResult::Held);
  EXPECT_EQ(TFileLock().TryTake(path), TLockResult::Busy);
  EXPECT_EQ(Run(TRun::Apply),
            "Another program is changing " + GameText() + "FF7.EXE. Nothing was changed");
  EXPECT_EQ(ReadText(Game("FF7.EXE")), kOriginal);
  first.Release();
  EXPECT_EQ(Run(TRun::Apply), "");
  EXPECT_EQ(ReadText(Game("FF7.EXE")), kPatched);
}

// A game folder this user cannot write, with FF7.EXE and the backup links
// into a folder it can: no lock file can be made there, so nothing is
// written. Under Wine the tests run as user nobody in the read-only folder
// engine_link_layout makes; natively LockThatCannotBeHadStopsTheRunThroughALinkedExe
// runs as nobody.
TEST_F(GameFolderLockTest, ReadOnlyGameFolderWithALinkedExeStopsTheRun) {
  const std::string layout = LinkLayout();
  if (layout.empty()) GTEST_SKIP() << "the links are made by CTest's engine_link_layout";
  const std::string game = layout + "readonly" + kSep + "game" + kSep;
  const std::string store = layout + "readonly" + kSep + "store" + kSep;
  if (std::ofstream(game + "probe")) {
    fs::remove(game + "probe");
    GTEST_SKIP() << "this user writes in a read-only folder (root)";
  }
  WriteBytes(store + "real.exe", kOriginal);
  WriteBytes(store + kBackupName, kOriginal);
  EXPECT_EQ(Run(TRun::Apply, game, patchPath_),
            "Cannot open FF7.MORVILOCK in " + game +
                ": this user must be able to make or read it there. Nothing was changed");
  EXPECT_EQ(ReadText(store + "real.exe"), kOriginal);
  EXPECT_EQ(NamesIn(store), std::string(kBackupName) + " real.exe");
}

#ifdef _WIN32
// The lock file is held without delete sharing: while a run holds it, it
// cannot be removed, and so no second run makes a new one to hold as well.
TEST_F(GameFolderLockTest, HeldLockFileCannotBeRemoved) {
  const std::string path = GameText() + kLockName;
  TFileLock first;
  ASSERT_EQ(first.TryTake(path), TLockResult::Held);
  EXPECT_FALSE(::DeleteFileA(path.c_str()));
  EXPECT_EQ(TFileLock().TryTake(path), TLockResult::Busy);
  first.Release();
  EXPECT_TRUE(::DeleteFileA(path.c_str()));
}
#endif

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

// Runs body in a child process, as user nobody when asNobody; its exit code.
int InChild(bool asNobody, const std::function<int()>& body) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (asNobody && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(100);
    ::_exit(body());
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

int ExitCodeOf(TLockResult result) { return static_cast<int>(result); }

// A lock file made by another user, which this one may only read, is locked
// all the same: each holder, owner or not, excludes each other runner.
TEST_F(GameFolderLockTest, LockFileOfAnotherUserIsLockedAllTheSame) {
  if (::geteuid() != 0) GTEST_SKIP() << "runs the two users as root can; not root here";
  fs::permissions(folder_, fs::perms::all);
  fs::permissions(Game(), fs::perms::all);
  const std::string path = GameText() + kLockName;
  WriteBytes(path, std::string());
  ASSERT_EQ(::chown(path.c_str(), 0, 0), 0);
  ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
  const struct {
    const char* name;
    bool holderIsNobody, runnerIsNobody;
  } cases[] = {{"nobody holds, nobody runs", true, true},
               {"nobody holds, the owner runs", true, false},
               {"the owner holds, nobody runs", false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int ready[2], release[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    const pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
      if (c.holderIsNobody && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(100);
      TFileLock lock;
      const char result = static_cast<char>(lock.TryTake(path));
      if (::write(ready[1], &result, 1) != 1) ::_exit(101);
      char go;
      if (::read(release[0], &go, 1) != 1) ::_exit(102);
      ::_exit(0);
    }
    char held = -1;
    ASSERT_EQ(::read(ready[0], &held, 1), 1);
    EXPECT_EQ(held, static_cast<char>(TLockResult::Held));
    EXPECT_EQ(InChild(c.runnerIsNobody, [&] { return ExitCodeOf(TFileLock().TryTake(path)); }),
              ExitCodeOf(TLockResult::Busy));
    ASSERT_EQ(::write(release[1], "g", 1), 1);
    int status = 0;
    ASSERT_EQ(::waitpid(holder, &status, 0), holder);
    EXPECT_EQ(InChild(c.runnerIsNobody, [&] { return ExitCodeOf(TFileLock().TryTake(path)); }),
              ExitCodeOf(TLockResult::Held));
    for (int fd : {ready[0], ready[1], release[0], release[1]}) ::close(fd);
  }
}

// A game folder this user cannot write, with FF7.EXE a link into a folder it
// can: no lock can be made there, so nothing is written; so too where the
// lock file stands but this user may not even read it.
TEST_F(GameFolderLockTest, LockThatCannotBeHadStopsTheRunThroughALinkedExe) {
  if (::geteuid() != 0) GTEST_SKIP() << "runs as user nobody as root can; not root here";
  fs::permissions(folder_, fs::perms::all);
  fs::create_directories(Path("store"));
  fs::permissions(Path("store"), fs::perms::all);
  const std::string real = Path("store").append("real.exe").string();
  WriteBytes(real, kOriginal);
  WriteBytes(Path("store").append(kBackupName), kOriginal);
  ASSERT_EQ(::chown(real.c_str(), 65534, 65534), 0);
  fs::create_symlink(real, Game("FF7.EXE"));
  fs::create_symlink(Path("store").append(kBackupName), Game(kBackupName));
  fs::permissions(Game(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(patchPath_, fs::perms::all);
  const std::string stopped = "Cannot open FF7.MORVILOCK in " + GameText() +
                              ": this user must be able to make or read it there. Nothing was "
                              "changed";
  for (const char* lockFile : {"missing", "unreadable"}) {
    SCOPED_TRACE(lockFile);
    if (std::string(lockFile) == "unreadable") {
      WriteBytes(Game(kLockName), std::string());
      fs::permissions(Game(kLockName), fs::perms::owner_read | fs::perms::owner_write);
    }
    const int code = InChild(true, [&] { return Run(TRun::Apply) == stopped ? 0 : 1; });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(ReadText(real), kOriginal);
    EXPECT_EQ(NamesIn(Path("store")), std::string(kBackupName) + " real.exe");
  }
}

const std::string kSecondPatch =
    "[Patch]\r\nNumPatches=1\r\n[Patch1]\r\nName=q\r\nSuggest=12\r\nSearch=6578\r\nReplace="
    "4558\r\n";

TWriteStep gStressDyingStep;
int gStressDyingOccurrence = 0;
bool NoLocksAndDieAtStep(TWriteStep step) {
  if (step == TWriteStep::Lock) return false;
  if (gStressDyingOccurrence > 0 && step == gStressDyingStep && --gStressDyingOccurrence == 0)
    ::_exit(9);
  return true;
}

// Two runs at once on a file system without record locks, one of them at
// times killed part way: FF7.EXE is always what some order of the runs
// gives, each run that says it went through has its bytes there, and the
// backup is the original.
TEST_F(GameFolderLockTest, TwoRunsWithoutRecordLocksNeverLoseAPatch) {
  const std::string second = Path("second.morvi").string();
  WriteBytes(second, kSecondPatch);
  const std::string first = "MZ ORiginal executable", other = "MZ original EXecutable",
                    both = "MZ ORiginal EXecutable";
  const TWriteStep steps[] = {TWriteStep::CreateTemp, TWriteStep::Write, TWriteStep::Flush,
                              TWriteStep::Replace};
  for (int round = 0; round < 24; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const bool killing = round % 3 != 0;
    fs::remove(Game(kBackupName));
    WriteBytes(Game("FF7.EXE"), kOriginal);
    pid_t runs[2];
    for (int i = 0; i < 2; ++i) {
      runs[i] = ::fork();
      ASSERT_GE(runs[i], 0);
      if (runs[i] == 0) {
        SetGameFolderLockWait(std::chrono::milliseconds(5000));
        gStressDyingOccurrence = killing && i == round % 2 ? 1 + round % 2 : 0;
        gStressDyingStep = steps[round % 4];
        SetWriteFaultHook(NoLocksAndDieAtStep);
        ::_exit(Run(TRun::Apply, GameText(), i == 0 ? patchPath_ : second).empty() ? 0 : 4);
      }
    }
    bool succeeded[2] = {false, false};
    for (int reaped = 0; reaped < 2; ++reaped) {
      int status = 0;
      const pid_t done = ::waitpid(-1, &status, 0);
      ASSERT_TRUE(done == runs[0] || done == runs[1]);
      ASSERT_TRUE(WIFEXITED(status));
      EXPECT_TRUE(WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 9) << WEXITSTATUS(status);
      succeeded[done == runs[0] ? 0 : 1] = WEXITSTATUS(status) == 0;
    }
    const std::string exe = ReadText(Game("FF7.EXE"));
    EXPECT_TRUE(exe == kOriginal || exe == first || exe == other || exe == both) << exe;
    if (succeeded[0]) {
      EXPECT_TRUE(exe == first || exe == both) << exe;
    }
    if (succeeded[1]) {
      EXPECT_TRUE(exe == other || exe == both) << exe;
    }
    if (fs::exists(Game(kBackupName))) {
      EXPECT_EQ(ReadText(Game(kBackupName)), kOriginal);
    }
  }
  // The next run cleans up after a killed one.
  SetWriteFaultHook(NoLocks);
  WriteBytes(Game("FF7.EXE"), kOriginal);
  EXPECT_EQ(Run(TRun::Apply), "");
  EXPECT_EQ(NamesIn(Game()), "FF7.EXE FF7.MORVIBACKUP FF7.MORVIRECORD");
}
}  // namespace
#endif
