#include "support/Halvstream.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <string_view>

#include "halvenor/HalvenorApi.h"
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

// The names the program binds: a module that exports none of them is of no
// use to it.
constexpr const char* kBoundNames[] = {
#define HALV_BOUND_NAME(name, result, parameters, arguments) #name,
    HALV_UTILITY_FUNCTIONS(HALV_BOUND_NAME)
#undef HALV_BOUND_NAME
};

bool IsBoundName(std::string_view name) {
  return std::any_of(std::begin(kBoundNames), std::end(kBoundNames),
                     [name](const char* bound) { return name == bound; });
}

// Whether the image at base (mapped as the loader maps it, size bytes)
// exports one of the bound names, read from its export directory by hand: a
// 32-bit and a 64-bit image alike, every offset checked against the image.
bool ExportsBoundName(const uint8_t* base, size_t size) {
  const auto fits = [size](size_t at, size_t count) { return at <= size && count <= size - at; };
  IMAGE_DOS_HEADER dos;
  if (!fits(0, sizeof dos)) return false;
  std::memcpy(&dos, base, sizeof dos);
  const size_t nt = static_cast<size_t>(dos.e_lfanew);
  if (dos.e_magic != IMAGE_DOS_SIGNATURE || dos.e_lfanew < 0 ||
      !fits(nt, sizeof(DWORD) + sizeof(IMAGE_FILE_HEADER) + sizeof(WORD)))
    return false;
  DWORD signature;
  WORD magic;
  std::memcpy(&signature, base + nt, sizeof signature);
  const size_t optional = nt + sizeof(DWORD) + sizeof(IMAGE_FILE_HEADER);
  std::memcpy(&magic, base + optional, sizeof magic);
  if (signature != IMAGE_NT_SIGNATURE) return false;
  IMAGE_DATA_DIRECTORY directory;
  size_t at;
  if (magic == IMAGE_NT_OPTIONAL_HDR32_MAGIC) {
    at = optional + offsetof(IMAGE_OPTIONAL_HEADER32, DataDirectory);
  } else if (magic == IMAGE_NT_OPTIONAL_HDR64_MAGIC) {
    at = optional + offsetof(IMAGE_OPTIONAL_HEADER64, DataDirectory);
  } else {
    return false;
  }
  at += IMAGE_DIRECTORY_ENTRY_EXPORT * sizeof directory;
  if (!fits(at, sizeof directory)) return false;
  std::memcpy(&directory, base + at, sizeof directory);
  IMAGE_EXPORT_DIRECTORY exports;
  if (directory.VirtualAddress == 0 || !fits(directory.VirtualAddress, sizeof exports))
    return false;
  std::memcpy(&exports, base + directory.VirtualAddress, sizeof exports);
  if (!fits(exports.AddressOfNames, size_t{exports.NumberOfNames} * sizeof(DWORD))) return false;
  for (DWORD i = 0; i < exports.NumberOfNames; ++i) {
    DWORD name;
    std::memcpy(&name, base + exports.AddressOfNames + i * sizeof(DWORD), sizeof name);
    if (!fits(name, 1)) continue;
    const char* text = reinterpret_cast<const char*>(base + name);
    const size_t length = strnlen(text, size - name);
    if (length < size - name && IsBoundName(std::string_view(text, length))) return true;
  }
  return false;
}

// Maps the file as an image without running any of it (no start-up code, no
// imports resolved) and reads its export names.
bool FileExportsBoundName(const std::string& path) {
  TModuleHandle mapped(::LoadLibraryExA(path.c_str(), nullptr,
                                        LOAD_LIBRARY_AS_IMAGE_RESOURCE | LOAD_LIBRARY_AS_DATAFILE));
  if (!mapped) return false;
  // The handle of a data mapping carries flags in its low bits.
  const auto* base = reinterpret_cast<const uint8_t*>(reinterpret_cast<uintptr_t>(mapped.get()) &
                                                      ~static_cast<uintptr_t>(3));
  MEMORY_BASIC_INFORMATION region{};
  // The whole image is one reservation; its size bounds every offset.
  size_t size = 0;
  for (const uint8_t* at = base; ::VirtualQuery(at, &region, sizeof region) &&
                                 region.AllocationBase == base && region.State != MEM_FREE;
       at += region.RegionSize)
    size += region.RegionSize;
  return ExportsBoundName(base, size);
}

// A module is loaded for real only when it exports a name the program binds,
// or when the process has it already (then the load runs nothing new): any
// other file, a DLL a browser saved beside the program among them, never has
// its start-up code run.
bool WorthLoading(const std::string& path, const char* alreadyLoadedName) {
  return ::GetModuleHandleA(alreadyLoadedName) != nullptr || FileExportsBoundName(path);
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
  Scan(folder, "*.DLL", [&](const char* name) {
    return WorthLoading(folder + name, name) ? ::LoadLibraryA(name) : nullptr;
  });
  Scan(folder, "*.EXE", [&](const char* name) {
    const std::string path = folder + name;
    return WorthLoading(path, path.c_str()) ? ::LoadLibraryA(path.c_str()) : nullptr;
  });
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
