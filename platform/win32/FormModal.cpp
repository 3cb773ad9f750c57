// Running a form modally: the application's other windows take no input
// until it ends.
#include <windows.h>

#include <new>
#include <vector>

#include "platform/win32/Application.h"
#include "platform/win32/Form.h"

namespace {

struct TDisabledWindows {
  HWND except;
  std::vector<HWND> windows;
};

// Called by the system: nothing may be thrown through it. A window is
// disabled only once it is on the list that enables it again; without
// memory for the list the enumeration stops and the rest stay enabled.
BOOL CALLBACK DisableWindow(HWND window, LPARAM param) noexcept {
  auto* disabled = reinterpret_cast<TDisabledWindows*>(param);
  if (window == disabled->except || !::IsWindowVisible(window) || !::IsWindowEnabled(window))
    return TRUE;
  try {
    disabled->windows.push_back(window);
  } catch (const std::bad_alloc&) {
    return FALSE;
  }
  ::EnableWindow(window, FALSE);
  return TRUE;
}

// While a modal form runs, the other windows of the application take no input.
class TModalScope {
 public:
  explicit TModalScope(HWND modal) : active_(::GetActiveWindow()) {
    disabled_.except = modal;
    ::EnumThreadWindows(::GetCurrentThreadId(), DisableWindow,
                        reinterpret_cast<LPARAM>(&disabled_));
  }
  TModalScope(const TModalScope&) = delete;
  TModalScope& operator=(const TModalScope&) = delete;
  ~TModalScope() {
    for (HWND window : disabled_.windows)
      if (::IsWindow(window)) ::EnableWindow(window, TRUE);
  }
  HWND Active() const { return active_; }

 private:
  HWND active_;
  TDisabledWindows disabled_;
};

}  // namespace

TModalResult TForm::ShowModal() {
  TModalResult result = TModalResult::Cancel;
  HWND active = nullptr;
  {
    TModalScope scope(handle_);
    active = scope.Active();
    modal_ = true;
    modalResult_ = TModalResult::None;
    Show();
    while (modalResult_ == TModalResult::None) {
      if (!Application().HandleMessage()) {
        // Left for the main loop, which ends too.
        ::PostQuitMessage(0);
        modalResult_ = TModalResult::Cancel;
      }
    }
    result = modalResult_;
    modal_ = false;
  }
  // The owner is enabled again before the form goes, so that it takes the activation back.
  Hide();
  if (active && ::IsWindow(active) && ::IsWindowVisible(active)) ::SetActiveWindow(active);
  return result;
}
