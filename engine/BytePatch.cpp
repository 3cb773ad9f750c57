/*
 * Loads FF7.EXE, or takes it already loaded, tells TryDataPatches, tries the file's byte patches
 * on the image in memory through ApplyBytePatchesToImage, and writes the whole image back once,
 * only when a byte changed.
 */
#include "engine/BytePatch.h"

#include "engine/PatchFile.h"
#include "platform/Error.h"
#include "platform/Files.h"
#include "platform/IniFile.h"
#include "platform/MemoryImage.h"
#include "platform/Messages.h"
#include "platform/PathText.h"

namespace {

TBytePatchCount PatchAndWrite(const TIniFile& patchFile, const std::string& path,
                              TMemoryImage& image, const TProgressSink& progress) {
  const TBytePatchCount count = ApplyBytePatchesToImage(patchFile, image, progress);
  // No match, or every Replace already standing, writes nothing, so FF7.EXE keeps its time of last
  // change.
  if (!count.changed) return count;
  // A failed write raises here after the image was patched, so a caller's image then differs from
  // the file on disk.
  RaiseOnWriteFailure(WriteFileReplacing(path, image.Data(), image.Size()), path);
  return count;
}

}  // namespace

TBytePatchCount ApplyBytePatches(const TIniFile& patchFile, const std::string& gameFolder,
                                 const TProgressSink& progress) {
  progress(TProgress{.Step = TProgressStep::TryDataPatches});
  const std::string path = InFolder(gameFolder, kExeName);
  TMemoryImage image;
  LoadFileImage(path, image);
  return PatchAndWrite(patchFile, path, image, progress);
}

TBytePatchCount ApplyBytePatches(const TIniFile& patchFile, const std::string& gameFolder,
                                 TMemoryImage& image, const TProgressSink& progress) {
  progress(TProgress{.Step = TProgressStep::TryDataPatches});
  return PatchAndWrite(patchFile, InFolder(gameFolder, kExeName), image, progress);
}
