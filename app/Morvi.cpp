// The one table of the program's start-up and shutdown order.

#include "app/Morvi.h"

#include <windows.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/Units.h"
#include "platform/Files.h"
#include "platform/win32/Application.h"
#include "settings/MorviSetup.h"
#include "support/HalvGarbage.h"
#include "support/HalvMem.h"
#include "support/Halvstream.h"
#include "support/baseutil.h"
#include "ui/MorviWindows.h"

namespace {

inline constexpr char kStartupErrorCaption[] = "Error";

// Held by the platform's units from their start-up to their shutdown. A
// pointer, not an object: nothing may allocate before the allocator switch.
constinit TApplication* gApplication = nullptr;

void StartPlatform() {
  gApplication = new TApplication;
  // From here on an allocation failure raises instead of ending the process.
  StartErrorHandling();
}

void StopPlatform() {
  // The application destroys the windows it owns along with itself.
  delete gApplication;
  gApplication = nullptr;
}

void SaveSettingsAndReleaseFolders() {
  struct TRelease {
    ~TRelease() {
      std::string().swap(MorviSettings.FF7Dir);
      std::string().swap(MorviSettings.MorviDir);
    }
  } release;
  SaveSettings();
}

// Order 1, the run time's own two units, is the C and C++ run time's start-up
// before WinMain and its clean-up after it. HalvMem's step has already run
// then too (before static constructors, see HalvMemOperators.cpp); here it
// finds the library's allocator installed and changes nothing.
constexpr TUnit kUnits[] = {
    {"HalvMem", InstallSharedAllocator, nullptr},
    {"platform", StartPlatform, StopPlatform},
    {"morvisetup", LoadSettings, SaveSettingsAndReleaseFolders},
    {"DebugLog", nullptr, nullptr},
    {"HalvGarbage", CreateExitObjectList, FreeExitObjectList},
    {"Halvstream", InitModuleList, FreeModuleList},
    {"HalvUtil", nullptr, nullptr},
    {"baseutil", BindUtilityFunctions, nullptr},
};

// With the application object gone or never made there is no error
// presenter: a plain box says what failed.
void ReportFailure(const std::exception& error) {
  if (gApplication) {
    gApplication->ShowException(error);
    return;
  }
  ::MessageBoxA(nullptr, error.what(), kStartupErrorCaption, MB_OK | MB_ICONERROR | MB_TASKMODAL);
}

}  // namespace

namespace {

// The file names Morvi.exe was started with: Explorer's "Open with", or a
// double-click on a file the user has associated with it. Made full paths
// here: the patch list changes the current folder, and another Morvi.exe
// that takes them has its own.
std::vector<std::string> CommandLineFiles() {
  std::vector<std::string> files;
  for (int i = 1; i < __argc; ++i) files.push_back(AbsolutePath(__argv[i]));
  return files;
}

}  // namespace

void RunProgram() { RunMorviWindows(*gApplication, CommandLineFiles()); }

int RunMorvi() {
  // One Morvi at a time: a second hands its files to the first and ends
  // before anything else, the settings file untouched.
  if (HandFilesToRunningMorvi(CommandLineFiles())) return 0;
  return RunUnits(kUnits, RunProgram, ReportFailure);
}
