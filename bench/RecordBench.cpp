// What the record costs. Apply of 10,000 byte patches on a 64 MB FF7.EXE
// through ApplyPatchFile, which records, against the same steps without the
// record (the preflight, the backup, the byte patches and the write), with
// its target of at most 5% more; and reading a record of 1,000 entries, as
// status and Remove do, in milliseconds.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "Workload.h"
#include "engine/Apply.h"
#include "engine/Backup.h"
#include "engine/BytePatch.h"
#include "engine/Preflight.h"
#include "engine/Record.h"
#include "engine/Remove.h"
#include "platform/Files.h"
#include "platform/IniFile.h"
#include "platform/MemoryImage.h"

namespace {

namespace fs = std::filesystem;
using TClock = std::chrono::steady_clock;

// --smoke: one round of a few patches on the small image, to prove it runs.
bool smoke = false;
// These are the full run's sizes; --smoke lowers all three in main before anything reads them.
size_t kPatches = 10000;
int kRounds = 5;
size_t kRecordEntries = 1000;

double Milliseconds(TClock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

template <class TRun>
double Median(TRun run) {
  std::vector<double> times;
  for (int i = 0; i < kRounds; ++i) times.push_back(run());
  std::sort(times.begin(), times.end());
  // Returns the middle of the sorted times: the third of five, or the only one with --smoke.
  return times[times.size() / 2];
}

// The engine's calls here take the folder as text that ends in a separator.
std::string Folder(const fs::path& path) { return path.string() + "/"; }

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--smoke") {
    smoke = true;
    kPatches = 100;
    kRounds = 1;
    kRecordEntries = 50;
  }
  const fs::path root = bench::ScratchFolder("morvi-record-bench");
  // The scratch folder is named by process id, and this clears whatever an earlier run with the
  // same id left there.
  fs::remove_all(root);
  const std::string image = bench::MakeImage(smoke ? bench::kSmallImage : bench::kLargeImage);
  const std::string forward = bench::MakePatchFile(image, kPatches, true);
  const std::string backward = bench::MakePatchFile(image, kPatches, false);
  // Both folders start from the same image and patch files, so the two paths work on equal input.
  for (const char* name : {"with", "without"}) {
    fs::create_directories(root / name);
    bench::WriteFile(root / name / kExeName, image);
    bench::WriteFile(root / name / "forward.morvi", forward);
    bench::WriteFile(root / name / "backward.morvi", backward);
  }
  const auto noProgress = [](const TProgress&) {};

  // Each round applies forward then backward, timing both; the record starts
  // empty each round, as one user's few entries would.
  const auto withRecord = [&] {
    const fs::path folder = root / "with";
    fs::remove(folder / kRecordName);
    double total = 0;
    for (const char* name : {"forward.morvi", "backward.morvi"}) {
      const TIniFile patchFile((folder / name).string());
      // The patch file is opened before the clock starts, so only the Apply itself is timed.
      const auto start = TClock::now();
      ApplyPatchFile(patchFile, Folder(folder), {}, noProgress);
      total += Milliseconds(TClock::now() - start);
    }
    return total;
  };
  const auto withoutRecord = [&] {
    const fs::path folder = root / "without";
    double total = 0;
    for (const char* name : {"forward.morvi", "backward.morvi"}) {
      const TIniFile patchFile((folder / name).string());
      const auto start = TClock::now();
      // The same steps are called one by one here, and no record is ever made or read.
      PreflightApply(patchFile, Folder(folder));
      EnsureBackup(Folder(folder));
      ApplyBytePatches(patchFile, Folder(folder), noProgress);
      total += Milliseconds(TClock::now() - start);
    }
    return total;
  };
  // One round of each runs first with its time discarded, so the measured rounds exclude the first
  // use of the files.
  withRecord();
  withoutRecord();
  // Each round applies two files, so half the median is the time of one Apply.
  const double with = Median(withRecord) / 2, without = Median(withoutRecord) / 2;
  // A ratio of 1.05 is the 5% limit, printed as a signed percent: 52.5 ms against 50 ms gives
  // +5.0%.
  const double ratio = with / without;
  std::printf(
      "Apply of %zu byte patches on %s: %.1f ms with the record, %.1f ms without "
      "(%+.1f%%, target at most +5%%: %s)\n",
      kPatches, smoke ? "1.5 MB" : "64 MB", with, without, (ratio - 1) * 100,
      ratio <= 1.05 ? "met" : "missed");

  // A record of 1,000 entries of 8 bytes each on the small image.
  const fs::path folder = root / "status";
  fs::create_directories(folder);
  std::string exe = bench::MakeImage(bench::kSmallImage);
  const std::string original = exe;
  TRecord record;
  // The entries are spread evenly so that the last one's 8 bytes still fit. With 1,000 entries on
  // the 1,572,864-byte image, stride is 1,572,856 / 1,000 = 1,572, and the last entry starts at
  // 1,570,428.
  const size_t stride = (exe.size() - bench::kPatternBytes) / kRecordEntries;
  for (size_t i = 0; i < kRecordEntries; ++i) {
    const uint32_t at = static_cast<uint32_t>(i * stride);
    TRecordRun run{at, {}, {}};
    for (size_t k = 0; k < bench::kPatternBytes; ++k) {
      run.Before.push_back(static_cast<uint8_t>(exe[at + k]));
      // Each byte is inverted in place, with Before keeping the original and After the inverted
      // byte; exe ends up as the patched file that the record describes.
      exe[at + k] = static_cast<char>(~exe[at + k]);
      run.After.push_back(static_cast<uint8_t>(exe[at + k]));
    }
    // There is one entry per file name p0.morvi, p1.morvi and so on, each with its single run;
    // both 32-bit fields get the image's length, which the inversion leaves unchanged.
    record.Entries.push_back({"p" + std::to_string(i) + ".morvi",
                              "",
                              "",
                              static_cast<uint32_t>(exe.size()),
                              static_cast<uint32_t>(exe.size()),
                              {run},
                              {},
                              {}});
  }
  // The backup holds the unpatched bytes, the same ones every Before in the record holds.
  bench::WriteFile(folder / kBackupName, original);
  // The entry removed is the middle one: p500.morvi of 1,000, or p25 with --smoke.
  const std::string middle = "p" + std::to_string(kRecordEntries / 2) + ".morvi";
  bench::WriteFile(folder / middle, "[Patch]\r\n");
  // Removal changes FF7.EXE and the record, so each removal round rewrites both first, outside the
  // timed part.
  const auto prepare = [&] {
    bench::WriteFile(folder / kExeName, exe);
    WriteRecord(Folder(folder), record);
  };
  prepare();
  // Status is timed as loading FF7.EXE and then reading the record against that image.
  const double status = Median([&] {
    const auto start = TClock::now();
    TMemoryImage image;
    LoadFileImage((folder / kExeName).string(), image);
    LoadRecord(Folder(folder), image);
    return Milliseconds(TClock::now() - start);
  });
  const double remove = Median([&] {
    prepare();
    const auto start = TClock::now();
    RemovePatch(TIniFile((folder / middle).string()), Folder(folder));
    return Milliseconds(TClock::now() - start);
  });
  std::printf(
      "A record of %zu entries: read and confirmed (status) in %.1f ms, one patch "
      "removed through it in %.1f ms\n",
      kRecordEntries, status, remove);
  // Deletes every folder and file the benchmark made.
  fs::remove_all(root);
  return 0;
}
