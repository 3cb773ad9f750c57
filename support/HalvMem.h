#pragma once
// HalvMem: the allocator hook through which every allocation of Morvi.exe
// passes, and the switch that makes halvenor.dll's allocator the process's.

#include <cstdint>
#include <string>

#include "halvenor/HalvenorApi.h"
#include "platform/Messages.h"  // kSOutOfMemory
inline constexpr char kSInvalidPointer[] = "Invalid pointer operation";
// Number and code address are filled in where the blanks and zeros stand.
inline constexpr char kSRuntimeError[] = "Runtime error     at 00000000";
inline constexpr char kSRuntimeErrorCaption[] = "Error";
inline constexpr int kRuntimeErrorOutOfMemory = 203;
inline constexpr int kRuntimeErrorInvalidPointer = 204;

// The three operations of the hook, in this order, in the library's shape.
struct TMemoryManager {
  void*(HALV_CALL* GetMem)(int32_t size);
  int32_t(HALV_CALL* FreeMem)(void* block);
  void*(HALV_CALL* ReallocMem)(void* block, int32_t size);
};

bool operator==(const TMemoryManager& a, const TMemoryManager& b);

// The run time's own allocator, which the hook holds at process start.
TMemoryManager RuntimeMemoryManager();
// halvenor.dll's SysGetMem, SysFreeMem and SysReallocMem.
TMemoryManager LibraryMemoryManager();

TMemoryManager GetMemoryManager();
void SetMemoryManager(const TMemoryManager& manager);

// Puts the library's record in the hook when the hook still holds the run
// time's own allocator; an allocator installed before stays.
void InstallSharedAllocator();

// From here on the failures below raise EMorviError; before, they end the
// process with the run-time error box. The platform's start-up calls it.
void StartErrorHandling();
bool ErrorHandlingStarted();

// The three allocation entry points. Size 0 gives null without asking the
// hook; a refused request raises "Out of memory".
void* HalvGetMem(int32_t size);
// Null is ignored; a release the hook refuses raises "Invalid pointer operation".
void HalvFreeMem(void* block);
// Resizes the variable's block: null and 0 does nothing, null allocates, 0
// releases (the variable is cleared first), otherwise the hook resizes; a
// refused resize raises "Out of memory" and leaves the old block in place.
void HalvReallocMem(void*& block, int32_t size);

// Ends the process with the run-time error box: "Runtime error NNN at ADDR",
// captioned "Error"; the exit code is the error number. For failures where
// nothing can be raised.
[[noreturn]] void RunError(int code, const void* address);

// The box itself, replaceable by tests, which cannot click a message box;
// the process ends after it returns in every case.
using TRuntimeErrorBox = void (*)(const char* text);
void SetRuntimeErrorBox(TRuntimeErrorBox box);

// Formats the run-time error text into buffer (at least 48 bytes), without
// allocating: the failure may be that memory ran out.
void FormatRuntimeError(char* buffer, size_t size, int code, const void* address);

// A text the library stored for the program: copied, then its block released
// through the library's allocator under the release rule above. Null is the
// empty text. The variable is null afterwards, also when copying fails.
std::string TakeLibraryText(char*& block);
