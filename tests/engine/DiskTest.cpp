// FF7.EXE and its backup on small or unusual file systems mounted for the
// test: a full disk (a tmpfs of 1.5 MB) and exFAT (no hard links, no move
// that refuses to replace). Mounting needs root and the mount tools; where
// they are missing each test skips and says why.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "TestFiles.h"
#include "engine/Backup.h"
#include "engine/BytePatch.h"
#include "platform/Error.h"
#include "platform/Files.h"
#include "platform/IniFile.h"

namespace {

namespace fs = std::filesystem;

// Matches the two bytes at offset 3 of Original and writes the two found there in Patched.
const std::string kPatch =
    "[Patch]\r\nNumPatches=1\r\n[Patch1]\r\nName=p\r\nSuggest=3\r\nSearch=6F72\r\nReplace=4F52\r\n";

// An executable of size bytes whose patch matches, and its patched form.
std::string Original(size_t size) { return "MZ or" + std::string(size - 5, 'x'); }
// Same size as Original, so a patched FF7.EXE takes as much room as the original.
std::string Patched(size_t size) { return "MZ OR" + std::string(size - 5, 'x'); }

// Output is discarded; the result is true only for exit status 0.
bool Shell(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// Standard error is dropped, and trailing line ends are stripped so the output can be used as a
// device path.
std::string ShellOutput(const std::string& command) {
  std::string output;
  // When popen fails, the result is an empty string.
  if (FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
    ::pclose(pipe);
  }
  while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.pop_back();
  return output;
}

class DiskTest : public TTempFolderTest {
 protected:
  // The patch file is written in the temporary folder beside the disk, so it takes none of the
  // mounted disk's room.
  void SetUp() override {
    TTempFolderTest::SetUp();
    disk_ = folder_ / "disk";
    fs::create_directories(disk_);
    WriteBytes(Path("test.morvi"), kPatch);
  }
  void TearDown() override {
    // Unmount first, then detach the loop device behind the mount, and only then run the base
    // teardown.
    if (mounted_) Shell("umount " + disk_.string());
    if (!loop_.empty()) Shell("losetup -d " + loop_);
    TTempFolderTest::TearDown();
  }

  // The game folder's text ends in a slash, because names are appended to it directly.
  std::string GameText() const { return disk_.string() + "/"; }
  fs::path On(const std::string& name) const { return disk_ / name; }

  // Makes the backup, then applies the patch. The result is the error message, or "" when both
  // steps went through.
  std::string Apply() {
    try {
      EnsureBackup(GameText());
      ApplyBytePatches(TIniFile(Path("test.morvi").string()), GameText(), [](const TProgress&) {});
    } catch (const EMorviError& e) {
      return e.Message();
    }
    return "";
  }

  fs::path disk_;
  bool mounted_ = false;
  std::string loop_;
};

TEST_F(DiskTest, FullDiskLeavesExecutableAndBackupWhole) {
  // Skips unless the test runs as root and the tmpfs mount succeeds.
  if (::geteuid() != 0 || !Shell("mount -t tmpfs -o size=1536k tmpfs " + disk_.string()))
    GTEST_SKIP() << "cannot mount a 1.5 MB tmpfs here (needs root); the write steps' failures are "
                    "covered through the fault hook in engine_write_path_tests";
  mounted_ = true;
  const std::string backup = GameText() + kBackupName;
  // Sizes against 1536 KiB. A 600 KiB FF7.EXE plus its 600 KiB backup leave too little room for a
  // new 600 KiB copy. A 900 KiB one leaves too little for the backup itself. A 1 MiB backup cannot
  // be copied back beside a 100 KiB FF7.EXE.
  const struct {
    const char* name;
    size_t exeSize, backupSize;  // backupSize 0: no backup yet
    bool restore;
    std::string result;
    std::string names;
  } cases[] = {
      {"restore of a 1 MiB backup", 100 << 10, 1 << 20, true, "write failed",
       "FF7.EXE FF7.MORVIBACKUP"},
      {"apply: the backup fits, the new FF7.EXE does not", 600 << 10, 0, false,
       "Stream write error", "FF7.EXE FF7.MORVIBACKUP"},
      {"apply: the backup does not fit", 900 << 10, 0, false,
       Fmt(kSNoBackup, backup, kReasonDiskFull), "FF7.EXE"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The disk is emptied between cases, so an earlier case's files take none of the room.
    for (auto& entry : fs::directory_iterator(disk_)) fs::remove_all(entry.path());
    const std::string exe = c.restore ? Patched(c.exeSize) : Original(c.exeSize);
    WriteBytes(On("FF7.EXE"), exe);
    if (c.backupSize) WriteBytes(On(kBackupName), Original(c.backupSize));
    std::string result;
    if (c.restore) {
      result = CopyBackupBack(GameText()) == TWriteResult::WriteFailed ? "write failed" : "other";
    } else {
      result = Apply();
    }
    EXPECT_EQ(result, c.result);
    EXPECT_TRUE(ReadText(On("FF7.EXE")) == exe);
    // The backup is checked when a case made one beforehand, or when it is expected to exist
    // afterwards. Then it must equal the original it was copied from.
    if (c.backupSize || c.names != "FF7.EXE") {
      EXPECT_TRUE(ReadText(On(kBackupName)) == Original(c.backupSize ? c.backupSize : c.exeSize));
    }
    // No temporary file may be left on the disk.
    EXPECT_EQ(NamesIn(disk_), c.names);
  }
}

TEST_F(DiskTest, BackupOnExfatWithoutHardLinks) {
  // The image lives in the temporary folder, outside the mount point.
  const fs::path image = Path("exfat.img");
  if (::geteuid() != 0 || !Shell("truncate -s 8M " + image.string()) ||
      !Shell("mkfs.exfat " + image.string()))
    GTEST_SKIP() << "cannot make an exFAT image here (needs root and exfatprogs)";
  // losetup prints the device it took; an empty output means none was found.
  loop_ = ShellOutput("losetup -f --show " + image.string());
  if (loop_.empty()) GTEST_SKIP() << "no loop device here (needs root)";
  if (!Shell("mount.exfat-fuse " + loop_ + " " + disk_.string()))
    GTEST_SKIP() << "cannot mount exFAT here (needs exfat-fuse and /dev/fuse); the move without "
                    "hard links is covered through the fault hook in engine_write_path_tests";
  mounted_ = true;

  // What the old final step relied on is missing here.
  WriteBytes(On("probe"), std::string("x"));
  // On this exFAT mount both a hard link and a rename that refuses to replace must fail, or the
  // test does not cover the case without them.
  EXPECT_NE(::link(On("probe").c_str(), On("probe2").c_str()), 0);
  EXPECT_NE(
      ::renameat2(AT_FDCWD, On("probe").c_str(), AT_FDCWD, On("probe3").c_str(), RENAME_NOREPLACE),
      0);
  fs::remove(On("probe"));

  const size_t size = 4096;
  WriteBytes(On("FF7.EXE"), Original(size));
  EXPECT_EQ(Apply(), "");
  EXPECT_TRUE(ReadText(On(kBackupName)) == Original(size));
  EXPECT_TRUE(ReadText(On("FF7.EXE")) == Patched(size));

  // Made once, never replaced, and the way back works on this disk too.
  CreateBackup(GameText());
  EXPECT_TRUE(ReadText(On(kBackupName)) == Original(size));
  EXPECT_EQ(CopyBackupBack(GameText()), TWriteResult::Ok);
  EXPECT_TRUE(ReadText(On("FF7.EXE")) == Original(size));
  EXPECT_EQ(NamesIn(disk_), "FF7.EXE FF7.MORVIBACKUP");
}

}  // namespace
