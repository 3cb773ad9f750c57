#pragma once
// mainwin: the main window with the patch list, the description pane and
// the commands.

#include "platform/win32/Form.h"

inline constexpr char kPatchMask[] = "*.morvi";
inline constexpr char kPatchSection[] = "Patch";
inline constexpr char kDescriptionKey[] = "Description";
inline constexpr char kNoDescription[] = "<Description>";
inline constexpr char kUpdateRegistry[] = "Update registry...";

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
