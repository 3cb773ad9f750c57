#include "settings/MorviSetup.h"

#include <chrono>
#include <thread>

#include "platform/Error.h"
#include "platform/Files.h"
#include "platform/IniFile.h"
#include "platform/Messages.h"
#include "platform/PathText.h"
#include "platform/Text.h"

namespace {

constexpr char kFF7DirKey[] = "FF7Dir";
constexpr char kMorviDirKey[] = "MorviDir";
constexpr char kFuzzyKey[] = "Fuzzy";
constexpr char kRegEditKey[] = "RegEdit";

// How long a save waits for another program's save of the same file.
constexpr std::chrono::milliseconds kSaveWait{3000};
constexpr std::chrono::milliseconds kRetryEvery{25};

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
  // Two programs saving at once each write their four keys whole, one after
  // the other, never mixed: the settings file has a lock of its own.
  TFileLock lock;
  const auto deadline = std::chrono::steady_clock::now() + kSaveWait;
  for (;;) {
    const TLockResult result = lock.TryTake(InFolder(ProfileFolder(), kSettingsLockName));
    if (result == TLockResult::Held) break;
    if (result != TLockResult::Busy || std::chrono::steady_clock::now() >= deadline)
      Raise(Fmt(kSIniFileWriteError, kSettingsFileName));
    std::this_thread::sleep_for(kRetryEvery);
  }
  TIniFile file(kSettingsFileName);
  file.WriteString(kSettingsSection, kFF7DirKey, MorviSettings.FF7Dir);
  file.WriteString(kSettingsSection, kMorviDirKey, MorviSettings.MorviDir);
  file.WriteString(kSettingsSection, kFuzzyKey, MorviSettings.Fuzzy ? "1" : "0");
  file.WriteString(kSettingsSection, kRegEditKey, MorviSettings.RegEdit ? "1" : "0");
}
