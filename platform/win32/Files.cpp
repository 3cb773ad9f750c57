// The file primitives on Windows (platform/FilePrimitives.h), and the parts
// of platform/Files.h that only ask the system.

#include "platform/Files.h"

#include <windows.h>

#include <algorithm>
#include <cstring>

#include "platform/FilePrimitives.h"
#include "platform/PathText.h"
#include "platform/Text.h"
#include "platform/win32/BufferText.h"
#include "platform/win32/Handle.h"

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The most one ReadFile or WriteFile call is given.
constexpr size_t kChunk = 0x4000000;

HANDLE Handle(const TOpenFile& file) { return reinterpret_cast<HANDLE>(file.get()); }

TOpenFile Owned(HANDLE handle) { return TOpenFile(reinterpret_cast<intptr_t>(handle)); }

TFileError ErrorOf(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return TFileError::NotFound;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return TFileError::Exists;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT: return TFileError::AccessDenied;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return TFileError::InUse;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return TFileError::DiskFull;
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_BUFFER_OVERFLOW: return TFileError::NameTooLong;
    default: return TFileError::Other;
  }
}

TFileError LastError() { return ErrorOf(::GetLastError()); }

TFileError Result(BOOL done) { return done ? TFileError::None : LastError(); }

uint64_t Ticks(const FILETIME& time) {
  return (uint64_t(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

// What ends the folder part of a path: either slash, or a drive's colon.
constexpr std::string_view kFolderEnds = "\\/:";

// Opens what stands at path for no more than its attributes: never waits on
// it, and is not refused by another program that holds it open.
TFileHandle OpenForQuery(const std::string& path) {
  return TFileHandle(::CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

// The path the system ends at for an open file, links and junctions
// followed, without the "\\?\" that GetFinalPathNameByHandleA puts first.
std::string FinalPathOf(HANDLE handle) {
  auto fill = [&](char* text, DWORD size) {
    return ::GetFinalPathNameByHandleA(handle, text, size, 0);
  };
  const std::string buffer = BufferText(fill).value_or(std::string());
  if (buffer.rfind("\\\\?\\UNC\\", 0) == 0) return "\\" + buffer.substr(7);
  if (buffer.rfind("\\\\?\\", 0) == 0) return buffer.substr(4);
  return buffer;
}

std::string FinalPathOf(const std::string& path) {
  const TFileHandle handle = OpenForQuery(path);
  return handle ? FinalPathOf(handle.get()) : std::string();
}

bool IsDiskFile(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info;
  return ::GetFileType(handle) == FILE_TYPE_DISK && ::GetFileInformationByHandle(handle, &info) &&
         !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

BOOL SetAttributes(HANDLE file, DWORD attributes) {
  FILE_BASIC_INFO info = {};
  info.FileAttributes = attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
  return ::SetFileInformationByHandle(file, FileBasicInfo, &info, sizeof info);
}

}  // namespace

void TOpenFileTraits::Close(Type file) { ::CloseHandle(reinterpret_cast<HANDLE>(file)); }

TOpenFile OpenForReading(const std::string& path, TShare share, TFileError& error) {
  const DWORD shareMode = share == TShare::ReadWrite ? FILE_SHARE_READ | FILE_SHARE_WRITE
                          : share == TShare::Read    ? FILE_SHARE_READ
                                                     : 0;
  TOpenFile file = Owned(::CreateFileA(path.c_str(), GENERIC_READ, shareMode, nullptr,
                                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file) {
    error = TFileError::None;
    return file;
  }
  error = LastError();
  // A folder cannot be opened as a file at all; say what it is.
  const TFileInfo info = FileInfoOf(path);
  if (info.Kind == TFileKind::NotRegular) error = TFileError::NotRegular;
  if (info.Kind == TFileKind::Regular && info.Size > kMaxImageSize) error = TFileError::TooLarge;
  return file;
}

bool InfoOf(const TOpenFile& file, TOpenFileInfo& info) {
  info = {};
  if (!IsDiskFile(Handle(file))) return true;
  BY_HANDLE_FILE_INFORMATION data;
  if (!::GetFileInformationByHandle(Handle(file), &data)) return false;
  info.Regular = true;
  info.Size = (uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  info.Attributes = {.Mode = data.dwFileAttributes};
  info.Times = {Ticks(data.ftLastAccessTime), Ticks(data.ftLastWriteTime)};
  return true;
}

TFileError ReadSome(const TOpenFile& file, uint8_t* data, size_t size, size_t& got) {
  DWORD read = 0;
  if (!::ReadFile(Handle(file), data, static_cast<DWORD>(std::min(size, kChunk)), &read, nullptr))
    return LastError();
  got = read;
  return TFileError::None;
}

TFileError WriteAll(const TOpenFile& file, const uint8_t* data, size_t size) {
  while (size > 0) {
    DWORD written = 0;
    if (!::WriteFile(Handle(file), data, static_cast<DWORD>(std::min(size, kChunk)), &written,
                     nullptr))
      return LastError();
    if (written == 0) return TFileError::Other;
    data += written;
    size -= written;
  }
  return TFileError::None;
}

TFileError Flush(const TOpenFile& file) { return Result(::FlushFileBuffers(Handle(file))); }

TFileError SetTimes(const TOpenFile& file, const TFileTimes& times) {
  const FILETIME lastWrite = {static_cast<DWORD>(times.LastWrite),
                              static_cast<DWORD>(times.LastWrite >> 32)};
  return Result(::SetFileTime(Handle(file), nullptr, nullptr, &lastWrite));
}

TFileError SetAttributes(const TOpenFile& file, const TFileAttributes& attributes) {
  return Result(SetAttributes(Handle(file), attributes.Mode));
}

std::string WriteTargetOf(const std::string& path) {
  return IsLink(path) ? FinalPathOf(path) : path;
}

// GetFileAttributesA does not follow a link: a link whose target is gone
// still stands.
bool NameTaken(const std::string& path) {
  return ::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool ProbeReplaceable(const std::string& target, bool& exists, TFileAttributes& attributes) {
  const DWORD found = ::GetFileAttributesA(target.c_str());
  exists = found != INVALID_FILE_ATTRIBUTES;
  if (FileInfoOf(target).Kind == TFileKind::NotRegular) return false;
  if (!exists) return true;
  if (found & FILE_ATTRIBUTE_READONLY) return false;
  attributes = {.Mode = found};
  return TFileHandle(::CreateFileA(target.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr))
             ? true
             : false;
}

// Not shared, and with the right to move it: no other program can remove,
// change or move it while it is open, and it is moved by its handle, never
// by its name.
TOpenFile CreateExclusive(const std::string& path, const TFileAttributes&, TFileError& error) {
  TOpenFile file = Owned(::CreateFileA(path.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                                       FILE_ATTRIBUTE_NORMAL, nullptr));
  error = file ? TFileError::None : LastError();
  return file;
}

// A plain file, read-only perhaps, as it took its source's attributes. A link
// or a folder stays: Wine removes a link's target, not the link.
bool RemoveLeftover(const std::string& path) {
  // A link whose target is gone has no attributes of its own.
  const DWORD attributes = ::GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) ||
      IsLink(path))
    return false;
  ::SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  return ::DeleteFileA(path.c_str());
}

// What moves is the file this run wrote, whatever another program did
// meanwhile with the name it was made under.
TFileError MoveOpenFile(TOpenFile& file, const std::string&, const std::string& to, TMove move) {
  // The system takes a full path of its own form here: "\??\C:\..." or
  // "\??\UNC\server\share\...".
  const std::string full = FullPathName(to);
  const std::string native =
      full.rfind("\\\\", 0) == 0 ? "\\??\\UNC\\" + full.substr(2) : "\\??\\" + full;
  const std::u16string name = ActiveToUtf16(native);
  std::string buffer(sizeof(FILE_RENAME_INFO) + name.size() * sizeof(char16_t), '\0');
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  info->ReplaceIfExists = move == TMove::Replace;
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(name.size() * sizeof(char16_t));
  std::memcpy(info->FileName, name.data(), info->FileNameLength);
  if (!::SetFileInformationByHandle(Handle(file), FileRenameInfo, info,
                                    static_cast<DWORD>(buffer.size())))
    return LastError();
  ::FlushFileBuffers(Handle(file));
  return TFileError::None;
}

// Through its handle, so that nothing another program made under the same
// name since is touched.
void RemoveOpenFile(TOpenFile& file, const std::string& path) {
  if (file) {
    FILE_DISPOSITION_INFO remove = {TRUE};
    SetAttributes(Handle(file), FILE_ATTRIBUTE_NORMAL);
    const bool marked =
        ::SetFileInformationByHandle(Handle(file), FileDispositionInfo, &remove, sizeof remove);
    file.reset();
    if (marked) return;
  }
  ::SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  ::DeleteFileA(path.c_str());
}

std::string ProfileFolder() {
  // No folder past MAX_PATH: the system's own folders are never that long.
  auto fill = [](char* folder, DWORD size) { return ::GetWindowsDirectoryA(folder, size); };
  return WithFinalBackslash(BufferText(fill, MAX_PATH + 1).value_or(std::string()));
}

std::string AbsolutePath(const std::string& path) {
  const bool absolute = path.size() >= 3 && path[1] == ':' && (path[2] == '\\' || path[2] == '/');
  const bool unc = path.size() >= 2 && (path[0] == '\\' || path[0] == '/') &&
                   (path[1] == '\\' || path[1] == '/');
  if (path.empty() || absolute || unc) return path;
  return FullPathName(path);
}

TFileInfo FileInfoOf(const std::string& path) {
  const TFileHandle handle = OpenForQuery(path);
  if (!handle) return {};
  BY_HANDLE_FILE_INFORMATION info;
  if (!IsDiskFile(handle.get()) || !::GetFileInformationByHandle(handle.get(), &info))
    return {TFileKind::NotRegular, 0};
  return {TFileKind::Regular, (uint64_t(info.nFileSizeHigh) << 32) | info.nFileSizeLow,
          Ticks(info.ftLastWriteTime)};
}

bool SameFile(const std::string& a, const std::string& b) {
  const TFileHandle first = OpenForQuery(a);
  const TFileHandle second = OpenForQuery(b);
  BY_HANDLE_FILE_INFORMATION x, y;
  return first && second && ::GetFileInformationByHandle(first.get(), &x) &&
         ::GetFileInformationByHandle(second.get(), &y) &&
         x.dwVolumeSerialNumber == y.dwVolumeSerialNumber && x.nFileIndexHigh == y.nFileIndexHigh &&
         x.nFileIndexLow == y.nFileIndexLow;
}

bool IsLink(const std::string& path) {
  const std::string file = FinalPathOf(path);
  const std::string folderText = FolderOf(path, kFolderEnds);
  const std::string folder = FinalPathOf(folderText.empty() ? std::string(".") : folderText);
  if (file.empty() || folder.empty()) return false;
  return _stricmp(file.c_str(), InFolder(folder, path.substr(folderText.size())).c_str()) != 0;
}

TLockResult TFileLock::TryTake(const std::string& path) {
  Release();
  // Shared, so that the next run can open it to learn whether it is held;
  // hidden, as it stays beside the game for the next run.
  TFileHandle file(::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr,
                                 OPEN_ALWAYS, FILE_ATTRIBUTE_HIDDEN, nullptr));
  if (!file) {
    return ::GetLastError() == ERROR_SHARING_VIOLATION ? TLockResult::Busy
                                                       : TLockResult::Unsupported;
  }
  if (!IsDiskFile(file.get())) return TLockResult::Unsupported;
  OVERLAPPED at = {};
  if (!::LockFileEx(file.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                    &at)) {
    const DWORD error = ::GetLastError();
    return error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING ? TLockResult::Busy
                                                                      : TLockResult::Unsupported;
  }
  handle_ = reinterpret_cast<intptr_t>(file.release());
  return TLockResult::Held;
}

void TFileLock::Release() {
  if (handle_ == -1) return;
  // Closing the handle ends its locks as well; unlocking first frees the
  // range at once, before the system gets round to the close.
  OVERLAPPED at = {};
  ::UnlockFileEx(reinterpret_cast<HANDLE>(handle_), 0, 1, 0, &at);
  TOpenFile(std::exchange(handle_, -1)).reset();
}
