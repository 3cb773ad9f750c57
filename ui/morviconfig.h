#pragma once
// morviconfig: the configuration dialog for the four settings.

#include "platform/win32/FolderDialog.h"
#include "platform/win32/Form.h"

struct TMorviSettings;

class TfrmMorviConfig : public TForm {
 public:
  explicit TfrmMorviConfig(TMorviSettings& settings);

  void btnOKClick();
  void btnSelFF7FolderClick();
  void btnSelMorviFolderClick();

  // One browser serves both "..." buttons, so its choice carries over.
  TFolderDialog SelFolder{*this};

 protected:
  void FormShow() override;

 private:
  static const TControlDef<TfrmMorviConfig> kControls[];

  // Runs the browser; a folder chosen goes into that edit.
  void ChooseFolderFor(TControl edit);

  TMorviSettings& settings_;
  // The controls, bound by the table.
  TControl edtFF7Folder_;
  TControl edtMorviFolder_;
  TControl chkFuzzy_;
  TControl chkRegEdit_;
};

extern TfrmMorviConfig* frmMorviConfig;
