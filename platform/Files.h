#pragma once
// The narrow file interface of the portable code. The algorithms (the shared
// reads, the crash-safe replace, the copies) are written once in
// platform/Files.cpp over the small primitives of platform/FilePrimitives.h,
// which platform/win32/Files.cpp and platform/posix/Files.cpp implement.
// Nothing here waits on what stands at a path: a FIFO, a device or a folder
// is told apart without being read from or written to.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

class TMemoryImage;

// The largest file the image holds: its positions are signed 32-bit.
inline constexpr uint64_t kMaxImageSize = 0x7FFFFFFF;

// The whole file, opened for reading and shared with other programs, as the
// private-profile functions open it. False when it cannot be opened, a read
// fails part way (never a shorter file), it is not a regular file, or it is
// larger than kMaxImageSize. A file that shrank meanwhile is read to its end.
bool ReadSharedFile(const std::string& path, std::string& content);
// The same into the image; raises only the image's memory error.
bool ReadSharedFile(const std::string& path, TMemoryImage& image);

// What stands at a path, links followed.
enum class TFileKind { Missing, Regular, NotRegular };
struct TFileInfo {
  TFileKind Kind = TFileKind::Missing;
  uint64_t Size = 0;       // Regular only
  uint64_t LastWrite = 0;  // Regular only: the time of last change, in the platform's own units

  // Whether the file may have changed between two looks at it.
  bool operator==(const TFileInfo&) const = default;
};
TFileInfo FileInfoOf(const std::string& path);

// Raises, with kind FileAccess, "<path> is not a regular file" for a folder,
// FIFO or device and "<path> is too large (2 GB or more)" for a regular file
// past kMaxImageSize. Nothing for a regular file of a usable size or for a
// path where nothing stands, whose FileInfoOf it returns.
TFileInfo RefuseUnusableFile(const std::string& path);

// Loads the whole file into the image, opened without sharing. Raises, with
// kind FileAccess, RefuseUnusableFile's refusals, "Cannot open file <path>"
// or "Stream read error", or else the image's memory error.
void LoadFileImage(const std::string& path, TMemoryImage& image);

// Reads the file from its start through one buffer of pieceSize bytes,
// handing each piece to visit with its offset, until visit returns false or
// the file ends: a comparison with a large file without a copy of it in
// memory. Raises as LoadFileImage does.
using TPieceVisit = std::function<bool(const uint8_t* data, size_t size, uint64_t offset)>;
void ReadFileInPieces(const std::string& path, size_t pieceSize, const TPieceVisit& visit);

enum class TWriteResult { Ok, SourceUnreadable, CannotCreate, WriteFailed };

// The one crash-safe replace of a file's content. The bytes go to a temporary
// file in the folder of the file, created exclusively (never through a link
// or over a file that stands there) under a name no longer than the file's
// own; it is flushed and then moved over the file, keeping its attributes. A
// path that is a symbolic link is written through: the link stays, its target
// gets the content. A file that is read-only, held open by another program or
// in a folder that denies writing gives CannotCreate; a failed write or flush
// (a full disk) gives WriteFailed. On every failure the old file stays whole
// and no temporary file is left.
TWriteResult WriteFileReplacing(const std::string& path, const uint8_t* data, size_t size);

// Whether WriteFileReplacing could replace the file now, tried without
// writing anything: its checks before writing, and whether the folder lets
// this user make a file, asked without making one (so that it needs no lock).
// CannotCreate where the replace would give it (read-only, in use, a folder
// that refuses a new file), else Ok.
TWriteResult CheckReplaceable(const std::string& path);

// WriteFileReplacing with the content and time of last change of source,
// read shared as CopyFileA reads it. SourceUnreadable when source cannot be
// opened or read.
TWriteResult CopyFileReplacing(const std::string& source, const std::string& target);

// Raises a failed write's error, kind FileAccess: "Cannot open file <source>"
// when the source of a copy could not be read, "Cannot create file <target>"
// when the target could not be replaced, "Stream write error" when writing
// failed. Returns on Ok.
void RaiseOnWriteFailure(TWriteResult result, const std::string& target,
                         const std::string& source = {});

// Why a copy to a new file did not happen.
enum class TFileError {
  None,
  CannotOpenSource,  // missing, unreadable or held open by another program
  NotFound,
  Exists,
  AccessDenied,
  InUse,
  DiskFull,
  NameTooLong,
  NotRegular,
  TooLarge,
  Other,
};

// Copies source to target as CopyFileA with its fail-if-exists flag does: the
// new file gets the source's attributes and time of last change, and nothing
// that stands at target (file, link or anything else) is ever replaced. The
// bytes go to a temporary file beside target that moves into place only when
// complete and flushed, so target ends up whole or absent and no temporary
// file stays. The final move needs no hard links: a move that refuses to
// replace where the system has one, else an exclusive create that claims the
// name for the move. Refuses a source that is not a regular file or is larger
// than kMaxImageSize without copying.
TFileError CopyToNewFile(const std::string& source, const std::string& target);

// The bytes as a new file at target, as CopyToNewFile makes its copy: through
// a temporary file beside target that moves into place only when whole and
// flushed, and never over anything that stands at target (Exists then, and
// nothing of this run's is left). A new file gets the default permissions.
TFileError WriteNewFile(const std::string& target, const uint8_t* data, size_t size);

// True when both paths name one existing file (hard links of one file, or a
// symbolic link to the other), links followed.
bool SameFile(const std::string& a, const std::string& b);

// True when the last part of path is a symbolic link (or resolves elsewhere
// than its folder): writing through it changes another directory entry.
bool IsLink(const std::string& path);

// path made absolute against the current folder; an absolute path as it is.
std::string AbsolutePath(const std::string& path);

// An exclusive lock on a file that is left in place for the next run, as
// leveldb keeps its LOCK: deleting a lock file on release would let a run
// that waits on the old file and one that makes a new one both hold "the"
// lock. Each lock excludes every other, also one of the same process or
// thread: natively a BSD lock and an open-file-description lock on the whole
// file, both of which work on a file this user may only read (one another
// user made); on Windows LockFileEx on its first byte, which Wine carries out
// as a POSIX record lock on the file, so that a native run and one under Wine
// exclude each other too. The lock file is never followed through a link.
// Where the file system has no record locks at all, a holder file beside the
// lock file (its name plus kHolderSuffix), created exclusively and naming its
// run, stands in for the lock; one whose run has ended on this machine is
// taken over.
enum class TLockResult {
  Held,
  Busy,              // another run holds it
  Unsupported,       // (of the lock call alone) the file system has no record locks
  NotRegular,        // a link, a folder or anything but a regular file stands at its name
  CannotOpen,        // the lock file can be neither made nor opened
  NameTooLong,       // its path (or its holder file's) is longer than the system takes
  HolderNotRegular,  // (no record locks) a link or anything but a regular file is the holder file
};
inline constexpr char kHolderSuffix[] = ".HOLDER";
class TFileLock {
 public:
  TFileLock() = default;
  TFileLock(const TFileLock&) = delete;
  TFileLock& operator=(const TFileLock&) = delete;
  ~TFileLock() { Release(); }
  // Opens path (making it when missing) and tries once to take the lock; the
  // lock is held until Release or the end of this object.
  TLockResult TryTake(const std::string& path);
  void Release();
  bool Held() const { return handle_ != -1; }
  // After a TryTake that took over the holder file of a run that had ended:
  // that run's process id, else 0.
  uint32_t TakenOverFrom() const { return takenOverFrom_; }

 private:
  TLockResult TakeHolderFile(const std::string& holder);

  intptr_t handle_ = -1;    // the descriptor, or the HANDLE
  std::string holderPath_;  // set while a holder file stands in for the lock
  uint32_t takenOverFrom_ = 0;
};

// The steps of the replace and of the copy to a new file, for tests that make
// one of them fail. A refused Write step writes half the bytes, as a disk that
// fills up would. A refused MoveNoReplace step acts as a file system without a
// move that refuses to replace (natively; Windows always has one). A refused
// Read step fails ReadSharedFile half way, as a failing disk would. A refused
// Lock step acts as a file system without record locks.
enum class TWriteStep { CreateTemp, Write, Flush, Replace, MoveNoReplace, Read, Lock };
using TWriteFaultHook = bool (*)(TWriteStep step);  // false fails the step
void SetWriteFaultHook(TWriteFaultHook hook);

// A temporary file's path for a file: in its folder, its name the file's
// own followed by this machine's tag, the process id, a counter and a random
// number, and kTempSuffix, so that no two runs ever make the same one and a
// left-over can be told from a user's file. A left-over is removed only when
// its process has provably ended: the same machine, no such process, and its
// lock (where the system has locks) free. Tests pass the id of a process
// that has ended; 0 stands for this process.
inline constexpr char kTempSuffix[] = ".morvitmp";
std::string TempPathFor(const std::string& path, uint32_t pid = 0);

// Where the private-profile functions keep a settings file named without a
// folder: the Windows folder there; a per-user configuration folder elsewhere.
// Ends with its separator.
std::string ProfileFolder();
