#include "platform/SeededHash.h"

#include <chrono>

uint64_t ProcessHashSeed() {
  // The clock at first use and where this process's data landed: unknown to
  // whoever wrote the file, and no allocation or system call that can fail.
  static const uint64_t seed = [] {
    static const char here = 0;
    TSeededHash mix(
        static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
    const auto address = reinterpret_cast<uintptr_t>(&here);
    for (size_t i = 0; i < sizeof address; ++i) mix.Add(static_cast<uint8_t>(address >> (8 * i)));
    return mix.Value();
  }();
  return seed;
}
