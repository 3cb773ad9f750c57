#pragma once
// The images and patch files the benchmark programs measure: an image of
// pseudo-random bytes and patch files of 8-byte patches, nine in ten of them
// matching.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

namespace bench {

// A folder of this run's own under the temporary folder: benchmarks and their
// test runs may run side by side.
inline std::filesystem::path ScratchFolder(const std::string& name) {
#ifdef _WIN32
  const int pid = _getpid();
#else
  const int pid = static_cast<int>(::getpid());
#endif
  return std::filesystem::temp_directory_path() / (name + "-" + std::to_string(pid));
}

inline constexpr size_t kSmallImage = 1536 * 1024;
inline constexpr size_t kLargeImage = 64 * 1024 * 1024;
inline constexpr size_t kPatternBytes = 8;

// A fixed pseudo-random sequence, the same on every run and platform.
class TRandom {
 public:
  explicit TRandom(uint64_t seed = 0x9E3779B97F4A7C15u) : state_(seed) {}
  uint64_t Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return state_;
  }

 private:
  uint64_t state_;
};

inline std::string MakeImage(size_t size) {
  std::string image(size, '\0');
  TRandom random;
  for (char& c : image) c = static_cast<char>(random.Next());
  return image;
}

inline void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(bytes.data(), std::streamsize(bytes.size()));
}

inline std::string HexOf(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (unsigned char b : bytes) {
    text += kDigits[b >> 4];
    text += kDigits[b & 15];
  }
  return text;
}

inline std::string Inverted(std::string bytes) {
  for (char& c : bytes) c = static_cast<char>(~c);
  return bytes;
}

// One byte patch's section, numbered n, at offset.
inline std::string PatchSection(size_t n, size_t offset, const std::string& search,
                                const std::string& replace) {
  char suggest[16];
  std::snprintf(suggest, sizeof suggest, "0x%zX", offset);
  return "[Patch" + std::to_string(n) + "]\r\nName=Benchmark patch " + std::to_string(n) +
         "\r\nSuggest=" + suggest + "\r\nSearch=" + HexOf(search) +
         "\r\nReplace=" + HexOf(replace) + "\r\n";
}

// A patch file of count byte patches for image. The forward file turns the
// image's bytes into their inverse; the backward file (forward false) turns
// them back, so applying the two in turn keeps nine in ten patches matching
// on every run. Every tenth patch expects bytes that are never there, unless
// allMatch.
inline std::string MakePatchFile(const std::string& image, size_t count, bool forward,
                                 bool allMatch = false) {
  std::string text = "[Patch]\r\nDescription=Benchmark of " + std::to_string(count) +
                     " byte patches\r\nNumPatches=" + std::to_string(count) + "\r\n";
  text.reserve(count * 100);
  const size_t stride = (image.size() - kPatternBytes) / count;
  for (size_t k = 0; k < count; ++k) {
    const size_t offset = k * stride;
    const std::string original = image.substr(offset, kPatternBytes);
    std::string search = forward ? original : Inverted(original);
    std::string replace = forward ? Inverted(original) : original;
    if (k % 10 == 9 && !allMatch) search[0] = static_cast<char>(search[0] ^ 0x55);
    text += PatchSection(k + 1, offset, search, replace);
  }
  return text;
}

// The order of a patch file's byte patches over the image.
enum class TOrder { Offset, Random };
inline const char* OrderName(TOrder order) { return order == TOrder::Offset ? "offset" : "random"; }

// A patch file of count byte patches at offsets drawn at random over the
// image, so that some overlap, in ascending offset order or in the order
// drawn (the same offsets both ways). Each turns the 8 bytes its offset holds,
// once the patches before it have been applied, into their inverse; every
// tenth expects bytes that are never there. Applied to the unpatched image,
// nine in ten match and write, as a user's Apply of a new patch does.
inline std::string MakeUserPatchFile(const std::string& image, size_t count, TOrder order) {
  TRandom random(count * 0x2545F4914F6CDD1Du + 1);
  std::vector<size_t> offsets(count);
  for (size_t& offset : offsets) offset = random.Next() % (image.size() - kPatternBytes + 1);
  if (order == TOrder::Offset) std::sort(offsets.begin(), offsets.end());
  std::string applied = image;
  std::string text = "[Patch]\r\nDescription=Benchmark of " + std::to_string(count) +
                     " byte patches\r\nNumPatches=" + std::to_string(count) + "\r\n";
  text.reserve(count * 100 + 100);
  for (size_t k = 0; k < count; ++k) {
    const size_t offset = offsets[k];
    const std::string found = applied.substr(offset, kPatternBytes);
    std::string search = found;
    const std::string replace = Inverted(found);
    if (k % 10 == 9)
      search[0] = static_cast<char>(search[0] ^ 0x55);
    else
      applied.replace(offset, kPatternBytes, replace);
    text += PatchSection(k + 1, offset, search, replace);
  }
  return text;
}

}  // namespace bench
