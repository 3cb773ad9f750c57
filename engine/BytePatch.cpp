#include "engine/BytePatch.h"

#include <algorithm>

#include "engine/PatchFile.h"
#include "platform/Error.h"
#include "platform/Files.h"
#include "platform/IniFile.h"
#include "platform/MemoryImage.h"
#include "platform/Messages.h"

std::vector<int32_t> BytePatchNumbers(const TIniFile& patchFile) {
  const int32_t count = patchFile.ReadInteger("Patch", "NumPatches", 0);
  std::vector<int32_t> numbers = patchFile.NumberedSections("Patch");
  numbers.erase(std::upper_bound(numbers.begin(), numbers.end(), count), numbers.end());
  return numbers;
}

void ApplyBytePatchesToImage(const TIniFile& patchFile, TMemoryImage& image,
                             const TProgressSink& progress) {
  for (int32_t n : BytePatchNumbers(patchFile)) {
    const std::string section = "Patch" + std::to_string(n);
    progress(kPatchPrefix + patchFile.ReadString(section, "Name", ""));

    const int32_t offset = patchFile.ReadInteger(section, "Suggest", 0);
    image.SetPosition(offset);
    TBytePattern search, found, replace;
    HexToPattern(patchFile.ReadString(section, "Search", ""), search);
    // An empty Search proves nothing about the file: it never matches.
    if (search.Count == 0) continue;
    found.Count = search.Count;
    image.ReadBuffer(found.Data, found.Count);
    if (!PatternsEqual(found, search)) continue;

    progress(kMatchedApplying);
    HexToPattern(patchFile.ReadString(section, "Replace", ""), replace);
    image.SetPosition(offset);
    image.WriteBuffer(replace.Data, replace.Count);
  }
}

void ApplyBytePatches(const TIniFile& patchFile, const std::string& gameFolder,
                      const TProgressSink& progress) {
  progress(kTryDataPatches);
  const std::string path = gameFolder + kExeName;
  TMemoryImage image;
  LoadFileImage(path, image);
  ApplyBytePatchesToImage(patchFile, image, progress);
  switch (WriteFileReplacing(path, image.Data(), image.Size())) {
    case TWriteResult::Ok:
      break;
    case TWriteResult::CannotCreate:
      Raise(Fmt(kSFCreateError, path));
    case TWriteResult::WriteFailed:
      Raise(kSWriteError);
  }
}
