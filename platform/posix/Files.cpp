// The file primitives on POSIX systems (platform/FilePrimitives.h), and the
// parts of platform/Files.h that only ask the system.

#include "platform/Files.h"

#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/FilePrimitives.h"
#include "platform/PathText.h"
#include "platform/posix/Fd.h"

namespace {

int Fd(const TOpenFile& file) { return static_cast<int>(file.get()); }

TFileError ErrorOf(int error) {
  switch (error) {
    case 0: return TFileError::None;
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

// The error of a call that failed: a failure that set no errno is still one.
TFileError LastError() {
  const TFileError error = ErrorOf(errno);
  return error == TFileError::None ? TFileError::Other : error;
}

uint64_t Nanoseconds(const struct timespec& time) {
  return static_cast<uint64_t>(time.tv_sec) * 1000000000u + static_cast<uint64_t>(time.tv_nsec);
}

struct timespec TimeSpec(uint64_t nanoseconds) {
  struct timespec time = {};
  time.tv_sec = static_cast<time_t>(nanoseconds / 1000000000u);
  time.tv_nsec = static_cast<long>(nanoseconds % 1000000000u);
  return time;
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

}  // namespace

void TOpenFileTraits::Close(Type file) { ::close(static_cast<int>(file)); }

// A plain open of a FIFO waits for a writer; without blocking it returns at
// once, and fstat then tells what it is.
TOpenFile OpenForReading(const std::string& path, TShare, TFileError& error) {
  TOpenFile file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  error = file ? TFileError::None : LastError();
  return file;
}

bool InfoOf(const TOpenFile& file, TOpenFileInfo& info) {
  struct stat st;
  if (::fstat(Fd(file), &st) != 0) return false;
  info.Regular = S_ISREG(st.st_mode);
  info.Size = static_cast<uint64_t>(st.st_size);
  info.Attributes = {.Mode = st.st_mode & 07777u};
  info.Times = {Nanoseconds(st.st_atim), Nanoseconds(st.st_mtim)};
  return true;
}

TFileError ReadSome(const TOpenFile& file, uint8_t* data, size_t size, size_t& got) {
  for (;;) {
    const ssize_t read = ::read(Fd(file), data, size);
    if (read >= 0) {
      got = static_cast<size_t>(read);
      return TFileError::None;
    }
    if (errno != EINTR) return LastError();
  }
}

TFileError WriteAll(const TOpenFile& file, const uint8_t* data, size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(Fd(file), data, size);
    if (written <= 0) return LastError();
    data += written;
    size -= static_cast<size_t>(written);
  }
  return TFileError::None;
}

TFileError Flush(const TOpenFile& file) {
  return ::fsync(Fd(file)) == 0 ? TFileError::None : LastError();
}

TFileError SetTimes(const TOpenFile& file, const TFileTimes& times) {
  const struct timespec both[2] = {TimeSpec(times.Access), TimeSpec(times.LastWrite)};
  return ::futimens(Fd(file), both) == 0 ? TFileError::None : LastError();
}

TFileError SetAttributes(const TOpenFile& file, const TFileAttributes& attributes) {
  // Owner and group as they were where the rights allow it (root patching a
  // user's game); the mode always.
  if (attributes.HasOwner && ::fchown(Fd(file), attributes.Owner, attributes.Group) != 0 &&
      errno != EPERM)
    return LastError();
  return ::fchmod(Fd(file), attributes.Mode) == 0 ? TFileError::None : LastError();
}

// The symbolic links of the last part followed, so that a write through a
// link goes to the link's target, in its folder.
std::string WriteTargetOf(const std::string& path) {
  std::string target = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (::lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return target;
    char buffer[PATH_MAX];
    const ssize_t length = ::readlink(target.c_str(), buffer, sizeof buffer);
    if (length <= 0 || static_cast<size_t>(length) == sizeof buffer) return target;
    const std::string link(buffer, static_cast<size_t>(length));
    target = link[0] == '/' ? link : FolderOf(target, "/") + link;
  }
  return target;
}

bool NameTaken(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

bool ProbeReplaceable(const std::string& target, bool& exists, TFileAttributes& attributes) {
  struct stat st;
  exists = ::stat(target.c_str(), &st) == 0;
  if (!exists) return true;
  if (!S_ISREG(st.st_mode)) return false;
  attributes = {
      .Mode = st.st_mode & 07777u, .HasOwner = true, .Owner = st.st_uid, .Group = st.st_gid};
  return TFd(::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) ? true : false;
}

TOpenFile CreateExclusive(const std::string& path, const TFileAttributes& attributes,
                          TFileError& error) {
  TOpenFile file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                        static_cast<mode_t>(attributes.Mode)));
  if (!file) {
    error = LastError();
    return file;
  }
  // The instant between the create and the lock is covered by the game
  // folder's lock, which every writer there holds.
  LockWhole(Fd(file));
  error = TFileError::None;
  return file;
}

// A live run holds the lock on its temporary file until it has moved it. A
// file whose system has no locks cannot tell, and is taken for a left-over.
bool RemoveLeftover(const std::string& path) {
  // Read-only, as a left-over may have taken its source's read-only mode; a
  // read lock still conflicts with the writer's.
  TFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat held, named;
  if (!fd) return errno != ELOOP && ::unlink(path.c_str()) == 0;
  if (::fstat(fd.get(), &held) != 0 || !S_ISREG(held.st_mode)) return false;
  if (LockWhole(fd.get(), F_RDLCK) == TLockResult::Busy) return false;
  // The name must still be the file locked, not one made there since.
  if (::lstat(path.c_str(), &named) != 0 || named.st_dev != held.st_dev ||
      named.st_ino != held.st_ino)
    return false;
  return ::unlink(path.c_str()) == 0;
}

TFileError MoveOpenFile(TOpenFile&, const std::string& from, const std::string& to, TMove move) {
  // Named before the move: nothing may raise once the file is in place.
  const std::string folder = FolderOf(to, "/");
  if (move == TMove::Replace) {
    if (::rename(from.c_str(), to.c_str()) != 0) return LastError();
  } else {
    bool moved = false;
#ifdef RENAME_NOREPLACE
    if (StepAllowed(TWriteStep::MoveNoReplace)) {
      moved = ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0;
      if (!moved && errno != EINVAL && errno != ENOSYS && errno != ENOTSUP && errno != EOPNOTSUPP)
        return LastError();
    }
#endif
    if (!moved) {
      // A file system without that move (FAT, exFAT, many network shares): an
      // exclusive create claims the name, and the move replaces only that claim.
      TFd claim(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
      if (!claim) return LastError();
      claim.reset();
      if (::rename(from.c_str(), to.c_str()) != 0) {
        const TFileError error = LastError();
        ::unlink(to.c_str());
        return error;
      }
    }
  }
  // The move is in place once the folder's entry is on the disk; a folder
  // that cannot be synced (some network shares) does not undo it.
  TFd entry(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (entry) ::fsync(entry.get());
  return TFileError::None;
}

void RemoveOpenFile(TOpenFile& file, const std::string& path) {
  file.reset();
  ::unlink(path.c_str());
}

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
  return {TFileKind::Regular, static_cast<uint64_t>(st.st_size), Nanoseconds(st.st_mtim)};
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
  TOpenFile(std::exchange(handle_, -1)).reset();
}
