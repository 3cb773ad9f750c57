// Apply as users run it, beside its floor, a flushed plain copy of the same
// image through the same crash-safe replace. Each timed run starts from the
// unpatched image, so that nine in ten patches match and write, with patches
// in offset order and in random order (some overlapping). Warm: one process
// applying again and again. Cold: a fresh process doing one Apply, as
// morvi-cli apply runs (morvi_apply_once), timed inside that process from the
// Apply's first step to its last release, as the copy beside it is. Then
// morvi-cli apply and check themselves, cold, their output going to a file,
// beside the engine's Apply alone in a fresh process, both timed from outside
// from start to end: a user waits for the whole of morvi-cli, and both pay
// the same for starting a process. The figures side by side as ratios, and
// the targets met or missed.
//   morvi_bench [--cli=PATH] [--smoke] [Google Benchmark flags]
// --cli names morvi-cli (its figures are left out without it); --smoke runs
// each kind once on a small size, which only shows that the benchmark runs.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "Workload.h"
#include "engine/Apply.h"
#include "engine/Backup.h"
#include "engine/BytePatch.h"
#include "engine/Record.h"
#include "platform/Files.h"
#include "platform/IniFile.h"
#include "platform/MemoryImage.h"

extern char** environ;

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
using TClock = std::chrono::steady_clock;

const size_t kImages[] = {bench::kSmallImage, bench::kLargeImage};
const char* const kImageNames[] = {"1.5 MB", "64 MB"};
const bench::TOrder kOrders[] = {bench::TOrder::Offset, bench::TOrder::Random};
enum TMode { Warm, Cold };
const char* const kModeNames[] = {"warm", "cold"};
enum TCliCommand { CliApply, CliCheck };
const char* const kCliCommands[] = {"apply", "check"};

std::string gCli;        // morvi-cli, from --cli
std::string gApplyOnce;  // morvi_apply_once, beside this program

// One folder per image, patch count and order, holding the unpatched image,
// FF7.EXE, its backup (so that every Apply finds one, as every Apply after a
// user's first does) and the patch file.
struct TCase {
  fs::path folder;
  std::string gameFolder, exePath, patchPath, image;
  size_t patchFileSize = 0;
};

TCase Prepare(size_t imageSize, size_t count, bench::TOrder order) {
  TCase c;
  c.folder = bench::ScratchFolder("morvi-bench") /
             (std::to_string(imageSize) + "-" + std::to_string(count) + "-" + OrderName(order));
  fs::create_directories(c.folder);
  c.gameFolder = c.folder.string() + "/";
  c.exePath = c.gameFolder + kExeName;
  c.patchPath = (c.folder / "patch.morvi").string();
  c.image = bench::MakeImage(imageSize);
  bench::WriteFile(c.exePath, c.image);
  bench::WriteFile(c.folder / kBackupName, c.image);
  if (count) {
    const std::string text = bench::MakeUserPatchFile(c.image, count, order);
    bench::WriteFile(c.patchPath, text);
    c.patchFileSize = text.size();
  }
  return c;
}

// The unpatched image back in FF7.EXE, outside the timed part, and the
// record emptied as Morvi's Restore empties it: each timed Apply is then the
// user's Apply on an unpatched game, not one that first reads, confirms and
// drops the previous run's entry of 50,000 places.
void Restore(const TCase& c) {
  bench::WriteFile(c.exePath, c.image);
  std::error_code ignored;
  fs::remove(c.folder / kRecordName, ignored);
}

double SecondsOf(TClock::time_point start) {
  return std::chrono::duration<double>(TClock::now() - start).count();
}

// Runs a program to its end, its standard output going to outputPath, and
// gives the wall-clock seconds from its start to its end.
double RunProcess(const std::vector<std::string>& args, const std::string& outputPath,
                  benchmark::State& state) {
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputPath.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const auto start = TClock::now();
  pid_t pid = 0;
  int status = -1;
  const bool ran = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0 &&
                   ::waitpid(pid, &status, 0) == pid;
  const double seconds = SecondsOf(start);
  posix_spawn_file_actions_destroy(&actions);
  // morvi-cli tells how the Apply went by its exit code; only a crash or a
  // failure to run is the benchmark's error.
  if (!ran || !WIFEXITED(status) || (args[0] == gApplyOnce && WEXITSTATUS(status) != 0))
    state.SkipWithError(("could not run " + args[0]).c_str());
  return seconds;
}

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Runs morvi_apply_once and gives the seconds its work took inside it, as it
// printed them.
double RunOnce(const TCase& c, std::vector<std::string> args, benchmark::State& state) {
  const std::string output = (c.folder / "once.txt").string();
  args.insert(args.begin(), gApplyOnce);
  RunProcess(args, output, state);
  double seconds = 0;
  if (FILE* file = std::fopen(output.c_str(), "r")) {
    if (std::fscanf(file, "%lf", &seconds) != 1) seconds = 0;
    std::fclose(file);
  }
  if (seconds <= 0) state.SkipWithError("morvi_apply_once printed no time");
  return seconds;
}

// The plain copy: FF7.EXE loaded and written back through the crash-safe
// replace, flushed as Apply's write is.
double TimeCopy(const TCase& c, TMode mode, benchmark::State& state) {
  Restore(c);
  if (mode == Cold) return RunOnce(c, {"copy", c.gameFolder}, state);
  const auto start = TClock::now();
  TMemoryImage image;
  LoadFileImage(c.exePath, image);
  if (WriteFileReplacing(c.exePath, image.Data(), image.Size()) != TWriteResult::Ok)
    state.SkipWithError("write");
  return SecondsOf(start);
}

// The engine's Apply of the patch file, as morvi-cli apply makes it.
double TimeApply(const TCase& c, TMode mode, benchmark::State& state) {
  Restore(c);
  if (mode == Cold) return RunOnce(c, {"apply", c.gameFolder, c.patchPath}, state);
  const auto start = TClock::now();
  const TIniFile patchFile(c.patchPath);
  TApplyOptions options;
  options.checkFirst = true;
  ApplyPatchFile(patchFile, c.gameFolder, options, [](const TProgress&) {});
  return SecondsOf(start);
}

// The medians of each, and of the pairs measured one right after the other:
// their ratio and their difference. Those of the pairs are the figures the
// targets judge, as the machine's load and the disk's flushes drift from one
// pair to the next far more than within one.
void SetMedians(benchmark::State& state, const std::vector<double>& copies,
                const std::vector<double>& applies) {
  state.counters["copy_ms"] = Median(copies) * 1000;
  state.counters["apply_ms"] = Median(applies) * 1000;
  std::vector<double> ratios, differences;
  for (size_t i = 0; i < copies.size() && i < applies.size(); ++i) {
    if (copies[i] > 0) ratios.push_back(applies[i] / copies[i]);
    differences.push_back(applies[i] - copies[i]);
  }
  state.counters["ratio"] = Median(ratios);
  state.counters["above_ms"] = Median(differences) * 1000;
}

// Each iteration times a plain copy and then an Apply of the same image, so
// that the floor is measured right beside what is compared with it, under
// the same load of the disk and the page cache. The benchmark's own time is
// the Apply's; the table takes the medians.
void BM_Apply(benchmark::State& state) {
  const size_t imageSize = kImages[state.range(0)];
  const size_t count = static_cast<size_t>(state.range(1));
  const bench::TOrder order = kOrders[state.range(2)];
  const TMode mode = static_cast<TMode>(state.range(3));
  const TCase c = Prepare(imageSize, count, order);
  std::vector<double> copies, applies;
  const size_t base = gLive;
  gPeak = gLive;
  for (auto _ : state) {
    copies.push_back(TimeCopy(c, mode, state));
    applies.push_back(TimeApply(c, mode, state));
    state.SetIterationTime(applies.back());
  }
  SetMedians(state, copies, applies);
  state.counters["patch_file_MB"] = double(c.patchFileSize) / 1e6;
  if (mode == Warm) state.counters["peak_MiB"] = double(gPeak - base) / (1 << 20);
  fs::remove_all(c.folder);
}

// morvi-cli apply or check of the patch file, cold, its output going to a
// file, each beside the engine's Apply of the same file in a fresh process,
// both from start to end.
void BM_Cli(benchmark::State& state) {
  const TCliCommand command = static_cast<TCliCommand>(state.range(0));
  const size_t count = static_cast<size_t>(state.range(1));
  const TCase c = Prepare(bench::kSmallImage, count, bench::TOrder::Random);
  const std::string output = (c.folder / "output.txt").string();
  std::vector<double> engine, cli;
  for (auto _ : state) {
    Restore(c);
    engine.push_back(
        RunProcess({gApplyOnce, "apply", c.gameFolder, c.patchPath}, "/dev/null", state));
    Restore(c);
    cli.push_back(RunProcess(
        {gCli, kCliCommands[command], c.patchPath, "--game", c.gameFolder, "--no-registry"}, output,
        state));
    state.SetIterationTime(cli.back());
  }
  SetMedians(state, engine, cli);
  state.counters["output_KB"] = double(fs::exists(output) ? fs::file_size(output) : 0) / 1e3;
  fs::remove_all(c.folder);
}

// Keeps each run's counters, for the table and the targets printed at the end.
class TCollectingReporter : public benchmark::ConsoleReporter {
 public:
  struct TFigures {
    std::map<std::string, double> counters;
    double Counter(const std::string& name) const {
      auto it = counters.find(name);
      return it == counters.end() ? 0.0 : it->second;
    }
  };
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration) continue;
      TFigures& f = figures[run.run_name.function_name + "/" + run.run_name.args];
      for (const auto& [name, counter] : run.counters) f.counters[name] = counter.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  TFigures At(int image, int count, int order, int mode) const {
    return Find("BM_Apply/image:" + std::to_string(image) + "/patches:" + std::to_string(count) +
                "/order:" + std::to_string(order) + "/cold:" + std::to_string(mode));
  }
  TFigures Cli(int command, int count) const {
    return Find("BM_Cli/command:" + std::to_string(command) + "/patches:" + std::to_string(count));
  }

 private:
  TFigures Find(const std::string& name) const {
    auto it = figures.find(name);
    return it == figures.end() ? TFigures{} : it->second;
  }
  std::map<std::string, TFigures> figures;
};

double Ratio(double a, double b) { return b > 0 ? a / b : 0.0; }
// A figure of 0 was not measured (a filter left its benchmark out).
const char* Verdict(double figure, bool met) {
  return figure <= 0 ? "not measured" : met ? "met" : "MISSED";
}

constexpr int kCounts[] = {10, 1000, 10000, 50000};
constexpr int kCliPatches = 50000;

void PrintTable(const TCollectingReporter& r) {
  std::printf(
      "\nMedians in ms; each Apply from the unpatched image, beside a flushed copy; cold: "
      "timed inside a fresh process; ratio: the median of each Apply over the copy made right "
      "before it.\n");
  std::printf("%-7s %7s %-7s | %9s %9s %6s %8s | %9s %9s %6s | %8s\n", "image", "patches", "order",
              "warm", "copy", "ratio", "MiB peak", "cold", "copy", "ratio", "patch MB");
  for (int image = 0; image < 2; ++image)
    for (int count : kCounts)
      for (int order = 0; order < 2; ++order) {
        const auto warm = r.At(image, count, order, Warm), cold = r.At(image, count, order, Cold);
        std::printf("%-7s %7d %-7s | %9.2f %9.2f %6.2f %8.1f | %9.2f %9.2f %6.2f | %8.2f\n",
                    kImageNames[image], count, OrderName(kOrders[order]), warm.Counter("apply_ms"),
                    warm.Counter("copy_ms"), warm.Counter("ratio"), warm.Counter("peak_MiB"),
                    cold.Counter("apply_ms"), cold.Counter("copy_ms"), cold.Counter("ratio"),
                    warm.Counter("patch_file_MB"));
      }
  if (gCli.empty()) return;
  std::printf(
      "\nmorvi-cli, cold, output to a file, beside the engine's Apply in a fresh process, both "
      "from start to end (1.5 MB, %d patches, random order):\n",
      kCliPatches);
  for (int command = 0; command < 2; ++command) {
    const auto f = r.Cli(command, kCliPatches);
    std::printf("  morvi-cli %-5s %8.2f ms, engine %8.2f ms, ratio %5.2f, output %.0f KB\n",
                kCliCommands[command], f.Counter("apply_ms"), f.Counter("copy_ms"),
                f.Counter("ratio"), f.Counter("output_KB"));
  }
}

void PrintTargets(const TCollectingReporter& r) {
  std::printf(
      "\nTargets (medians of wall-clock time, fsync included; above the copy and times the "
      "copy: of each Apply beside the copy made right before it):\n");
  const auto random = r.At(0, 50000, 1, Cold), offset = r.At(0, 50000, 0, Cold);
  const double mb = random.Counter("patch_file_MB");
  const double above = random.Counter("above_ms");
  // Apply no slower than the copy: as fast as can be told.
  const double rate = above > 0 ? mb / (above / 1000) : std::numeric_limits<double>::infinity();
  std::printf(
      "  1.5 MB, 50000 patches, random order, cold: %.2f MB of patch text in %.1f ms above the "
      "copy = %.0f MB/s; target at least 300: %s\n",
      mb, above, rate, Verdict(mb, rate >= 300));
  const double orderRatio = Ratio(random.Counter("apply_ms"), offset.Counter("apply_ms"));
  std::printf(
      "  1.5 MB, 50000 patches, cold: random order takes %.2f times offset order; "
      "target at most 1.5: %s\n",
      orderRatio, Verdict(orderRatio, orderRatio <= 1.5));
  const auto warm10k = r.At(0, 10000, 1, Warm), warm50k = r.At(0, 50000, 1, Warm);
  const double growth = Ratio(warm50k.Counter("apply_ms"), warm10k.Counter("apply_ms"));
  std::printf(
      "  1.5 MB, random order, warm: 50000 patches cost %.2f times 10000; target at most "
      "5.5: %s\n",
      growth, Verdict(growth, growth <= 5.5));
  for (int order = 0; order < 2; ++order) {
    const auto f = r.At(1, 10000, order, Cold);
    const double ratio = f.Counter("ratio");
    std::printf(
        "  64 MB, 10000 patches, %s order, cold: Apply is %.2f times the flushed copy; "
        "target at most 1.1: %s\n",
        OrderName(kOrders[order]), ratio, Verdict(ratio, ratio <= 1.1));
  }
  if (gCli.empty()) {
    std::printf("  morvi-cli: not measured (no --cli)\n");
    return;
  }
  for (int command = 0; command < 2; ++command) {
    const auto f = r.Cli(command, kCliPatches);
    const double ratio = f.Counter("ratio");
    std::printf(
        "  morvi-cli %s, %d patches, cold, output to a file: %.2f times the engine's "
        "Apply; target at most 1.5: %s\n",
        kCliCommands[command], kCliPatches, ratio, Verdict(ratio, ratio <= 1.5));
  }
}

// This program's own flags, taken out before Google Benchmark reads the rest.
bool TakeFlag(int& argc, char** argv, const std::string& name, std::string* value) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (value ? arg.rfind(name + "=", 0) != 0 : arg != name) continue;
    if (value) *value = arg.substr(name.size() + 1);
    std::copy(argv + i + 1, argv + argc, argv + i);
    --argc;
    return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  const bool smoke = TakeFlag(argc, argv, "--smoke", nullptr);
  TakeFlag(argc, argv, "--cli", &gCli);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  gApplyOnce = (fs::canonical("/proc/self/exe").parent_path() / "morvi_apply_once").string();

  // Warm runs are many and quick; a cold run costs a process and a flush.
  auto add = [](const char* name, auto function, std::vector<std::string> argNames) {
    return benchmark::RegisterBenchmark(name, function)
        ->ArgNames(argNames)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime();
  };
  const std::vector<std::string> applyArgs = {"image", "patches", "order", "cold"};
  const std::vector<std::string> cliArgs = {"command", "patches"};
  if (smoke) {
    add("BM_Apply", BM_Apply, applyArgs)
        ->ArgsProduct({{0}, {1000}, {0, 1}, {Warm, Cold}})
        ->Iterations(1);
    if (!gCli.empty())
      add("BM_Cli", BM_Cli, cliArgs)->ArgsProduct({{CliApply, CliCheck}, {1000}})->Iterations(1);
  } else {
    const std::vector<int64_t> counts(std::begin(kCounts), std::end(kCounts));
    for (int image = 0; image < 2; ++image) {
      add("BM_Apply", BM_Apply, applyArgs)
          ->ArgsProduct({{image}, counts, {0, 1}, {Warm}})
          ->MinTime(0.5);
      add("BM_Apply", BM_Apply, applyArgs)
          ->ArgsProduct({{image}, counts, {0, 1}, {Cold}})
          ->Iterations(image ? 11 : 21);
    }
    if (!gCli.empty())
      add("BM_Cli", BM_Cli, cliArgs)
          ->ArgsProduct({{CliApply, CliCheck}, {kCliPatches}})
          ->Iterations(9);
  }
  TCollectingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::error_code ignored;
  fs::remove_all(bench::ScratchFolder("morvi-bench"), ignored);
  if (!smoke) {
    PrintTable(reporter);
    PrintTargets(reporter);
  }
  return 0;
}
