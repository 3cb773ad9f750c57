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
// The details box: wide enough for a registry key and its value on a line or
// two, at most this high before it scrolls, so that the dialog fits a small
// screen at 192 DPI.
constexpr int kDetailsWidth = 520;
constexpr int kDetailsHeightMax = 200;
constexpr int kDetailsFrame = 8;  // the edit's border and margins, both sides
constexpr int kScrollBarWidth = 17;
constexpr UINT kShowDetailsFromTop = WM_APP + 1;  // SM_CXVSCROLL at 96 DPI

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
  TMessageForm(const std::string& caption, const std::string& text, const std::string& details,
               TMsgDlgIcon icon, const std::vector<std::string>& buttons, int defaultButton,
               int cancelButton)
      : text_(text),
        details_(details),
        hasIcon_(SystemIcon(icon) != nullptr),
        buttons_(static_cast<int>(buttons.size())),
        chosen_(cancelButton) {
    // Bounds come from FormLayout, once the font the text is drawn with exists.
    std::vector<TRow> rows;
    if (hasIcon_) rows.push_back({"imgIcon", TControlKind::Picture, "", 0, 0, 0, 0, "", 0, 0, {}});
    rows.push_back(
        {"lblMessage", TControlKind::Label, "", 0, 0, 0, 0, text, kWordWrap | kNoPrefix, 0, {}});
    if (!details_.empty())
      rows.push_back(
          {"mmoDetails", TControlKind::Memo, "", 0, 0, 0, 0, details_, kReadOnly, 0, {}});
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
    // Once shown: the dialog manager's first focus selects the whole box and
    // leaves it scrolled to the end.
    if (!details_.empty()) ::PostMessageA(Handle(), kShowDetailsFromTop, 0, 0);
  }

  int Chosen() const { return chosen_; }

 protected:
  // The details from their first line, with the caret there, so that no
  // later resizing scrolls the box back to where the caret was.
  bool FormMessage(UINT message, WPARAM, LPARAM) override {
    if (message != kShowDetailsFromTop) return false;
    HWND box = Control("mmoDetails").Handle();
    ::SendMessageA(box, EM_SETSEL, 0, 0);
    ::SendMessageA(box, WM_VSCROLL, SB_TOP, 0);
    return true;
  }

  // The label takes the room its text needs in the font and at the DPI it
  // is drawn with; the buttons and the dialog follow from it.
  void FormLayout() override {
    int textLeft = hasIcon_ ? kMargin + kIconSize + kMargin : kMargin;
    // With details, the text wraps at the details' width, beside the icon.
    SIZE text = TextRoom(text_, details_.empty() ? kTextWidthMax : kDetailsWidth - textLeft);
    int buttonsTop = kMargin + std::max<int>(text.cy, hasIcon_ ? kIconSize : 0) + kMargin + 4;
    int buttonsWidth = buttons_ * (kButtonWidth + kButtonGap) - kButtonGap;
    int width = std::max<int>(textLeft + text.cx + kMargin, buttonsWidth + 2 * kMargin);
    if (hasIcon_) SetBounds("imgIcon", kMargin, kMargin, kIconSize, kIconSize);
    SetBounds("lblMessage", textLeft, kMargin, text.cx, text.cy);
    if (!details_.empty()) {
      // Wrapped as the box wraps them beside its scroll bar; as high as the
      // lines need, up to the most, and scrolling beyond it.
      const int room = kDetailsWidth - kDetailsFrame - kScrollBarWidth;
      const int height =
          std::min<int>(TextRoom(details_, room).cy + kDetailsFrame, kDetailsHeightMax);
      const int top = buttonsTop - 4;
      SetBounds("mmoDetails", kMargin, top, kDetailsWidth, height);
      buttonsTop = top + height + kMargin + 4;
      width = std::max(width, kDetailsWidth + 2 * kMargin);
    }
    int left = (width - buttonsWidth) / 2;
    for (int i = 0; i < buttons_; ++i, left += kButtonWidth + kButtonGap)
      SetBounds(ButtonName(i), left, buttonsTop, kButtonWidth, kButtonHeight);
    SetClientSize(width, buttonsTop + kButtonHeight + kMargin);
  }

 private:
  static std::string ButtonName(int index) { return "btn" + std::to_string(index); }

  std::string text_;
  std::string details_;
  bool hasIcon_;
  int buttons_;
  int chosen_;
};

}  // namespace

int MessageDlg(std::string_view caption, std::string_view text, TMsgDlgIcon icon,
               const std::vector<std::string>& buttons, int defaultButton, int cancelButton) {
  return MessageDlg(caption, text, "", icon, buttons, defaultButton, cancelButton);
}

int MessageDlg(std::string_view caption, std::string_view text, std::string_view details,
               TMsgDlgIcon icon, const std::vector<std::string>& buttons, int defaultButton,
               int cancelButton) {
  TMessageForm form{std::string(caption), std::string(text), std::string(details), icon, buttons,
                    defaultButton,        cancelButton};
  form.ShowModal();
  return form.Chosen();
}
