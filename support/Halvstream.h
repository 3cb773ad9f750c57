#pragma once
// Halvstream: the module registry ("HalvProc" in its log lines). It loads
// the libraries and executables of the program's folder that export a name
// the program binds at start-up, finds an
// exported function by name, first registered module first, and releases
// them all at shutdown.

#include <windows.h>

#include <string>
#include <vector>

#include "platform/win32/Handle.h"

inline constexpr char kLogStreamReady[] = "HalvStream initialized and ready";
inline constexpr char kLogGotLibrary[] = "HalvProc: Got library ";
inline constexpr char kLogProcReady[] = "HalvProc initialized and ready";
inline constexpr char kLogFunction[] = "HalvProc: Function ";
inline constexpr char kLogFoundIn[] = " found in library ";
inline constexpr char kLogNotFound[] = "HalvProc: Couldn't locate function ";
inline constexpr char kLogCleaningUp[] = "HalvProc cleaning up";
inline constexpr char kLogFinalized[] = "HalvStream & HalvProc finalized";

// One load: the file name (bare, as the search reported it, or the name the
// appending caller gave) and the module, released once at shutdown.
struct TModulePair {
  std::string FileName;
  TModuleHandle Module;
};
using TModuleList = std::vector<TModulePair>;

// Starts the registry once: scans the program's folder, "*.DLL" by bare name,
// then "*.EXE" by full path, skipping folders, volume labels, hidden and
// system files; files that do not load are passed over. Each file is first
// mapped as an image without running it and loaded for real only when it
// exports one of the names the program binds (or the process has it
// already), so no other file of the folder ever runs its start-up code.
void InitModuleList();
// The list, starting the registry first when it has not started. Callers may
// append pairs.
TModuleList& GetModuleList();
// The address of the export named name in the first registered module that
// has it, or null.
FARPROC FindExport(const std::string& name);
// Releases every module, first to last, then the list.
void FreeModuleList();

// Takes the current folder out of the DLL search path, so a module loaded by
// bare name cannot be planted there. Run before every load by name.
void RemoveCurrentFolderFromDllSearch();
