/*
 * Each form builds itself in its constructor by handing Create a static TFormDesc and a table of
 * TControlDef rows. Each row gives a name, a kind, a parent row, a position and size, a caption or
 * pattern, flags, and optionally a handler and a member pointer. The handlers only count clicks or
 * record state into public members, which the tests read after driving the window. TfrmSample also
 * counts and records inside its FormCreate and FormShow overrides, and raises from either on
 * request.
 */
#pragma once
// Small forms with one row of every kind, for the window tests.

#include "platform/Error.h"
#include "platform/win32/FileListBox.h"
#include "platform/win32/Form.h"

// A dialog: OK is the default button, Cancel the cancel button.
class TfrmSample : public TForm {
 public:
  // Every instance uses the same static kDesc and kControls, so all of them share one layout and
  // one set of handlers.
  TfrmSample() { Create(kDesc, kControls); }

  void btnOKClick() {
    ++okClicks;
    // Records the owner's enabled state as it stands while the click is being handled; with no
    // mainHandle set, it records true.
    ownerEnabledInClick = mainHandle ? ::IsWindowEnabled(mainHandle) : true;
  }
  void btnGoClick() { ++goClicks; }
  // Raises from inside a click handler, so a test can see what the form does when a handler fails.
  void btnFailClick() { Raise("File not found"); }
  void lnkSiteClick() { ++linkClicks; }
  void lstFilesChange() { ++changes; }

  // Only the handlers above change these counters, and they start from zero for each new form.
  int okClicks = 0, goClicks = 0, linkClicks = 0, changes = 0;
  int shows = 0, creates = 0;
  // Starts true and is overwritten by FormShow with Visible() as it stood at that moment.
  bool visibleInShow = true;
  bool failInShow = false;
  bool ownerEnabledInClick = true;
  HWND mainHandle = nullptr;
  // Static, so a test can set it before the form exists. It stays set for every later instance
  // until the test clears it.
  static inline bool failInCreate = false;
  // Bound by the table.
  TControl mmoInfo_;
  // Stays null until the lstFiles row fills it through its member pointer.
  TFileListBox* lstFiles_ = nullptr;

  // The rows' geometry fits this size. The rightmost row ends at 280 + 41 = 321, which leaves the
  // same 8 margin as on the left, and the lowest ends at 224 + 25 = 249. Child rows such as
  // lstFiles and mmoInfo are placed relative to the group box named as their parent.
  static constexpr TFormDesc kDesc{"TfrmSample",         "Sample",    329, 260,
                                   TBorderStyle::Dialog, kSystemMenu, 11};
  // clang-format off
  static constexpr TControlDef<TfrmSample> kControls[] = {
      {"GroupBox1", TControlKind::GroupBox, nullptr, 8, 8, 185, 121, "Available patches", 0, 0, nullptr},
      {"lstFiles", TControlKind::FileList, "GroupBox1", 8, 24, 169, 89, "*.morvi", 0, 0, &TfrmSample::lstFilesChange, &TfrmSample::lstFiles_},
      {"GroupBox2", TControlKind::GroupBox, nullptr, 200, 8, 121, 121, "Information", 0, 0, nullptr},
      {"mmoInfo", TControlKind::Memo, "GroupBox2", 8, 24, 105, 89, "", kReadOnly, 0, nullptr, &TfrmSample::mmoInfo_},
      {"lblName", TControlKind::Label, nullptr, 8, 136, 40, 16, "&Name", kAutoSize, 0, nullptr},
      {"edtName", TControlKind::Edit, nullptr, 56, 136, 137, 21, "", 0, 0, nullptr},
      {"chkOption", TControlKind::CheckBox, nullptr, 200, 136, 121, 17, "&Option", kChecked, 0, nullptr},
      {"lblWrap", TControlKind::Label, nullptr, 8, 164, 185, 33, "", kWordWrap, 0, nullptr},
      {"lnkSite", TControlKind::LinkLabel, nullptr, 200, 164, 120, 16, "Website", 0, 0, &TfrmSample::lnkSiteClick},
      {"imgPicture", TControlKind::Picture, nullptr, 200, 184, 20, 10, nullptr, 0, 0, nullptr},
      {"pbProgress", TControlKind::ProgressBar, nullptr, 8, 200, 313, 13, nullptr, 0, 0, nullptr},
      {"btnOK", TControlKind::BitButton, nullptr, 8, 224, 75, 25, "OK", kDefault | kModalOk, 0, &TfrmSample::btnOKClick},
      {"btnGo", TControlKind::Button, nullptr, 88, 224, 75, 25, "&Go", 0, 0, &TfrmSample::btnGoClick},
      {"btnOff", TControlKind::Button, nullptr, 168, 224, 65, 25, "Off", kDisabled, 0, nullptr},
      {"btnFail", TControlKind::Button, nullptr, 236, 224, 40, 25, "Fail", 0, 0, &TfrmSample::btnFailClick},
      {"btnCancel", TControlKind::Button, nullptr, 280, 224, 41, 25, "Cancel", kCancel | kModalCancel, 0, nullptr},
  };
  // clang-format on

 protected:
  // Counts before the optional raise, so a failed create is still counted. The memo text is set
  // only when nothing was raised, and setting it relies on the table having bound mmoInfo_
  // already.
  void FormCreate() override {
    ++creates;
    if (failInCreate) Raise("Cannot read version");
    mmoInfo_.SetText("created");
  }
  // Samples Visible() before the optional raise, so the recorded state holds even when showing
  // fails.
  void FormShow() override {
    ++shows;
    visibleInShow = Visible();
    if (failInShow) Raise("Show failed");
  }
};

// A window without default and cancel buttons: Enter acts only on the
// focused button, Esc on none.
class TfrmPlain : public TForm {
 public:
  TfrmPlain() { Create(kDesc, kControls); }

  void btnOneClick() { ++oneClicks; }
  // Closes the form from its own click handler instead of through a modal result flag.
  void btnCloseClick() { Close(); }

  int oneClicks = 0;

  // No row carries kDefault, kCancel or a modal result flag, unlike the other forms.
  static constexpr TFormDesc kDesc{
      "TfrmPlain", "Plain", 200, 100, TBorderStyle::Single, kSystemMenu | kMinimize, 11};
  // clang-format off
  static constexpr TControlDef<TfrmPlain> kControls[] = {
      {"edtText", TControlKind::Edit, nullptr, 8, 8, 184, 21, "", 0, 0, nullptr},
      {"btnOne", TControlKind::BitButton, nullptr, 8, 40, 90, 25, "&One", 0, 0, &TfrmPlain::btnOneClick},
      {"btnClose", TControlKind::BitButton, nullptr, 102, 40, 90, 25, "&Close", 0, 0, &TfrmPlain::btnCloseClick},
  };
  // clang-format on
};

// The About box's rules: OK on Enter, Esc does nothing; a window without
// system menu offers no way to close it.
class TfrmOkOnly : public TForm {
 public:
  // kDesc is constexpr, so the icons are changed on a local copy. Passing 0 gives a window with no
  // system menu.
  explicit TfrmOkOnly(unsigned borderIcons = kSystemMenu) {
    TFormDesc desc = kDesc;
    desc.borderIcons = borderIcons;
    Create(desc, kControls);
  }
  // Unlike the other descriptions, this one passes two colours, black then white, and 13 in place
  // of 11.
  static constexpr TFormDesc kDesc{"TfrmOkOnly",         "Ok only",   200, 60,
                                   TBorderStyle::Single, kSystemMenu, 13,  RGB(0, 0, 0),
                                   RGB(255, 255, 255)};
  // clang-format off
  static constexpr TControlDef<TfrmOkOnly> kControls[] = {
      {"lblText", TControlKind::Label, nullptr, 8, 8, 100, 16, "Morvi by", kAutoSize, 0, nullptr},
      {"lnkMail", TControlKind::LinkLabel, nullptr, 8, 26, 60, 16, "Halvenor", 0, 0, nullptr},
      {"BitBtn1", TControlKind::BitButton, nullptr, 120, 28, 75, 25, "OK", kDefault | kModalOk, 0, nullptr},
  };
  // clang-format on
};

// One letter on a label, a check box and a button, another on one button
// alone; an OK button and no cancel button.
class TfrmShared : public TForm {
 public:
  TfrmShared() { Create(kDesc, kControls); }

  void btnFetchClick() { ++fetchClicks; }
  void btnGoClick() { ++goClicks; }
  // btnOK's row is marked kDefault and kModalOk, and also has this handler, so pressing it both
  // counts a click and ends the form.
  void btnOKClick() { ++okClicks; }

  int fetchClicks = 0, goClicks = 0, okClicks = 0;

  // All three rows captioned with F share one mnemonic letter, while "&Go" is the only row marked
  // with G.
  static constexpr TFormDesc kDesc{"TfrmShared",         "Shared",    260, 100,
                                   TBorderStyle::Dialog, kSystemMenu, 11};
  // clang-format off
  static constexpr TControlDef<TfrmShared> kControls[] = {
      {"lblFind", TControlKind::Label, nullptr, 8, 8, 40, 16, "&Find", 0, 0, nullptr},
      {"edtFind", TControlKind::Edit, nullptr, 56, 8, 196, 21, "", 0, 0, nullptr},
      {"chkFirst", TControlKind::CheckBox, nullptr, 8, 36, 120, 17, "&First only", 0, 0, nullptr},
      {"btnFetch", TControlKind::Button, nullptr, 8, 64, 75, 25, "&Fetch", 0, 0, &TfrmShared::btnFetchClick},
      {"btnGo", TControlKind::Button, nullptr, 92, 64, 75, 25, "&Go", 0, 0, &TfrmShared::btnGoClick},
      {"btnOK", TControlKind::Button, nullptr, 176, 64, 75, 25, "OK", kDefault | kModalOk, 0, &TfrmShared::btnOKClick},
  };
  // clang-format on
};
