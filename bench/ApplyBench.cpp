// Apply end to end (load, byte patches, write) against the floor of a plain
// copy of the same image through the same temp-and-replace write, with the
// peak of live heap memory of each run, and the targets met or missed.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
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

using TClock = std::chrono::steady_clock;

double CpuSeconds() {
  timespec now;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// Each iteration makes a plain copy of FF7.EXE (load, then the same
// temp-and-replace write) and then applies a patch file to it, each timed on
// its own: the floor is measured right beside what is compared with it, under
// the same load of the disk and the page cache. The benchmark's time is the
// Apply's.
void BM_Apply(benchmark::State& state) {
  const size_t imageSize = kImages[state.range(0)];
  const size_t count = static_cast<size_t>(state.range(1));
  const TCase c = Prepare(imageSize, count);
  const std::string gameFolder = c.folder.string() + "/";
  const std::string exePath = gameFolder + kExeName;
  const std::string files[] = {(c.folder / "forward.morvi").string(),
                               (c.folder / "backward.morvi").string()};
  size_t shown = 0;
  const TProgressSink progress = [&shown](const TProgress&) { ++shown; };
  const size_t base = gLive;
  gPeak = gLive;
  size_t run = 0;
  double copyWall = 0, copyCpu = 0, applyCpu = 0;
  for (auto _ : state) {
    auto start = TClock::now();
    double cpu = CpuSeconds();
    {
      TMemoryImage image;
      LoadFileImage(exePath, image);
      if (WriteFileReplacing(exePath, image.Data(), image.Size()) != TWriteResult::Ok)
        state.SkipWithError("write");
    }
    copyWall += std::chrono::duration<double>(TClock::now() - start).count();
    copyCpu += CpuSeconds() - cpu;

    start = TClock::now();
    cpu = CpuSeconds();
    TIniFile patchFile(files[run++ % 2]);
    ApplyBytePatches(patchFile, gameFolder, progress);
    applyCpu += CpuSeconds() - cpu;
    state.SetIterationTime(std::chrono::duration<double>(TClock::now() - start).count());
  }
  const double peak = double(gPeak - base);
  state.counters["peak_MiB"] = peak / (1 << 20);
  state.counters["over_image_per_patch_byte"] =
      (peak - double(imageSize)) / double(c.patchFileSize);
  state.counters["matched"] = double(shown - run * (count + 1)) / double(run);
  state.counters["patch_file_MB"] = double(c.patchFileSize) / 1e6;
  state.counters["copy_ms"] = copyWall * 1000 / double(run);
  state.counters["copy_cpu_ms"] = copyCpu * 1000 / double(run);
  state.counters["apply_cpu_ms"] = applyCpu * 1000 / double(run);
  fs::remove_all(c.folder);
}

BENCHMARK(BM_Apply)
    ->ArgNames({"image", "patches"})
    ->ArgsProduct({{0, 1}, {10, 1000, 10000, 50000}})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2)
    ->UseManualTime();

// Keeps each run's Apply time per iteration and its counters, for the
// targets printed at the end.
class TCollectingReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration) continue;
      TFigures& f = figures[run.run_name.function_name + "/" + run.run_name.args];
      f.applyMs = run.GetAdjustedRealTime();
      for (const auto& [name, counter] : run.counters) f.counters[name] = counter.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  struct TFigures {
    double applyMs = 0;
    std::map<std::string, double> counters;
    double Counter(const std::string& name) const {
      auto it = counters.find(name);
      return it == counters.end() ? 0.0 : it->second;
    }
  };
  std::map<std::string, TFigures> figures;
};

// The targets, each with its figures and whether it is met.
void PrintTargets(const TCollectingReporter& r) {
  auto at = [&](int image, int count) {
    auto it = r.figures.find("BM_Apply/image:" + std::to_string(image) +
                             "/patches:" + std::to_string(count));
    return it == r.figures.end() ? TCollectingReporter::TFigures{} : it->second;
  };
  std::printf("\n%-8s %8s %10s %10s %11s %9s %10s\n", "image", "patches", "Apply ms", "copy ms",
              "Apply/copy", "MiB peak", "patch MB");
  for (int image = 0; image < 2; ++image)
    for (int count : {10, 1000, 10000, 50000}) {
      const auto f = at(image, count);
      const double copy = f.Counter("copy_ms");
      std::printf("%-8s %8d %10.2f %10.2f %11.2f %9.1f %10.2f\n", image ? "64 MB" : "1.5 MB", count,
                  f.applyMs, copy, copy > 0 ? f.applyMs / copy : 0.0, f.Counter("peak_MiB"),
                  f.Counter("patch_file_MB"));
    }

  auto verdict = [](bool met) { return met ? "met" : "MISSED"; };
  std::printf("\nTargets (wall-clock, fsync included; CPU time beside it):\n");
  const auto small10k = at(0, 10000), small50k = at(0, 50000);
  const double growth = small50k.applyMs / small10k.applyMs;
  const double cpuGrowth = small50k.Counter("apply_cpu_ms") / small10k.Counter("apply_cpu_ms");
  std::printf("  1.5 MB: 50000 patches cost %.2f times 10000 (CPU %.2f); target at most 5.5: %s\n",
              growth, cpuGrowth, verdict(growth <= 5.5));

  // Patch file through the reader and the patch loop: the time Apply takes
  // above the plain copy of the same image.
  const double mb = small50k.Counter("patch_file_MB");
  const double above = small50k.applyMs - small50k.Counter("copy_ms");
  const double cpuAbove = small50k.Counter("apply_cpu_ms") - small50k.Counter("copy_cpu_ms");
  const double rate = above > 0 ? mb / (above / 1000) : 0.0;
  std::printf(
      "  1.5 MB, 50000 patches: %.2f MB of patch file in %.1f ms above the copy = %.0f MB/s "
      "(CPU %.0f MB/s); target at least 150: %s\n",
      mb, above, rate, cpuAbove > 0 ? mb / (cpuAbove / 1000) : 0.0, verdict(rate >= 150));

  for (int count : {10, 1000, 10000, 50000}) {
    const auto f = at(1, count);
    const double ratio = f.applyMs / f.Counter("copy_ms");
    std::printf(
        "  64 MB, %5d patches: Apply is %.2f times the plain copy (CPU %.2f); target at most 1.3: "
        "%s\n",
        count, ratio, f.Counter("apply_cpu_ms") / f.Counter("copy_cpu_ms"), verdict(ratio <= 1.3));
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
