#pragma once
// morviutil: the registry edits a patch file carries in its section "Patch",
// RegEdit1 to RegEdit<NumReg>, each "<root code><key path><name>:<type>:<data>",
// for instance HKCU\Software\Example\Sound\Volume:DWORD:100.

#include <string>

class TIniFile;

// Shown before the registry phase, whether or not edits follow.
inline constexpr char kUpdateRegistry[] = "Update registry...";

// Applies the entries in order. The first error ends the phase; what earlier
// entries wrote stays written.
void ApplyRegistryEdits(const TIniFile& patchFile);

// Writes one entry's value into its existing key. A key that cannot be opened
// or a type other than DWORD, STRING and BINARY writes nothing, silently. A
// bad number raises "'%s' is not a valid integer value"; a refused write
// raises "Failed to set data for '<name>'".
void ApplyRegistryEdit(std::string entry);
