#include "platform/Files.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "platform/Error.h"
#include "platform/MemoryImage.h"
#include "platform/Messages.h"
#include "platform/PathText.h"
#include "platform/Text.h"
#include "platform/win32/BufferText.h"
#include "platform/win32/Handle.h"

namespace {

TWriteFaultHook gWriteFaultHook = nullptr;

bool StepAllowed(TWriteStep step) { return !gWriteFaultHook || gWriteFaultHook(step); }

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

bool WriteAll(HANDLE file, const uint8_t* data, size_t size) {
  while (size > 0) {
    DWORD chunk = size > 0x4000000 ? 0x4000000 : static_cast<DWORD>(size);
    DWORD written = 0;
    if (!::WriteFile(file, data, chunk, &written, nullptr) || written == 0) return false;
    data += written;
    size -= written;
  }
  return true;
}

// Copies size bytes from in to out; a refused Write step stops half way.
bool CopyBytes(HANDLE in, HANDLE out, uint64_t size) {
  const bool allowed = StepAllowed(TWriteStep::Write);
  const uint64_t limit = allowed ? size : size / 2;
  std::string buffer(0x10000, '\0');
  for (uint64_t done = 0; done < limit;) {
    const DWORD want = static_cast<DWORD>(std::min<uint64_t>(buffer.size(), limit - done));
    DWORD got = 0;
    if (!::ReadFile(in, buffer.data(), want, &got, nullptr) || got == 0) return false;
    if (!WriteAll(out, reinterpret_cast<const uint8_t*>(buffer.data()), got)) return false;
    done += got;
  }
  return allowed;
}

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

// Creates a temporary file for target exclusively, never through a link, and
// names it in temp. A plain file left at a name by a run that was cut off
// (read-only, perhaps, as it took its source's attributes) is removed first;
// a link or a folder there is left alone and the next name tried: Wine
// removes a link's target, not the link.
HANDLE CreateTemp(const std::string& target, std::string& temp, DWORD& error) {
  error = ERROR_ACCESS_DENIED;
  if (!StepAllowed(TWriteStep::CreateTemp)) return INVALID_HANDLE_VALUE;
  for (int attempt = 0; attempt < kTempAttempts; ++attempt) {
    temp = TempPathFor(target, attempt);
    for (int round = 0; round < 2; ++round) {
      // Not shared, and with the right to move it: no other program can
      // remove, change or move it while it is open, and it is moved by its
      // handle, never by its name.
      HANDLE file = ::CreateFileA(temp.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
      if (file != INVALID_HANDLE_VALUE) return file;
      error = ::GetLastError();
      if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return INVALID_HANDLE_VALUE;
      // A link whose target is gone has no attributes of its own.
      const DWORD attributes = ::GetFileAttributesA(temp.c_str());
      if (round > 0 || attributes == INVALID_FILE_ATTRIBUTES ||
          (attributes & FILE_ATTRIBUTE_DIRECTORY) || IsLink(temp))
        break;
      ::SetFileAttributesA(temp.c_str(), FILE_ATTRIBUTE_NORMAL);
      if (!::DeleteFileA(temp.c_str())) break;
    }
  }
  return INVALID_HANDLE_VALUE;
}

// Gives the open file attributes; the time stamps stay.
bool SetAttributes(HANDLE file, DWORD attributes) {
  FILE_BASIC_INFO info = {};
  info.FileAttributes = attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
  return ::SetFileInformationByHandle(file, FileBasicInfo, &info, sizeof info);
}

// Moves the open file to target: what moves is the file this run wrote,
// whatever another program did meanwhile with the name it was made under.
bool MoveOpenFile(HANDLE file, const std::string& target, bool replace) {
  // The system takes a full path of its own form here: "\??\C:\..." or
  // "\??\UNC\server\share\...".
  const std::string full = FullPathName(target);
  const std::string native =
      full.rfind("\\\\", 0) == 0 ? "\\??\\UNC\\" + full.substr(2) : "\\??\\" + full;
  const std::u16string name = ActiveToUtf16(native);
  std::string buffer(sizeof(FILE_RENAME_INFO) + name.size() * sizeof(char16_t), '\0');
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  info->ReplaceIfExists = replace;
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(name.size() * sizeof(char16_t));
  std::memcpy(info->FileName, name.data(), info->FileNameLength);
  if (!::SetFileInformationByHandle(file, FileRenameInfo, info, static_cast<DWORD>(buffer.size())))
    return false;
  ::FlushFileBuffers(file);
  return true;
}

// Removes this run's own temporary file through its handle, so that nothing
// another program made under the same name since is touched, and closes it.
void RemoveTemp(TFileHandle& file, const std::string& temp) {
  if (file) {
    FILE_DISPOSITION_INFO remove = {TRUE};
    SetAttributes(file.get(), FILE_ATTRIBUTE_NORMAL);
    const bool marked =
        ::SetFileInformationByHandle(file.get(), FileDispositionInfo, &remove, sizeof remove);
    file.reset();
    if (marked) return;
  }
  ::SetFileAttributesA(temp.c_str(), FILE_ATTRIBUTE_NORMAL);
  ::DeleteFileA(temp.c_str());
}

// The one crash-safe replace; fill writes the new content to the temporary
// file and returns false when that fails.
TWriteResult ReplaceWith(const std::string& path, const std::function<bool(HANDLE file)>& fill) {
  const std::string target = IsLink(path) ? FinalPathOf(path) : path;
  if (target.empty()) return TWriteResult::CannotCreate;
  // A read-only file, or one another program holds open, must be refused
  // before anything is written, as a plain create would refuse it.
  const DWORD attributes = ::GetFileAttributesA(target.c_str());
  if (FileInfoOf(target).Kind == TFileKind::NotRegular) return TWriteResult::CannotCreate;
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if (attributes & FILE_ATTRIBUTE_READONLY) return TWriteResult::CannotCreate;
    TFileHandle probe(::CreateFileA(target.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!probe) return TWriteResult::CannotCreate;
  }

  std::string temp;
  DWORD error = 0;
  TFileHandle file(CreateTemp(target, temp, error));
  if (!file) return TWriteResult::CannotCreate;
  auto fail = [&](TWriteResult result) {
    RemoveTemp(file, temp);
    return result;
  };
  if (!fill(file.get())) return fail(TWriteResult::WriteFailed);
  if (!StepAllowed(TWriteStep::Flush) || !::FlushFileBuffers(file.get()))
    return fail(TWriteResult::WriteFailed);
  if (attributes != INVALID_FILE_ATTRIBUTES && !SetAttributes(file.get(), attributes))
    return fail(TWriteResult::CannotCreate);
  if (!StepAllowed(TWriteStep::Replace) || !MoveOpenFile(file.get(), target, true))
    return fail(TWriteResult::CannotCreate);
  return TWriteResult::Ok;
}

}  // namespace

void SetWriteFaultHook(TWriteFaultHook hook) { gWriteFaultHook = hook; }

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
  return {
      TFileKind::Regular, (uint64_t(info.nFileSizeHigh) << 32) | info.nFileSizeLow,
      (uint64_t(info.ftLastWriteTime.dwHighDateTime) << 32) | info.ftLastWriteTime.dwLowDateTime};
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

namespace {

// ReadSharedFile into any buffer: resize(n) gives room for n bytes and
// returns it; a file that shrank meanwhile gets a second, smaller call.
template <class TResize>
bool ReadShared(const std::string& path, TResize resize) {
  TFileHandle file(::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file || !IsDiskFile(file.get())) return false;
  LARGE_INTEGER size;
  if (!::GetFileSizeEx(file.get(), &size) || static_cast<uint64_t>(size.QuadPart) > kMaxImageSize)
    return false;
  const size_t wanted = static_cast<size_t>(size.QuadPart);
  char* data = resize(wanted);
  const bool allowed = StepAllowed(TWriteStep::Read);
  const size_t limit = allowed ? wanted : wanted / 2;
  size_t done = 0;
  while (done < limit) {
    DWORD got = 0;
    if (!::ReadFile(file.get(), data + done, static_cast<DWORD>(limit - done), &got, nullptr))
      return false;
    if (got == 0) break;
    done += got;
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
  TFileHandle file(::CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) {
    // A folder cannot be opened as a file at all; say what it is.
    RefuseUnusableFile(path);
    Raise(Fmt(kSFOpenError, path), TErrorKind::FileAccess);
  }
  if (!IsDiskFile(file.get())) Raise(Fmt(kSNotRegularFile, path), TErrorKind::FileAccess);
  LARGE_INTEGER size;
  if (!::GetFileSizeEx(file.get(), &size)) Raise(kSReadError, TErrorKind::FileAccess);
  if (static_cast<uint64_t>(size.QuadPart) > kMaxImageSize)
    Raise(Fmt(kSFileTooLarge, path), TErrorKind::FileAccess);
  image.SetSize(static_cast<size_t>(size.QuadPart));
  size_t done = 0;
  while (done < image.Size()) {
    DWORD got = 0;
    const size_t left = image.Size() - done;
    if (!::ReadFile(file.get(), image.Data() + done, left > 0x4000000 ? 0x4000000 : DWORD(left),
                    &got, nullptr) ||
        got == 0)
      Raise(kSReadError, TErrorKind::FileAccess);
    done += got;
  }
}

// The replace with a fill that fails: the temporary file is made, then removed.
TWriteResult CheckReplaceable(const std::string& path) {
  return ReplaceWith(path, [](HANDLE) { return false; }) == TWriteResult::CannotCreate
             ? TWriteResult::CannotCreate
             : TWriteResult::Ok;
}

TWriteResult WriteFileReplacing(const std::string& path, const uint8_t* data, size_t size) {
  return ReplaceWith(path, [&](HANDLE file) {
    if (!StepAllowed(TWriteStep::Write)) {
      WriteAll(file, data, size / 2);
      return false;
    }
    return WriteAll(file, data, size);
  });
}

TWriteResult CopyFileReplacing(const std::string& source, const std::string& target) {
  TFileHandle in(::CreateFileA(source.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  LARGE_INTEGER size;
  FILETIME lastWrite;
  if (!in || !IsDiskFile(in.get()) || !::GetFileSizeEx(in.get(), &size) ||
      !::GetFileTime(in.get(), nullptr, nullptr, &lastWrite))
    return TWriteResult::SourceUnreadable;
  return ReplaceWith(target, [&](HANDLE file) {
    return CopyBytes(in.get(), file, static_cast<uint64_t>(size.QuadPart)) &&
           ::SetFileTime(file, nullptr, nullptr, &lastWrite);
  });
}

TFileError CopyToNewFile(const std::string& source, const std::string& target) {
  TFileHandle in(::CreateFileA(source.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!in) {
    return FileInfoOf(source).Kind == TFileKind::NotRegular ? TFileError::NotRegular
                                                            : TFileError::CannotOpenSource;
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (!IsDiskFile(in.get())) return TFileError::NotRegular;
  if (!::GetFileInformationByHandle(in.get(), &info)) return ErrorOf(::GetLastError());
  const uint64_t size = (uint64_t(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  if (size > kMaxImageSize) return TFileError::TooLarge;

  // Only spares a needless copy: the move below is what refuses to replace.
  if (::GetFileAttributesA(target.c_str()) != INVALID_FILE_ATTRIBUTES) return TFileError::Exists;
  std::string temp;
  DWORD error = 0;
  TFileHandle out(CreateTemp(target, temp, error));
  if (!out) return ErrorOf(error);

  auto fail = [&](DWORD failure) {
    RemoveTemp(out, temp);
    return ErrorOf(failure);
  };
  ::SetLastError(0);
  if (!CopyBytes(in.get(), out.get(), size)) return fail(::GetLastError());
  if (!StepAllowed(TWriteStep::Flush)) return fail(0);
  if (!::FlushFileBuffers(out.get()) ||
      !::SetFileTime(out.get(), nullptr, nullptr, &info.ftLastWriteTime))
    return fail(::GetLastError());
  in.reset();

  if (!SetAttributes(out.get(), info.dwFileAttributes)) return fail(::GetLastError());
  if (!StepAllowed(TWriteStep::Replace)) return fail(0);
  // Without replacing, the move fails when target has appeared.
  if (!MoveOpenFile(out.get(), target, false)) return fail(::GetLastError());
  return TFileError::None;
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
  HANDLE file = reinterpret_cast<HANDLE>(handle_);
  OVERLAPPED at = {};
  ::UnlockFileEx(file, 0, 1, 0, &at);
  TFileHandle(file).reset();
  handle_ = -1;
}
