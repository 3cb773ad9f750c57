#pragma once
// TIniFile reads files only, so each input becomes a file: one per process,
// in memory-backed /dev/shm where there is one.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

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
