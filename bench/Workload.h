#pragma once
// The images and patch files both benchmark programs measure: an image of
// pseudo-random bytes and patch files whose byte patches are spread evenly
// over it, nine in ten of them matching.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace bench {

inline constexpr size_t kSmallImage = 1536 * 1024;
inline constexpr size_t kLargeImage = 64 * 1024 * 1024;
inline constexpr size_t kPatternBytes = 8;

inline std::string MakeImage(size_t size) {
  std::string image(size, '\0');
  uint64_t state = 0x9E3779B97F4A7C15u;
  for (char& c : image) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    c = static_cast<char>(state);
  }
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

// A patch file of count byte patches for image. The forward file turns the
// image's bytes into their inverse; the backward file (forward false) turns
// them back, so applying the two in turn keeps nine in ten patches matching
// on every run. Every tenth patch expects bytes that are never there.
inline std::string MakePatchFile(const std::string& image, size_t count, bool forward) {
  std::string text = "[Patch]\r\nDescription=Benchmark of " + std::to_string(count) +
                     " byte patches\r\nNumPatches=" + std::to_string(count) + "\r\n";
  text.reserve(count * 100);
  const size_t stride = (image.size() - kPatternBytes) / count;
  for (size_t k = 0; k < count; ++k) {
    const size_t offset = k * stride;
    const std::string original = image.substr(offset, kPatternBytes);
    std::string search = forward ? original : Inverted(original);
    std::string replace = forward ? Inverted(original) : original;
    if (k % 10 == 9) search[0] = static_cast<char>(search[0] ^ 0x55);
    char suggest[16];
    std::snprintf(suggest, sizeof suggest, "0x%zX", offset);
    text += "[Patch" + std::to_string(k + 1) + "]\r\nName=Benchmark patch " +
            std::to_string(k + 1) + "\r\nSuggest=" + suggest + "\r\nSearch=" + HexOf(search) +
            "\r\nReplace=" + HexOf(replace) + "\r\n";
  }
  return text;
}

}  // namespace bench
