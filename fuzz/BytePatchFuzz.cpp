// The in-memory byte patching: the input is a patch file, then "\n--\n",
// then the image (at most 64 KB). Whatever the file says, the run ends with
// success or the engine's own failure, the image never shrinks, and a run in
// which no patch matched leaves it byte for byte as it was.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "FuzzFile.h"
#include "engine/BytePatch.h"
#include "platform/Error.h"
#include "platform/IniFile.h"
#include "platform/MemoryImage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto [patchText, imageBytes] = SplitPatchInput({reinterpret_cast<const char*>(data), size});
  WriteFuzzFile(reinterpret_cast<const uint8_t*>(patchText.data()), patchText.size());

  TMemoryImage image;
  image.SetSize(imageBytes.size());
  if (!imageBytes.empty()) std::memcpy(image.Data(), imageBytes.data(), imageBytes.size());

  size_t matched = 0;
  TIniFile patchFile(FuzzFilePath());
  try {
    ApplyBytePatchesToImage(patchFile, image, [&](const TProgress& event) {
      if (event.Step == TProgressStep::Matched) ++matched;
    });
  } catch (const EMorviError&) {
  }
  if (image.Size() < imageBytes.size()) std::abort();
  // Each match adds at most 255 bytes past the end.
  if (image.Size() > imageBytes.size() + 255 * matched) std::abort();
  if (matched == 0 && (image.Size() != imageBytes.size() ||
                       (!imageBytes.empty() &&
                        std::memcmp(image.Data(), imageBytes.data(), imageBytes.size()) != 0)))
    std::abort();
  return 0;
}
