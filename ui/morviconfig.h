#pragma once
// morviconfig: the configuration dialog for the four settings.

#include <string_view>

#include "platform/win32/FolderDialog.h"
#include "platform/win32/Form.h"

class TfrmMorviConfig : public TForm {
 public:
  TfrmMorviConfig();

  void btnOKClick();
  void btnSelFF7FolderClick();
  void btnSelMorviFolderClick();

  // One browser serves both "..." buttons, so its choice carries over.
  TFolderDialog SelFolder{*this};

 protected:
  void FormShow() override;

 private:
  // Runs the browser; a folder chosen goes into that edit.
  void ChooseFolderFor(std::string_view edit);
};

extern TfrmMorviConfig* frmMorviConfig;
