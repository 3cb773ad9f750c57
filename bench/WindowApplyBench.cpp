// The Apply as the windows run it (the main window's "&Apply patch" with the
// progress window) beside the engine's own ApplyBytePatches with a sink that
// shows nothing, for 1,000 and 50,000 byte patches, under Wine on a display.
// The windowed figure includes reading the patch file, as the engine's does.

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "Workload.h"
#include "engine/Backup.h"
#include "engine/BytePatch.h"
#include "platform/IniFile.h"
#include "platform/win32/Application.h"
#include "platform/win32/FileListBox.h"
#include "settings/MorviSetup.h"
#include "ui/aboutmorvi.h"
#include "ui/mainwin.h"
#include "ui/morviconfig.h"
#include "ui/progress.h"

namespace {

namespace fs = std::filesystem;
using TClock = std::chrono::steady_clock;

constexpr int kRuns = 7;
constexpr size_t kCounts[] = {1000, 50000};

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double MillisecondsSince(TClock::time_point start) {
  return std::chrono::duration<double, std::milli>(TClock::now() - start).count();
}

// Selects the file as a user does and waits for its check, which an Apply
// would otherwise wait for.
void SelectAndSettle(TApplication& app, const std::string& name) {
  TFileListBox& list = frmMorviMain->FileList("lstPatches");
  std::vector<std::string> items = list.Items();
  list.SetItemIndex(static_cast<int>(std::find(items.begin(), items.end(), name) - items.begin()));
  frmMorviMain->lstPatchesChange();
  HWND status = frmMorviMain->Control("lblStatus").Handle();
  char text[256] = "";
  do {
    app.ProcessMessages();
    ::Sleep(5);
    ::GetWindowTextA(status, text, sizeof text);
  } while (std::string(text).rfind(kLineChecking, 0) == 0);
}

// Xvfb runs no window manager, and Wine waits up to two seconds for one at
// every hiding of a window it leaves to the manager: the figure would be
// Wine's waiting. Its X11 driver reads this setting as the process starts,
// so a first run with --unmanaged sets it in the benchmark's own prefix.
void LeaveWindowsUnmanagedUnderWine() {
  HKEY key = nullptr;
  if (::RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Wine\\X11 Driver", 0, nullptr, 0,
                        KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS)
    return;
  ::RegSetValueExA(key, "Managed", 0, REG_SZ, reinterpret_cast<const BYTE*>("N"), 2);
  ::RegCloseKey(key);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--unmanaged") {
    LeaveWindowsUnmanagedUnderWine();
    return 0;
  }
  TApplication app;
  const fs::path folder = fs::temp_directory_path() / "morvi-window-bench";
  fs::create_directories(folder);
  const std::string image = bench::MakeImage(bench::kSmallImage);
  bench::WriteFile(folder / kExeName, image);
  bench::WriteFile(folder / kBackupName, image);
  const std::string gameFolder = folder.string() + "\\";
  MorviSettings.FF7Dir = gameFolder;
  MorviSettings.MorviDir = gameFolder;
  MorviSettings.RegEdit = false;
  frmProgress = &app.CreateForm<TfrmProgress>();
  frmMorviMain = &app.CreateMainForm<TfrmMorviMain>(MorviSettings, *frmProgress);
  frmAboutMorvi = &app.CreateForm<TfrmAboutMorvi>();
  frmMorviConfig = &app.CreateForm<TfrmMorviConfig>(MorviSettings);
  frmMorviMain->Show();

  std::printf("%8s %12s %12s %10s\n", "patches", "engine ms", "windows ms", "windows/engine");
  for (size_t count : kCounts) {
    // Forward and backward in turn, so that nine in ten patches match every run.
    const std::string names[] = {"forward-" + std::to_string(count) + ".morvi",
                                 "backward-" + std::to_string(count) + ".morvi"};
    bench::WriteFile(folder / names[0], bench::MakePatchFile(image, count, true));
    bench::WriteFile(folder / names[1], bench::MakePatchFile(image, count, false));
    frmMorviMain->RefreshPatches(TRecheck::No);
    std::vector<double> engine, windows;
    for (int run = 0; run < kRuns; ++run) {
      for (const std::string& name : names) {
        auto start = TClock::now();
        TIniFile patchFile(gameFolder + name);
        ApplyBytePatches(patchFile, gameFolder, [](const TProgress&) {});
        engine.push_back(MillisecondsSince(start));
      }
      for (const std::string& name : names) {
        SelectAndSettle(app, name);
        auto start = TClock::now();
        frmMorviMain->btnApplyClick();
        windows.push_back(MillisecondsSince(start));
      }
    }
    const double e = Median(engine), w = Median(windows);
    std::printf("%8zu %12.1f %12.1f %10.2f\n", count, e, w, e > 0 ? w / e : 0.0);
  }
  frmMorviMain->StopChecking();
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  return 0;
}
