#include "platform/win32/Application.h"

#include <commctrl.h>
#include <objbase.h>

#include <cctype>

#include "platform/win32/BufferText.h"

namespace {

TApplication* gApplication = nullptr;
constexpr char kAppWindowProperty[] = "Morvi.AppWindow";

std::string ModuleFileName(HINSTANCE instance) {
  auto fill = [&](char* buffer, DWORD size) {
    return ::GetModuleFileNameA(instance, buffer, size);
  };
  return BufferText(fill).value_or(std::string());
}

}  // namespace

std::string TitleFromModuleName(std::string_view path) {
  size_t slash = path.rfind('\\');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  std::string title(name.substr(0, name.find('.')));
  for (size_t i = 1; i < title.size(); ++i)
    title[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(title[i])));
  return title;
}

std::string ErrorBoxText(std::string_view message) {
  std::string text(message);
  if (!text.empty() && static_cast<unsigned char>(text.back()) > '.') text += '.';
  return text;
}

TApplication::TApplication(HINSTANCE instance)
    : instance_(instance), title_(TitleFromModuleName(ModuleFileName(instance))) {
  INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS};
  ::InitCommonControlsEx(&controls);
  // The shell's folder browser needs COM on this thread.
  comReady_ =
      SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE));
  gApplication = this;
}

TApplication::~TApplication() {
  while (!forms_.empty()) forms_.pop_back();
  if (comReady_) ::CoUninitialize();
  if (gApplication == this) gApplication = nullptr;
}

TApplication& Application() { return *gApplication; }

void AttachAppWindow(HWND handle, TAppWindow* window) {
  if (window)
    ::SetPropA(handle, kAppWindowProperty, window);
  else
    ::RemovePropA(handle, kAppWindowProperty);
}

TAppWindow* AppWindowFromHandle(HWND handle) {
  return handle ? static_cast<TAppWindow*>(::GetPropA(handle, kAppWindowProperty)) : nullptr;
}

void TApplication::AdoptForm(std::unique_ptr<TAppWindow> form) {
  if (!mainForm_) mainForm_ = form.get();
  forms_.push_back(std::move(form));
}

void TApplication::AdoptMainForm(std::unique_ptr<TAppWindow> form) {
  mainForm_ = form.get();
  // Made without an owner, as there was no main window yet.
  for (const auto& earlier : forms_)
    ::SetWindowLongPtrA(earlier->Handle(), GWLP_HWNDPARENT,
                        reinterpret_cast<LONG_PTR>(mainForm_->Handle()));
  forms_.push_back(std::move(form));
}

void TApplication::Run(int showCommand) {
  if (mainForm_) mainForm_->ShowMain(showCommand);
  while (!terminated_ && HandleMessage()) {
  }
}

void TApplication::Terminate() {
  if (terminated_) return;
  terminated_ = true;
  ::PostQuitMessage(0);
}

bool TApplication::Dispatch(MSG& msg) {
  if (msg.message == WM_QUIT) {
    terminated_ = true;
    return false;
  }
  // Access letters and Enter by the forms' own rule, then Tab, arrows and Esc
  // by the dialog manager, in every form.
  HWND root = msg.hwnd ? ::GetAncestor(msg.hwnd, GA_ROOT) : nullptr;
  if (TAppWindow* form = AppWindowFromHandle(root)) {
    // A key can run a handler (Enter clicks a button) outside the window
    // procedure: its error is presented here, and the key counts as taken.
    bool taken = true;
    Guard([&] { taken = form->DialogKey(msg); });
    if (taken || ::IsDialogMessageA(root, &msg)) return true;
  }
  ::TranslateMessage(&msg);
  ::DispatchMessageA(&msg);
  return true;
}

bool TApplication::HandleMessage() {
  MSG msg;
  if (::GetMessageA(&msg, nullptr, 0, 0) <= 0) {
    terminated_ = true;
    return false;
  }
  return Dispatch(msg);
}

void TApplication::ProcessMessages() {
  MSG msg;
  while (::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (!Dispatch(msg)) {
      // Left for the loop that waits for it.
      ::PostQuitMessage(static_cast<int>(msg.wParam));
      return;
    }
  }
}

void TApplication::ShowException(const std::exception& error) {
  HWND owner = ::GetActiveWindow();
  UINT flags = MB_OK | MB_ICONERROR;
  if (!owner) flags |= MB_TASKMODAL;
  ::MessageBoxA(owner, ErrorBoxText(error.what()).c_str(), title_.c_str(), flags);
}
