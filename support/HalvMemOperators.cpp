// Every C++ allocation of the program goes through the allocator hook:
// global operator new and delete in all their forms, so std::string and the
// containers too. Linked into Morvi.exe (and the allocator's tests) only.

#include <cstddef>
#include <cstdint>
#include <new>

#include "platform/Error.h"
#include "support/HalvMem.h"

namespace {

// The shared allocator is installed before any C++ static constructor runs
// (priority 101 is the first a program may use): a block that a constructor
// got from the run time's allocator would otherwise later reach the
// library's release and be refused. halvenor.dll is linked at load time, so
// it is ready by then. HalvMem's own start-up step then finds it installed.
__attribute__((constructor(101))) void InstallBeforeStaticConstructors() {
  InstallSharedAllocator();
}

// C++ wants a distinct block even for size 0, and sizes beyond the hook's
// signed 32 bits cannot be had.
int32_t HookSize(std::size_t size) {
  if (size == 0) return 1;
  if (size > 0x7FFFFFFF) return -1;
  return static_cast<int32_t>(size);
}

void* Allocate(std::size_t size) {
  const int32_t hookSize = HookSize(size);
  if (hookSize < 0) {
    if (!ErrorHandlingStarted()) RunError(kRuntimeErrorOutOfMemory, __builtin_return_address(0));
    Raise(kSOutOfMemory);
  }
  // HalvGetMem raises "Out of memory" (or ends the process early in start-up).
  return HalvGetMem(hookSize);
}

void* AllocateOrNull(std::size_t size) noexcept {
  const int32_t hookSize = HookSize(size);
  return hookSize < 0 ? nullptr : GetMemoryManager().GetMem(hookSize);
}

// A release inside operator delete cannot raise (delete is noexcept), so a
// refused release ends the process with the run-time error box instead.
void Release(void* block) noexcept {
  if (block && GetMemoryManager().FreeMem(block) != 0)
    RunError(kRuntimeErrorInvalidPointer, __builtin_return_address(0));
}

// Over-aligned blocks: the hook's alignment is the platform's, so take more
// and keep the hook's block address just below the aligned one.
void* Align(void* raw, std::size_t alignment) {
  if (!raw) return nullptr;
  auto address = reinterpret_cast<uintptr_t>(raw) + sizeof(void*);
  address = (address + alignment - 1) & ~(uintptr_t(alignment) - 1);
  reinterpret_cast<void**>(address)[-1] = raw;
  return reinterpret_cast<void*>(address);
}

std::size_t AlignedSize(std::size_t size, std::size_t alignment) {
  const std::size_t extra = alignment + sizeof(void*);
  return size > SIZE_MAX - extra ? SIZE_MAX : size + extra;
}

void ReleaseAligned(void* block) noexcept {
  if (block) Release(static_cast<void**>(block)[-1]);
}

}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return AllocateOrNull(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return AllocateOrNull(size);
}

void* operator new(std::size_t size, std::align_val_t alignment) {
  const auto a = static_cast<std::size_t>(alignment);
  return Align(Allocate(AlignedSize(size, a)), a);
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return operator new(size, alignment);
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  const auto a = static_cast<std::size_t>(alignment);
  return Align(AllocateOrNull(AlignedSize(size, a)), a);
}
void* operator new[](std::size_t size, std::align_val_t alignment,
                     const std::nothrow_t& tag) noexcept {
  return operator new(size, alignment, tag);
}

void operator delete(void* block) noexcept { Release(block); }
void operator delete[](void* block) noexcept { Release(block); }
void operator delete(void* block, std::size_t) noexcept { Release(block); }
void operator delete[](void* block, std::size_t) noexcept { Release(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { Release(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { Release(block); }

void operator delete(void* block, std::align_val_t) noexcept { ReleaseAligned(block); }
void operator delete[](void* block, std::align_val_t) noexcept { ReleaseAligned(block); }
void operator delete(void* block, std::size_t, std::align_val_t) noexcept { ReleaseAligned(block); }
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept {
  ReleaseAligned(block);
}
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept {
  ReleaseAligned(block);
}
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept {
  ReleaseAligned(block);
}
