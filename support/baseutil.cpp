#include "support/baseutil.h"

#include <windows.h>

#include "platform/Error.h"
#include "support/DebugLog.h"
#include "support/HalvMem.h"
#include "support/HalvUtil.h"
#include "support/Halvstream.h"

// Constant-initialised: a call through an entry works from the first
// instruction of the process.
#define HALV_DEFINE_ENTRY(name, result, parameters, arguments) constinit T##name* name = name##Stub;
HALV_UTILITY_FUNCTIONS(HALV_DEFINE_ENTRY)
#undef HALV_DEFINE_ENTRY

namespace {

constinit bool gBound = false;

// The one cast from an export's address to an entry's type.
template <typename Function>
Function* ProcAs(FARPROC address) {
  return reinterpret_cast<Function*>(reinterpret_cast<void (*)()>(address));
}

}  // namespace

void BindUtilityFunctions() {
  if (gBound) return;
  gBound = true;
  RemoveCurrentFolderFromDllSearch();
  TModuleHandle library(::LoadLibraryA(kHalvenorName));
  // Taken whether the load worked or not: a first call before the registry's
  // start-up starts it, so the names are still looked up in the modules of
  // the program's folder.
  TModuleList& modules = GetModuleList();
  if (library)
    modules.push_back({kHalvenorPairName, std::move(library)});
  else
    DebugLogWrite(kLogHalvenorNotLoaded);
#define HALV_BIND_ENTRY(name, result, parameters, arguments) \
  name = ProcAs<T##name>(FindExport(#name));
  HALV_UTILITY_FUNCTIONS(HALV_BIND_ENTRY)
#undef HALV_BIND_ENTRY
}

void RaiseUtilityFunctionMissing(const char* name) { Raise(Fmt(kSUtilityFunctionMissing, name)); }

std::array<TUtilityEntryView, 27> UtilityEntries() {
  return {{
#define HALV_ENTRY_VIEW(name, result, parameters, arguments) \
  {#name, reinterpret_cast<const void*>(name), reinterpret_cast<const void*>(name##Stub)},
      HALV_UTILITY_FUNCTIONS(HALV_ENTRY_VIEW)
#undef HALV_ENTRY_VIEW
  }};
}

std::string ReadVersionInfo() {
  char* text = nullptr;
  HALV_ENTRY(Halv_ReadVersionInfo)(&text);
  return TakeLibraryText(text);
}
