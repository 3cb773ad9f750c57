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
