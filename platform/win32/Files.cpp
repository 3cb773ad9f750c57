#include "platform/Files.h"

#include <windows.h>

#include <algorithm>

#include "platform/Error.h"
#include "platform/MemoryImage.h"
#include "platform/Messages.h"
#include "platform/win32/Handle.h"

namespace {

TWriteFaultHook gWriteFaultHook = nullptr;

bool StepAllowed(TWriteStep step) { return !gWriteFaultHook || gWriteFaultHook(step); }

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

}  // namespace

void SetWriteFaultHook(TWriteFaultHook hook) { gWriteFaultHook = hook; }

std::string TempPathFor(const std::string& path) { return path + ".morvi-new"; }

std::string ProfileFolder() {
  char folder[MAX_PATH + 1];
  UINT length = ::GetWindowsDirectoryA(folder, sizeof folder);
  std::string result(folder, length < sizeof folder ? length : 0);
  if (result.empty() || result.back() != '\\') result += '\\';
  return result;
}

bool ReadSharedFile(const std::string& path, std::string& content) {
  TFileHandle file(::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return false;
  LARGE_INTEGER size;
  if (!::GetFileSizeEx(file.get(), &size) || size.QuadPart > 0x7FFFFFFF) return false;
  content.resize(static_cast<size_t>(size.QuadPart));
  size_t done = 0;
  while (done < content.size()) {
    DWORD got = 0;
    if (!::ReadFile(file.get(), content.data() + done, static_cast<DWORD>(content.size() - done),
                    &got, nullptr) || got == 0)
      break;
    done += got;
  }
  content.resize(done);
  return true;
}

void LoadFileImage(const std::string& path, TMemoryImage& image) {
  TFileHandle file(::CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) Raise(Fmt(kSFOpenError, path));
  LARGE_INTEGER size;
  if (!::GetFileSizeEx(file.get(), &size) || size.QuadPart > 0x7FFFFFFF) Raise(kSReadError);
  image.SetSize(static_cast<size_t>(size.QuadPart));
  size_t done = 0;
  while (done < image.Size()) {
    DWORD got = 0;
    const size_t left = image.Size() - done;
    if (!::ReadFile(file.get(), image.Data() + done, left > 0x4000000 ? 0x4000000 : DWORD(left),
                    &got, nullptr) || got == 0)
      Raise(kSReadError);
    done += got;
  }
}

TWriteResult WriteFileReplacing(const std::string& path, const uint8_t* data, size_t size) {
  // A read-only file, or one another program holds open, must be refused
  // before anything is written, as a plain create would refuse it.
  DWORD attributes = ::GetFileAttributesA(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY))
      return TWriteResult::CannotCreate;
    TFileHandle probe(::CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!probe) return TWriteResult::CannotCreate;
  }

  const std::string temp = TempPathFor(path);
  TFileHandle file;
  if (StepAllowed(TWriteStep::CreateTemp))
    file.reset(::CreateFileA(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return TWriteResult::CannotCreate;

  auto fail = [&](TWriteResult result) {
    file.reset();
    ::DeleteFileA(temp.c_str());
    return result;
  };
  if (!StepAllowed(TWriteStep::Write)) {
    WriteAll(file.get(), data, size / 2);  // a write that stops part way
    return fail(TWriteResult::WriteFailed);
  }
  if (!WriteAll(file.get(), data, size)) return fail(TWriteResult::WriteFailed);
  if (!StepAllowed(TWriteStep::Flush) || !::FlushFileBuffers(file.get()))
    return fail(TWriteResult::WriteFailed);
  file.reset();

  if (attributes != INVALID_FILE_ATTRIBUTES) ::SetFileAttributesA(temp.c_str(), attributes);
  if (!StepAllowed(TWriteStep::Replace) ||
      !::MoveFileExA(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    ::SetFileAttributesA(temp.c_str(), FILE_ATTRIBUTE_NORMAL);
    return fail(TWriteResult::CannotCreate);
  }
  return TWriteResult::Ok;
}

bool CopyWholeFile(const std::string& source, const std::string& target, bool failIfExists) {
  if (!failIfExists) return ::CopyFileA(source.c_str(), target.c_str(), FALSE) != FALSE;

  // Only spares a needless copy: the move below is what refuses to replace.
  if (::GetFileAttributesA(target.c_str()) != INVALID_FILE_ATTRIBUTES) return false;
  TFileHandle in(::CreateFileA(source.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!in) return false;
  const DWORD attributes = ::GetFileAttributesA(source.c_str());
  FILETIME lastWrite;
  LARGE_INTEGER size;
  if (attributes == INVALID_FILE_ATTRIBUTES || !::GetFileTime(in.get(), nullptr, nullptr, &lastWrite) ||
      !::GetFileSizeEx(in.get(), &size))
    return false;

  // A temporary file left by a run that was cut off may carry a read-only
  // attribute copied from its source; it is ours and goes first.
  const std::string temp = TempPathFor(target);
  ::SetFileAttributesA(temp.c_str(), FILE_ATTRIBUTE_NORMAL);
  ::DeleteFileA(temp.c_str());
  TFileHandle out;
  if (StepAllowed(TWriteStep::CreateTemp))
    out.reset(::CreateFileA(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!out) return false;

  auto fail = [&] {
    out.reset();
    ::SetFileAttributesA(temp.c_str(), FILE_ATTRIBUTE_NORMAL);
    ::DeleteFileA(temp.c_str());
    return false;
  };
  // A refused Write step copies half the bytes, as a disk that fills up would.
  const bool writeAllowed = StepAllowed(TWriteStep::Write);
  const uint64_t limit = writeAllowed ? static_cast<uint64_t>(size.QuadPart) : size.QuadPart / 2;
  std::string buffer(0x10000, '\0');
  for (uint64_t done = 0; done < limit;) {
    const DWORD want = static_cast<DWORD>(std::min<uint64_t>(buffer.size(), limit - done));
    DWORD got = 0;
    if (!::ReadFile(in.get(), buffer.data(), want, &got, nullptr) || got == 0) return fail();
    if (!WriteAll(out.get(), reinterpret_cast<const uint8_t*>(buffer.data()), got)) return fail();
    done += got;
  }
  if (!writeAllowed) return fail();
  if (!StepAllowed(TWriteStep::Flush) || !::FlushFileBuffers(out.get()) ||
      !::SetFileTime(out.get(), nullptr, nullptr, &lastWrite))
    return fail();
  out.reset();
  in.reset();

  ::SetFileAttributesA(temp.c_str(), attributes);
  // Without MOVEFILE_REPLACE_EXISTING the move fails when target has appeared.
  if (!StepAllowed(TWriteStep::Replace) ||
      !::MoveFileExA(temp.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH))
    return fail();
  return true;
}
