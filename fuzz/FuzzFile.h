#pragma once
// TIniFile reads files only, so each input becomes a file: one per process,
// in memory-backed /dev/shm where there is one.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

inline const std::string& FuzzFilePath() {
  static const std::string path = [] {
    const std::filesystem::path shm = "/dev/shm";
    const auto folder = std::filesystem::exists(shm) ? shm : std::filesystem::temp_directory_path();
    return (folder / ("morvi-fuzz-" + std::to_string(::getpid()) + ".ini")).string();
  }();
  return path;
}

inline void WriteFuzzFile(const uint8_t* data, size_t size) {
  std::FILE* file = std::fopen(FuzzFilePath().c_str(), "wb");
  if (!file) std::abort();
  if (size && std::fwrite(data, 1, size, file) != size) std::abort();
  std::fclose(file);
}

// The input of the targets that patch an image: a patch file, then "\n--\n",
// then the image (at most 64 KB, so the patch file is what grows).
struct TPatchInput {
  std::string_view patchText;
  std::string_view image;
};

inline TPatchInput SplitPatchInput(std::string_view input) {
  const size_t split = input.find("\n--\n");
  if (split == std::string_view::npos) return {input, {}};
  return {input.substr(0, split), input.substr(split + 4, 64 * 1024)};
}
