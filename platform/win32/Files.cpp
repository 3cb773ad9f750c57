#include "platform/Files.h"

#include <windows.h>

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
