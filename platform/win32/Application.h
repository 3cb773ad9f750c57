#pragma once
// The application object: owns the program's windows, runs the main loop and
// presents the errors that escape event handlers.

#include <windows.h>

#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// What the application needs of a top-level window: the form layer above
// implements it, so that the application knows nothing else of forms.
class TAppWindow {
 public:
  virtual ~TAppWindow() = default;
  virtual HWND Handle() const = 0;
  // Shows the window as the main one, with the process's show command.
  virtual void ShowMain(int showCommand) = 0;
  // The keys the window answers ahead of the dialog manager; true when msg
  // was one of them and has been acted on.
  virtual bool DialogKey(const MSG& msg) = 0;
};

// Ties a window handle to its TAppWindow (nullptr unties it), so that the
// message loop finds the window a key is meant for.
void AttachAppWindow(HWND handle, TAppWindow* window);
TAppWindow* AppWindowFromHandle(HWND handle);

// The title the program file's name gives: the text after the last "\", cut
// before its first ".", first character kept, the rest lower-cased.
std::string TitleFromModuleName(std::string_view path);

// The error box's text: the message, plus "." when it is not empty and its
// last character's code is above that of ".".
std::string ErrorBoxText(std::string_view message);

class TApplication {
 public:
  // One for the process at a time; it becomes what Application() returns.
  // Sets up the common controls and COM for the shell's folder browser.
  explicit TApplication(HINSTANCE instance = ::GetModuleHandleA(nullptr));
  TApplication(const TApplication&) = delete;
  TApplication& operator=(const TApplication&) = delete;
  // Destroys every form it owns, the last created first.
  ~TApplication();

  HINSTANCE Instance() const { return instance_; }
  const std::string& Title() const { return title_; }

  // Creates a form the application owns until it ends. The first form
  // created becomes the main window. Not shown.
  template <typename T, typename... Args>
  T& CreateForm(Args&&... args) {
    auto form = std::make_unique<T>(std::forward<Args>(args)...);
    T& result = *form;
    AdoptForm(std::move(form));
    return result;
  }
  // Creates the main window after the forms it is given (a form made first
  // would otherwise be the main one): it becomes the main window, and owns
  // the forms made before it as it owns those made after.
  template <typename T, typename... Args>
  T& CreateMainForm(Args&&... args) {
    auto form = std::make_unique<T>(std::forward<Args>(args)...);
    T& result = *form;
    AdoptMainForm(std::move(form));
    return result;
  }
  TAppWindow* MainForm() const { return mainForm_; }

  // Shows the main window with the process's show command (its show handler
  // runs first), then dispatches messages until Terminate.
  void Run(int showCommand = SW_SHOWDEFAULT);
  void Terminate();
  bool Terminated() const { return terminated_; }

  // Dispatches one message, waiting for it when none is there; keyboard
  // navigation of the window it is meant for comes first. False on WM_QUIT.
  bool HandleMessage();
  // Dispatches every message waiting now, without waiting for more.
  void ProcessMessages();

  // The error presenter: one modal box with the error icon, the title as
  // caption, one OK button and ErrorBoxText of the message.
  void ShowException(const std::exception& error);

  // Runs an event handler; whatever it throws goes to the error presenter.
  // The one place in the user interface that catches.
  template <typename F>
  void Guard(F&& handler) noexcept {
    try {
      handler();
    } catch (const std::exception& error) {
      ShowException(error);
    }
  }

 private:
  void AdoptForm(std::unique_ptr<TAppWindow> form);
  void AdoptMainForm(std::unique_ptr<TAppWindow> form);
  bool Dispatch(MSG& msg);

  HINSTANCE instance_;
  std::string title_;
  std::vector<std::unique_ptr<TAppWindow>> forms_;
  TAppWindow* mainForm_ = nullptr;
  bool terminated_ = false;
  bool comReady_ = false;
};

// The application object that exists now; there must be one.
TApplication& Application();
