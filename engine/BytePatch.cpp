#include "engine/BytePatch.h"

#include "engine/PatchFile.h"
#include "platform/Error.h"
#include "platform/Files.h"
#include "platform/IniFile.h"
#include "platform/MemoryImage.h"
#include "platform/Messages.h"

void ApplyBytePatches(const TIniFile& patchFile, const std::string& gameFolder,
                      const TProgressSink& progress) {
  progress(kTryDataPatches);
  const std::string path = gameFolder + kExeName;
  TMemoryImage image;
  LoadFileImage(path, image);
  ApplyBytePatchesToImage(patchFile, image, progress);
  switch (WriteFileReplacing(path, image.Data(), image.Size())) {
    case TWriteResult::Ok: break;
    case TWriteResult::SourceUnreadable:
    case TWriteResult::CannotCreate: Raise(Fmt(kSFCreateError, path), TErrorKind::FileAccess);
    case TWriteResult::WriteFailed: Raise(kSWriteError, TErrorKind::FileAccess);
  }
}
