// morvi-cli make on a 64 MB pair with 10,000 changed stretches, side by side
// with its floor, reading both files, in one run: the target is at most
// twice that floor. With --smoke, one round on a 1.5 MB pair with 100
// stretches, which only shows that it runs.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "Workload.h"
#include "engine/MakePatch.h"
#include "platform/Files.h"
#include "platform/MemoryImage.h"

namespace {

namespace fs = std::filesystem;

constexpr double kTarget = 2.0;

double Milliseconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

template <class F>
double TimeOf(F&& f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  return Milliseconds(std::chrono::steady_clock::now() - start);
}

double Median(std::vector<double> times) {
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const bool smoke = argc > 1 && std::string(argv[1]) == "--smoke";
  const size_t stretches = smoke ? 100 : 10000;
  const int rounds = smoke ? 1 : 7;
  const fs::path folder = bench::ScratchFolder("morvi-make-bench");
  fs::create_directories(folder);
  const std::string original = (folder / "original.exe").string();
  const std::string modified = (folder / "modified.exe").string();
  const std::string patch = (folder / "made.morvi").string();

  // Stretches of 1 to 64 bytes spread evenly, each inverted.
  std::string bytes = bench::MakeImage(smoke ? bench::kSmallImage : bench::kLargeImage);
  bench::WriteFile(original, bytes);
  const size_t stride = bytes.size() / stretches;
  for (size_t k = 0; k < stretches; ++k) {
    const size_t length = 1 + k % 64;
    for (size_t i = k * stride; i < k * stride + length; ++i)
      bytes[i] = static_cast<char>(~bytes[i]);
  }
  bench::WriteFile(modified, bytes);
  bytes.clear();
  bytes.shrink_to_fit();

  std::vector<double> reads, makes;
  size_t patches = 0;
  for (int round = 0; round < rounds; ++round) {
    reads.push_back(TimeOf([&] {
      TMemoryImage a, b;
      LoadFileImage(original, a);
      LoadFileImage(modified, b);
    }));
    makes.push_back(TimeOf([&] {
      patches = MakePatchFile(original, modified, patch, {"Bench", ""}, true);
    }));
  }
  const double read = Median(reads), make = Median(makes), ratio = make / read;
  std::printf("%s pair, %zu changed stretches, %zu byte patches, median of %d rounds:\n",
              smoke ? "1.5 MB" : "64 MB", stretches, patches, rounds);
  std::printf("  reading both files %.1f ms, make %.1f ms (patch file %.2f MB)\n", read, make,
              static_cast<double>(fs::file_size(patch)) / 1e6);
  std::printf("  make is %.2f times reading both files; target at most %.1f: %s\n", ratio, kTarget,
              ratio <= kTarget ? "met" : "MISSED");
  fs::remove_all(folder);
  return 0;
}
