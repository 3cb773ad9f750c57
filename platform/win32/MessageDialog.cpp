#include "platform/win32/MessageDialog.h"

#include <windows.h>

#include <algorithm>

#include "platform/win32/Form.h"
#include "platform/win32/Handle.h"

namespace {

constexpr int kMargin = 12;
constexpr int kIconSize = 32;
constexpr int kTextWidthMax = 360;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 25;
constexpr int kButtonGap = 8;
constexpr int kFontHeight = 11;  // Verdana 8 points, as the program's windows

// The text's size in 96-DPI pixels, wrapped at kTextWidthMax.
SIZE MeasureText(const std::string& text) {
  TFontHandle font = CreateFormFont(kFontHeight);
  HDC dc = ::CreateCompatibleDC(nullptr);
  HGDIOBJ old = ::SelectObject(dc, font.get());
  RECT rect{0, 0, kTextWidthMax, 0};
  ::DrawTextA(dc, text.c_str(), static_cast<int>(text.size()), &rect,
              DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX | DT_EXPANDTABS);
  ::SelectObject(dc, old);
  ::DeleteDC(dc);
  // A little room: the text is drawn again at the screen's DPI.
  return {rect.right + 4, rect.bottom + 2};
}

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
      : chosen_(cancelButton) {
    LPCSTR iconName = SystemIcon(icon);
    SIZE textSize = MeasureText(text);
    int textLeft = iconName ? kMargin + kIconSize + kMargin : kMargin;
    int buttonsTop = kMargin + std::max<int>(textSize.cy, iconName ? kIconSize : 0) + kMargin + 4;
    int buttonsWidth = static_cast<int>(buttons.size()) * (kButtonWidth + kButtonGap) - kButtonGap;
    int width = std::max<int>(textLeft + textSize.cx + kMargin, buttonsWidth + 2 * kMargin);

    std::vector<TRow> rows;
    if (iconName) rows.push_back({"imgIcon", TControlKind::Picture, "", kMargin, kMargin, kIconSize, kIconSize, "", 0, 0, {}});
    rows.push_back({"lblMessage", TControlKind::Label, "", textLeft, kMargin, textSize.cx, textSize.cy, text,
                    kWordWrap | kNoPrefix, 0, {}});
    int left = (width - buttonsWidth) / 2;
    for (int i = 0; i < static_cast<int>(buttons.size()); ++i) {
      unsigned settings = (i == defaultButton ? unsigned{kDefault} : 0u) | (i == cancelButton ? unsigned{kCancel} : 0u);
      rows.push_back({ButtonName(i), TControlKind::Button, "", left, buttonsTop, kButtonWidth, kButtonHeight,
                      buttons[static_cast<size_t>(i)], settings, 0, [this, i] {
                        chosen_ = i;
                        SetModalResult(TModalResult::Ok);
                      }});
      left += kButtonWidth + kButtonGap;
    }
    TFormDesc desc{kMessageDialogClass, caption.c_str(), width, buttonsTop + kButtonHeight + kMargin,
                   TBorderStyle::Dialog, kSystemMenu, kFontHeight};
    CreateWindowAndControls(desc, std::move(rows), ::GetActiveWindow());
    if (iconName) {
      HWND image = Control("imgIcon").Handle();
      ::SetWindowLongPtrA(image, GWL_STYLE, WS_CHILD | WS_VISIBLE | SS_ICON);
      ::SendMessageA(image, STM_SETICON, reinterpret_cast<WPARAM>(::LoadIconA(nullptr, iconName)), 0);
    }
    if (defaultButton >= 0 && defaultButton < static_cast<int>(buttons.size()))
      SetActiveControl(ButtonName(defaultButton));
  }

  int Chosen() const { return chosen_; }

 private:
  static std::string ButtonName(int index) { return "btn" + std::to_string(index); }

  int chosen_;
};

}  // namespace

int MessageDlg(std::string_view caption, std::string_view text, TMsgDlgIcon icon,
               const std::vector<std::string>& buttons, int defaultButton, int cancelButton) {
  TMessageForm form{std::string(caption), std::string(text), icon, buttons, defaultButton, cancelButton};
  form.ShowModal();
  return form.Chosen();
}
