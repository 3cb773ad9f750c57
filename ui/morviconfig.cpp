/*
 * Edits four values of a TMorviSettings the caller owns, through a dialog whose controls come from
 * the kControls table. FormShow copies the settings into two edits and two check boxes, and
 * btnOKClick copies them back. Cancel has no handler, so leaving by Cancel leaves the settings as
 * they were. Both "..." buttons run the one shared folder browser and put a chosen path into their
 * own edit.
 */
#include "ui/morviconfig.h"

#include "settings/MorviSetup.h"
#include "ui/Resources.h"

// Starts null; nothing in this file assigns it.
TfrmMorviConfig* frmMorviConfig = nullptr;

namespace {

// clang-format off
constexpr TFormDesc kForm{"TfrmMorviConfig", "Configuration", 329, 203, TBorderStyle::Dialog, kSystemMenu, 11};
// clang-format on

}  // namespace

// clang-format off
using T = TfrmMorviConfig;
// Positions of rows naming a group box are within that box; a member-function pointer is the click
// handler, and a trailing member pointer names the field the control is bound to.
const TControlDef<T> TfrmMorviConfig::kControls[] = {
    {"GroupBox1", TControlKind::GroupBox, nullptr, 8, 8, 313, 57, "FF7 Folder", kNoSettings, 0, nullptr},
    {"edtFF7Folder", TControlKind::Edit, "GroupBox1", 8, 24, 265, 21, "", kNoSettings, 0, nullptr, &T::edtFF7Folder_},
    {"btnSelFF7Folder", TControlKind::Button, "GroupBox1", 272, 24, 33, 21, "...", kNoSettings, 0, &T::btnSelFF7FolderClick},
    {"GroupBox2", TControlKind::GroupBox, nullptr, 8, 72, 313, 57, "Morvi patch folder", kNoSettings, 0, nullptr},
    {"edtMorviFolder", TControlKind::Edit, "GroupBox2", 8, 24, 265, 21, "", kNoSettings, 0, nullptr, &T::edtMorviFolder_},
    {"btnSelMorviFolder", TControlKind::Button, "GroupBox2", 272, 24, 33, 21, "...", kNoSettings, 0, &T::btnSelMorviFolderClick},
    {"chkFuzzy", TControlKind::CheckBox, nullptr, 8, 136, 145, 17, "&Allow fuzzy searches", kNoSettings, 0, nullptr, &T::chkFuzzy_},
    {"chkRegEdit", TControlKind::CheckBox, nullptr, 176, 136, 145, 17, "&Allow registry edits", kNoSettings, 0, nullptr, &T::chkRegEdit_},
    {"btnOK", TControlKind::BitButton, nullptr, 8, 168, 75, 25, "OK", kDefault | kModalOk, IDB_OK, &T::btnOKClick},
    {"btnCancel", TControlKind::BitButton, nullptr, 248, 168, 75, 25, "Cancel", kCancel | kModalCancel, IDB_CANCEL, nullptr},
};
// clang-format on

TfrmMorviConfig::TfrmMorviConfig(TMorviSettings& settings) : settings_(settings) {
  Create(kForm, kControls);
}

// This runs on each showing, so reopening the dialog discards anything typed before a Cancel.
void TfrmMorviConfig::FormShow() {
  edtFF7Folder_.SetText(settings_.FF7Dir);
  edtMorviFolder_.SetText(settings_.MorviDir);
  chkFuzzy_.SetChecked(settings_.Fuzzy);
  chkRegEdit_.SetChecked(settings_.RegEdit);
}

// Texts are stored exactly as typed, an empty one included.
void TfrmMorviConfig::btnOKClick() {
  settings_.FF7Dir = edtFF7Folder_.Text();
  settings_.MorviDir = edtMorviFolder_.Text();
  settings_.Fuzzy = chkFuzzy_.Checked();
  settings_.RegEdit = chkRegEdit_.Checked();
}

void TfrmMorviConfig::btnSelFF7FolderClick() { ChooseFolderFor(edtFF7Folder_); }

void TfrmMorviConfig::btnSelMorviFolderClick() { ChooseFolderFor(edtMorviFolder_); }

void TfrmMorviConfig::ChooseFolderFor(TControl edit) {
  // A cancelled browser leaves the edit's text unchanged.
  if (SelFolder.Execute()) edit.SetText(SelFolder.Path());
}
