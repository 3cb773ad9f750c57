#include <windows.h>

#include "halvenor/HalvenorApi.h"

namespace {

// A heap of the library's own: a release can then tell its blocks from any
// other memory and refuse the rest instead of corrupting a heap.
HANDLE Heap() {
  static const HANDLE heap = ::HeapCreate(0, 0, 0);
  return heap;
}

bool IsOurs(void* block) { return block && Heap() && ::HeapValidate(Heap(), 0, block); }

}  // namespace

extern "C" void* HALV_CALL SysGetMem(int32_t size) {
  if (size <= 0 || !Heap()) return nullptr;
  return ::HeapAlloc(Heap(), 0, static_cast<SIZE_T>(size));
}

extern "C" int32_t HALV_CALL SysFreeMem(void* block) {
  if (!IsOurs(block)) return 1;
  return ::HeapFree(Heap(), 0, block) ? 0 : 1;
}

extern "C" void* HALV_CALL SysReallocMem(void* block, int32_t size) {
  if (!block) return SysGetMem(size);
  if (size <= 0 || !IsOurs(block)) return nullptr;
  return ::HeapReAlloc(Heap(), 0, block, static_cast<SIZE_T>(size));
}
