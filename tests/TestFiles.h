#pragma once
// Real files in a fresh temporary folder per test.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#ifdef _WIN32
#include <process.h>
inline constexpr char kSep = '\\';
inline int ProcessId() { return _getpid(); }
#else
#include <unistd.h>
inline constexpr char kSep = '/';
inline int ProcessId() { return static_cast<int>(getpid()); }
#endif

using TBytes = std::vector<uint8_t>;

inline void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << path;
}

inline void WriteBytes(const std::filesystem::path& path, const TBytes& bytes) {
  WriteBytes(path, std::string(bytes.begin(), bytes.end()));
}

inline std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline TBytes ReadBytes(const std::filesystem::path& path) {
  std::string text = ReadText(path);
  return TBytes(text.begin(), text.end());
}

// The original FF7.EXE of the record's and Remove's tables: each byte its
// own offset, so that a byte out of place shows where it came from.
inline TBytes Original(size_t size = 32) {
  TBytes bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i);
  return bytes;
}

// bytes with others set at offsets; past the end they extend it.
inline TBytes With(TBytes bytes, std::vector<std::pair<size_t, TBytes>> changes) {
  for (auto& [offset, set] : changes) {
    if (offset + set.size() > bytes.size()) bytes.resize(offset + set.size());
    std::copy(set.begin(), set.end(), bytes.begin() + static_cast<ptrdiff_t>(offset));
  }
  return bytes;
}

inline void SetReadOnly(const std::filesystem::path& path, bool readOnly) {
  using std::filesystem::perms;
  std::filesystem::permissions(
      path, perms::owner_write | perms::group_write | perms::others_write,
      readOnly ? std::filesystem::perm_options::remove : std::filesystem::perm_options::add);
}

// Whether a read-only file refuses writing here: root ignores the attribute.
inline bool ReadOnlyIsEnforced(const std::filesystem::path& folder) {
  const auto probe = folder / "read-only-probe";
  WriteBytes(probe, std::string("x"));
  SetReadOnly(probe, true);
  bool enforced = !std::ofstream(probe, std::ios::app).is_open();
  SetReadOnly(probe, false);
  std::filesystem::remove(probe);
  return enforced;
}

// A folder path below base exactly length characters long, made of nested
// folders of at most 200 characters each; not created.
inline std::string NestedFolderText(const std::filesystem::path& base, size_t length) {
  std::string folder = base.string();
  while (folder.size() < length) {
    const size_t left = length - folder.size();  // a separator and a name
    size_t name = std::min<size_t>(200, left - 1);
    if (left - 1 - name == 1) --name;
    if (name == 0) break;
    folder += kSep + std::string(name, 'd');
  }
  return folder;
}

// The game folder's lock file, which a writing run leaves for the next one.
inline constexpr char kLockFileName[] = "FF7.MORVILOCK";

// The id of a process that does not run (past every system's highest), for
// the left-overs of a run that has ended.
inline constexpr uint32_t kEndedPid = 2147483632;

// The names in a folder, sorted and joined by spaces: a whole listing in one
// comparison. The lock file, which stays by design, is left out.
inline std::string NamesIn(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (auto& entry : std::filesystem::directory_iterator(folder))
    if (entry.path().filename() != kLockFileName) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  std::string joined;
  for (const std::string& name : names) joined += (joined.empty() ? "" : " ") + name;
  return joined;
}

// A fresh, empty folder for one test, removed afterwards.
class TTempFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    for (char& c : name)
      if (c == '/') c = '_';
    // The process id keeps runs of the same test from two build folders apart.
    folder_ = std::filesystem::temp_directory_path() /
              ("morvi-test-" + std::to_string(ProcessId()) + "-" + name);
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override {
    std::error_code ignored;
    for (auto& entry : std::filesystem::recursive_directory_iterator(folder_, ignored))
      SetReadOnly(entry.path(), false);
    std::filesystem::remove_all(folder_, ignored);
  }

  std::filesystem::path Path(const std::string& name) const { return folder_ / name; }
  // The folder as the program's settings hold it: followed directly by a name.
  std::string FolderText() const { return folder_.string() + kSep; }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (auto& entry : std::filesystem::directory_iterator(folder_))
      if (entry.path().filename() != kLockFileName)
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  std::filesystem::path folder_;
};
