// Lays out the demo's Windows side in the prefix it runs in: the game's
// registry key the example patch writes into (registry edits never create
// keys; the game's own keys are the ones written without a question), and the
// settings file pointing at the demo's game and patch folders, unless one is
// there already. Usage: morvi_demo_setup GAMEFOLDER PATCHFOLDER
#include <windows.h>

#include <cstdio>
#include <string>

#include "settings/MorviSetup.h"

namespace {

constexpr char kDemoKey[] = "Software\\Square Soft, Inc.\\Final Fantasy VII\\1.00\\Sound";

std::string SettingsPath() {
  char folder[MAX_PATH] = {};
  GetWindowsDirectoryA(folder, MAX_PATH);
  return std::string(folder) + "\\" + kSettingsFileName;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: morvi_demo_setup GAMEFOLDER PATCHFOLDER\n");
    return 2;
  }
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, kDemoKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                      nullptr) != ERROR_SUCCESS) {
    std::fprintf(stderr, "cannot create HKCU\\%s\n", kDemoKey);
    return 1;
  }
  RegCloseKey(key);
  std::string settings = SettingsPath();
  if (GetFileAttributesA(settings.c_str()) == INVALID_FILE_ATTRIBUTES) {
    const char* file = settings.c_str();
    if (!WritePrivateProfileStringA(kSettingsSection, "FF7Dir", argv[1], file) ||
        !WritePrivateProfileStringA(kSettingsSection, "MorviDir", argv[2], file) ||
        !WritePrivateProfileStringA(kSettingsSection, "Fuzzy", "1", file) ||
        !WritePrivateProfileStringA(kSettingsSection, "RegEdit", "1", file)) {
      std::fprintf(stderr, "cannot write %s\n", file);
      return 1;
    }
  }
  std::printf("%s\n", settings.c_str());
  return 0;
}
