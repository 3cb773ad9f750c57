#pragma once
// The small file operations each platform carries out in its own way, for
// the algorithms platform/Files.cpp writes once over them (the crash-safe
// replace, the copies, the temporary-file loop, the shared reads). Private to
// the platform library: exactly one of platform/posix/Files.cpp and
// platform/win32/Files.cpp implements it. No call raises; each says how it
// failed as a TFileError, and None is success.

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/Files.h"
#include "platform/UniqueHandle.h"

// An open file: the descriptor natively, the HANDLE on Windows, both held in
// an intptr_t whose -1 is no file (INVALID_HANDLE_VALUE is -1 too).
struct TOpenFileTraits {
  using Type = intptr_t;
  static Type Invalid() { return -1; }
  static void Close(Type file);  // per platform
};
using TOpenFile = TUniqueHandle<TOpenFileTraits>;

// False when the test hook refuses the step (see SetWriteFaultHook).
bool StepAllowed(TWriteStep step);

// What a file carries beside its bytes that a replace or a copy hands on.
// Natively Mode is the permission bits, and Owner and Group are the owner's
// ids when HasOwner; on Windows Mode is the file's attributes, and the owner
// is left to the system.
struct TFileAttributes {
  uint32_t Mode = 0;
  bool HasOwner = false;
  uint32_t Owner = 0;
  uint32_t Group = 0;
};

// The times a copy hands on, in the platform's own units: nanoseconds since
// 1970 natively; on Windows FILETIME's 100 ns ticks, Access unused.
struct TFileTimes {
  uint64_t Access = 0;
  uint64_t LastWrite = 0;
};

// What an open file is.
struct TOpenFileInfo {
  bool Regular = false;  // a plain file on a disk: not a folder, FIFO, device
  uint64_t Size = 0;
  TFileAttributes Attributes;  // the mode only, never the owner
  TFileTimes Times;
};

// How far a file opened for reading is shared with other programs (Windows
// only: natively every open shares).
enum class TShare {
  ReadWrite,  // as the private-profile functions open a file
  Read,       // as CopyFileA opens its source
  None,       // nobody else may have it open
};

// Opens path for reading without ever waiting on what stands there (a FIFO
// opens at once). On failure returns no file and sets error; NotRegular or
// TooLarge when the system cannot open it because of what it is (Windows
// opens no folder as a file). The caller owns the file.
TOpenFile OpenForReading(const std::string& path, TShare share, TFileError& error);

// What the open file is; false when the system cannot tell.
bool InfoOf(const TOpenFile& file, TOpenFileInfo& info);

// Reads up to size bytes at the file's position into data; got is 0 at the
// end of the file. An interrupted read is tried again.
TFileError ReadSome(const TOpenFile& file, uint8_t* data, size_t size, size_t& got);

// Writes all size bytes at the file's position; a failure part way (a full
// disk) leaves what was written.
TFileError WriteAll(const TOpenFile& file, const uint8_t* data, size_t size);

// Puts the file's bytes on the disk.
TFileError Flush(const TOpenFile& file);

// Sets the file's times (TFileTimes).
TFileError SetTimes(const TOpenFile& file, const TFileTimes& times);

// Gives the open file attributes: natively the mode, and the owner when
// HasOwner, which only a privileged run may change and others keep; on
// Windows the attributes (none standing for a normal file), times kept.
TFileError SetAttributes(const TOpenFile& file, const TFileAttributes& attributes);

// The file a write to path changes: path itself, or where its symbolic link
// leads. Empty when a link's target cannot be told.
std::string WriteTargetOf(const std::string& path);

// Whether anything stands at path: a file, a folder, a link (followed or
// not, and whether or not its target exists).
bool NameTaken(const std::string& path);

// Whether target (no link: see WriteTargetOf) could be replaced now as a
// plain create-and-write would be allowed to: false when it is not a regular
// file, is read-only, or is held open by another program. When something
// stands there, exists is set and attributes are what a replacement keeps.
bool ProbeReplaceable(const std::string& target, bool& exists, TFileAttributes& attributes);

// Creates path exclusively, for writing: never through a link, never over
// anything that stands there (Exists then). The new file has attributes'
// mode natively; it is held so that no other run takes it for a left-over
// while it is open (locked natively, not shared on Windows), and it can be
// moved by MoveOpenFile and removed by RemoveOpenFile. The caller owns it.
TOpenFile CreateExclusive(const std::string& path, const TFileAttributes& attributes,
                          TFileError& error);

// Removes the plain file at path when it is provably the left-over of a run
// that ended; a link, a folder, or a live run's file stays, and false is
// returned.
bool RemoveLeftover(const std::string& path);

enum class TMove { Replace, NoReplace };
// Moves file, made by CreateExclusive at path from, to to: over what stands
// there (Replace) or only where nothing does (NoReplace, Exists otherwise).
// Once it returns None the move is on the disk. The file stays open.
TFileError MoveOpenFile(TOpenFile& file, const std::string& from, const std::string& to,
                        TMove move);

// Closes file, made by CreateExclusive at path and not moved, and removes
// it, never touching anything made under that name by another program since
// where the system allows (Windows removes it through the handle).
void RemoveOpenFile(TOpenFile& file, const std::string& path);
