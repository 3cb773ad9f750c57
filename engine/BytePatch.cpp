#include "engine/BytePatch.h"

#include "engine/PatchFile.h"
#include "platform/Error.h"
#include "platform/Files.h"
#include "platform/IniFile.h"
#include "platform/MemoryImage.h"
#include "platform/Messages.h"

TBytePatchCount ApplyBytePatches(const TIniFile& patchFile, const std::string& gameFolder,
                                 const TProgressSink& progress) {
  progress(TProgress{.Step = TProgressStep::TryDataPatches});
  const std::string path = gameFolder + kExeName;
  TMemoryImage image;
  LoadFileImage(path, image);
  const TBytePatchCount count = ApplyBytePatchesToImage(patchFile, image, progress);
  if (!count.changed) return count;
  RaiseOnWriteFailure(WriteFileReplacing(path, image.Data(), image.Size()), path);
  return count;
}
