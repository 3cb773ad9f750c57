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

void RaiseOnWriteFailure(TWriteResult result, const std::string& target,
                         const std::string& source) {
  switch (result) {
    case TWriteResult::Ok: return;
    case TWriteResult::SourceUnreadable:
      if (!source.empty()) Raise(Fmt(kSFOpenError, source), TErrorKind::FileAccess);
      [[fallthrough]];
    case TWriteResult::CannotCreate: Raise(Fmt(kSFCreateError, target), TErrorKind::FileAccess);
    case TWriteResult::WriteFailed: Raise(kSWriteError, TErrorKind::FileAccess);
  }
}
