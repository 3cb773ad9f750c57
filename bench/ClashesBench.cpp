// What the clashes of a folder cost: 500 patch files of 1,000 byte patches
// each on a 64 MB original, from their byte patches to every clashing pair
// (each file's places, then the one sweep), in milliseconds, against its
// target of well under a second.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "engine/Clashes.h"
#include "platform/MemoryImage.h"

namespace {

using TClock = std::chrono::steady_clock;

double Milliseconds(TClock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

}  // namespace

int main(int argc, char** argv) {
  const bool smoke = argc > 1 && std::string(argv[1]) == "--smoke";
  const size_t files = smoke ? 20 : 500, patches = smoke ? 100 : 1000;
  const size_t imageSize = smoke ? 1536 * 1024 : 64 * 1024 * 1024;
  const int rounds = smoke ? 1 : 5;
  std::mt19937 random(500);
  TMemoryImage original;
  original.SetSize(imageSize);
  for (size_t i = 0; i < imageSize; ++i) original.Data()[i] = static_cast<uint8_t>(random());
  // Patches of 4 to 8 bytes at random offsets; one in fifty falls on an
  // offset another file uses, as patches of one game often do.
  std::vector<uint32_t> popular(200);
  for (uint32_t& offset : popular) offset = static_cast<uint32_t>(random() % (imageSize - 16));
  std::vector<std::vector<TPatchBytes>> folder(files);
  for (auto& file : folder) {
    for (size_t p = 0; p < patches; ++p) {
      const auto offset = static_cast<uint32_t>(random() % 50 == 0 ? popular[random() % 200]
                                                                   : random() % (imageSize - 16));
      const size_t length = 4 + random() % 5;
      TPatchBytes patch{.Offset = static_cast<int32_t>(offset), .Search = {}, .Replace = {}};
      patch.Search.assign(original.Data() + offset, original.Data() + offset + length);
      for (size_t k = 0; k < length; ++k) patch.Replace.push_back(static_cast<uint8_t>(random()));
      file.push_back(std::move(patch));
    }
    std::sort(file.begin(), file.end(),
              [](const TPatchBytes& a, const TPatchBytes& b) { return a.Offset < b.Offset; });
  }
  std::vector<double> times;
  size_t pairs = 0;
  for (int round = 0; round < rounds; ++round) {
    const auto start = TClock::now();
    std::vector<std::vector<TBytePlace>> places;
    places.reserve(files);
    for (const auto& file : folder) places.push_back(PlacesOf(file, original));
    pairs = FolderClashes(places, original).size();
    times.push_back(Milliseconds(TClock::now() - start));
  }
  std::sort(times.begin(), times.end());
  std::printf(
      "clashes of %zu files of %zu byte patches: %.1f ms (median of %d), %zu pairs clash; "
      "target: well under 1000 ms\n",
      files, patches, times[times.size() / 2], rounds, pairs);
  return pairs == 0 ? 1 : 0;
}
