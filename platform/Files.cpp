// The file algorithms, written once over the primitives of
// platform/FilePrimitives.h: the shared reads, the crash-safe replace, the
// copies and the temporary-file loop, with the fault hook the tests use.

#include "platform/Files.h"

#include <algorithm>
#include <functional>

#include "platform/Error.h"
#include "platform/FilePrimitives.h"
#include "platform/MemoryImage.h"
#include "platform/Messages.h"

namespace {

TWriteFaultHook gWriteFaultHook = nullptr;

// Copies size bytes from in to out; a refused Write step stops half way, as
// a disk that fills up would.
TFileError CopyBytes(const TOpenFile& in, const TOpenFile& out, uint64_t size) {
  const bool allowed = StepAllowed(TWriteStep::Write);
  const uint64_t limit = allowed ? size : size / 2;
  uint8_t buffer[0x10000];
  for (uint64_t done = 0; done < limit;) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(sizeof buffer, limit - done));
    size_t got = 0;
    if (const TFileError error = ReadSome(in, buffer, want, got); error != TFileError::None)
      return error;
    if (got == 0) return TFileError::Other;
    if (const TFileError error = WriteAll(out, buffer, got); error != TFileError::None)
      return error;
    done += got;
  }
  return allowed ? TFileError::None : TFileError::Other;
}

// A temporary file this run made and owns: removed again unless it was moved
// into place, so that no failure, nor a raise, leaves it behind.
class TTempFile {
 public:
  TTempFile() = default;
  TTempFile(const TTempFile&) = delete;
  TTempFile& operator=(const TTempFile&) = delete;
  ~TTempFile() {
    if (file_) RemoveOpenFile(file_, path_);
  }

  // Creates the temporary file for target exclusively. A plain file left at a
  // name by a run that was cut off is removed first; a link, a folder or a
  // live run's file there is left alone and the next name tried.
  TFileError Create(const std::string& target, const TFileAttributes& attributes) {
    if (!StepAllowed(TWriteStep::CreateTemp)) return TFileError::AccessDenied;
    TFileError error = TFileError::AccessDenied;
    for (int attempt = 0; attempt < kTempAttempts; ++attempt) {
      path_ = TempPathFor(target, attempt);
      for (int round = 0; round < 2; ++round) {
        file_ = CreateExclusive(path_, attributes, error);
        if (file_) return TFileError::None;
        if (error != TFileError::Exists) return error;
        if (round > 0 || !RemoveLeftover(path_)) break;
      }
    }
    return error;
  }

  const TOpenFile& File() const { return file_; }

  // Moves the file to target; it is no longer removed once there.
  TFileError MoveTo(const std::string& target, TMove move) {
    if (!StepAllowed(TWriteStep::Replace)) return TFileError::Other;
    const TFileError error = MoveOpenFile(file_, path_, target, move);
    if (error == TFileError::None) file_.reset();
    return error;
  }

 private:
  TOpenFile file_;
  std::string path_;
};

// The one crash-safe replace; fill writes the new content to the temporary
// file and returns false when that fails.
TWriteResult ReplaceWith(const std::string& path,
                         const std::function<bool(const TOpenFile& file)>& fill) {
  const std::string target = WriteTargetOf(path);
  if (target.empty()) return TWriteResult::CannotCreate;
  // Refused now, as a plain create would refuse it, before anything is written.
  bool exists = false;
  TFileAttributes attributes;
  if (!ProbeReplaceable(target, exists, attributes)) return TWriteResult::CannotCreate;

  TTempFile temp;
  if (temp.Create(target, exists ? attributes : TFileAttributes{.Mode = 0644}) != TFileError::None)
    return TWriteResult::CannotCreate;
  if (!fill(temp.File())) return TWriteResult::WriteFailed;
  if (!StepAllowed(TWriteStep::Flush) || Flush(temp.File()) != TFileError::None)
    return TWriteResult::WriteFailed;
  if (exists && SetAttributes(temp.File(), attributes) != TFileError::None)
    return TWriteResult::CannotCreate;
  // Moved while still open and held, so that no other run takes it for a
  // left-over in between.
  if (temp.MoveTo(target, TMove::Replace) != TFileError::None) return TWriteResult::CannotCreate;
  return TWriteResult::Ok;
}

// ReadSharedFile into any buffer: resize(n) gives room for n bytes and
// returns it; a file that shrank meanwhile gets a second, smaller call.
template <class TResize>
bool ReadShared(const std::string& path, TResize resize) {
  TFileError error = TFileError::None;
  const TOpenFile file = OpenForReading(path, TShare::ReadWrite, error);
  TOpenFileInfo info;
  if (!file || !InfoOf(file, info) || !info.Regular || info.Size > kMaxImageSize) return false;
  const size_t wanted = static_cast<size_t>(info.Size);
  char* data = resize(wanted);
  const bool allowed = StepAllowed(TWriteStep::Read);
  const size_t limit = allowed ? wanted : wanted / 2;
  size_t done = 0;
  while (done < limit) {
    size_t got = 0;
    if (ReadSome(file, reinterpret_cast<uint8_t*>(data) + done, limit - done, got) !=
        TFileError::None)
      return false;
    if (got == 0) break;
    done += got;
  }
  if (!allowed) return false;
  if (done < wanted) resize(done);
  return true;
}

}  // namespace

bool StepAllowed(TWriteStep step) { return !gWriteFaultHook || gWriteFaultHook(step); }

void SetWriteFaultHook(TWriteFaultHook hook) { gWriteFaultHook = hook; }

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

bool ReadSharedFile(const std::string& path, std::string& content) {
  return ReadShared(path, [&](size_t size) {
    content.resize(size);
    return content.data();
  });
}

bool ReadSharedFile(const std::string& path, TMemoryImage& image) {
  return ReadShared(path, [&](size_t size) {
    image.SetSize(size);
    return reinterpret_cast<char*>(image.Data());
  });
}

void LoadFileImage(const std::string& path, TMemoryImage& image) {
  TFileError error = TFileError::None;
  const TOpenFile file = OpenForReading(path, TShare::None, error);
  TOpenFileInfo info;
  if (file && !InfoOf(file, info)) Raise(Fmt(kSFOpenError, path), TErrorKind::FileAccess);
  if (error == TFileError::NotRegular || (file && !info.Regular))
    Raise(Fmt(kSNotRegularFile, path), TErrorKind::FileAccess);
  if (error == TFileError::TooLarge || (file && info.Size > kMaxImageSize))
    Raise(Fmt(kSFileTooLarge, path), TErrorKind::FileAccess);
  if (!file) Raise(Fmt(kSFOpenError, path), TErrorKind::FileAccess);
  image.SetSize(static_cast<size_t>(info.Size));
  for (size_t done = 0; done < image.Size();) {
    size_t got = 0;
    if (ReadSome(file, image.Data() + done, image.Size() - done, got) != TFileError::None ||
        got == 0)
      Raise(kSReadError, TErrorKind::FileAccess);
    done += got;
  }
}

// The replace with a fill that fails: the temporary file is made, then removed.
TWriteResult CheckReplaceable(const std::string& path) {
  return ReplaceWith(path, [](const TOpenFile&) { return false; }) == TWriteResult::CannotCreate
             ? TWriteResult::CannotCreate
             : TWriteResult::Ok;
}

TWriteResult WriteFileReplacing(const std::string& path, const uint8_t* data, size_t size) {
  return ReplaceWith(path, [&](const TOpenFile& file) {
    if (!StepAllowed(TWriteStep::Write)) {
      WriteAll(file, data, size / 2);
      return false;
    }
    return WriteAll(file, data, size) == TFileError::None;
  });
}

TWriteResult CopyFileReplacing(const std::string& source, const std::string& target) {
  TFileError error = TFileError::None;
  const TOpenFile in = OpenForReading(source, TShare::Read, error);
  TOpenFileInfo info;
  if (!in || !InfoOf(in, info) || !info.Regular) return TWriteResult::SourceUnreadable;
  return ReplaceWith(target, [&](const TOpenFile& file) {
    return CopyBytes(in, file, info.Size) == TFileError::None &&
           SetTimes(file, info.Times) == TFileError::None;
  });
}

TFileError CopyToNewFile(const std::string& source, const std::string& target) {
  TFileError error = TFileError::None;
  TOpenFile in = OpenForReading(source, TShare::Read, error);
  if (!in)
    return error == TFileError::NotRegular ? TFileError::NotRegular : TFileError::CannotOpenSource;
  TOpenFileInfo info;
  if (!InfoOf(in, info)) return TFileError::Other;
  if (!info.Regular) return TFileError::NotRegular;
  if (info.Size > kMaxImageSize) return TFileError::TooLarge;

  // Only spares a needless copy: the final move is what refuses to replace.
  if (NameTaken(target)) return TFileError::Exists;
  TTempFile temp;
  if (error = temp.Create(target, {.Mode = 0600}); error != TFileError::None) return error;
  if (error = CopyBytes(in, temp.File(), info.Size); error != TFileError::None) return error;
  if (!StepAllowed(TWriteStep::Flush)) return TFileError::Other;
  if (error = Flush(temp.File()); error != TFileError::None) return error;
  if (error = SetTimes(temp.File(), info.Times); error != TFileError::None) return error;
  in.reset();
  if (error = SetAttributes(temp.File(), info.Attributes); error != TFileError::None) return error;
  return temp.MoveTo(target, TMove::NoReplace);
}
