#include "platform/Files.h"

#include "platform/Error.h"
#include "platform/Messages.h"

TFileInfo RefuseUnusableFile(const std::string& path) {
  const TFileInfo info = FileInfoOf(path);
  if (info.Kind == TFileKind::NotRegular)
    Raise(Fmt(kSNotRegularFile, path), TErrorKind::FileAccess);
  if (info.Kind == TFileKind::Regular && info.Size > kMaxImageSize)
    Raise(Fmt(kSFileTooLarge, path), TErrorKind::FileAccess);
  return info;
}
