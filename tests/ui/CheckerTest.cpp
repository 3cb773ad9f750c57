// The checker's worker: the newest job wins, a result of a job replaced or
// cancelled never reaches the window, and a cancelled job posts nothing.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

#include "TestFiles.h"
#include "engine/Backup.h"
#include "engine/BytePatch.h"
#include "platform/Error.h"
#include "ui/Checker.h"

namespace {

// The window's side: counts the word the worker posts, and waits for it.
class TReadyCounter {
 public:
  std::function<void()> Callback() {
    return [this] {
      std::lock_guard<std::mutex> lock(mutex_);
      ++count_;
      changed_.notify_all();
    };
  }
  // True once count posts have come, within a minute.
  bool AwaitCount(int count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::minutes(1), [&] { return count_ >= count; });
  }
  int Count() {
    std::lock_guard<std::mutex> lock(mutex_);
    return count_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int count_ = 0;
};

class CheckerTest : public TTempFolderTest {
 protected:
  void SetUp() override {
    TTempFolderTest::SetUp();
    WriteBytes(Path(kExeName), std::string(4096, '\x11'));
    WriteBytes(Path("Small.morvi"), std::string("[Patch]\r\nNumPatches=1\r\n[Patch1]\r\n"
                                                "Suggest=0\r\nSearch=1111\r\nReplace=2222\r\n"));
    WriteBytes(Path("None.morvi"), std::string("[Patch]\r\nDescription=None\r\n"));
    // Long enough to be running still when the next job comes.
    std::string big = "[Patch]\r\nNumPatches=50000\r\n";
    for (int n = 1; n <= 50000; ++n)
      big += "[Patch" + std::to_string(n) + "]\r\nSuggest=0\r\nSearch=1111\r\nReplace=1111\r\n";
    WriteBytes(Path("Big.morvi"), big);
  }

  TVerdictJob Verdict(const std::string& name) const {
    return {Path(name).string(), FolderText(), false};
  }

  static std::string LineOf(const std::optional<TCheckResult>& result) {
    if (!result) return "(none)";
    const auto* verdict = std::get_if<TVerdictResult>(&*result);
    return verdict ? verdict->line : "(marks)";
  }
};

TEST_F(CheckerTest, TheNewestJobWinsAndTheOneItReplacedPostsNothing) {
  TReadyCounter ready;
  TChecker checker(ready.Callback());
  const TGeneration first = checker.Start(Verdict("Big.morvi"));
  const TGeneration second = checker.Start(Verdict("Small.morvi"));
  EXPECT_GT(second, first);
  ASSERT_TRUE(ready.AwaitCount(1));
  EXPECT_EQ(LineOf(checker.Take()), kLineOneWillApply);
  EXPECT_EQ(LineOf(checker.Take()), "(none)") << "a result is taken once";
  // The worker runs one job at a time: the next result comes after the
  // replaced job has ended, and it is the only other word posted.
  checker.Start(Verdict("None.morvi"));
  ASSERT_TRUE(ready.AwaitCount(2));
  EXPECT_EQ(LineOf(checker.Take()), kLineNoBytePatches);
  EXPECT_EQ(ready.Count(), 2);
}

TEST_F(CheckerTest, AResultIsRefusedOnceANewerJobOrACancelCame) {
  enum class TThen { NewerJob, Cancel, CancelAndCloseExe };
  struct TCase {
    const char* what;
    TThen then;
  };
  const TCase cases[] = {{"newer job", TThen::NewerJob},
                         {"cancel", TThen::Cancel},
                         {"cancel, FF7.EXE closed", TThen::CancelAndCloseExe}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    TReadyCounter ready;
    TChecker checker(ready.Callback());
    checker.Start(Verdict("Small.morvi"));
    ASSERT_TRUE(ready.AwaitCount(1));
    // The result waits to be taken; it is of the job before.
    if (c.then != TThen::NewerJob) {
      if (c.then == TThen::Cancel) checker.Cancel();
      if (c.then == TThen::CancelAndCloseExe) checker.CancelAndCloseExe();
      EXPECT_EQ(LineOf(checker.Take()), "(none)");
    } else {
      checker.Start(Verdict("None.morvi"));
      const std::string line = LineOf(checker.Take());
      EXPECT_NE(line, kLineOneWillApply) << "the older job's result was taken";
      ASSERT_TRUE(ready.AwaitCount(2));
      if (line == "(none)") {
        EXPECT_EQ(LineOf(checker.Take()), kLineNoBytePatches);
      }
    }
  }
}

TEST_F(CheckerTest, ACancelledJobPostsNothing) {
  TReadyCounter ready;
  TChecker checker(ready.Callback());
  checker.Start(Verdict("Big.morvi"));
  checker.Cancel();
  checker.Start(Verdict("Small.morvi"));
  ASSERT_TRUE(ready.AwaitCount(1));
  EXPECT_EQ(LineOf(checker.Take()), kLineOneWillApply);
  EXPECT_EQ(ready.Count(), 1);
}

TEST_F(CheckerTest, AMarksJobGivesEachFileItsStateInTheOrderOfItsNames) {
  TReadyCounter ready;
  TChecker checker(ready.Callback());
  const std::vector<std::string> names = {"Small.morvi", "None.morvi", "Gone.morvi"};
  TMarksJob job{FolderText(), names, {}};
  for (const std::string& name : names) job.paths.push_back(Path(name).string());
  checker.Start(job);
  ASSERT_TRUE(ready.AwaitCount(1));
  std::optional<TCheckResult> result = checker.Take();
  ASSERT_TRUE(result && std::holds_alternative<TMarksResult>(*result));
  const auto& marks = std::get<TMarksResult>(*result);
  EXPECT_EQ(marks.names, names);
  // A file that is not there reads as one without keys.
  EXPECT_EQ(marks.states, (std::vector<TPatchState>{TPatchState::Fits, TPatchState::NoBytePatches,
                                                    TPatchState::NoBytePatches}));
}

TEST_F(CheckerTest, WithoutFF7ExeTheLineSaysSoAndEveryMarkIsCannotCheck) {
  std::filesystem::remove(Path(kExeName));
  TReadyCounter ready;
  TChecker checker(ready.Callback());
  checker.Start(Verdict("Small.morvi"));
  ASSERT_TRUE(ready.AwaitCount(1));
  EXPECT_EQ(LineOf(checker.Take()), Fmt(kLineNoExe, FolderText()));
  checker.Start(TMarksJob{FolderText(), {"Small.morvi"}, {Path("Small.morvi").string()}});
  ASSERT_TRUE(ready.AwaitCount(2));
  std::optional<TCheckResult> result = checker.Take();
  ASSERT_TRUE(result && std::holds_alternative<TMarksResult>(*result));
  EXPECT_EQ(std::get<TMarksResult>(*result).states,
            std::vector<TPatchState>{TPatchState::CannotCheck});
}

TEST_F(CheckerTest, TheStatusLineNamesWhatHoldsThePlacesOfAPatchThatDoesNotFit) {
  // Another patch file's bytes stand at 0, written without Morvi; the
  // backup, which alone tells another release, holds the original.
  WriteBytes(Path(kBackupName), std::string(4096, '\x11'));
  std::string exe(4096, '\x11');
  exe[0] = exe[1] = '\x22';
  WriteBytes(Path(kExeName), exe);
  WriteBytes(Path("Battle speed.morvi"),
             std::string("[Patch]\r\nNumPatches=1\r\n[Patch1]\r\n"
                         "Suggest=0\r\nSearch=1111\r\nReplace=2222\r\n"));
  const auto patch = [](const std::string& patches, int count) {
    return "[Patch]\r\nNumPatches=" + std::to_string(count) + "\r\n" + patches;
  };
  const std::string underBattle = "[Patch1]\r\nSuggest=0\r\nSearch=1111\r\nReplace=3333\r\n";
  const std::string fits = "[Patch2]\r\nSuggest=8\r\nSearch=1111\r\nReplace=4444\r\n";
  const std::string otherRelease = "[Patch1]\r\nSuggest=9\r\nSearch=5555\r\nReplace=4444\r\n";
  const struct {
    const char* name;
    std::string text;
    std::string line;
  } cases[] = {
      {"Part.morvi", patch(underBattle + fits, 2),
       "Fits in part: Battle speed.morvi's bytes are in 1 of its 2 places"},
      {"Whole.morvi", patch(underBattle, 1),
       "Does not fit: Battle speed.morvi's bytes are in its place"},
      {"Other.morvi", patch(otherRelease, 1),
       "Does not fit: written for another release of FF7.EXE"},
  };
  for (const auto& c : cases) {
    WriteBytes(Path(c.name), c.text);
    TReadyCounter ready;
    TChecker checker(ready.Callback());
    checker.Start(Verdict(c.name));
    ASSERT_TRUE(ready.AwaitCount(1));
    EXPECT_EQ(LineOf(checker.Take()), c.line) << c.name;
  }
}

// A round of marks lists each file's clashes with every other patch file of
// its folder (one not among its names too), in the folder's order, with
// whether the other is applied; a file that clashes with none has none.
TEST_F(CheckerTest, AMarksJobGivesEachFileItsClashesWithTheFoldersOthers) {
  // The original (the backup) holds 11 11 at 0; Small.morvi's 22 22 is applied.
  WriteBytes(Path(kBackupName), std::string(4096, '\x11'));
  std::string exe(4096, '\x11');
  exe[0] = exe[1] = '\x22';
  WriteBytes(Path(kExeName), exe);
  WriteBytes(Path("Clash.morvi"), std::string("[Patch]\r\nNumPatches=1\r\n[Patch1]\r\n"
                                              "Suggest=0\r\nSearch=1111\r\nReplace=3333\r\n"));
  TReadyCounter ready;
  TChecker checker(ready.Callback());
  const std::vector<std::string> names = {"Small.morvi", "Clash.morvi", "None.morvi"};
  TMarksJob job{FolderText(), names, {}};
  for (const std::string& name : names) job.paths.push_back(Path(name).string());
  checker.Start(job);
  ASSERT_TRUE(ready.AwaitCount(1));
  std::optional<TCheckResult> result = checker.Take();
  ASSERT_TRUE(result && std::holds_alternative<TMarksResult>(*result));
  const auto& marks = std::get<TMarksResult>(*result);
  EXPECT_EQ(marks.states, (std::vector<TPatchState>{TPatchState::Applied, TPatchState::DoesNotFit,
                                                    TPatchState::NoBytePatches}));
  const auto linesOf = [](const std::vector<TFileClash>& clashes) {
    return ClashPaneLines(clashes);
  };
  ASSERT_EQ(marks.clashes.size(), names.size());
  // Big.morvi writes 11 11 at 0, as the original has it: both write there, with other bytes.
  EXPECT_EQ(linesOf(marks.clashes[0]),
            "Clashes with Big.morvi (not applied): 1 place\r\n"
            "Clashes with Clash.morvi (not applied): 1 place");
  EXPECT_EQ(linesOf(marks.clashes[1]),
            "Clashes with Big.morvi (not applied): 1 place\r\n"
            "Clashes with Small.morvi (applied): 1 place");
  EXPECT_TRUE(marks.clashes[2].empty());
  EXPECT_FALSE(ClashesWithApplied(marks.clashes[0]));
  EXPECT_TRUE(ClashesWithApplied(marks.clashes[1]));
}

}  // namespace
