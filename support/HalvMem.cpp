/*
 * Holds the allocator hook that the Halv allocation calls go through. It starts on malloc, free
 * and realloc, and InstallSharedAllocator or SetMemoryManager can switch it. Failures end the
 * process through the runtime error box until StartErrorHandling; after that they raise, by way of
 * Fail.
 */
#include "support/HalvMem.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/Error.h"

namespace {

// RuntimeFreeMem always reports 0, so HalvFreeMem never raises while the hook holds it.
void* HALV_CALL RuntimeGetMem(int32_t size) { return std::malloc(static_cast<size_t>(size)); }
int32_t HALV_CALL RuntimeFreeMem(void* block) {
  std::free(block);
  return 0;
}
void* HALV_CALL RuntimeReallocMem(void* block, int32_t size) {
  return std::realloc(block, static_cast<size_t>(size));
}

// Plain data, initialised before any code runs: the hook must be usable by
// the first allocation of the process, static constructors included.
constinit TMemoryManager gHook = {RuntimeGetMem, RuntimeFreeMem, RuntimeReallocMem};
constinit bool gErrorHandling = false;

void ShowRuntimeErrorBox(const char* text) {
  ::MessageBoxA(nullptr, text, kSRuntimeErrorCaption, MB_OK | MB_ICONERROR | MB_TASKMODAL);
}
constinit TRuntimeErrorBox gRuntimeErrorBox = ShowRuntimeErrorBox;

// Before StartErrorHandling, RunError ends the process and Raise is never reached.
[[noreturn]] void Fail(int code, const char* message, const void* address) {
  if (!gErrorHandling) RunError(code, address);
  Raise(message);
}

}  // namespace

bool operator==(const TMemoryManager& a, const TMemoryManager& b) {
  return a.GetMem == b.GetMem && a.FreeMem == b.FreeMem && a.ReallocMem == b.ReallocMem;
}

TMemoryManager RuntimeMemoryManager() { return {RuntimeGetMem, RuntimeFreeMem, RuntimeReallocMem}; }

TMemoryManager LibraryMemoryManager() { return {SysGetMem, SysFreeMem, SysReallocMem}; }

TMemoryManager GetMemoryManager() { return gHook; }
void SetMemoryManager(const TMemoryManager& manager) { gHook = manager; }

void InstallSharedAllocator() {
  if (gHook == RuntimeMemoryManager()) gHook = LibraryMemoryManager();
}

void StartErrorHandling() { gErrorHandling = true; }
bool ErrorHandlingStarted() { return gErrorHandling; }

void* HalvGetMem(int32_t size) {
  if (size == 0) return nullptr;
  void* block = gHook.GetMem(size);
  if (!block) Fail(kRuntimeErrorOutOfMemory, kSOutOfMemory, __builtin_return_address(0));
  return block;
}

void HalvFreeMem(void* block) {
  if (!block) return;
  if (gHook.FreeMem(block) != 0)
    Fail(kRuntimeErrorInvalidPointer, kSInvalidPointer, __builtin_return_address(0));
}

void HalvReallocMem(void*& block, int32_t size) {
  if (!block) {
    if (size != 0) block = HalvGetMem(size);
    return;
  }
  // The variable is cleared before the free, so if HalvFreeMem raises, the caller does not still
  // hold the released pointer.
  if (size == 0) {
    void* old = block;
    block = nullptr;
    HalvFreeMem(old);
    return;
  }
  // A failed resize leaves block untouched, so the old block stays with the caller.
  void* resized = gHook.ReallocMem(block, size);
  if (!resized) Fail(kRuntimeErrorOutOfMemory, kSOutOfMemory, __builtin_return_address(0));
  block = resized;
}

// %.14s takes "Runtime error " from kSRuntimeError, then code % 1000 as three digits; code 203 at
// address 0x401A2C gives "Runtime error 203 at 00401A2C".
void FormatRuntimeError(char* buffer, size_t size, int code, const void* address) {
  // kSRuntimeError with the number where its blanks are and the address in
  // place of its zeros (wider on 64-bit Windows).
  std::snprintf(buffer, size, "%.14s%03d at %08llX", kSRuntimeError, code % 1000,
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(address)));
}

void RunError(int code, const void* address) {
  char text[64];
  FormatRuntimeError(text, sizeof text, code, address);
  // The box may be a test's replacement; ExitProcess runs whatever it does once it returns.
  gRuntimeErrorBox(text);
  ::ExitProcess(static_cast<UINT>(code));
}

void SetRuntimeErrorBox(TRuntimeErrorBox box) {
  gRuntimeErrorBox = box ? box : ShowRuntimeErrorBox;
}

std::string TakeLibraryText(char*& block) {
  char* taken = block;
  block = nullptr;
  if (!taken) return {};
  std::string text;
  // If copying throws, the block is still freed through SysFreeMem before the exception goes on,
  // and the variable is already null.
  try {
    text = taken;
  } catch (...) {
    SysFreeMem(taken);
    throw;
  }
  if (SysFreeMem(taken) != 0)
    Fail(kRuntimeErrorInvalidPointer, kSInvalidPointer, __builtin_return_address(0));
  return text;
}
