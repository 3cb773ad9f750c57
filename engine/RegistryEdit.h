#pragma once
// morviutil: the registry edits a patch file carries in its section "Patch",
// RegEdit1 to RegEdit<NumReg>, each "<root code><key path><name>:<type>:<data>",
// for instance HKCU\Software\Example\Sound\Volume:DWORD:100.

#include <cstdint>
#include <string>

class TIniFile;

// Shown before the registry phase, whether or not edits follow.
inline constexpr char kUpdateRegistry[] = "Update registry...";

// The entries an Apply tries, in order: RegEdit1 to RegEdit<NumReg> of the
// section "Patch", those the file holds.
int32_t RegistryEditCount(const TIniFile& patchFile);

// Applies the entries in order and returns how many values were written. The
// first error ends the phase; what earlier entries wrote stays written.
int32_t ApplyRegistryEdits(const TIniFile& patchFile);

// Writes one entry's value into its existing key; true when a value was
// written. A key that cannot be opened or a type other than DWORD, STRING and
// BINARY writes nothing, silently. A bad number raises "'%s' is not a valid
// integer value"; a refused write raises "Failed to set data for '<name>'".
bool ApplyRegistryEdit(std::string entry);
