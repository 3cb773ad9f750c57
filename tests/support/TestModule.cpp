// A module that exports one of the utility library's names, to see which
// registered module a lookup takes.

#include <cstdint>

#include "halvenor/HalvenorApi.h"

inline constexpr int32_t kTestModuleMax = -12345;

extern "C" __declspec(dllexport) int32_t HALV_CALL Halv_Max(int32_t, int32_t) {
  return kTestModuleMax;
}
