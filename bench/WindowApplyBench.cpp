// The Apply as the windows run it (the main window's "&Apply patch" with the
// progress window) beside the engine's own ApplyBytePatches with a sink that
// shows nothing, for 1,000 and 50,000 byte patches, under Wine on a display.
// The windowed figure includes reading the patch file, as the engine's does.
// With --smoke, one run of 10 patches, which only shows that it runs.

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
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
// so where the prefix does not have it yet, it is set and the benchmark runs
// again in a new process, whose exit code is the one returned. nullopt: the
// windows are unmanaged already, and this process measures.
constexpr char kWineX11Key[] = "Software\\Wine\\X11 Driver";

std::optional<int> RunAgainWithWindowsUnmanaged() {
  char value[8] = "";
  DWORD size = sizeof value;
  if (::RegGetValueA(HKEY_CURRENT_USER, kWineX11Key, "Managed", RRF_RT_REG_SZ, nullptr, value,
                     &size) == ERROR_SUCCESS &&
      std::string(value) == "N")
    return std::nullopt;
  HKEY key = nullptr;
  if (::RegCreateKeyExA(HKEY_CURRENT_USER, kWineX11Key, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
    return std::nullopt;
  const bool set = ::RegSetValueExA(key, "Managed", 0, REG_SZ, reinterpret_cast<const BYTE*>("N"),
                                    2) == ERROR_SUCCESS;
  ::RegCloseKey(key);
  if (!set) return std::nullopt;
  std::string commandLine = ::GetCommandLineA();
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!::CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                        &startup, &process))
    return std::nullopt;
  ::WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 1;
  ::GetExitCodeProcess(process.hProcess, &code);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  return static_cast<int>(code);
}

}  // namespace

int main(int argc, char** argv) {
  if (const std::optional<int> code = RunAgainWithWindowsUnmanaged()) return *code;
  const bool smoke = argc > 1 && std::string(argv[1]) == "--smoke";
  const int runs = smoke ? 1 : 7;
  const std::vector<size_t> counts =
      smoke ? std::vector<size_t>{10} : std::vector<size_t>{1000, 50000};
  TApplication app;
  const fs::path folder = bench::ScratchFolder("morvi-window-bench");
  fs::create_directories(folder);
  const std::string image = bench::MakeImage(bench::kSmallImage);
  bench::WriteFile(folder / kExeName, image);
  bench::WriteFile(folder / kBackupName, image);
  const std::string gameFolder = folder.string() + "\\";
  MorviSettings.FF7Dir = gameFolder;
  MorviSettings.MorviDir = gameFolder;
  MorviSettings.RegEdit = false;

  // The engine's runs first, before the window exists: the window checks the
  // list's files in the background after each of its Applies, and a check
  // reading FF7.EXE would keep the engine's write from replacing it.
  std::vector<double> engineMs;
  for (size_t count : counts) {
    // Forward and backward in turn, so that every patch matches every run:
    // the window asks before an Apply that fits only in part, and the figure
    // is the Apply's, not a question's.
    const std::string names[] = {"forward-" + std::to_string(count) + ".morvi",
                                 "backward-" + std::to_string(count) + ".morvi"};
    bench::WriteFile(folder / names[0], bench::MakePatchFile(image, count, true, true));
    bench::WriteFile(folder / names[1], bench::MakePatchFile(image, count, false, true));
    std::vector<double> engine;
    for (int run = 0; run < runs; ++run)
      for (const std::string& name : names) {
        auto start = TClock::now();
        TIniFile patchFile(gameFolder + name);
        ApplyBytePatches(patchFile, gameFolder, [](const TProgress&) {});
        engine.push_back(MillisecondsSince(start));
      }
    engineMs.push_back(Median(engine));
  }

  frmProgress = &app.CreateForm<TfrmProgress>();
  frmMorviMain = &app.CreateMainForm<TfrmMorviMain>(MorviSettings, *frmProgress);
  frmAboutMorvi = &app.CreateForm<TfrmAboutMorvi>();
  frmMorviConfig = &app.CreateForm<TfrmMorviConfig>(MorviSettings);
  frmMorviMain->Show();
  std::printf("%8s %12s %12s %10s\n", "patches", "engine ms", "windows ms", "windows/engine");
  for (size_t i = 0; i < counts.size(); ++i) {
    const std::string names[] = {"forward-" + std::to_string(counts[i]) + ".morvi",
                                 "backward-" + std::to_string(counts[i]) + ".morvi"};
    std::vector<double> windows;
    for (int run = 0; run < runs; ++run)
      for (const std::string& name : names) {
        SelectAndSettle(app, name);
        auto start = TClock::now();
        frmMorviMain->btnApplyClick();
        windows.push_back(MillisecondsSince(start));
      }
    const double e = engineMs[i], w = Median(windows);
    std::printf("%8zu %12.1f %12.1f %10.2f\n", counts[i], e, w, e > 0 ? w / e : 0.0);
  }
  frmMorviMain->StopChecking();
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  return 0;
}
