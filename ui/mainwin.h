#pragma once
// mainwin: the main window with the patch list, the description pane and
// the commands.

#include "platform/win32/Form.h"

class TfrmMorviMain : public TForm {
 public:
  TfrmMorviMain();

  void lstPatchesChange();
  void btnApplyClick();
  void btnConfigurationClick();
  void btnAboutClick();
  void btnCloseClick();
  void btnRestoreClick();

 protected:
  void FormShow() override;
};

extern TfrmMorviMain* frmMorviMain;
