// The file algorithms, written once over the primitives of
// platform/FilePrimitives.h: the shared reads, the crash-safe replace, the
// copies and the temporary-file loop, with the fault hook the tests use.

#include "platform/Files.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <mutex>
#include <random>
#include <vector>

#include "platform/Error.h"
#include "platform/FilePrimitives.h"
#include "platform/Folder.h"
#include "platform/MemoryImage.h"
#include "platform/Messages.h"

namespace {

TWriteFaultHook gWriteFaultHook = nullptr;

std::string Hex(uint32_t value) {
  char text[9];
  std::snprintf(text, sizeof text, "%08x", value);
  return text;
}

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

// A draw of the process's random numbers, for names no other run makes.
uint32_t RandomDraw() {
  static std::mt19937 random{std::random_device{}()};
  static std::mutex mutex;
  std::lock_guard<std::mutex> lock(mutex);
  return static_cast<uint32_t>(random());
}

// A temporary name as long as the file's own: "~" and random letters and digits.
std::string ShortTempPathFor(const std::string& path) {
  const std::string folder = FolderOfPath(path);
  std::string name = "~";
  while (name.size() < path.size() - folder.size())
    name += "abcdefghijklmnopqrstuvwxyz0123456789"[RandomDraw() % 36];
  return folder + name;
}

// This machine's tag in the names of temporary files: its host and boot.
std::string MachineTag() {
  uint32_t hash = 2166136261u;  // FNV-1a: stable across runs and builds
  const TThisRun run = ThisRun();
  for (char c : run.Host + "\n" + run.Boot) {
    hash ^= static_cast<uint8_t>(c);
    hash *= 16777619u;
  }
  return Hex(hash);
}

// The process id in a temporary file's name when it is one of the form
// TempPathFor gives and was made on this machine; 0 otherwise.
uint32_t MakerOfTemp(const std::string& name) {
  const size_t suffix = sizeof kTempSuffix - 1;
  if (name.size() <= suffix || name.compare(name.size() - suffix, suffix, kTempSuffix) != 0)
    return 0;
  // name.tag.pid.counter.random.morvitmp
  std::vector<std::string> parts;
  size_t end = name.size() - suffix;
  for (int i = 0; i < 4; ++i) {
    const size_t dot = name.rfind('.', end - 1);
    if (dot == std::string::npos || dot == 0) return 0;
    parts.push_back(name.substr(dot + 1, end - dot - 1));
    end = dot;
  }
  if (parts[3] != MachineTag() || parts[2].empty() || parts[2].size() > 10 ||
      parts[2].find_first_not_of("0123456789") != std::string::npos)
    return 0;
  const uint64_t pid = std::stoull(parts[2]);
  return pid <= UINT32_MAX ? static_cast<uint32_t>(pid) : 0;
}

// Removes the file at path when it is provably the left-over of a run that
// ended: made on this machine by a process that no longer runs, a regular
// file (never a link or a folder), and, where the system has locks, not
// locked by a live run; removed only while the name is still that file.
bool RemoveLeftover(const std::string& path) {
  const uint32_t maker = MakerOfTemp(path);
  if (maker == 0 || maker == ThisRun().Pid || ProcessAlive(maker)) return false;
  TFileError error = TFileError::None;
  TOpenFile file = OpenExisting(path, error);
  if (!file || LockOpenFile(file) == TLockResult::Busy) return false;
  return RemoveIfSame(file, path);
}

// The left-overs of ended runs beside target, whatever file they were for.
void RemoveLeftovers(const std::string& target) {
  const std::string folder = FolderOfPath(target);
  std::vector<std::string> names;
  if (!ReadFolderFileNames(folder, names)) return;
  for (const std::string& name : names)
    if (MakerOfTemp(name) != 0) RemoveLeftover(folder + name);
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

  // Creates a temporary file for target exclusively, under a name of this
  // run's own; left-overs of runs that have ended are removed first.
  TFileError Create(const std::string& target, const TFileAttributes& attributes) {
    if (!StepAllowed(TWriteStep::CreateTemp)) return TFileError::AccessDenied;
    RemoveLeftovers(target);
    return CreateUnhooked(target, attributes);
  }

  const TOpenFile& File() const { return file_; }

  // Moves the file to target; it is no longer removed once there.
  TFileError MoveTo(const std::string& target, TMove move) {
    if (!StepAllowed(TWriteStep::Replace)) return TFileError::Other;
    const TFileError error = MoveOpenFile(file_, path_, target, move);
    if (error == TFileError::None) file_.reset();
    return error;
  }

  // MoveTo without the test hook's steps, keeping the file open.
  TFileError MoveKeepingOpen(const std::string& target, TOpenFile& moved) {
    const TFileError error = MoveOpenFile(file_, path_, target, TMove::NoReplace);
    if (error == TFileError::None) moved = std::move(file_);
    return error;
  }

  // Create without the test hook's steps. A name is taken only by chance (or
  // by someone who guessed it): then another. Where the full name does not
  // fit (a path at its limit), a short one, as long as the file's own, that
  // carries no maker and so is never taken for anyone's left-over.
  TFileError CreateUnhooked(const std::string& target,
                            const TFileAttributes& attributes = {.Mode = 0644}) {
    TFileError error = TFileError::AccessDenied;
    for (int attempt = 0; attempt < 6; ++attempt) {
      path_ = attempt < 3 ? TempPathFor(target) : ShortTempPathFor(target);
      file_ = CreateExclusive(path_, attributes, error);
      if (file_) return TFileError::None;
      if (error != TFileError::Exists && attempt < 3) attempt = 2;
    }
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

namespace {

// FF7.EXE or its backup opened for reading whole, or the refusal that names
// why: not a regular file, too large for an image, or not to be opened.
TOpenFile OpenImageForReading(const std::string& path, TOpenFileInfo& info) {
  TFileError error = TFileError::None;
  TOpenFile file = OpenForReading(path, TShare::None, error);
  if (file && !InfoOf(file, info)) Raise(Fmt(kSFOpenError, path), TErrorKind::FileAccess);
  if (error == TFileError::NotRegular || (file && !info.Regular))
    Raise(Fmt(kSNotRegularFile, path), TErrorKind::FileAccess);
  if (error == TFileError::TooLarge || (file && info.Size > kMaxImageSize))
    Raise(Fmt(kSFileTooLarge, path), TErrorKind::FileAccess);
  if (!file) Raise(Fmt(kSFOpenError, path), TErrorKind::FileAccess);
  return file;
}

}  // namespace

void LoadFileImage(const std::string& path, TMemoryImage& image) {
  TOpenFileInfo info;
  const TOpenFile file = OpenImageForReading(path, info);
  image.SetSize(static_cast<size_t>(info.Size));
  for (size_t done = 0; done < image.Size();) {
    size_t got = 0;
    if (ReadSome(file, image.Data() + done, image.Size() - done, got) != TFileError::None ||
        got == 0)
      Raise(kSReadError, TErrorKind::FileAccess);
    done += got;
  }
}

void ReadFileInPieces(const std::string& path, size_t pieceSize, const TPieceVisit& visit) {
  TOpenFileInfo info;
  const TOpenFile file = OpenImageForReading(path, info);
  std::vector<uint8_t> buffer(std::max<size_t>(pieceSize, 1));
  for (uint64_t done = 0; done < info.Size;) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(buffer.size(), info.Size - done));
    size_t got = 0;
    if (ReadSome(file, buffer.data(), want, got) != TFileError::None || got == 0)
      Raise(kSReadError, TErrorKind::FileAccess);
    if (!visit(buffer.data(), got, done)) return;
    done += got;
  }
}

TWriteResult CheckReplaceable(const std::string& path) {
  const std::string target = WriteTargetOf(path);
  bool exists = false;
  TFileAttributes attributes;
  if (target.empty() || !ProbeReplaceable(target, exists, attributes) ||
      !StepAllowed(TWriteStep::CreateTemp) || !FolderAcceptsNewFile(FolderOfPath(target)))
    return TWriteResult::CannotCreate;
  return TWriteResult::Ok;
}

std::string TempPathFor(const std::string& path, uint32_t pid) {
  static std::atomic<uint32_t> counter{0};
  const uint32_t draw = RandomDraw();
  return path + "." + MachineTag() + "." + std::to_string(pid ? pid : ThisRun().Pid) + "." +
         std::to_string(++counter) + "." + Hex(draw) + kTempSuffix;
}

TLockResult TFileLock::TryTake(const std::string& path) {
  Release();
  takenOverFrom_ = 0;
  TFileError error = TFileError::None;
  TOpenFile file = OpenLockFile(path, error);
  if (!file) {
    switch (error) {
      case TFileError::NotRegular: return TLockResult::NotRegular;
      case TFileError::InUse: return TLockResult::Busy;
      case TFileError::NameTooLong: return TLockResult::NameTooLong;
      default: return TLockResult::CannotOpen;
    }
  }
  switch (LockOpenFile(file)) {
    case TLockResult::Held: handle_ = file.release(); return TLockResult::Held;
    case TLockResult::Unsupported: return TakeHolderFile(path + kHolderSuffix);
    default: return TLockResult::Busy;
  }
}

namespace {

// A holder file's text: the process id, the host and the boot it runs in.
std::string HolderText() {
  const TThisRun run = ThisRun();
  return std::to_string(run.Pid) + "\n" + run.Host + "\n" + run.Boot + "\n";
}

// Whether a holder file's text names a run that has provably ended: on this
// host, in an earlier boot or by a process that runs no more. A text that
// cannot be read (its run is still writing it) names a live run.
bool HolderEnded(const std::string& text, uint32_t& pid) {
  const size_t first = text.find('\n');
  const size_t second = first == std::string::npos ? first : text.find('\n', first + 1);
  const size_t third = second == std::string::npos ? second : text.find('\n', second + 1);
  if (third == std::string::npos || first == 0 || first > 10 ||
      text.find_first_not_of("0123456789") != first)
    return false;
  pid = static_cast<uint32_t>(std::stoull(text.substr(0, first)));
  const std::string host = text.substr(first + 1, second - first - 1);
  const std::string boot = text.substr(second + 1, third - second - 1);
  const TThisRun run = ThisRun();
  if (host != run.Host) return false;
  if (!boot.empty() && !run.Boot.empty() && boot != run.Boot) return true;
  return pid != run.Pid && !ProcessAlive(pid);
}

}  // namespace

TLockResult TFileLock::TakeHolderFile(const std::string& holder) {
  const std::string text = HolderText();
  for (int round = 0; round < 3; ++round) {
    // Written whole before it takes the name: no run ever reads half a holder.
    TTempFile temp;
    TOpenFile held;
    const TFileError made = temp.CreateUnhooked(holder);
    if (made == TFileError::NameTooLong) return TLockResult::NameTooLong;
    if (made != TFileError::None ||
        WriteAll(temp.File(), reinterpret_cast<const uint8_t*>(text.data()), text.size()) !=
            TFileError::None ||
        Flush(temp.File()) != TFileError::None)
      return TLockResult::CannotOpen;
    const TFileError moved = temp.MoveKeepingOpen(holder, held);
    if (moved == TFileError::None) {
      handle_ = held.release();
      holderPath_ = holder;
      return TLockResult::Held;
    }
    if (moved != TFileError::Exists) return TLockResult::CannotOpen;

    // One stands there: a live run's, or one left by a run that ended.
    TFileError error = TFileError::None;
    TOpenFile standing = OpenExisting(holder, error);
    if (!standing) {
      if (error == TFileError::NotFound) continue;  // let go meanwhile
      return error == TFileError::NotRegular ? TLockResult::HolderNotRegular : TLockResult::Busy;
    }
    uint8_t buffer[512];
    size_t got = 0;
    uint32_t pid = 0;
    if (ReadSome(standing, buffer, sizeof buffer, got) != TFileError::None ||
        !HolderEnded(std::string(reinterpret_cast<char*>(buffer), got), pid))
      return TLockResult::Busy;
    // Removed only while it is still the ended run's file, then made anew.
    if (!RemoveIfSame(standing, holder)) return TLockResult::Busy;
    takenOverFrom_ = pid;
  }
  return TLockResult::Busy;
}

void TFileLock::Release() {
  if (handle_ == -1) return;
  TOpenFile file(std::exchange(handle_, -1));
  // A holder file goes, and only this run's own; a lock file stays.
  if (!holderPath_.empty()) RemoveIfSame(file, std::exchange(holderPath_, std::string()));
  ReleaseLock(file);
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

TFileError WriteNewFile(const std::string& target, const uint8_t* data, size_t size) {
  // Only spares a needless write: the final move is what refuses to replace.
  if (NameTaken(target)) return TFileError::Exists;
  TTempFile temp;
  if (const TFileError error = temp.Create(target, {.Mode = 0644}); error != TFileError::None)
    return error;
  if (!StepAllowed(TWriteStep::Write)) {
    WriteAll(temp.File(), data, size / 2);
    return TFileError::Other;
  }
  if (const TFileError error = WriteAll(temp.File(), data, size); error != TFileError::None)
    return error;
  if (!StepAllowed(TWriteStep::Flush)) return TFileError::Other;
  if (const TFileError error = Flush(temp.File()); error != TFileError::None) return error;
  return temp.MoveTo(target, TMove::NoReplace);
}
