/*
 * Tests CreateBackup and RestoreBackup in a temporary folder from TTempFolderTest, where FF7.EXE
 * and the backup named kBackupName live. Each test writes the executable and calls one of the two
 * functions with the folder text. It then checks contents, attributes and the exact list of names,
 * so any leftover temporary file fails the test. Yes and No answer the restore question and count
 * it in gQuestions, and FailStep and BackupAppears are installed through SetWriteFaultHook to fail
 * or disturb one write step. SetUp zeroes the counter and TearDown removes the hook, so neither
 * carries over into the next test.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "TestFiles.h"
#include "engine/Backup.h"
#include "platform/Files.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

const std::string kOriginal = "MZ original executable";
const std::string kPatched = "MZ patched executable!";
using TNames = std::vector<std::string>;

int gQuestions = 0;
// Question callbacks for RestoreBackup: each call adds one to gQuestions so a test can count how
// often the user was asked, then answers true or false.
bool Yes() { return ++gQuestions, true; }
bool No() { return ++gQuestions, false; }

TWriteStep gFailingStep;
// Write fault hook where returning false makes the given step fail; only the step stored in
// gFailingStep fails and every other step goes on.
bool FailStep(TWriteStep step) { return step != gFailingStep; }

std::filesystem::path gAppearing;  // a backup another program makes just before ours moves in
// Lets every step go on, but at Replace it first writes "theirs" to gAppearing, so the backup
// already exists when the temporary copy is about to be moved in.
bool BackupAppears(TWriteStep step) {
  if (step == TWriteStep::Replace) WriteBytes(gAppearing, std::string("theirs"));
  return true;
}

// True when the owner cannot write the file: on Windows the read-only attribute is set, elsewhere
// the owner_write bit is missing. On Windows a failed attribute read counts as not read-only.
bool IsReadOnly(const std::filesystem::path& path) {
#ifdef _WIN32
  const DWORD attributes = ::GetFileAttributesA(path.string().c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY);
#else
  using std::filesystem::perms;
  return (std::filesystem::status(path).permissions() & perms::owner_write) == perms::none;
#endif
}

class BackupTest : public TTempFolderTest {
 protected:
  void SetUp() override {
    TTempFolderTest::SetUp();
    gQuestions = 0;
  }
  void TearDown() override {
    SetWriteFaultHook(nullptr);
    TTempFolderTest::TearDown();
  }

  void WriteExe(const std::string& bytes) { WriteBytes(Path("FF7.EXE"), bytes); }
  std::string Exe() const { return ReadText(Path("FF7.EXE")); }
  std::string Backup() const { return ReadText(Path(kBackupName)); }
};

// CreateBackup copies the executable only while no backup exists; later calls with a changed
// executable leave the first copy untouched.
TEST_F(BackupTest, BackupIsMadeOnceAndNeverReplaced) {
  WriteExe(kOriginal);
  CreateBackup(FolderText());
  EXPECT_EQ(Backup(), kOriginal);

  WriteExe(kPatched);
  CreateBackup(FolderText());
  EXPECT_EQ(Backup(), kOriginal);

  // Even after the user put the original back by hand.
  std::filesystem::remove(Path("FF7.EXE"));
  WriteExe(kPatched + "x");
  CreateBackup(FolderText());
  EXPECT_EQ(Backup(), kOriginal);
  EXPECT_EQ(Names(), (TNames{"FF7.EXE", kBackupName}));
}

TEST_F(BackupTest, BackupTakesTheAttributesAndTimeOfTheExecutable) {
  WriteExe(kOriginal);
  // Forty-eight hours back, so a backup stamped with the time of the copy would differ from the
  // executable's time.
  const auto written = std::filesystem::file_time_type::clock::now() - std::chrono::hours(48);
  std::filesystem::last_write_time(Path("FF7.EXE"), written);
  SetReadOnly(Path("FF7.EXE"), true);
  CreateBackup(FolderText());
  EXPECT_EQ(Backup(), kOriginal);
  EXPECT_TRUE(IsReadOnly(Path(kBackupName)));
  EXPECT_EQ(std::filesystem::last_write_time(Path(kBackupName)),
            std::filesystem::last_write_time(Path("FF7.EXE")));
  EXPECT_EQ(Names(), (TNames{"FF7.EXE", kBackupName}));
}

TEST_F(BackupTest, NothingToCopyIsSilent) {
  CreateBackup(FolderText());
  EXPECT_TRUE(Names().empty());
}

// A folder without its final separator is the same folder: the backup is
// made in it, and nothing beside it.
TEST_F(BackupTest, AFolderWithoutItsFinalSeparatorIsTheSameFolder) {
  WriteExe(kOriginal);
  CreateBackup(folder_.string());
  EXPECT_EQ(Names(), (TNames{"FF7.EXE", kBackupName}));
  EXPECT_EQ(Backup(), kOriginal);
  EXPECT_FALSE(std::filesystem::exists(folder_.string() + kBackupName));
}

TEST_F(BackupTest, FailedCopyLeavesNoBackupAndNoTemporaryFile) {
  const TWriteStep steps[] = {TWriteStep::CreateTemp, TWriteStep::Write, TWriteStep::Flush,
                              TWriteStep::Replace};
  WriteExe(kOriginal);
  SetReadOnly(Path("FF7.EXE"), true);  // the temporary copy is read-only too, and still goes
  for (TWriteStep step : steps) {
    // Names the failing step by its number in any failure message, since all four steps run in one
    // test.
    SCOPED_TRACE(static_cast<int>(step));
    gFailingStep = step;
    SetWriteFaultHook(FailStep);
    CreateBackup(FolderText());
    // After each failed step the folder must hold only FF7.EXE, so neither a backup nor the
    // read-only temporary copy stays.
    EXPECT_EQ(Names(), TNames{"FF7.EXE"});
  }
  // The next showing of the main window makes it whole.
  SetWriteFaultHook(nullptr);
  CreateBackup(FolderText());
  EXPECT_EQ(Backup(), kOriginal);
  EXPECT_EQ(Names(), (TNames{"FF7.EXE", kBackupName}));
}

TEST_F(BackupTest, TemporaryFileOfACutOffRunIsRemoved) {
  WriteExe(kOriginal);
  // A partly written, read-only temporary file named for the backup and kEndedPid, as a run that
  // was cut off would leave it; CreateBackup must remove it and still make a full backup.
  const std::filesystem::path temp = TempPathFor(Path(kBackupName).string(), kEndedPid);
  WriteBytes(temp, std::string("MZ ori"));
  SetReadOnly(temp, true);
  CreateBackup(FolderText());
  EXPECT_EQ(Backup(), kOriginal);
  EXPECT_EQ(Names(), (TNames{"FF7.EXE", kBackupName}));
}

TEST_F(BackupTest, BackupThatAppearsDuringTheCopyIsKept) {
  WriteExe(kOriginal);
  gAppearing = Path(kBackupName);
  SetWriteFaultHook(BackupAppears);
  CreateBackup(FolderText());
  // The backup the other program wrote wins: ours does not replace it, and our temporary file is
  // gone as well.
  EXPECT_EQ(Backup(), "theirs");
  EXPECT_EQ(Names(), (TNames{"FF7.EXE", kBackupName}));
}

TEST_F(BackupTest, RestoreCopiesTheBackupBackOnlyAfterYes) {
  WriteExe(kOriginal);
  CreateBackup(FolderText());
  WriteExe(kPatched);

  RestoreBackup(FolderText(), nullptr);  // no question to ask: refused
  EXPECT_EQ(Exe(), kPatched);

  RestoreBackup(FolderText(), No);
  EXPECT_EQ(gQuestions, 1);
  EXPECT_EQ(Exe(), kPatched);

  // Two rounds of Yes, each restoring the original, keeping the backup unchanged and patching
  // again. The null callback asked nothing and No asked once, so the total is three questions.
  for (int round = 0; round < 2; ++round) {
    RestoreBackup(FolderText(), Yes);
    EXPECT_EQ(Exe(), kOriginal);
    EXPECT_EQ(Backup(), kOriginal);
    WriteExe(kPatched);
  }
  EXPECT_EQ(gQuestions, 3);
  EXPECT_EQ(Names(), (TNames{"FF7.EXE", kBackupName}));
}

TEST_F(BackupTest, RestoreThatCannotCopyChangesNothing) {
  WriteExe(kPatched);
  RestoreBackup(FolderText(), Yes);  // no backup
  EXPECT_EQ(Exe(), kPatched);
  EXPECT_EQ(Names(), TNames{"FF7.EXE"});

  // The read-only half needs a system where a read-only file cannot be written, so it is skipped
  // elsewhere.
  if (!ReadOnlyIsEnforced(folder_)) GTEST_SKIP() << "read-only files are writable here";
  WriteBytes(Path(kBackupName), kOriginal);
  SetReadOnly(Path("FF7.EXE"), true);
  RestoreBackup(FolderText(), Yes);
  EXPECT_EQ(Exe(), kPatched);
}

TEST_F(BackupTest, EmptyFolderMeansBareNamesInTheCurrentFolder) {
  const auto before = std::filesystem::current_path();
  // An empty folder text means bare names in the current folder, so the test moves into folder_
  // and moves back before checking.
  std::filesystem::current_path(folder_);
  WriteExe(kOriginal);
  CreateBackup("");
  WriteExe(kPatched);
  RestoreBackup("", Yes);
  std::filesystem::current_path(before);
  EXPECT_EQ(Backup(), kOriginal);
  EXPECT_EQ(Exe(), kOriginal);
}

}  // namespace
