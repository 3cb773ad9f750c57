#include "platform/Files.h"

#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <functional>

#include "platform/Error.h"
#include "platform/MemoryImage.h"
#include "platform/Messages.h"
#include "platform/PathText.h"

namespace {

TWriteFaultHook gWriteFaultHook = nullptr;

bool StepAllowed(TWriteStep step) { return !gWriteFaultHook || gWriteFaultHook(step); }

class TFd {
 public:
  explicit TFd(int fd = -1) : fd_(fd) {}
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  ~TFd() { reset(); }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

bool ReadAll(int fd, uint8_t* data, size_t size) {
  while (size > 0) {
    ssize_t got = ::read(fd, data, size);
    if (got <= 0) return false;
    data += got;
    size -= static_cast<size_t>(got);
  }
  return true;
}

bool WriteAll(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    ssize_t written = ::write(fd, data, size);
    if (written <= 0) return false;
    data += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

// Copies size bytes from in to out; a refused Write step stops half way.
bool CopyBytes(int in, int out, uint64_t size) {
  const bool allowed = StepAllowed(TWriteStep::Write);
  const uint64_t limit = allowed ? size : size / 2;
  uint8_t buffer[0x10000];
  for (uint64_t done = 0; done < limit;) {
    const size_t want = limit - done < sizeof buffer ? size_t(limit - done) : sizeof buffer;
    const ssize_t got = ::read(in, buffer, want);
    if (got <= 0 || !WriteAll(out, buffer, static_cast<size_t>(got))) return false;
    done += static_cast<uint64_t>(got);
  }
  return allowed;
}

// A plain open of a FIFO waits for a writer; without blocking it returns at
// once, and fstat then tells what it is.
int OpenForReading(const std::string& path) {
  return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
}

TFileError ErrorOf(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR: return TFileError::NotFound;
    case EEXIST: return TFileError::Exists;
    case EACCES:
    case EPERM:
    case EROFS: return TFileError::AccessDenied;
    case ETXTBSY:
    case EBUSY: return TFileError::InUse;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return TFileError::DiskFull;
    case ENAMETOOLONG: return TFileError::NameTooLong;
    default: return TFileError::Other;
  }
}

// The file a path names with the symbolic links of its last part followed, so
// that a write through a link goes to the link's target, in its folder.
std::string ResolveLinks(std::string path) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    char buffer[PATH_MAX];
    const ssize_t length = ::readlink(path.c_str(), buffer, sizeof buffer);
    if (length <= 0 || static_cast<size_t>(length) == sizeof buffer) return path;
    const std::string target(buffer, static_cast<size_t>(length));
    path = target[0] == '/' ? target : FolderOf(path, "/") + target;
  }
  return path;
}

// An exclusive lock on the whole of an open file. An open-file-description
// lock belongs to this one open, so two threads of one process exclude each
// other, and it conflicts with the record locks of other programs (Wine's
// among them); where the system lacks it, the process's record lock.
TLockResult LockWhole(int fd, short type = F_WRLCK) {
  struct flock lock = {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
#ifdef F_OFD_SETLK
  if (::fcntl(fd, F_OFD_SETLK, &lock) == 0) return TLockResult::Held;
#else
  if (::fcntl(fd, F_SETLK, &lock) == 0) return TLockResult::Held;
#endif
  return errno == EAGAIN || errno == EACCES ? TLockResult::Busy : TLockResult::Unsupported;
}

// Removes the plain file at temp when it is a left-over of a run that ended:
// a live run holds the lock on its temporary file until it has moved it. A
// file whose system has no locks cannot tell, and is taken for a left-over.
bool RemoveLeftover(const std::string& temp) {
  // Read-only, as a left-over may have taken its source's read-only mode; a
  // read lock still conflicts with the writer's.
  TFd fd(::open(temp.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat held, named;
  if (!fd) return errno != ELOOP && ::unlink(temp.c_str()) == 0;
  if (::fstat(fd.get(), &held) != 0 || !S_ISREG(held.st_mode)) return false;
  if (LockWhole(fd.get(), F_RDLCK) == TLockResult::Busy) return false;
  // The name must still be the file locked, not one made there since.
  if (::lstat(temp.c_str(), &named) != 0 || named.st_dev != held.st_dev ||
      named.st_ino != held.st_ino)
    return false;
  return ::unlink(temp.c_str()) == 0;
}

// Creates a temporary file for target exclusively, never through a link,
// locked until it is closed, and names it in temp. A plain file left at a
// name by a run that was cut off is removed first; a link, a folder or the
// temporary file of a live run there is left alone and the next name tried.
int CreateTemp(const std::string& target, mode_t mode, std::string& temp, int& error) {
  error = EACCES;
  if (!StepAllowed(TWriteStep::CreateTemp)) return -1;
  for (int attempt = 0; attempt < kTempAttempts; ++attempt) {
    temp = TempPathFor(target, attempt);
    for (int round = 0; round < 2; ++round) {
      const int fd =
          ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
      if (fd >= 0) {
        // The instant between the create and the lock is covered by the game
        // folder's lock, which every writer there holds.
        LockWhole(fd);
        return fd;
      }
      error = errno;
      if (error != EEXIST || round > 0 || !RemoveLeftover(temp)) break;
    }
  }
  return -1;
}

// The move is in place once the folder's entry is on the disk; a folder that
// cannot be synced (some network shares) does not undo it.
void SyncFolder(const std::string& folder) {
  TFd fd(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd) ::fsync(fd.get());
}

// Moves from to to, never replacing what stands at to.
TFileError MoveNoReplace(const std::string& from, const std::string& to) {
  if (!StepAllowed(TWriteStep::Replace)) return TFileError::Other;
#ifdef RENAME_NOREPLACE
  if (StepAllowed(TWriteStep::MoveNoReplace)) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
      return TFileError::None;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP && errno != EOPNOTSUPP)
      return ErrorOf(errno);
  }
#endif
  // A file system without that move (FAT, exFAT, many network shares): an
  // exclusive create claims the name, and the move replaces only that claim.
  TFd claim(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!claim) return ErrorOf(errno);
  claim.reset();
  if (::rename(from.c_str(), to.c_str()) != 0) {
    const int error = errno;
    ::unlink(to.c_str());
    return ErrorOf(error);
  }
  return TFileError::None;
}

// The one crash-safe replace; fill writes the new content to the temporary
// file and returns false when that fails.
TWriteResult ReplaceWith(const std::string& path, const std::function<bool(int fd)>& fill) {
  const std::string target = ResolveLinks(path);
  struct stat st;
  const bool exists = ::stat(target.c_str(), &st) == 0;
  if (exists) {
    if (!S_ISREG(st.st_mode)) return TWriteResult::CannotCreate;
    // Refused now, as a plain create would refuse it, before anything is written.
    TFd probe(::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
    if (!probe) return TWriteResult::CannotCreate;
  }

  // Named before the temporary file is made: nothing may raise while it
  // stands, nor once it is in place.
  const std::string folder = FolderOf(target, "/");
  std::string temp;
  int error = 0;
  TFd fd(CreateTemp(target, exists ? (st.st_mode & 07777) : 0644, temp, error));
  if (!fd) return TWriteResult::CannotCreate;
  auto fail = [&](TWriteResult result) {
    fd.reset();
    ::unlink(temp.c_str());
    return result;
  };
  if (!fill(fd.get())) return fail(TWriteResult::WriteFailed);
  if (!StepAllowed(TWriteStep::Flush) || ::fsync(fd.get()) != 0)
    return fail(TWriteResult::WriteFailed);
  if (exists) {
    // Owner and group as they were where the rights allow it (root patching a
    // user's game); the mode always.
    if (::fchown(fd.get(), st.st_uid, st.st_gid) != 0 && errno != EPERM)
      return fail(TWriteResult::CannotCreate);
    if (::fchmod(fd.get(), st.st_mode & 07777) != 0) return fail(TWriteResult::CannotCreate);
  }
  // Moved while still open and locked, so that no other run takes it for a
  // left-over in between.
  if (!StepAllowed(TWriteStep::Replace) || ::rename(temp.c_str(), target.c_str()) != 0)
    return fail(TWriteResult::CannotCreate);
  fd.reset();
  SyncFolder(folder);
  return TWriteResult::Ok;
}

}  // namespace

void SetWriteFaultHook(TWriteFaultHook hook) { gWriteFaultHook = hook; }

std::string ProfileFolder() {
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config)
    return std::string(config) + "/morvi/";
  const char* home = std::getenv("HOME");
  return std::string(home ? home : ".") + "/.config/morvi/";
}

std::string AbsolutePath(const std::string& path) {
  if (path.empty() || path[0] == '/') return path;
  char folder[PATH_MAX];
  if (!::getcwd(folder, sizeof folder)) return path;
  std::string result(folder);
  if (result.back() != '/') result += '/';
  return result + path;
}

TFileInfo FileInfoOf(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return {};
  if (!S_ISREG(st.st_mode)) return {TFileKind::NotRegular, 0};
  return {TFileKind::Regular, static_cast<uint64_t>(st.st_size),
          static_cast<uint64_t>(st.st_mtim.tv_sec) * 1000000000u +
              static_cast<uint64_t>(st.st_mtim.tv_nsec)};
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

bool IsLink(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

namespace {

// ReadSharedFile into any buffer: resize(n) gives room for n bytes and
// returns it; a file that shrank meanwhile gets a second, smaller call.
template <class TResize>
bool ReadShared(const std::string& path, TResize resize) {
  TFd fd(OpenForReading(path));
  struct stat st;
  if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<uint64_t>(st.st_size) > kMaxImageSize)
    return false;
  const size_t wanted = static_cast<size_t>(st.st_size);
  char* data = resize(wanted);
  const bool allowed = StepAllowed(TWriteStep::Read);
  const size_t limit = allowed ? wanted : wanted / 2;
  size_t done = 0;
  while (done < limit) {
    const ssize_t got = ::read(fd.get(), data + done, limit - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  if (!allowed) return false;
  if (done < wanted) resize(done);
  return true;
}

}  // namespace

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
  TFd fd(OpenForReading(path));
  struct stat st;
  if (!fd || ::fstat(fd.get(), &st) != 0) Raise(Fmt(kSFOpenError, path), TErrorKind::FileAccess);
  if (!S_ISREG(st.st_mode)) Raise(Fmt(kSNotRegularFile, path), TErrorKind::FileAccess);
  if (static_cast<uint64_t>(st.st_size) > kMaxImageSize)
    Raise(Fmt(kSFileTooLarge, path), TErrorKind::FileAccess);
  image.SetSize(static_cast<size_t>(st.st_size));
  if (!ReadAll(fd.get(), image.Data(), image.Size())) Raise(kSReadError, TErrorKind::FileAccess);
}

// The replace with a fill that fails: the temporary file is made, then removed.
TWriteResult CheckReplaceable(const std::string& path) {
  return ReplaceWith(path, [](int) { return false; }) == TWriteResult::CannotCreate
             ? TWriteResult::CannotCreate
             : TWriteResult::Ok;
}

TWriteResult WriteFileReplacing(const std::string& path, const uint8_t* data, size_t size) {
  return ReplaceWith(path, [&](int fd) {
    if (!StepAllowed(TWriteStep::Write)) {
      WriteAll(fd, data, size / 2);
      return false;
    }
    return WriteAll(fd, data, size);
  });
}

TWriteResult CopyFileReplacing(const std::string& source, const std::string& target) {
  TFd in(OpenForReading(source));
  struct stat st;
  if (!in || ::fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode))
    return TWriteResult::SourceUnreadable;
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  return ReplaceWith(target, [&](int fd) {
    return CopyBytes(in.get(), fd, static_cast<uint64_t>(st.st_size)) && ::futimens(fd, times) == 0;
  });
}

TFileError CopyToNewFile(const std::string& source, const std::string& target) {
  TFd in(OpenForReading(source));
  if (!in) return TFileError::CannotOpenSource;
  struct stat st;
  if (::fstat(in.get(), &st) != 0) return ErrorOf(errno);
  if (!S_ISREG(st.st_mode)) return TFileError::NotRegular;
  if (static_cast<uint64_t>(st.st_size) > kMaxImageSize) return TFileError::TooLarge;
  const struct timespec times[2] = {st.st_atim, st.st_mtim};

  // Only spares a needless copy: the final move is what refuses to replace.
  struct stat existing;
  if (::lstat(target.c_str(), &existing) == 0) return TFileError::Exists;
  const std::string folder = FolderOf(target, "/");
  std::string temp;
  int error = 0;
  TFd out(CreateTemp(target, 0600, temp, error));
  if (!out) return ErrorOf(error);

  auto fail = [&](int failure) {
    out.reset();
    ::unlink(temp.c_str());
    return ErrorOf(failure);
  };
  errno = 0;
  if (!CopyBytes(in.get(), out.get(), static_cast<uint64_t>(st.st_size))) return fail(errno);
  if (!StepAllowed(TWriteStep::Flush)) return fail(0);
  if (::fsync(out.get()) != 0 || ::fchmod(out.get(), st.st_mode & 07777) != 0 ||
      ::futimens(out.get(), times) != 0)
    return fail(errno);
  const TFileError moved = MoveNoReplace(temp, target);
  if (moved != TFileError::None) {
    fail(0);
    return moved;
  }
  out.reset();
  SyncFolder(folder);
  return TFileError::None;
}

TLockResult TFileLock::TryTake(const std::string& path) {
  Release();
  // Writable by all, whatever the mask: a lock file holds no data, and one
  // that another user's run made must not leave this one without a lock.
  TFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (fd) ::fchmod(fd.get(), 0666);
  if (!fd && errno == EEXIST)
    fd.reset(::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat st;
  if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return TLockResult::Unsupported;
  const TLockResult result = LockWhole(fd.get());
  if (result == TLockResult::Held) handle_ = fd.release();
  return result;
}

void TFileLock::Release() {
  // Closing the only descriptor of its open releases the lock.
  if (handle_ != -1) ::close(static_cast<int>(handle_));
  handle_ = -1;
}
