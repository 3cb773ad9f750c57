#include "ui/morviconfig.h"

#include "settings/MorviSetup.h"
#include "ui/Resources.h"

TfrmMorviConfig* frmMorviConfig = nullptr;

namespace {

// clang-format off
constexpr TFormDesc kForm{"TfrmMorviConfig", "Configuration", 329, 203, TBorderStyle::Dialog, kSystemMenu, 11};

using T = TfrmMorviConfig;
constexpr TControlDef<T> kControls[] = {
    {"GroupBox1", TControlKind::GroupBox, nullptr, 8, 8, 313, 57, "FF7 Folder", kNoSettings, 0, nullptr},
    {"edtFF7Folder", TControlKind::Edit, "GroupBox1", 8, 24, 265, 21, "", kNoSettings, 0, nullptr},
    {"btnSelFF7Folder", TControlKind::Button, "GroupBox1", 272, 24, 33, 21, "...", kNoSettings, 0, &T::btnSelFF7FolderClick},
    {"GroupBox2", TControlKind::GroupBox, nullptr, 8, 72, 313, 57, "Morvi patch folder", kNoSettings, 0, nullptr},
    {"edtMorviFolder", TControlKind::Edit, "GroupBox2", 8, 24, 265, 21, "", kNoSettings, 0, nullptr},
    {"btnSelMorviFolder", TControlKind::Button, "GroupBox2", 272, 24, 33, 21, "...", kNoSettings, 0, &T::btnSelMorviFolderClick},
    {"chkFuzzy", TControlKind::CheckBox, nullptr, 8, 136, 145, 17, "&Allow fuzzy searches", kNoSettings, 0, nullptr},
    {"chkRegEdit", TControlKind::CheckBox, nullptr, 176, 136, 145, 17, "&Allow registry edits", kNoSettings, 0, nullptr},
    {"btnOK", TControlKind::BitButton, nullptr, 8, 168, 75, 25, "OK", kDefault | kModalOk, IDB_OK, &T::btnOKClick},
    {"btnCancel", TControlKind::BitButton, nullptr, 248, 168, 75, 25, "Cancel", kCancel | kModalCancel, IDB_CANCEL, nullptr},
};
// clang-format on

}  // namespace

TfrmMorviConfig::TfrmMorviConfig() { Create(kForm, kControls); }

void TfrmMorviConfig::FormShow() {
  Control("edtFF7Folder").SetText(MorviSettings.FF7Dir);
  Control("edtMorviFolder").SetText(MorviSettings.MorviDir);
  Control("chkFuzzy").SetChecked(MorviSettings.Fuzzy);
  Control("chkRegEdit").SetChecked(MorviSettings.RegEdit);
}

void TfrmMorviConfig::btnOKClick() {
  MorviSettings.FF7Dir = Control("edtFF7Folder").Text();
  MorviSettings.MorviDir = Control("edtMorviFolder").Text();
  MorviSettings.Fuzzy = Control("chkFuzzy").Checked();
  MorviSettings.RegEdit = Control("chkRegEdit").Checked();
}

void TfrmMorviConfig::btnSelFF7FolderClick() { ChooseFolderFor("edtFF7Folder"); }

void TfrmMorviConfig::btnSelMorviFolderClick() { ChooseFolderFor("edtMorviFolder"); }

void TfrmMorviConfig::ChooseFolderFor(std::string_view edit) {
  if (SelFolder.Execute()) Control(edit).SetText(SelFolder.Path());
}
