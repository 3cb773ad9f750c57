// The file primitives on POSIX systems (platform/FilePrimitives.h), and the
// parts of platform/Files.h that only ask the system.

#include "platform/Files.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <sys/file.h>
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
  // No write permission bits: read-only as Windows' attribute makes it, for
  // root too, whom open would let write it.
  if ((st.st_mode & 0222u) == 0) return false;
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
  if (StepAllowed(TWriteStep::Lock)) LockWhole(Fd(file));
  error = TFileError::None;
  return file;
}

std::string FolderOfPath(const std::string& path) { return FolderOf(path, "/"); }

bool FolderAcceptsNewFile(const std::string& folder) {
  return ::access(folder.empty() ? "." : folder.c_str(), W_OK | X_OK) == 0;
}

namespace {

// Whether fd is the file path names, the name's own links not followed.
bool SameAsName(int fd, const std::string& path) {
  struct stat held, named;
  return ::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 &&
         held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

// A plain open of a link, a folder or a FIFO is refused or told apart here.
bool NotRegularError(int error) { return error == ELOOP || error == EISDIR || error == ENXIO; }

}  // namespace

TOpenFile OpenExisting(const std::string& path, TFileError& error) {
  TOpenFile file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat st;
  if (!file) {
    error = NotRegularError(errno) ? TFileError::NotRegular : LastError();
  } else if (::fstat(Fd(file), &st) != 0 || !S_ISREG(st.st_mode)) {
    error = TFileError::NotRegular;
    file.reset();
  } else {
    error = TFileError::None;
  }
  return file;
}

// Moved aside to a name of this run's own, checked, and only then unlinked:
// POSIX has no unlink of a name that must still be a given file.
bool RemoveIfSame(TOpenFile& file, const std::string& path) {
  if (!SameAsName(Fd(file), path)) return false;
  const std::string aside = TempPathFor(path);
  if (::rename(path.c_str(), aside.c_str()) != 0) return false;
  if (SameAsName(Fd(file), aside)) return ::unlink(aside.c_str()) == 0;
  // Another's file took the name in between: it goes back, never replacing.
  if (::link(aside.c_str(), path.c_str()) == 0) ::unlink(aside.c_str());
  return false;
}

TOpenFile OpenLockFile(const std::string& path, TFileError& error) {
  for (int round = 0; round < 3; ++round) {
    TOpenFile file(::open(path.c_str(),
                          O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666));
    // Writable by all, whatever the mask: a lock file holds no data.
    if (file) ::fchmod(Fd(file), 0666);
    if (!file && errno == EEXIST) {
      file.reset(::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
      // One another user made, which this one may only read, is locked too.
      if (!file && (errno == EACCES || errno == EPERM || errno == EROFS))
        file.reset(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
      if (!file && errno == ENOENT) continue;  // removed in between
    }
    struct stat st;
    if (!file) {
      error = NotRegularError(errno) ? TFileError::NotRegular : LastError();
      return file;
    }
    if (::fstat(Fd(file), &st) != 0 || !S_ISREG(st.st_mode)) {
      error = TFileError::NotRegular;
      file.reset();
      return file;
    }
    error = TFileError::None;
    return file;
  }
  error = TFileError::NotFound;
  return TOpenFile();
}

TLockResult LockOpenFile(const TOpenFile& file) {
  if (!StepAllowed(TWriteStep::Lock)) return TLockResult::Unsupported;
  // A BSD lock works on a file open for reading only; it does not meet the
  // record locks Wine takes, which the whole-file record lock meets, a read
  // lock where the file is open for reading only.
  if (::flock(Fd(file), LOCK_EX | LOCK_NB) != 0)
    return errno == EWOULDBLOCK ? TLockResult::Busy : TLockResult::Unsupported;
  const bool writable = (::fcntl(Fd(file), F_GETFL) & O_ACCMODE) != O_RDONLY;
  const TLockResult result = LockWhole(Fd(file), writable ? F_WRLCK : F_RDLCK);
  if (result != TLockResult::Held) ::flock(Fd(file), LOCK_UN);
  return result;
}

void ReleaseLock(TOpenFile& file) {
  // Closing the only descriptor of its open releases both locks.
  file.reset();
}

TThisRun ThisRun() {
  // The host and boot are asked once; the id every time, as a forked child has its own.
  static const TThisRun machine = [] {
    TThisRun made;
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) == 0) made.Host = host;
    TFd boot(::open("/proc/sys/kernel/random/boot_id", O_RDONLY | O_CLOEXEC));
    char id[64] = {};
    if (boot && ::read(boot.get(), id, sizeof id - 1) > 0) made.Boot = id;
    while (!made.Boot.empty() && made.Boot.back() == '\n') made.Boot.pop_back();
    return made;
  }();
  TThisRun run = machine;
  run.Pid = static_cast<uint32_t>(::getpid());
  return run;
}

bool ProcessAlive(uint32_t pid) {
  if (pid == 0 || pid > static_cast<uint32_t>(INT32_MAX)) return false;
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

TFileError MoveOpenFile(TOpenFile& file, const std::string& from, const std::string& to,
                        TMove move) {
  // Named before the move: nothing may raise once the file is in place.
  const std::string folder = FolderOf(to, "/");
  // Only this run's own file moves, never one another program put at its name.
  if (!SameAsName(Fd(file), from)) return TFileError::Other;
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
