// The keys every form answers ahead of the dialog manager: access letters,
// Enter and the default frame that shows which button Enter presses.
#include <windows.h>

#include <string>
#include <vector>

#include "platform/win32/Form.h"
#include "platform/win32/FormItem.h"

namespace {

char UpperCase(char c) {
  auto code = static_cast<UINT_PTR>(static_cast<unsigned char>(c));
  return static_cast<char>(reinterpret_cast<UINT_PTR>(::CharUpperA(reinterpret_cast<LPSTR>(code))));
}

// The letter after the caption's first single "&" ("&&" draws one "&"),
// upper-cased; 0 when there is none.
char AccessLetter(const std::string& caption) {
  for (size_t i = 0; i + 1 < caption.size(); ++i) {
    if (caption[i] != '&') continue;
    if (caption[i + 1] != '&') return UpperCase(caption[i + 1]);
    ++i;
  }
  return 0;
}

bool CarriesAccessLetter(TControlKind kind, unsigned settings) {
  switch (kind) {
    case TControlKind::Button:
    case TControlKind::BitButton:
    case TControlKind::CheckBox:
    case TControlKind::GroupBox: return true;
    case TControlKind::Label: return !(settings & kNoPrefix);
    default: return false;
  }
}

bool TakesFocus(HWND control) {
  return (::GetWindowLongPtrA(control, GWL_STYLE) & WS_TABSTOP) && ::IsWindowVisible(control) &&
         ::IsWindowEnabled(control);
}

}  // namespace

bool TForm::DialogKey(const MSG& msg) {
  switch (msg.message) {
    case WM_SYSCHAR: return AccessKey(static_cast<char>(msg.wParam));
    case WM_CHAR: {
      LRESULT code =
          ::SendMessageA(msg.hwnd, WM_GETDLGCODE, msg.wParam, reinterpret_cast<LPARAM>(&msg));
      if (code & (DLGC_WANTCHARS | DLGC_WANTALLKEYS | DLGC_WANTMESSAGE)) return false;
      return AccessKey(static_cast<char>(msg.wParam));
    }
    case WM_KEYDOWN:
      if (msg.wParam == VK_RETURN) return EnterKey(msg);
      return FormKeyDown(msg.wParam);
    default: return false;
  }
}

bool TForm::AccessKey(char letter) {
  char wanted = UpperCase(letter);
  if (!wanted || wanted == ' ') return false;
  // Read from the captions as they stand now, so that every control counts,
  // whichever table or later change put its letter there.
  std::vector<size_t> carriers;
  for (size_t i = 0; i < items_.size(); ++i) {
    const TItem& item = *items_[i];
    if (!CarriesAccessLetter(item.row.kind, item.row.settings)) continue;
    if (!::IsWindowVisible(item.handle) || !::IsWindowEnabled(item.handle)) continue;
    if (AccessLetter(TControl(item.handle).Text()) == wanted) carriers.push_back(i);
  }
  if (carriers.empty()) return false;
  if (carriers.size() == 1) {
    const TItem& item = *items_[carriers[0]];
    if (IsButton(item.row.kind) || item.row.kind == TControlKind::CheckBox)
      // As the mouse does it: the focus moves to the control, then it is clicked.
      ::SendMessageA(item.handle, BM_CLICK, 0, 0);
    else if (HWND target = FocusTargetOf(carriers[0]))
      TControl(target).SetFocus();
    return true;
  }
  // A letter several controls carry only moves the focus, to the next of them
  // after the focused control, as a menu treats a shared letter: no key
  // press may start a command the user did not single out.
  HWND focus = ::GetFocus();
  const TItem* focused = ItemByHandle(focus);
  size_t from = 0;
  if (focused) {
    const size_t at = IndexOf(*focused);
    while (from < carriers.size() && carriers[from] <= at) ++from;
  }
  for (size_t k = 0; k < carriers.size(); ++k) {
    HWND target = FocusTargetOf(carriers[(from + k) % carriers.size()]);
    if (target && target != focus) {
      TControl(target).SetFocus();
      break;
    }
  }
  return true;
}

size_t TForm::IndexOf(const TItem& item) const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i].get() == &item) return i;
  return items_.size();
}

HWND TForm::FocusTargetOf(size_t index) const {
  const TItem& item = *items_[index];
  if (item.row.kind != TControlKind::Label && item.row.kind != TControlKind::GroupBox)
    return TakesFocus(item.handle) ? item.handle : nullptr;
  // A label or group box hands its letter on to the control after it.
  for (size_t next = index + 1; next < items_.size(); ++next)
    if (TakesFocus(items_[next]->handle)) return items_[next]->handle;
  return nullptr;
}

TForm::TItem* TForm::DefaultButton() {
  for (auto& item : items_)
    if (IsButton(item->row.kind) && (item->row.settings & kDefault)) return item.get();
  return nullptr;
}

bool TForm::EnterKey(const MSG& msg) {
  HWND focus = ::GetFocus();
  TItem* target = ItemByHandle(focus);
  if (!target || !IsButton(target->row.kind)) {
    if (focus && (::SendMessageA(focus, WM_GETDLGCODE, msg.wParam, reinterpret_cast<LPARAM>(&msg)) &
                  (DLGC_WANTALLKEYS | DLGC_WANTMESSAGE)))
      return false;
    target = DefaultButton();
  }
  if (target && ::IsWindowEnabled(target->handle)) ClickItem(*target);
  return true;
}

void TForm::ShowDefaultFrame(HWND focus) {
  TItem* framed = ItemByHandle(focus);
  if (!framed || !IsButton(framed->row.kind)) framed = DefaultButton();
  for (auto& item : items_) {
    if (!IsButton(item->row.kind)) continue;
    bool isDefault =
        (::GetWindowLongPtrA(item->handle, GWL_STYLE) & BS_TYPEMASK) == BS_DEFPUSHBUTTON;
    if (isDefault != (item.get() == framed))
      ::SendMessageA(item->handle, BM_SETSTYLE,
                     item.get() == framed ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, TRUE);
  }
}
