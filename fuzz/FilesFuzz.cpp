// The file layer in a scratch folder: Apply (load, patch, crash-safe
// replace), the backup, the restore, and the changes a user makes between
// them, in the order the input gives, against a model of the folder. The
// input is a line of operations (a byte each), then a patch file, "\n--\n"
// and an image as in fuzz_bytepatch. After every step the folder holds
// exactly the files the model says, with the model's bytes: a failed Apply
// leaves FF7.EXE whole, a copy leaves no temporary file, and a backup once
// made never changes.

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>

#include "FuzzFile.h"
#include "engine/Backup.h"
#include "engine/BytePatch.h"
#include "platform/Error.h"
#include "platform/IniFile.h"
#include "platform/MemoryImage.h"

namespace {

namespace fs = std::filesystem;

using TBytes = std::string;

constexpr char kPatchName[] = "patch.morvi";
constexpr size_t kMaxSteps = 16;

enum TStep : uint8_t {
  Apply,
  Backup,
  RestoreYes,
  RestoreNo,
  DeleteExe,
  WriteExe,
  DeleteBackup,
  kStepCount
};

const fs::path& Folder() {
  static const fs::path folder = [] {
    const fs::path shm = "/dev/shm";
    return (fs::exists(shm) ? shm : fs::temp_directory_path()) /
           ("morvi-fuzz-files-" + std::to_string(::getpid()));
  }();
  return folder;
}

std::string FolderText() { return Folder().string() + "/"; }

void Check(bool condition) {
  if (!condition) std::abort();
}

void Write(const fs::path& path, const TBytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  Check(out.good());
}

TBytes Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return TBytes(std::istreambuf_iterator<char>(in), {});
}

// The folder as it should be: FF7.EXE and the backup, each present or not.
struct TModel {
  std::optional<TBytes> exe, backup;
};

void CheckFolder(const TModel& model) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(Folder()))
    names.insert(entry.path().filename().string());
  std::set<std::string> expected = {kPatchName};
  if (model.exe) expected.insert(kExeName);
  if (model.backup) expected.insert(kBackupName);
  Check(names == expected);
  if (model.exe) Check(Read(Folder() / kExeName) == *model.exe);
  if (model.backup) Check(Read(Folder() / kBackupName) == *model.backup);
}

bool gConfirm = false;
bool Confirm() { return gConfirm; }

// Apply on the model: the same byte patches on the image in memory, and the
// failure they end with ("" when none).
std::string ApplyInMemory(const TIniFile& patchFile, TBytes& exe) {
  TMemoryImage image;
  image.SetSize(exe.size());
  if (!exe.empty()) std::memcpy(image.Data(), exe.data(), exe.size());
  try {
    ApplyBytePatchesToImage(patchFile, image, [](const TProgress&) {});
  } catch (const EMorviError& e) {
    return e.Message();
  }
  exe.assign(reinterpret_cast<const char*>(image.Data()), image.Size());
  return "";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t lineEnd = std::min(input.find('\n'), input.size());
  const std::string_view steps = input.substr(0, std::min(lineEnd, kMaxSteps));
  input.remove_prefix(std::min(lineEnd + 1, input.size()));
  const auto [patchText, imageBytes] = SplitPatchInput(input);

  fs::remove_all(Folder());
  fs::create_directories(Folder());
  Write(Folder() / kPatchName, TBytes(patchText));
  TModel model{TBytes(imageBytes), std::nullopt};
  Write(Folder() / kExeName, *model.exe);
  const TIniFile patchFile((Folder() / kPatchName).string());

  for (size_t i = 0; i < steps.size(); ++i) {
    switch (static_cast<uint8_t>(steps[i]) % kStepCount) {
      case Apply: {
        std::string error;
        try {
          ApplyBytePatches(patchFile, FolderText(), [](const TProgress&) {});
        } catch (const EMorviError& e) {
          error = e.Message();
        }
        if (!model.exe) {
          Check(error == "Cannot open file " + FolderText() + kExeName);
        } else {
          Check(error == ApplyInMemory(patchFile, *model.exe));
        }
        break;
      }
      case Backup:
        CreateBackup(FolderText());
        if (!model.backup) model.backup = model.exe;
        break;
      case RestoreYes:
      case RestoreNo:
        gConfirm = steps[i] % kStepCount == RestoreYes;
        RestoreBackup(FolderText(), Confirm);
        if (gConfirm && model.backup) model.exe = model.backup;
        break;
      case DeleteExe:
        fs::remove(Folder() / kExeName);
        model.exe.reset();
        break;
      case WriteExe:
        // The game changed by other hands: the image with its first byte turned.
        model.exe = TBytes(imageBytes);
        if (!model.exe->empty())
          (*model.exe)[0] = static_cast<char>(~(*model.exe)[0] ^ static_cast<char>(i));
        Write(Folder() / kExeName, *model.exe);
        break;
      case DeleteBackup:
        fs::remove(Folder() / kBackupName);
        model.backup.reset();
        break;
    }
    CheckFolder(model);
  }
  fs::remove_all(Folder());
  return 0;
}
