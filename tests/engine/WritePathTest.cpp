// FF7.EXE, its backup and the way back on real files at the edges: steps that
// fail, one file under two names, links, things that are not files, files too
// large and paths at the platform's limit. Every case checks the bytes of
// FF7.EXE and of the backup, and that no temporary file is left.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "GameFolderTest.h"
#include "TestFiles.h"
#include "engine/Apply.h"
#include "engine/Backup.h"
#include "engine/BytePatch.h"
#include "platform/Error.h"
#include "platform/Files.h"
#include "platform/IniFile.h"
#include "platform/MemoryImage.h"
#include "platform/Messages.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <limits.h>
#include <sys/stat.h>
#endif

namespace {

namespace fs = std::filesystem;
using TNames = std::vector<std::string>;

TWriteStep gFailingStep;
bool FailStep(TWriteStep step) { return step != gFailingStep; }
bool NoMoveWithoutReplace(TWriteStep step) { return step != TWriteStep::MoveNoReplace; }
fs::path gAppearing;
bool BackupAppearsWithoutMoveNoReplace(TWriteStep step) {
  if (step == TWriteStep::Replace) WriteBytes(gAppearing, std::string("theirs"));
  return step != TWriteStep::MoveNoReplace;
}

// What another program puts at the name a copy to a new file is about to take.
enum class TAppears { File, Folder, LinkToNothing };
TAppears gAppears;
bool gWithoutMoveNoReplace = false;
bool NameTakenBeforeTheMove(TWriteStep step) {
  if (step == TWriteStep::Replace) {
    switch (gAppears) {
      case TAppears::File: WriteBytes(gAppearing, std::string("theirs")); break;
      case TAppears::Folder: fs::create_directories(gAppearing); break;
      case TAppears::LinkToNothing: fs::create_symlink("nowhere", gAppearing); break;
    }
  }
  return !(gWithoutMoveNoReplace && step == TWriteStep::MoveNoReplace);
}

class WritePathTest : public TGameFolderTest {
 protected:
  std::string Exe() const { return ReadText(Game("FF7.EXE")); }
  std::string Backup() const { return ReadText(Game(kBackupName)); }

  // What an Apply runs on the files: the way back, then the byte patches.
  // The failure's text, "" when it succeeds.
  std::string Apply(const std::string& gameText) {
    try {
      EnsureBackup(gameText);
      ApplyBytePatches(TIniFile(patchPath_), gameText, [](const TProgress&) {});
    } catch (const EMorviError& e) {
      return e.Message();
    }
    return "";
  }
  std::string Apply() { return Apply(GameText()); }

  // The restore's outcome: its refusal's text, or the copy's result.
  std::string Restore(const std::string& gameText) {
    try {
      switch (CopyBackupBack(gameText)) {
        case TWriteResult::Ok: return "";
        case TWriteResult::SourceUnreadable: return "source unreadable";
        case TWriteResult::CannotCreate: return "cannot create";
        case TWriteResult::WriteFailed: return "write failed";
      }
    } catch (const EMorviError& e) {
      return e.Message();
    }
    return "?";
  }
  std::string Restore() { return Restore(GameText()); }
};

TEST_F(WritePathTest, FailingStepLeavesTheOldFileWholeAndNoTemporaryFile) {
  const struct {
    TWriteStep step;
    std::string applyError;
    std::string restoreResult;
  } cases[] = {
      {TWriteStep::CreateTemp, "Cannot create file ", "cannot create"},
      {TWriteStep::Write, "Stream write error", "write failed"},
      {TWriteStep::Flush, "Stream write error", "write failed"},
      {TWriteStep::Replace, "Cannot create file ", "cannot create"},
  };
  const std::string exe = GameText() + "FF7.EXE";
  for (const auto& c : cases) {
    SCOPED_TRACE(StepName(c.step));
    WriteBytes(Game("FF7.EXE"), kOriginal);
    WriteBytes(Game(kBackupName), kOriginal);
    gFailingStep = c.step;
    SetWriteFaultHook(FailStep);
    const std::string applied = Apply();
    EXPECT_EQ(applied, c.applyError == "Stream write error" ? c.applyError : c.applyError + exe);
    EXPECT_EQ(Exe(), kOriginal);

    SetWriteFaultHook(nullptr);
    ASSERT_EQ(Apply(), "");
    ASSERT_EQ(Exe(), kPatched);
    SetWriteFaultHook(FailStep);
    EXPECT_EQ(Restore(), c.restoreResult);
    SetWriteFaultHook(nullptr);
    EXPECT_EQ(Exe(), kPatched);
    EXPECT_EQ(Backup(), kOriginal);
    EXPECT_EQ(NamesIn(Game()), "FF7.EXE FF7.MORVIBACKUP");
  }
  EXPECT_EQ(Restore(), "");
  EXPECT_EQ(Exe(), kOriginal);
}

TEST_F(WritePathTest, ApplyStopsBeforeWritingWithoutAWayBack) {
  const std::string backup = GameText() + kBackupName;
  const struct {
    TWriteStep step;
    const char* reason;
  } cases[] = {
      {TWriteStep::CreateTemp, kReasonAccessDenied},
      {TWriteStep::Write, kReasonCopyFailed},
      {TWriteStep::Flush, kReasonCopyFailed},
      {TWriteStep::Replace, kReasonCopyFailed},
  };
  WriteBytes(Game("FF7.EXE"), kOriginal);
  for (const auto& c : cases) {
    SCOPED_TRACE(StepName(c.step));
    gFailingStep = c.step;
    SetWriteFaultHook(FailStep);
    EXPECT_EQ(Apply(), Fmt(kSNoBackup, backup, c.reason));
    EXPECT_EQ(Exe(), kOriginal);
    EXPECT_EQ(NamesIn(Game()), "FF7.EXE");
  }
  SetWriteFaultHook(nullptr);

  // Something that is no file in the backup's place is no way back either.
  fs::create_directories(Game(kBackupName));
  EXPECT_EQ(Apply(), Fmt(kSNotRegularFile, backup));
  EXPECT_EQ(Exe(), kOriginal);
  fs::remove(Game(kBackupName));

  EXPECT_EQ(Apply(), "");
  EXPECT_EQ(Exe(), kPatched);
  EXPECT_EQ(Backup(), kOriginal);
}

TEST_F(WritePathTest, RestoreGivesTheExecutableTheBackupsBytesAndTime) {
  WriteBytes(Game(kBackupName), kOriginal);
  WriteBytes(Game("FF7.EXE"), kPatched);
  const auto made = fs::file_time_type::clock::now() - std::chrono::hours(48);
  fs::last_write_time(Game(kBackupName), made);
  EXPECT_EQ(Restore(), "");
  EXPECT_EQ(Exe(), kOriginal);
  EXPECT_EQ(fs::last_write_time(Game("FF7.EXE")), fs::last_write_time(Game(kBackupName)));
  EXPECT_EQ(NamesIn(Game()), "FF7.EXE FF7.MORVIBACKUP");
}

#ifdef _WIN32
TEST_F(WritePathTest, ExecutableInUseWithoutABackupSaysSoAndWritesNothing) {
  WriteBytes(Game("FF7.EXE"), kOriginal);
  HANDLE held = ::CreateFileA(Game("FF7.EXE").string().c_str(), GENERIC_READ, 0, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_EQ(Apply(), "Cannot open file " + GameText() + "FF7.EXE");
  ::CloseHandle(held);
  EXPECT_EQ(Exe(), kOriginal);
  EXPECT_EQ(NamesIn(Game()), "FF7.EXE");
}
#endif

// A copy to a new file whose name another program takes between the check
// and the move: the copy says Exists (for the caller's question) and what
// took the name stays as it is, with or without a move that refuses to
// replace.
TEST_F(WritePathTest, CopyToANewFileNeverReplacesWhatTakesTheNameMeanwhile) {
  struct TCase {
    const char* name;
    TAppears appears;
  };
  std::vector<TCase> cases = {{"a file", TAppears::File}, {"a folder", TAppears::Folder}};
#ifndef _WIN32
  cases.push_back({"a link to nothing", TAppears::LinkToNothing});  // Wine makes no links
#endif
  WriteBytes(Path("dropped.morvi"), kPatch);
  const std::string target = GameText() + "dropped.morvi";
  // A copy of a file, and bytes written as a new file (a dropped patch file).
  const struct {
    const char* name;
    TFileError (*make)(const std::string& source, const std::string& target);
  } makers[] = {{"copy", CopyToNewFile}, {"write", [](const std::string&, const std::string& to) {
                                            return WriteNewFile(
                                                to, reinterpret_cast<const uint8_t*>(kPatch.data()),
                                                kPatch.size());
                                          }}};
  for (const auto& maker : makers) {
    for (const TCase& c : cases) {
      for (bool withoutMoveNoReplace : {false, true}) {
        SCOPED_TRACE(std::string(maker.name) + ", " + c.name +
                     (withoutMoveNoReplace ? ", claimed by a create" : ""));
        gAppearing = target;
        gAppears = c.appears;
        gWithoutMoveNoReplace = withoutMoveNoReplace;
        SetWriteFaultHook(NameTakenBeforeTheMove);
        EXPECT_EQ(maker.make(Path("dropped.morvi").string(), target), TFileError::Exists);
        SetWriteFaultHook(nullptr);
        EXPECT_EQ(NamesIn(Game()), "dropped.morvi");
        switch (c.appears) {
          case TAppears::File: EXPECT_EQ(ReadText(target), "theirs"); break;
          case TAppears::Folder: EXPECT_TRUE(fs::is_directory(target)); break;
          case TAppears::LinkToNothing: EXPECT_TRUE(fs::is_symlink(target)); break;
        }
        fs::remove(target);
      }
    }
    // With nothing in the way the new file is made whole, and nothing else.
    EXPECT_EQ(maker.make(Path("dropped.morvi").string(), target), TFileError::None);
    EXPECT_EQ(ReadText(target), kPatch);
    EXPECT_EQ(NamesIn(Game()), "dropped.morvi");
    fs::remove(target);
  }
}

TEST_F(WritePathTest, BackupMovesIntoPlaceWithoutAMoveThatRefusesToReplace) {
  // A file system without such a move (exFAT, FAT, many shares) claims the
  // name with an exclusive create instead; a backup made meanwhile by
  // another program is still never replaced.
  WriteBytes(Game("FF7.EXE"), kOriginal);
  SetWriteFaultHook(NoMoveWithoutReplace);
  EXPECT_EQ(Apply(), "");
  EXPECT_EQ(Backup(), kOriginal);
  EXPECT_EQ(Exe(), kPatched);
  EXPECT_EQ(NamesIn(Game()), "FF7.EXE FF7.MORVIBACKUP");

  fs::remove(Game(kBackupName));
  gAppearing = Game(kBackupName);
  SetWriteFaultHook(BackupAppearsWithoutMoveNoReplace);
  CreateBackup(GameText());
  EXPECT_EQ(Backup(), "theirs");
  EXPECT_EQ(NamesIn(Game()), "FF7.EXE FF7.MORVIBACKUP");
}

// Only a left-over that provably belongs to no live run goes; a folder, a
// live run's file and a user's own file named like a temporary one stay as
// they are.
TEST_F(WritePathTest, LeftoverGoesAndEverythingElseAtATemporaryNameStays) {
  const std::string ended = TempPathFor(Game("FF7.EXE").string(), kEndedPid);
  const std::string live = TempPathFor(Game("FF7.EXE").string());  // this process's
  const std::string endedName = fs::path(ended).filename().string();
  const std::string liveName = fs::path(live).filename().string();
  enum TKind { kFile, kFolder };
  const struct {
    const char* name;
    std::string path;
    TKind kind;
    std::string names;  // in the game folder afterwards
  } cases[] = {
      {"read-only left-over of an ended run", ended, kFile, "FF7.EXE FF7.MORVIBACKUP"},
      {"folder named like an ended run's left-over", ended, kFolder,
       "FF7.EXE " + endedName + " FF7.MORVIBACKUP"},
      {"a live run's temporary file", live, kFile, "FF7.EXE " + liveName + " FF7.MORVIBACKUP"},
      {"a user's FF7.EX~", Game("FF7.EX~").string(), kFile, "FF7.EXE FF7.EX~ FF7.MORVIBACKUP"},
      {"a user's FF7.EXE.morvitmp", Game("FF7.EXE.morvitmp").string(), kFile,
       "FF7.EXE FF7.EXE.morvitmp FF7.MORVIBACKUP"},
      {"a user's file with a foreign machine's tag",
       Game("FF7.EXE.00000000.1.1.00000000.morvitmp").string(), kFile,
       "FF7.EXE FF7.EXE.00000000.1.1.00000000.morvitmp FF7.MORVIBACKUP"},
  };
  const fs::path outside = Path("outside.txt");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(Game("FF7.EXE"), kOriginal);
    WriteBytes(Game(kBackupName), kOriginal);
    WriteBytes(outside, std::string("not yours"));
    if (c.kind == kFile) {
      WriteBytes(c.path, std::string("MZ ori"));
      SetReadOnly(c.path, true);
    } else {
      fs::create_directories(c.path);
    }
    EXPECT_EQ(Apply(), "");
    EXPECT_EQ(Exe(), kPatched);
    EXPECT_EQ(ReadText(outside), "not yours");
    EXPECT_EQ(Backup(), kOriginal);
    EXPECT_EQ(NamesIn(Game()), c.names);
    if (c.kind == kFile && fs::exists(c.path)) {
      EXPECT_EQ(ReadText(c.path), "MZ ori");
      SetReadOnly(c.path, false);
    }
    fs::remove(c.path);
  }
}

TEST_F(WritePathTest, LinkPlantedAtTheTemporaryNameIsNeverFollowed) {
  const std::string layout = LinkLayout();
  if (layout.empty()) GTEST_SKIP() << "the links are made by CTest's engine_link_layout";
  const std::string game = layout + "planted" + kSep + "game" + kSep;
  const std::string outside = layout + "planted" + kSep + "outside.txt";
  WriteBytes(outside, std::string("not yours"));
  ASSERT_TRUE(IsLink(game + "FF7.EX~")) << "made by engine_link_layout";
  WriteBytes(game + "FF7.EXE", kOriginal);
  WriteBytes(game + kBackupName, kOriginal);
  EXPECT_EQ(Apply(game), "");
  EXPECT_EQ(ReadText(game + "FF7.EXE"), kPatched);
  EXPECT_FALSE(IsLink(game + "FF7.EXE"));
  EXPECT_EQ(ReadText(outside), "not yours");
  EXPECT_EQ(ReadText(game + kBackupName), kOriginal);
  // The link is passed over, never removed: removing it removes its target under Wine.
  EXPECT_TRUE(IsLink(game + "FF7.EX~"));
  EXPECT_EQ(NamesIn(game), "FF7.EXE FF7.EX~ FF7.MORVIBACKUP");
}

TEST_F(WritePathTest, LinkedExecutableIsPatchedAndRestoredThroughTheLink) {
  const std::string layout = LinkLayout();
  if (layout.empty()) GTEST_SKIP() << "the links are made by CTest's engine_link_layout";
  const std::string game = layout + "through" + kSep + "game" + kSep;
  const std::string real = layout + "through" + kSep + "store" + kSep + "real.exe";
  fs::remove(game + kBackupName);
  WriteBytes(real, kOriginal);
  ASSERT_TRUE(IsLink(game + "FF7.EXE"));

  EXPECT_EQ(Apply(game), "");
  EXPECT_TRUE(IsLink(game + "FF7.EXE"));
  EXPECT_EQ(ReadText(real), kPatched);
  EXPECT_FALSE(IsLink(game + kBackupName));
  EXPECT_EQ(ReadText(game + kBackupName), kOriginal);

  EXPECT_EQ(Restore(game), "");
  EXPECT_TRUE(IsLink(game + "FF7.EXE"));
  EXPECT_EQ(ReadText(real), kOriginal);
  EXPECT_EQ(NamesIn(game), "FF7.EXE FF7.MORVIBACKUP");
  EXPECT_EQ(NamesIn(layout + "through" + kSep + "store"), "real.exe");
}

TEST_F(WritePathTest, GameFolderThroughALinkIsANormalFolder) {
  const std::string layout = LinkLayout();
  if (layout.empty()) GTEST_SKIP() << "the links are made by CTest's engine_link_layout";
  const std::string real = layout + "folder" + kSep + "game" + kSep;
  const std::string linked = layout + "folder" + kSep + "linked" + kSep;
  fs::remove(real + kBackupName);
  WriteBytes(real + "FF7.EXE", kOriginal);
  EXPECT_EQ(Apply(linked), "");
  EXPECT_EQ(ReadText(real + "FF7.EXE"), kPatched);
  EXPECT_EQ(ReadText(real + kBackupName), kOriginal);
  EXPECT_EQ(Restore(linked), "");
  EXPECT_EQ(ReadText(real + "FF7.EXE"), kOriginal);
  EXPECT_FALSE(IsLink(real + "FF7.EXE"));
  EXPECT_EQ(NamesIn(real), "FF7.EXE FF7.MORVIBACKUP");
}

TEST_F(WritePathTest, OneFileUnderTwoNames) {
  const struct {
    const char* name;
    int kind;  // 0 hard links, 1 FF7.EXE a link to the backup, 2 the backup a link to FF7.EXE
  } cases[] = {
      {"hard links", 0},
      {"FF7.EXE links to the backup", 1},
      {"the backup links to FF7.EXE", 2},
  };
  const std::string layout = LinkLayout();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.kind != 0 && layout.empty()) {
      std::cout << "skipped without the links CTest's engine_link_layout makes: " << c.name << '\n';
      continue;
    }
    const std::string game =
        c.kind == 0 ? GameText()
                    : layout + (c.kind == 1 ? "exe-to-backup" : "backup-to-exe") + kSep;
    const std::string exe = game + "FF7.EXE";
    const std::string backup = game + kBackupName;
    if (c.kind == 0) {
      fs::remove_all(Game());
      fs::create_directories(Game());
      WriteBytes(exe, kOriginal);
      fs::create_hard_link(exe, backup);
    } else {
      WriteBytes(c.kind == 1 ? backup : exe, kOriginal);
    }
    // Restoring one file onto itself is refused before anything is asked.
    EXPECT_EQ(Restore(game), Fmt(kSRestoreSameFile, exe, backup));
    EXPECT_EQ(ReadText(exe), kOriginal);
    EXPECT_EQ(ReadText(backup), kOriginal);

    // Hard links part at the write, which replaces FF7.EXE's entry only.
    EXPECT_EQ(Apply(game), c.kind == 0 ? "" : Fmt(kSBackupIsExe, backup, exe));
    EXPECT_EQ(ReadText(exe), c.kind == 0 ? kPatched : kOriginal);
    EXPECT_EQ(ReadText(backup), kOriginal);
    EXPECT_EQ(NamesIn(game), "FF7.EXE FF7.MORVIBACKUP");
    if (c.kind != 0) fs::remove(c.kind == 1 ? backup : exe);
  }
}

TEST_F(WritePathTest, WhatIsNoRegularFileIsRefusedAtOnce) {
  const std::string exe = GameText() + "FF7.EXE";
  const std::string backup = GameText() + kBackupName;
  struct TCase {
    const char* name;
    std::string odd;  // the name given to something that is no file
    bool fifo;
    std::string applyError, restoreError;
  };
  std::vector<TCase> cases = {
      {"FF7.EXE a folder", "FF7.EXE", false, Fmt(kSNotRegularFile, exe),
       Fmt(kSNotRegularFile, exe)},
      {"backup a folder", kBackupName, false, Fmt(kSNotRegularFile, backup),
       Fmt(kSNotRegularFile, backup)},
  };
#ifndef _WIN32
  cases.push_back(
      {"FF7.EXE a FIFO", "FF7.EXE", true, Fmt(kSNotRegularFile, exe), Fmt(kSNotRegularFile, exe)});
  cases.push_back({"backup a FIFO", kBackupName, true, Fmt(kSNotRegularFile, backup),
                   Fmt(kSNotRegularFile, backup)});
#endif
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(Game());
    fs::create_directories(Game());
    const std::string other = c.odd == "FF7.EXE" ? kBackupName : "FF7.EXE";
    WriteBytes(Game(other), kOriginal);
#ifndef _WIN32
    if (c.fifo) {
      ASSERT_EQ(::mkfifo(Game(c.odd).c_str(), 0644), 0);
    }
#endif
    if (!c.fifo) fs::create_directories(Game(c.odd));
    EXPECT_EQ(Apply(), c.applyError);
    EXPECT_EQ(Restore(), c.restoreError);
    TMemoryImage image;
    if (c.odd == "FF7.EXE") {
      EXPECT_THROW(LoadFileImage(exe, image), EMorviError);
    }
    CreateBackup(GameText());
    EXPECT_EQ(ReadText(Game(other)), kOriginal);
    EXPECT_EQ(NamesIn(Game()), "FF7.EXE FF7.MORVIBACKUP");
  }
}

TEST_F(WritePathTest, ExecutableOf2GBOrMoreIsRefusedBeforeAnyBackup) {
  const std::string exe = GameText() + "FF7.EXE";
  const std::string backup = GameText() + kBackupName;
  { std::ofstream sparse(Game("FF7.EXE"), std::ios::binary); }
  std::error_code error;
  fs::resize_file(Game("FF7.EXE"), uint64_t(1) << 31, error);
  if (error) GTEST_SKIP() << "no 2 GB sparse file here: " << error.message();

  EXPECT_EQ(Apply(), Fmt(kSFileTooLarge, exe));
  CreateBackup(GameText());
  EXPECT_EQ(NamesIn(Game()), "FF7.EXE");
  TMemoryImage image;
  try {
    LoadFileImage(exe, image);
    ADD_FAILURE() << "loaded";
  } catch (const EMorviError& e) {
    EXPECT_EQ(e.Message(), Fmt(kSFileTooLarge, exe));
    EXPECT_EQ(e.Kind(), TErrorKind::FileAccess);
  }

  // A backup of that size is refused as well, FF7.EXE left as it is.
  fs::rename(Game("FF7.EXE"), Game(kBackupName));
  WriteBytes(Game("FF7.EXE"), kPatched);
  EXPECT_EQ(Restore(), Fmt(kSFileTooLarge, backup));
  EXPECT_EQ(Exe(), kPatched);
  EXPECT_EQ(NamesIn(Game()), "FF7.EXE FF7.MORVIBACKUP");
}

// The longest path the platform opens, in characters.
#ifdef _WIN32
constexpr size_t kLongestPath = MAX_PATH - 1;
#else
constexpr size_t kLongestPath = PATH_MAX - 1;
#endif

TEST_F(WritePathTest, GameFolderAtThePathLimitWorksAndOnePastItStopsApply) {
  const std::string backupName = kBackupName;
  const struct {
    const char* name;
    size_t backupPathLength;
    bool fits;
  } cases[] = {
      {"backup path at the limit", kLongestPath, true},
      {"backup path past the limit", kLongestPath + 3, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The folder text followed by the backup's name is as long as asked.
    const size_t folderLength = c.backupPathLength - backupName.size();
    const std::string folder = NestedFolderText(folder_ / c.name, folderLength - 1);
    ASSERT_EQ(folder.size() + 1, folderLength);
    fs::create_directories(folder);
    const std::string gameText = folder + kSep;
    WriteBytes(gameText + "FF7.EXE", kOriginal);

    if (c.fits) {
      EXPECT_EQ(Apply(gameText), "");
      EXPECT_EQ(ReadText(gameText + "FF7.EXE"), kPatched);
      EXPECT_EQ(ReadText(gameText + kBackupName), kOriginal);
      EXPECT_EQ(Restore(gameText), "");
      EXPECT_EQ(ReadText(gameText + "FF7.EXE"), kOriginal);
      EXPECT_EQ(NamesIn(folder), "FF7.EXE FF7.MORVIBACKUP");
    } else {
      EXPECT_EQ(Apply(gameText), Fmt(kSNoBackup, gameText + kBackupName, kReasonNameTooLong));
      EXPECT_EQ(ReadText(gameText + "FF7.EXE"), kOriginal);
      EXPECT_EQ(NamesIn(folder), "FF7.EXE");
    }
  }
}

}  // namespace

namespace {

// A read that fails part way is a failure, never a shorter file: a shorter
// FF7.EXE would show patches "out of range", and a settings file read short
// would be written back short.
TEST_F(WritePathTest, ReadErrorPartWayIsAFailureAndNothingIsWrittenBackFromIt) {
  const fs::path settings = Path("settings.ini");
  const std::string text = "[Morvi]\r\nFF7Dir=C:\\Games\\FF7\\\r\nMorviDir=C:\\Patches\\\r\n";
  WriteBytes(settings, text);
  gFailingStep = TWriteStep::Read;
  SetWriteFaultHook(FailStep);
  std::string content;
  EXPECT_FALSE(ReadSharedFile(settings.string(), content));
  TMemoryImage image;
  EXPECT_FALSE(ReadSharedFile(settings.string(), image));
  TIniFile ini(settings.string());
  try {
    ini.WriteString("Morvi", "RegEdit", "1");
    ADD_FAILURE() << "written back from a failed read";
  } catch (const EMorviError& e) {
    EXPECT_EQ(e.Message(), "Unable to write to " + settings.string());
  }
  EXPECT_EQ(ReadText(settings), text);

  SetWriteFaultHook(nullptr);
  ini.WriteString("Morvi", "RegEdit", "1");
  EXPECT_EQ(ReadText(settings), text + "RegEdit=1\r\n");
}

}  // namespace

namespace {

// An Apply that changes no byte writes nothing: FF7.EXE stays the same file
// (a hard link to it stays joined) with its time of last change; with the
// check first, as morvi-cli runs it, neither does one that would stop or
// does not fit, and no backup is made.
TEST_F(WritePathTest, ApplyThatChangesNoByteWritesNothing) {
  const struct {
    const char* name;
    std::string patch;
    bool checkFirst;
  } cases[] = {
      {"already applied", kPatch, false},
      {"already applied, checked first", kPatch, true},
      {"does not fit, checked first",
       "[Patch]\r\nNumPatches=1\r\n[Patch1]\r\nSuggest=3\r\nSearch=FFFF\r\nReplace=0000\r\n", true},
      {"stops, checked first",
       "[Patch]\r\nNumPatches=2\r\n[Patch1]\r\nSuggest=3\r\nSearch=4F52\r\nReplace=0000\r\n"
       "[Patch2]\r\nSuggest=999\r\nSearch=00\r\nReplace=01\r\n",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(Game(kBackupName));
    fs::remove(Game("link.exe"));
    WriteBytes(Game("FF7.EXE"), kPatched);
    std::error_code error;
    fs::create_hard_link(Game("FF7.EXE"), Game("link.exe"), error);
    if (error) GTEST_SKIP() << "no hard links here: " << error.message();
    const auto time = fs::last_write_time(Game("FF7.EXE"));
    WriteBytes(patchPath_, c.patch);
    TApplyOptions options;
    options.checkFirst = c.checkFirst;
    int given = 0;
    options.bytePatchesDone = [&](TMemoryImage&) { ++given; };
    const TApplyResult result =
        ApplyPatchFile(TIniFile(patchPath_), GameText(), options, [](const TProgress&) {});
    EXPECT_FALSE(result.exeWritten);
    // Given the image only when the byte patches ran.
    EXPECT_EQ(given, c.checkFirst ? 0 : 1);
    EXPECT_TRUE(SameFile(GameText() + "FF7.EXE", GameText() + "link.exe"));
    EXPECT_EQ(fs::last_write_time(Game("FF7.EXE")), time);
    EXPECT_EQ(Exe(), kPatched);
    EXPECT_EQ(fs::exists(Game(kBackupName)), !c.checkFirst);
  }
}

// The image the byte patches leave is given to the caller as written, so
// that morvi-cli reports on it without reading FF7.EXE back.
TEST_F(WritePathTest, ApplyGivesTheImageAsWritten) {
  WriteBytes(Game("FF7.EXE"), kOriginal);
  TApplyOptions options;
  options.checkFirst = true;
  std::string given;
  options.bytePatchesDone = [&](TMemoryImage& image) {
    given.assign(reinterpret_cast<const char*>(image.Data()), image.Size());
  };
  const TApplyResult result =
      ApplyPatchFile(TIniFile(patchPath_), GameText(), options, [](const TProgress&) {});
  EXPECT_TRUE(result.exeWritten);
  EXPECT_EQ(given, kPatched);
  EXPECT_EQ(Exe(), kPatched);
}

}  // namespace
