#pragma once
// baseutil: the 27 entries through which the program reaches the named
// functions of halvenor.dll, bound by name through the module registry.

#include <array>
#include <string_view>

#include "halvenor/HalvenorApi.h"

inline constexpr char kHalvenorName[] = "HALVENOR.DLL";
inline constexpr char kHalvenorPairName[] = "halvenor.dll";
inline constexpr char kLogHalvenorNotLoaded[] =
    "Warning! Fatal error in baseutil: Halvenor.dll not loaded";
inline constexpr char kSUtilityFunctionMissing[] =
    "The utility function %s was not found in any module";

// The entries: each starts out holding its binding stub (HalvUtil) and holds
// the bound address, or null, after BindUtilityFunctions.
#define HALV_DECLARE_ENTRY(name, result, parameters, arguments) extern T##name* name;
HALV_UTILITY_FUNCTIONS(HALV_DECLARE_ENTRY)
#undef HALV_DECLARE_ENTRY

// Binds all 27 entries, once: loads "HALVENOR.DLL" by name and appends it to
// the module list as "halvenor.dll", then looks every name up in order. A
// failed load or lookup is not an error: the entry stays null.
void BindUtilityFunctions();

// The checked way to call an entry: an entry that no module could fill
// raises "The utility function <name> was not found in any module" instead of
// jumping to address 0.
[[noreturn]] void RaiseUtilityFunctionMissing(const char* name);
template <typename Function>
Function* CheckedEntry(Function* entry, const char* name) {
  if (!entry) RaiseUtilityFunctionMissing(name);
  return entry;
}
#define HALV_ENTRY(name) CheckedEntry(name, #name)

// The entries as a table, for looking at them all: name, what the entry holds
// now, and its stub.
struct TUtilityEntryView {
  std::string_view Name;
  const void* Current;
  const void* Stub;
};
std::array<TUtilityEntryView, 27> UtilityEntries();

// The program's two calls, with their texts taken over and released through
// the library's allocator.
std::string ReadVersionInfo();
