// Apply with TIniFile side by side with the same Apply reading every value
// through GetPrivateProfileStringA, the platform's own profile lookup, which
// goes back to the file (or its cache) for each value.

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "Workload.h"
#include "engine/BytePatch.h"
#include "engine/PatchFile.h"
#include "platform/Convert.h"
#include "platform/Files.h"
#include "platform/IniFile.h"
#include "platform/MemoryImage.h"

namespace {

namespace fs = std::filesystem;
using TClock = std::chrono::steady_clock;

// TIniFile's reading interface over the private-profile functions.
class TProfileReader {
 public:
  // path_ is passed unchanged to every profile call, so lookups depend on how the caller spelled
  // the path.
  explicit TProfileReader(std::string path) : path_(std::move(path)) {}

  std::string ReadString(std::string_view section, std::string_view ident,
                         std::string_view defaultValue) const {
    // Copies the text out of buffer_ so the result outlives later reads.
    return std::string(ReadStringView(section, ident, defaultValue));
  }
  // Valid until the next read.
  std::string_view ReadStringView(std::string_view section, std::string_view ident,
                                  std::string_view defaultValue) const {
    // The platform copies the value, or defaultValue when the key is absent, into buffer_ and
    // returns the characters copied without the terminating null; a longer value comes back cut to
    // 1023 characters.
    const DWORD length = ::GetPrivateProfileStringA(
        std::string(section).c_str(), std::string(ident).c_str(), std::string(defaultValue).c_str(),
        buffer_, sizeof buffer_, path_.c_str());
    // The view points into buffer_, which every read of this reader shares, so the next read
    // overwrites it.
    return std::string_view(buffer_, length);
  }
  int32_t ReadInteger(std::string_view section, std::string_view ident,
                      int32_t defaultValue) const {
    return IniStrToInt(ReadString(section, ident, ""), defaultValue);
  }
  std::vector<int32_t> NumberedSections(std::string_view stem) const {
    // The list of names cannot be longer than the file that holds them; the two extra bytes leave
    // room for the null after the last name and the null that ends the list.
    std::vector<char> names(fs::file_size(path_) + 2);
    ::GetPrivateProfileSectionNamesA(names.data(), static_cast<DWORD>(names.size()), path_.c_str());
    std::vector<int32_t> numbers;
    // The names arrive one after another, each ending in a null, with one more null after the
    // last, so the loop stops at that empty name.
    for (const char* name = names.data(); *name; name += std::strlen(name) + 1) {
      const std::string_view text(name);
      int32_t n = 0;
      // A name is kept only if it is longer than stem, starts with it in any case, has no leading
      // zero and its rest reads as a positive number. With stem Patch, Patch12 gives 12 and patch3
      // gives 3, while Patch, Patch0, Patch07 and Patch-5 are dropped.
      if (text.size() > stem.size() && _strnicmp(name, stem.data(), stem.size()) == 0 &&
          text[stem.size()] != '0' && TryStrToInt(text.substr(stem.size()), n) && n > 0)
        numbers.push_back(n);
    }
    // Sorted ascending, so callers get the numbers in order whatever order the sections have in
    // the file.
    std::sort(numbers.begin(), numbers.end());
    return numbers;
  }

 private:
  std::string path_;
  mutable char buffer_[1024];
};

// Loads the file's bytes, patches them in memory with the profile reader in TIniFile's place, then
// writes them back whole; a failed write throws, so no timed run passes that wrote nothing.
void ApplyThroughProfile(const std::string& patchPath, const std::string& exePath,
                         const TProgressSink& progress) {
  progress(TProgress{.Step = TProgressStep::TryDataPatches});
  TMemoryImage image;
  LoadFileImage(exePath, image);
  ApplyBytePatchesToImage(TProfileReader(patchPath), image, progress);
  if (WriteFileReplacing(exePath, image.Data(), image.Size()) != TWriteResult::Ok)
    throw std::runtime_error("write");
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Milliseconds per run: runs until a second has passed (at least once), so a
// slow path is measured once.
template <class TRun>
double Measure(TRun run, int maxRuns) {
  int runs = 0;
  const auto start = TClock::now();
  do {
    run();
    ++runs;
  } while (runs < maxRuns && TClock::now() - start < std::chrono::seconds(1));
  // The total is divided by the runs made: with runs of 300 ms, four are made, the fourth ending
  // past one second, and 1200 / 4 gives 300.
  return std::chrono::duration<double, std::milli>(TClock::now() - start).count() / runs;
}

}  // namespace

int main() {
  const fs::path folder = fs::temp_directory_path() / "morvi-profile-compare";
  fs::create_directories(folder);
  const std::string gameFolder = folder.string() + "\\";
  const std::string exePath = gameFolder + kExeName;
  const std::string image = bench::MakeImage(bench::kSmallImage);
  const TProgressSink quiet = [](const TProgress&) {};

  std::printf("1.5 MB image; Apply end to end (load, byte patches, write)\n");
  std::printf("%8s %14s %14s %10s\n", "patches", "TIniFile ms", "profile ms", "ratio");
  int status = 0;
  for (size_t count : {10, 1000, 10000}) {
    const std::string files[] = {gameFolder + "forward.morvi", gameFolder + "backward.morvi"};
    bench::WriteFile(files[0], bench::MakePatchFile(image, count, true));
    bench::WriteFile(files[1], bench::MakePatchFile(image, count, false));

    // Both paths must leave the same bytes, or the comparison means nothing.
    bench::WriteFile(exePath, image);
    ApplyBytePatches(TIniFile(files[0]), gameFolder, quiet);
    const std::string byIniFile = ReadFile(exePath);
    bench::WriteFile(exePath, image);
    ApplyThroughProfile(files[0], exePath, quiet);
    // Two paths that both changed nothing would agree, so the TIniFile result must also differ
    // from the unpatched image.
    if (ReadFile(exePath) != byIniFile || byIniFile == image) {
      std::printf("the two paths disagree at %zu patches\n", count);
      status = 1;
    }
    // Timing starts from the unpatched image, so the first run, a forward one, matches.
    bench::WriteFile(exePath, image);

    size_t run = 0;
    const double iniMs =
        Measure([&] { ApplyBytePatches(TIniFile(files[run++ % 2]), gameFolder, quiet); }, 1000);
    // After an odd number of runs, a forward file has left the image inverted. One more backward
    // Apply restores it and makes run even, so the profile runs also start forward: 7 runs become
    // 8.
    if (run % 2) ApplyBytePatches(TIniFile(files[run++ % 2]), gameFolder, quiet);
    const double profileMs =
        Measure([&] { ApplyThroughProfile(files[run++ % 2], exePath, quiet); }, 20);
    // The ratio is profile time over TIniFile time, so 300 means TIniFile took a three-hundredth
    // as long.
    std::printf("%8zu %14.2f %14.2f %10.1f\n", count, iniMs, profileMs, profileMs / iniMs);
    if (count == 10000)
      std::printf("at 10000 patches TIniFile is %.0f times faster; target at least 300: %s\n",
                  profileMs / iniMs, profileMs / iniMs >= 300 ? "met" : "MISSED");
    std::fflush(stdout);
  }
  fs::remove_all(folder);
  return status;
}
