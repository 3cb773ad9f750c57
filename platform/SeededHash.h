#pragma once
// A hash of byte strings under a seed drawn once per process. Hash tables over
// names and bytes taken from a file use it, so that no file written beforehand
// can make its entries share one slot and turn each lookup into a walk.

#include <cstddef>
#include <cstdint>

uint64_t ProcessHashSeed();

class TSeededHash {
 public:
  TSeededHash() : state_(ProcessHashSeed()) {}
  explicit TSeededHash(uint64_t seed) : state_(seed) {}

  void Add(uint8_t byte) { state_ = (state_ ^ byte) * 0x100000001B3ull; }
  void Add(const uint8_t* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) Add(bytes[i]);
  }
  // Every bit of the state reaches the low bits, which pick the slot.
  uint64_t Value() const {
    uint64_t h = state_;
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ull;
    h ^= h >> 33;
    return h;
  }

 private:
  uint64_t state_;
};
