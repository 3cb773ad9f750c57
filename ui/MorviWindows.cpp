#include "ui/MorviWindows.h"

#include "platform/win32/Application.h"
#include "ui/aboutmorvi.h"
#include "ui/mainwin.h"
#include "ui/morviconfig.h"
#include "ui/progress.h"

void RunMorviWindows(TApplication& application) {
  frmMorviMain = &application.CreateForm<TfrmMorviMain>();
  frmAboutMorvi = &application.CreateForm<TfrmAboutMorvi>();
  frmMorviConfig = &application.CreateForm<TfrmMorviConfig>();
  frmProgress = &application.CreateForm<TfrmProgress>();
  application.Run();
}
