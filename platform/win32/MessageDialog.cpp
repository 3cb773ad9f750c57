#include "platform/win32/MessageDialog.h"

#include <windows.h>

#include <algorithm>

#include "platform/win32/Form.h"

namespace {

constexpr int kMargin = 12;
constexpr int kIconSize = 32;
constexpr int kTextWidthMax = 360;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 25;
constexpr int kButtonGap = 8;
constexpr int kFontHeight = 11;  // Verdana 8 points, as the program's windows

LPCSTR SystemIcon(TMsgDlgIcon icon) {
  switch (icon) {
    case TMsgDlgIcon::Error: return IDI_HAND;
    case TMsgDlgIcon::Warning: return IDI_EXCLAMATION;
    case TMsgDlgIcon::Information: return IDI_ASTERISK;
    case TMsgDlgIcon::Question: return IDI_QUESTION;
    case TMsgDlgIcon::None: break;
  }
  return nullptr;
}

class TMessageForm : public TForm {
 public:
  TMessageForm(const std::string& caption, const std::string& text, TMsgDlgIcon icon,
               const std::vector<std::string>& buttons, int defaultButton, int cancelButton)
      : text_(text),
        hasIcon_(SystemIcon(icon) != nullptr),
        buttons_(static_cast<int>(buttons.size())),
        chosen_(cancelButton) {
    // Bounds come from FormLayout, once the font the text is drawn with exists.
    std::vector<TRow> rows;
    if (hasIcon_) rows.push_back({"imgIcon", TControlKind::Picture, "", 0, 0, 0, 0, "", 0, 0, {}});
    rows.push_back(
        {"lblMessage", TControlKind::Label, "", 0, 0, 0, 0, text, kWordWrap | kNoPrefix, 0, {}});
    for (int i = 0; i < buttons_; ++i) {
      unsigned settings = (i == defaultButton ? unsigned{kDefault} : 0u) |
                          (i == cancelButton ? unsigned{kCancel} : 0u);
      rows.push_back({ButtonName(i), TControlKind::Button, "", 0, 0, 0, 0,
                      buttons[static_cast<size_t>(i)], settings, 0, [this, i] {
                        chosen_ = i;
                        SetModalResult(TModalResult::Ok);
                      }});
    }
    TFormDesc desc{kMessageDialogClass,  caption.c_str(), 0,          0,
                   TBorderStyle::Dialog, kSystemMenu,     kFontHeight};
    CreateWindowAndControls(desc, std::move(rows), ::GetActiveWindow());
    if (hasIcon_) {
      HWND image = Control("imgIcon").Handle();
      ::SetWindowLongPtrA(image, GWL_STYLE, WS_CHILD | WS_VISIBLE | SS_ICON);
      ::SendMessageA(image, STM_SETICON,
                     reinterpret_cast<WPARAM>(::LoadIconA(nullptr, SystemIcon(icon))), 0);
    }
    if (defaultButton >= 0 && defaultButton < buttons_) SetActiveControl(ButtonName(defaultButton));
  }

  int Chosen() const { return chosen_; }

 protected:
  // The label takes the room its text needs in the font and at the DPI it
  // is drawn with; the buttons and the dialog follow from it.
  void FormLayout() override {
    SIZE text = TextRoom(text_, kTextWidthMax);
    int textLeft = hasIcon_ ? kMargin + kIconSize + kMargin : kMargin;
    int buttonsTop = kMargin + std::max<int>(text.cy, hasIcon_ ? kIconSize : 0) + kMargin + 4;
    int buttonsWidth = buttons_ * (kButtonWidth + kButtonGap) - kButtonGap;
    int width = std::max<int>(textLeft + text.cx + kMargin, buttonsWidth + 2 * kMargin);
    if (hasIcon_) SetBounds("imgIcon", kMargin, kMargin, kIconSize, kIconSize);
    SetBounds("lblMessage", textLeft, kMargin, text.cx, text.cy);
    int left = (width - buttonsWidth) / 2;
    for (int i = 0; i < buttons_; ++i, left += kButtonWidth + kButtonGap)
      SetBounds(ButtonName(i), left, buttonsTop, kButtonWidth, kButtonHeight);
    SetClientSize(width, buttonsTop + kButtonHeight + kMargin);
  }

 private:
  static std::string ButtonName(int index) { return "btn" + std::to_string(index); }

  std::string text_;
  bool hasIcon_;
  int buttons_;
  int chosen_;
};

}  // namespace

int MessageDlg(std::string_view caption, std::string_view text, TMsgDlgIcon icon,
               const std::vector<std::string>& buttons, int defaultButton, int cancelButton) {
  TMessageForm form{std::string(caption), std::string(text), icon, buttons,
                    defaultButton,        cancelButton};
  form.ShowModal();
  return form.Chosen();
}
