// Memory that runs out at any allocation of a check or an Apply, as SQLite
// tests its own: the n-th allocation fails, for n = 1, 2, ... until the
// operation goes through. Each failure is an error with a named message, and
// leaves the image, FF7.EXE and the backup as they were.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>

#include "TestFiles.h"
#include "engine/Apply.h"
#include "engine/Backup.h"
#include "engine/Check.h"
#include "platform/Error.h"
#include "platform/IniFile.h"
#include "platform/MemoryImage.h"
#include "platform/Messages.h"

namespace {

// Allocations left before the one that fails; negative: none fails.
long gAllocationsLeft = -1;

void* Allocate(std::size_t size) noexcept {
  if (gAllocationsLeft == 0) return nullptr;
  if (gAllocationsLeft > 0) --gAllocationsLeft;
  return std::malloc(size ? size : 1);
}

}  // namespace

void* operator new(std::size_t size) {
  if (void* block = Allocate(size)) return block;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }

namespace {

namespace fs = std::filesystem;

// Patches that grow the image past its end and chain at one offset, so that
// the image, the undo log and the report all allocate.
const std::string kPatch =
    "[Patch]\r\nNumPatches=4\r\n"
    "[Patch1]\r\nName=one\r\nSuggest=3\r\nSearch=6F72\r\nReplace=4F52\r\n"
    "[Patch2]\r\nName=two\r\nSuggest=3\r\nSearch=4F52\r\nReplace=5253\r\n"
    "[Patch3]\r\nName=three\r\nSuggest=20\r\nSearch=6C65\r\nReplace=4C45AABBCCDDEEFF\r\n"
    "[Patch4]\r\nName=four\r\nSuggest=9\r\nSearch=61\r\nReplace=41\r\n";
const std::string kOriginal = "MZ original executable";

// Runs op with the n-th allocation failing, n = 1, 2, ..., until it goes
// through; after each failure, failed(message) checks what it left.
template <class TOp, class TFailed>
int FailEachAllocation(TOp op, TFailed failed) {
  for (long n = 0;; ++n) {
    std::string message;
    gAllocationsLeft = n;
    try {
      op();
      gAllocationsLeft = -1;
      return static_cast<int>(n);
    } catch (const EMorviError& e) {
      gAllocationsLeft = -1;
      message = e.Message();
    }
    SCOPED_TRACE("allocation " + std::to_string(n + 1) + " failed");
    EXPECT_TRUE(message == kSMemoryStreamError || message == kSOutOfMemory) << message;
    failed();
    if (::testing::Test::HasFailure()) return -1;
  }
}

class OutOfMemoryTest : public TTempFolderTest {
 protected:
  void SetUp() override {
    TTempFolderTest::SetUp();
    patchPath_ = Path("test.morvi").string();
    WriteBytes(patchPath_, kPatch);
  }
  std::string patchPath_;
};

TEST_F(OutOfMemoryTest, CheckThatRunsOutLeavesTheImageAsItWas) {
  TIniFile patchFile(patchPath_);
  TMemoryImage image;
  image.SetSize(kOriginal.size());
  std::copy(kOriginal.begin(), kOriginal.end(), image.Data());
  TCheckReport report;
  const int failures = FailEachAllocation(
      [&] { report = CheckBytePatches(patchFile, image); },
      [&] {
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(image.Data()), image.Size()),
                  kOriginal);
      });
  EXPECT_GT(failures, 3);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(image.Data()), image.Size()), kOriginal);
  EXPECT_EQ(report.Patches.size(), 4u);
}

TEST_F(OutOfMemoryTest, ApplyThatRunsOutLeavesFF7AndTheBackupAsTheyWere) {
  const std::string game = FolderText();
  WriteBytes(Path("FF7.EXE"), kOriginal);
  TIniFile patchFile(patchPath_);
  TApplyResult result;
  TApplyOptions options;
  options.checkFirst = true;
  const int failures = FailEachAllocation(
      [&] { result = ApplyPatchFile(patchFile, game, options, [](const TProgress&) {}); },
      [&] {
        EXPECT_EQ(ReadText(Path("FF7.EXE")), kOriginal);
        if (fs::exists(Path(kBackupName))) {
          EXPECT_EQ(ReadText(Path(kBackupName)), kOriginal);
        }
        // A record written before the memory ran out holds an entry that
        // reads as not there, dropped at the next write.
        std::string names = NamesIn(folder_);
        if (const size_t at = names.find(" FF7.MORVIRECORD"); at != std::string::npos)
          names.erase(at, 16);
        EXPECT_EQ(names, fs::exists(Path(kBackupName)) ? "FF7.EXE FF7.MORVIBACKUP test.morvi"
                                                       : "FF7.EXE test.morvi");
      });
  EXPECT_GT(failures, 3);
  EXPECT_TRUE(result.exeWritten);
  EXPECT_EQ(ReadText(Path(kBackupName)), kOriginal);
  EXPECT_NE(ReadText(Path("FF7.EXE")), kOriginal);
}

}  // namespace
