#include "settings/MorviSetup.h"

#include "platform/IniFile.h"
#include "platform/Text.h"

namespace {

constexpr char kFF7DirKey[] = "FF7Dir";
constexpr char kMorviDirKey[] = "MorviDir";
constexpr char kFuzzyKey[] = "Fuzzy";
constexpr char kRegEditKey[] = "RegEdit";

}  // namespace

// Constant-initialised: no constructor runs before the allocator is switched
// (Windows, built with GCC). Clang before 15 cannot evaluate libstdc++'s
// constexpr string constructor; its one use here is the fuzzing build.
#if defined(__clang__) && __clang_major__ < 15
TMorviSettings MorviSettings;
#else
constinit TMorviSettings MorviSettings;
#endif

void LoadSettings() {
  const TIniFile file(kSettingsFileName);
  // A file saved by an earlier version, or typed in by hand, holds its folders
  // in the legacy code page; this one saves them in the active one.
  MorviSettings.FF7Dir = FileTextToActive(file.ReadString(kSettingsSection, kFF7DirKey, ""));
  MorviSettings.MorviDir = FileTextToActive(file.ReadString(kSettingsSection, kMorviDirKey, ""));
  MorviSettings.Fuzzy = file.ReadInteger(kSettingsSection, kFuzzyKey, 1) != 0;
  MorviSettings.RegEdit = file.ReadInteger(kSettingsSection, kRegEditKey, 1) != 0;
}

void SaveSettings() {
  TIniFile file(kSettingsFileName);
  file.WriteString(kSettingsSection, kFF7DirKey, MorviSettings.FF7Dir);
  file.WriteString(kSettingsSection, kMorviDirKey, MorviSettings.MorviDir);
  file.WriteString(kSettingsSection, kFuzzyKey, MorviSettings.Fuzzy ? "1" : "0");
  file.WriteString(kSettingsSection, kRegEditKey, MorviSettings.RegEdit ? "1" : "0");
}
