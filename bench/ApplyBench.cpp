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

// Keeps each run's time per iteration, for the ratios printed at the end.
class TCollectingReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (run.run_type == Run::RT_Iteration) times[run.run_name.function_name + "/" + run.run_name.args] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;  // milliseconds
};

void PrintRatios(const std::map<std::string, double>& times) {
  auto at = [&](const std::string& name) {
    auto it = times.find(name);
    return it == times.end() ? 0.0 : it->second;
  };
  std::printf("\n%-10s %8s %12s %12s %14s\n", "image", "patches", "Apply ms", "copy ms", "Apply/copy");
  for (int image = 0; image < 2; ++image) {
    const double copy = at("BM_PlainCopy/image:" + std::to_string(image));
    for (int count : {10, 1000, 10000, 50000}) {
      const double apply =
          at("BM_Apply/image:" + std::to_string(image) + "/patches:" + std::to_string(count));
      std::printf("%-10s %8d %12.2f %12.2f %14.2f\n", image ? "64 MB" : "1.5 MB", count, apply, copy,
                  copy > 0 ? apply / copy : 0.0);
    }
    const double growth = at("BM_Apply/image:" + std::to_string(image) + "/patches:50000") /
                          at("BM_Apply/image:" + std::to_string(image) + "/patches:10000");
    std::printf("%-10s 50000 patches cost %.2f times 10000 (target: at most 6)\n", image ? "64 MB" : "1.5 MB",
                growth);
  }
  const double large = at("BM_Apply/image:1/patches:10000") / at("BM_PlainCopy/image:1");
  std::printf("64 MB image, 10000 patches: Apply is %.2f times the plain copy (target: at most 2)\n", large);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  TCollectingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  PrintRatios(reporter.times);
  return 0;
}
