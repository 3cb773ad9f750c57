#pragma once
// morvisetup: the tool's four user settings, read from HALVENOR.INI once at
// start-up and written back once at shutdown.

#include <string>

inline constexpr char kSettingsFileName[] = "HALVENOR.INI";
inline constexpr char kSettingsSection[] = "Morvi";
// The settings file's lock, beside it, held while the keys are written.
inline constexpr char kSettingsLockName[] = "HALVENOR.MORVILOCK";

struct TMorviSettings {
  std::string FF7Dir;    // game folder, used as a path prefix as it stands
  std::string MorviDir;  // patch folder, likewise
  bool Fuzzy = false;
  bool RegEdit = false;  // a patch's registry edits run only while set
};

// The one record of the process. Its users read and assign the fields
// directly; until LoadSettings it holds two empty texts and two false flags.
extern TMorviSettings MorviSettings;

// Reads the four keys of section "Morvi" into the record. Never fails: a
// missing file, section or key, or a flag that is no number, gives the
// default (empty folders, true flags).
void LoadSettings();

// Writes the four keys from the record, flags as "1" or "0", one write each,
// in field order, under the settings file's lock, so that two programs
// saving at once leave one whole set. A failed write, or a lock that cannot
// be had within a few seconds, raises "Unable to write to HALVENOR.INI"; the
// keys before it keep their new values and those after it are not written.
void SaveSettings();
