#include "support/Halvstream.h"

#include "platform/PathText.h"
#include "platform/win32/BufferText.h"
#include "support/DebugLog.h"

namespace {

// FILE_ATTRIBUTE_VOLUME is gone from the SDK; the file search may still
// report the bit.
constexpr DWORD kVolumeLabel = 0x8;
constexpr DWORD kSkipped =
    FILE_ATTRIBUTE_DIRECTORY | kVolumeLabel | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

constinit bool gStarted = false;
// Created by the registry's start, not by static construction: a global
// that allocates would do so before the allocator switch.
constinit TModuleList* gList = nullptr;

// Within MAX_PATH, as the ANSI find and load calls it goes to take it; a
// longer program path gives no folder.
std::string ProgramFolder() {
  auto fill = [](char* buffer, DWORD size) { return ::GetModuleFileNameA(nullptr, buffer, size); };
  return FolderOf(BufferText(fill, MAX_PATH + 1).value_or(std::string()), "\\");
}

// Loads and registers each file of the folder that matches pattern.
template <typename Load>
void Scan(const std::string& folder, const char* pattern, Load load) {
  WIN32_FIND_DATAA found;
  TFindHandle search(::FindFirstFileA((folder + pattern).c_str(), &found));
  if (!search) return;
  do {
    if (found.dwFileAttributes & kSkipped) continue;
    TModuleHandle module(load(found.cFileName));
    if (!module) continue;
    gList->push_back({found.cFileName, std::move(module)});
    DebugLogWrite(kLogGotLibrary + std::string(found.cFileName));
  } while (::FindNextFileA(search.get(), &found));
}

}  // namespace

void RemoveCurrentFolderFromDllSearch() { ::SetDllDirectoryA(""); }

void InitModuleList() {
  if (gStarted) return;
  gStarted = true;
  DebugLogWrite(kLogStreamReady);
  gList = new TModuleList;
  RemoveCurrentFolderFromDllSearch();
  const std::string folder = ProgramFolder();
  // By bare name: the platform's search order decides which file loads.
  Scan(folder, "*.DLL", [](const char* name) { return ::LoadLibraryA(name); });
  Scan(folder, "*.EXE", [&](const char* name) { return ::LoadLibraryA((folder + name).c_str()); });
  DebugLogWrite(kLogProcReady);
}

TModuleList& GetModuleList() {
  InitModuleList();
  // After FreeModuleList nothing is registered any more; a late caller gets
  // an empty list rather than a dangling one.
  if (!gList) gList = new TModuleList;
  return *gList;
}

FARPROC FindExport(const std::string& name) {
  if (gList) {
    const size_t count = gList->size();
    for (size_t i = 0; i < count; ++i) {
      const TModulePair& pair = (*gList)[i];
      if (FARPROC address = ::GetProcAddress(pair.Module.get(), name.c_str())) {
        DebugLogWrite(kLogFunction + name + kLogFoundIn + pair.FileName);
        return address;
      }
    }
  }
  DebugLogWrite(kLogNotFound + name);
  return nullptr;
}

void FreeModuleList() {
  DebugLogWrite(kLogCleaningUp);
  TModuleList* list = gList;
  gList = nullptr;
  if (list) {
    for (TModulePair& pair : *list) pair.Module.reset();
    delete list;
  }
  DebugLogWrite(kLogFinalized);
}
