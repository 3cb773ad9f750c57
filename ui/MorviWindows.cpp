#include "ui/MorviWindows.h"

#include <windows.h>

#include <initializer_list>
#include <utility>

#include "platform/win32/Application.h"
#include "settings/MorviSetup.h"
#include "ui/aboutmorvi.h"
#include "ui/mainwin.h"
#include "ui/morviconfig.h"
#include "ui/progress.h"

namespace {

// Made by the first Morvi.exe of the session and kept while it runs: one that
// starts beside it waits for its window instead of opening a second.
constexpr char kRunningMutex[] = "Halvenor.Morvi.Running";
// How long a Morvi.exe that starts beside another waits for its window, and
// for it to take the files.
constexpr DWORD kWaitForWindowMs = 10000;
constexpr DWORD kLookEveryMs = 50;
constexpr UINT kHandOverTimeoutMs = 10000;

}  // namespace

bool HandFilesToRunningMorvi(const std::vector<std::string>& paths) {
  // Left open until this process ends, whichever way it ends.
  ::CreateMutexA(nullptr, FALSE, kRunningMutex);
  const bool another = ::GetLastError() == ERROR_ALREADY_EXISTS;
  HWND window = ::FindWindowA(kMainWindowClass, nullptr);
  for (DWORD waited = 0; !window && another && waited < kWaitForWindowMs; waited += kLookEveryMs) {
    ::Sleep(kLookEveryMs);
    window = ::FindWindowA(kMainWindowClass, nullptr);
  }
  if (!window) return false;
  std::string block;
  for (const std::string& path : paths) block.append(path).push_back('\0');
  COPYDATASTRUCT data{kHandOverFilesTag, static_cast<DWORD>(block.size()), block.data()};
  DWORD_PTR answer = 0;
  if (!::SendMessageTimeoutA(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data),
                             SMTO_ABORTIFHUNG, kHandOverTimeoutMs, &answer))
    return false;
  // The user started Morvi to see it: the one that runs comes forward, with
  // a dialog of it that is open in front.
  if (::IsIconic(window)) ::ShowWindowAsync(window, SW_RESTORE);
  ::SetForegroundWindow(::GetLastActivePopup(window));
  return true;
}

void RunMorviWindows(TApplication& application, std::vector<std::string> files) {
  frmProgress = &application.CreateForm<TfrmProgress>();
  frmMorviMain = &application.CreateMainForm<TfrmMorviMain>(MorviSettings, *frmProgress);
  frmAboutMorvi = &application.CreateForm<TfrmAboutMorvi>();
  frmMorviConfig = &application.CreateForm<TfrmMorviConfig>(MorviSettings);
  frmMorviMain->AddPatchFilesWhenShown(std::move(files));
  application.Run();
  // The loop can end with the quit message still queued, and a message box
  // that meets it closes at once: an error of a shutdown step (a settings
  // file that cannot be written) would flash by unread.
  MSG quit;
  while (::PeekMessageA(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
  }
  frmMorviMain->StopChecking();
  // The windows go when the loop ends, before any shutdown step runs; the
  // form objects stay with the application, which frees them later.
  for (TForm* form :
       std::initializer_list<TForm*>{frmProgress, frmMorviConfig, frmAboutMorvi, frmMorviMain}) {
    if (form->Handle()) ::DestroyWindow(form->Handle());
  }
}
