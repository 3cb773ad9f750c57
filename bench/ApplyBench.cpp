// Apply end to end (load, byte patches, write) against the floor of a plain
// copy of the same image through the same temp-and-replace write, with the
// peak of live heap memory of each run.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <new>
#include <string>

#include "Workload.h"
#include "engine/BytePatch.h"
#include "platform/Files.h"
#include "platform/IniFile.h"
#include "platform/MemoryImage.h"

namespace {

size_t gLive = 0;
size_t gPeak = 0;

void* Allocate(size_t size) noexcept {
  void* p = std::malloc(size ? size : 1);
  if (p) {
    gLive += malloc_usable_size(p);
    if (gLive > gPeak) gPeak = gLive;
  }
  return p;
}

void Release(void* p) noexcept {
  if (!p) return;
  gLive -= malloc_usable_size(p);
  std::free(p);
}

}  // namespace

void* operator new(size_t size) {
  if (void* p = Allocate(size)) return p;
  throw std::bad_alloc();
}
void* operator new[](size_t size) { return operator new(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, size_t) noexcept { Release(p); }
void operator delete[](void* p, size_t) noexcept { Release(p); }

namespace {

namespace fs = std::filesystem;

const size_t kImages[] = {bench::kSmallImage, bench::kLargeImage};

// One folder per image and patch count, holding FF7.EXE and the forward and
// backward patch files.
struct TCase {
  fs::path folder;
  size_t patchFileSize = 0;
};

TCase Prepare(size_t imageSize, size_t count) {
  const fs::path folder = fs::temp_directory_path() / "morvi-bench" /
                          (std::to_string(imageSize) + "-" + std::to_string(count));
  fs::create_directories(folder);
  const std::string image = bench::MakeImage(imageSize);
  bench::WriteFile(folder / kExeName, image);
  TCase c{folder, 0};
  if (count) {
    const std::string forward = bench::MakePatchFile(image, count, true);
    bench::WriteFile(folder / "forward.morvi", forward);
    bench::WriteFile(folder / "backward.morvi", bench::MakePatchFile(image, count, false));
    c.patchFileSize = forward.size();
  }
  return c;
}

void BM_Apply(benchmark::State& state) {
  const size_t imageSize = kImages[state.range(0)];
  const size_t count = static_cast<size_t>(state.range(1));
  const TCase c = Prepare(imageSize, count);
  const std::string gameFolder = c.folder.string() + "/";
  const std::string files[] = {(c.folder / "forward.morvi").string(), (c.folder / "backward.morvi").string()};
  size_t shown = 0;
  const TProgressSink progress = [&shown](const std::string&) { ++shown; };
  const size_t base = gLive;
  gPeak = gLive;
  size_t run = 0;
  for (auto _ : state) {
    TIniFile patchFile(files[run++ % 2]);
    ApplyBytePatches(patchFile, gameFolder, progress);
  }
  const double peak = double(gPeak - base);
  state.counters["peak_MiB"] = peak / (1 << 20);
  state.counters["over_image_per_patch_byte"] = (peak - double(imageSize)) / double(c.patchFileSize);
  state.counters["matched"] = double(shown - run * (count + 1)) / double(run);
  state.counters["patch_file_MB"] = double(c.patchFileSize) / 1e6;
  fs::remove_all(c.folder);
}

void BM_PlainCopy(benchmark::State& state) {
  const size_t imageSize = kImages[state.range(0)];
  const TCase c = Prepare(imageSize, 0);
  const std::string path = (c.folder / kExeName).string();
  for (auto _ : state) {
    TMemoryImage image;
    LoadFileImage(path, image);
    if (WriteFileReplacing(path, image.Data(), image.Size()) != TWriteResult::Ok) state.SkipWithError("write");
  }
  fs::remove_all(c.folder);
}

BENCHMARK(BM_PlainCopy)->ArgName("image")->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();
BENCHMARK(BM_Apply)
    ->ArgNames({"image", "patches"})
    ->ArgsProduct({{0, 1}, {10, 1000, 10000, 50000}})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2)
    ->UseRealTime();

// Keeps each run's wall-clock and CPU time per iteration and the size of its
// patch file, for the ratios printed at the end.
class TCollectingReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration) continue;
      const std::string name = run.run_name.function_name + "/" + run.run_name.args;
      wall[name] = run.GetAdjustedRealTime();
      cpu[name] = run.GetAdjustedCPUTime();
      if (auto it = run.counters.find("patch_file_MB"); it != run.counters.end())
        patchFileMB[name] = it->second;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> wall, cpu;  // milliseconds
  std::map<std::string, double> patchFileMB;
};

double At(const std::map<std::string, double>& values, const std::string& name) {
  auto it = values.find(name);
  return it == values.end() ? 0.0 : it->second;
}

std::string ApplyName(int image, int count) {
  return "BM_Apply/image:" + std::to_string(image) + "/patches:" + std::to_string(count);
}
std::string CopyName(int image) { return "BM_PlainCopy/image:" + std::to_string(image); }

// The targets, each with its figure and whether it is met.
void PrintTargets(const TCollectingReporter& r) {
  std::printf("\n%-10s %8s %12s %12s %14s\n", "image", "patches", "Apply ms", "copy ms", "Apply/copy");
  for (int image = 0; image < 2; ++image) {
    const double copy = At(r.wall, CopyName(image));
    for (int count : {10, 1000, 10000, 50000}) {
      const double apply = At(r.wall, ApplyName(image, count));
      std::printf("%-10s %8d %12.2f %12.2f %14.2f\n", image ? "64 MB" : "1.5 MB", count, apply, copy,
                  copy > 0 ? apply / copy : 0.0);
    }
  }
  auto verdict = [](bool met) { return met ? "met" : "MISSED"; };
  std::printf("\nTargets (wall-clock; CPU time of the run beside it):\n");

  const double growth = At(r.wall, ApplyName(0, 50000)) / At(r.wall, ApplyName(0, 10000));
  const double cpuGrowth = At(r.cpu, ApplyName(0, 50000)) / At(r.cpu, ApplyName(0, 10000));
  std::printf("  1.5 MB: 50000 patches cost %.2f times 10000 (CPU %.2f); target at most 5.5: %s\n",
              growth, cpuGrowth, verdict(growth <= 5.5));

  // Patch file through the reader and the patch loop: the time Apply takes
  // above the plain copy of the same image.
  const double mb = At(r.patchFileMB, ApplyName(0, 50000));
  const double above = At(r.wall, ApplyName(0, 50000)) - At(r.wall, CopyName(0));
  const double cpuAbove = At(r.cpu, ApplyName(0, 50000)) - At(r.cpu, CopyName(0));
  const double rate = above > 0 ? mb / (above / 1000) : 0.0;
  std::printf(
      "  1.5 MB, 50000 patches: %.2f MB of patch file in %.1f ms above the copy = %.0f MB/s "
      "(CPU %.0f MB/s); target at least 150: %s\n",
      mb, above, rate, cpuAbove > 0 ? mb / (cpuAbove / 1000) : 0.0, verdict(rate >= 150));

  for (int count : {10, 1000, 10000, 50000}) {
    const double large = At(r.wall, ApplyName(1, count)) / At(r.wall, CopyName(1));
    std::printf(
        "  64 MB, %5d patches: Apply is %.2f times the plain copy; target at most 1.3: %s\n", count,
        large, verdict(large <= 1.3));
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  TCollectingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  PrintTargets(reporter);
  return 0;
}
