#include "ui/mainwin.h"

#include <exception>

#include "engine/Backup.h"
#include "engine/BytePatch.h"
#include "engine/RegistryEdit.h"
#include "platform/IniFile.h"
#include "platform/Text.h"
#include "platform/win32/FileListBox.h"
#include "platform/win32/MessageDialog.h"
#include "settings/MorviSetup.h"
#include "ui/Resources.h"
#include "ui/aboutmorvi.h"
#include "ui/morviconfig.h"
#include "ui/progress.h"

TfrmMorviMain* frmMorviMain = nullptr;

namespace {

constexpr TFormDesc kForm{"TfrmMorviMain", "Morvi", 401, 244, TBorderStyle::Single, kSystemMenu | kMinimize, 11,
                          kDefaultColor, kDefaultColor, IDI_MORVI};

using T = TfrmMorviMain;
constexpr TControlDef<T> kControls[] = {
    {"GroupBox1", TControlKind::GroupBox, nullptr, 8, 8, 185, 161, "Available patches", kNoSettings, 0, nullptr},
    {"lstPatches", TControlKind::FileList, "GroupBox1", 8, 24, 169, 129, kPatchMask, kNoSettings, 0,
     &T::lstPatchesChange},
    {"GroupBox2", TControlKind::GroupBox, nullptr, 200, 8, 193, 161, "Information", kNoSettings, 0, nullptr},
    {"mmoInfo", TControlKind::Memo, "GroupBox2", 8, 24, 177, 129, "", kReadOnly, 0, nullptr},
    {"btnApply", TControlKind::BitButton, nullptr, 8, 176, 121, 25, "&Apply patch", kDisabled, IDB_APPLY,
     &T::btnApplyClick},
    {"btnConfiguration", TControlKind::BitButton, nullptr, 140, 176, 121, 25, "&Configuration", kNoSettings,
     IDB_CONFIG, &T::btnConfigurationClick},
    {"btnAbout", TControlKind::BitButton, nullptr, 272, 176, 121, 25, "&About", kNoSettings, IDB_QUESTION,
     &T::btnAboutClick},
    {"btnClose", TControlKind::BitButton, nullptr, 8, 208, 121, 25, "&Close", kNoSettings, IDB_CLOSE,
     &T::btnCloseClick},
    {"btnRestore", TControlKind::BitButton, nullptr, 272, 208, 121, 25, "&Restore backup", kNoSettings, IDB_RESTORE,
     &T::btnRestoreClick},
};

bool ConfirmRestore() {
  return MessageDlg(kConfirmCaption, kRestoreQuestion, TMsgDlgIcon::Question, {kYesButton, kNoButton}, 0, 1) == 0;
}

}  // namespace

TfrmMorviMain::TfrmMorviMain() {
  SetRestoreConfirmation(ConfirmRestore);
  Create(kForm, kControls);
}

void TfrmMorviMain::FormShow() {
  if (MorviSettings.FF7Dir.empty()) btnConfigurationClick();
  CreateBackup(MorviSettings.FF7Dir);
  FileList("lstPatches").ApplyFilePath(MorviSettings.MorviDir + kPatchMask);
}

void TfrmMorviMain::lstPatchesChange() {
  TFileListBox& list = FileList("lstPatches");
  Control("btnApply").SetEnabled(list.ItemIndex() >= 0);
  if (list.ItemIndex() < 0) return;
  TIniFile patchFile(list.SelectedPath());
  Control("mmoInfo").SetText(
      FileTextToActive(patchFile.ReadString(kPatchSection, kDescriptionKey, kNoDescription)));
}

void TfrmMorviMain::btnApplyClick() {
  std::string path = FileList("lstPatches").SelectedPath();
  if (path.empty()) return;
  // A game folder chosen through Configuration gets its backup only at the
  // next showing of this window, after this Apply; taking it here keeps a
  // way back to the unpatched executable. Where none exists and none can be
  // made, the Apply stops here, before anything is written.
  EnsureBackup(MorviSettings.FF7Dir);
  TIniFile patchFile(path);
  Hide();
  frmProgress->Show();
  frmProgress->BringToFront();
  // The windows come back whatever happens; the failure then goes on to the
  // error presenter, which shows it over the main window.
  std::exception_ptr failure;
  try {
    frmProgress->SetProgressText(kUpdateRegistry);
    if (MorviSettings.RegEdit) ApplyRegistryEdits(patchFile);
    ApplyBytePatches(patchFile, MorviSettings.FF7Dir,
                     [](const std::string& text) { frmProgress->SetProgressText(FileTextToActive(text)); });
  } catch (...) {
    failure = std::current_exception();
  }
  frmProgress->Hide();
  Show();
  // Back in front and active, so the keyboard and the next click reach it.
  BringToFront();
  if (failure) std::rethrow_exception(failure);
}

void TfrmMorviMain::btnConfigurationClick() { frmMorviConfig->ShowModal(); }

void TfrmMorviMain::btnAboutClick() { frmAboutMorvi->ShowModal(); }

void TfrmMorviMain::btnCloseClick() { Close(); }

void TfrmMorviMain::btnRestoreClick() { RestoreBackup(MorviSettings.FF7Dir); }
