#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "TestFiles.h"
#include "platform/Error.h"
#include "platform/Files.h"
#include "settings/MorviSetup.h"

namespace {

#ifdef _WIN32
constexpr int kRaces = 4;
#else
constexpr int kRaces = 12;
#endif

// Taken before any test runs: the record as the program finds it at start.
const TMorviSettings gAtStart = MorviSettings;

int gWritesAllowed = -1;  // CreateTemp steps that succeed before one fails; -1 for all

bool CountedWrites(TWriteStep step) {
  if (step != TWriteStep::CreateTemp || gWritesAllowed < 0) return true;
  return gWritesAllowed-- > 0;
}

// HALVENOR.INI where the program keeps it: in the Windows folder under Wine
// (whatever stood there is put back afterwards), in a per-user folder inside
// the test's own folder natively.
class MorviSetupTest : public TTempFolderTest {
 protected:
  void SetUp() override {
    TTempFolderTest::SetUp();
#ifndef _WIN32
    ::setenv("XDG_CONFIG_HOME", folder_.c_str(), 1);
    std::filesystem::create_directories(folder_ / "morvi");
#endif
    file_ = ProfileFolder() + kSettingsFileName;
    hadFile_ = ReadSharedFile(file_, before_);
    std::filesystem::remove(file_);
    MorviSettings = TMorviSettings{};
  }
  void TearDown() override {
    SetWriteFaultHook(nullptr);
    gWritesAllowed = -1;
    std::error_code ignored;
    std::filesystem::permissions(file_, std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove(file_, ignored);
    if (hadFile_) WriteBytes(file_, before_);
    TTempFolderTest::TearDown();
  }

  void WriteSettings(const std::string& text) { WriteBytes(file_, text); }
  std::string Settings() const { return ReadText(file_); }
  std::string SaveError() {
    try {
      SaveSettings();
    } catch (const EMorviError& e) {
      return e.Message();
    }
    return "";
  }

  std::string file_;
  bool hadFile_ = false;
  std::string before_;
};

TEST_F(MorviSetupTest, RecordIsEmptyAndFalseUntilLoaded) {
  EXPECT_EQ(gAtStart.FF7Dir, "");
  EXPECT_EQ(gAtStart.MorviDir, "");
  EXPECT_FALSE(gAtStart.Fuzzy);
  EXPECT_FALSE(gAtStart.RegEdit);
}

TEST_F(MorviSetupTest, MissingFileSectionOrKeysGiveDefaults) {
  const char* const files[] = {nullptr, "", "[Other]\r\nFF7Dir=x\\\r\nFuzzy=0\r\n",
                               "[Morvi]\r\nUnknown=1\r\n"};
  for (const char* text : files) {
    SCOPED_TRACE(text ? text : "no file");
    if (text) WriteSettings(text);
    MorviSettings = {"stale", "stale", false, false};
    LoadSettings();
    EXPECT_EQ(MorviSettings.FF7Dir, "");
    EXPECT_EQ(MorviSettings.MorviDir, "");
    EXPECT_TRUE(MorviSettings.Fuzzy);
    EXPECT_TRUE(MorviSettings.RegEdit);
  }
}

TEST_F(MorviSetupTest, FlagTextsFollowTheIntegerRule) {
  const struct {
    const char* text;
    bool flag;
  } cases[] = {
      {"1", true},    {"0", false},         {"false", true}, {"yes", true}, {"", true},
      {"0x0", false}, {"0X0", false},       {"0x", true},    {"-1", true},  {"2", true},
      {"$0", false},  {"$00000000", false}, {" 0", false},   {"00", false}, {"+0", false},
      {"-0", false},  {"0 1", true},        {"0x1", true},   {"$", true},   {"1e3", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("flag text \"") + c.text + "\"");
    WriteSettings(std::string("[Morvi]\r\nFuzzy=") + c.text + "\r\nRegEdit=" + c.text + "\r\n");
    LoadSettings();
    EXPECT_EQ(MorviSettings.Fuzzy, c.flag);
    EXPECT_EQ(MorviSettings.RegEdit, c.flag);
  }
}

TEST_F(MorviSetupTest, FoldersAreLoadedAsTheyStandAndCutAt1023) {
  const std::string longFolder = "C:\\" + std::string(1097, 'g') + "\\";  // 1100 characters
  WriteSettings("[morvi]\r\nff7dir=C:\\Games\r\nMORVIDIR=" + longFolder + "\r\n");
  LoadSettings();
  EXPECT_EQ(MorviSettings.FF7Dir, "C:\\Games");  // no final backslash added
  EXPECT_EQ(MorviSettings.MorviDir, longFolder.substr(0, 1023));

  SaveSettings();
  MorviSettings = {};
  LoadSettings();
  EXPECT_EQ(MorviSettings.FF7Dir, "C:\\Games");
  EXPECT_EQ(MorviSettings.MorviDir, longFolder.substr(0, 1023));
  EXPECT_NE(Settings().find("=" + longFolder.substr(0, 1023) + "\r\n"), std::string::npos);
}

TEST_F(MorviSetupTest, SaveWritesAllFourKeysEvenWithoutChanges) {
  LoadSettings();
  SaveSettings();
  EXPECT_EQ(Settings(), "[Morvi]\r\nFF7Dir=\r\nMorviDir=\r\nFuzzy=1\r\nRegEdit=1\r\n");

  MorviSettings = {"C:\\FF7\\", "C:\\Patches\\", false, true};
  SaveSettings();
  EXPECT_EQ(Settings(),
            "[Morvi]\r\nFF7Dir=C:\\FF7\\\r\nMorviDir=C:\\Patches\\\r\nFuzzy=0\r\nRegEdit=1\r\n");
}

TEST_F(MorviSetupTest, SaveWritesFlagsAsOneOrZeroAndKeepsOtherKeys) {
  WriteSettings(
      "[Other]\r\nFF7Dir=elsewhere\r\n"
      "[Morvi]\r\nLanguage=en\r\nFuzzy=0x0\r\nRegEdit=yes\r\nFF7Dir=D:\\\r\n"
      "[Last]\r\nKey=kept\r\n");
  LoadSettings();
  SaveSettings();
  EXPECT_EQ(Settings(),
            "[Other]\r\nFF7Dir=elsewhere\r\n"
            "[Morvi]\r\nLanguage=en\r\nFuzzy=0\r\nRegEdit=1\r\nFF7Dir=D:\\\r\nMorviDir=\r\n"
            "[Last]\r\nKey=kept\r\n");
}

TEST_F(MorviSetupTest, FailedWriteStopsTheSaveWithItsMessage) {
  WriteSettings("[Morvi]\r\nFF7Dir=old\r\nMorviDir=old\r\nFuzzy=1\r\nRegEdit=1\r\n");
  MorviSettings = {"new", "new", false, false};
  gWritesAllowed = 1;  // FF7Dir is written, MorviDir fails
  SetWriteFaultHook(CountedWrites);
  EXPECT_EQ(SaveError(), "Unable to write to HALVENOR.INI");
  SetWriteFaultHook(nullptr);
  EXPECT_EQ(Settings(), "[Morvi]\r\nFF7Dir=new\r\nMorviDir=old\r\nFuzzy=1\r\nRegEdit=1\r\n");
}

TEST_F(MorviSetupTest, ReadOnlyFileFailsTheSave) {
  if (!ReadOnlyIsEnforced(folder_)) GTEST_SKIP() << "read-only files are writable here";
  const std::string text = "[Morvi]\r\nFF7Dir=old\r\n";
  WriteSettings(text);
  SetReadOnly(file_, true);
  EXPECT_EQ(SaveError(), "Unable to write to HALVENOR.INI");
  EXPECT_EQ(Settings(), text);
}

// The two sets two programs save at once below, and the file either leaves.
const TMorviSettings kRacingSets[] = {{"C:\\first\\", "C:\\first\\patches\\", true, false},
                                      {"D:\\second\\", "D:\\second\\patches\\", false, true}};

// One racing program's run: its set, saved four times; 0 when each save went through.
int SaveRacingSet(int which) {
  MorviSettings = kRacingSets[which];
  for (int round = 0; round < 4; ++round) {
    try {
      SaveSettings();
    } catch (const EMorviError&) {
      return 1;
    }
  }
  return 0;
}

#ifdef _WIN32
constexpr char kRacingSetVariable[] = "MORVI_RACING_SET";

// A racing program under Wine, which has no fork: this test program again,
// running the one test below with the set named in its environment; null
// when it could not be started.
HANDLE StartRacer(int which) {
  char self[MAX_PATH];
  ::GetModuleFileNameA(nullptr, self, MAX_PATH);
  std::string command =
      std::string("\"") + self + "\" --gtest_filter=MorviSetupRacer.SavesItsSetFourTimes";
  ::SetEnvironmentVariableA(kRacingSetVariable, std::to_string(which).c_str());
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  const BOOL started = ::CreateProcessA(self, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                        nullptr, &startup, &process);
  ::SetEnvironmentVariableA(kRacingSetVariable, nullptr);
  if (!started) return nullptr;
  ::CloseHandle(process.hThread);
  return process.hProcess;
}

bool RacerSucceeded(HANDLE process) {
  DWORD code = 1;
  ::WaitForSingleObject(process, INFINITE);
  ::GetExitCodeProcess(process, &code);
  ::CloseHandle(process);
  return code == 0;
}

TEST(MorviSetupRacer, SavesItsSetFourTimes) {
  const char* which = std::getenv(kRacingSetVariable);
  if (!which) GTEST_SKIP() << "a program of TwoProgramsSavingAtOnceLeaveOneWholeSet";
  EXPECT_EQ(SaveRacingSet(std::atoi(which)), 0);
}
#else
// 0 when it could not be started.
pid_t StartRacer(int which) {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(SaveRacingSet(which));
  return child > 0 ? child : 0;
}

bool RacerSucceeded(pid_t child) {
  int status = 0;
  return ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
#endif

// Two programs saving at once, many times over: the file ends with one
// program's four keys whole, never a mix, and every other key as it was.
TEST_F(MorviSetupTest, TwoProgramsSavingAtOnceLeaveOneWholeSet) {
  auto text = [](const TMorviSettings& set) {
    return "[Other]\r\nKey=kept\r\n[Morvi]\r\nLanguage=en\r\nFF7Dir=" + set.FF7Dir +
           "\r\nMorviDir=" + set.MorviDir + "\r\nFuzzy=" + (set.Fuzzy ? "1" : "0") +
           "\r\nRegEdit=" + (set.RegEdit ? "1" : "0") + "\r\n[Last]\r\nKey=kept\r\n";
  };
  // Each race ends in its last few saves: many short races, each checked;
  // fewer under Wine, where a program takes longer to start.
  for (int race = 0; race < kRaces; ++race) {
    SCOPED_TRACE("race " + std::to_string(race));
    WriteSettings("[Other]\r\nKey=kept\r\n[Morvi]\r\nLanguage=en\r\n[Last]\r\nKey=kept\r\n");
    const auto first = StartRacer(0);
    const auto second = StartRacer(1);
    ASSERT_TRUE(first && second);
    EXPECT_TRUE(RacerSucceeded(first));
    EXPECT_TRUE(RacerSucceeded(second));
    const std::string saved = Settings();
    EXPECT_TRUE(saved == text(kRacingSets[0]) || saved == text(kRacingSets[1])) << saved;
  }
}

}  // namespace
