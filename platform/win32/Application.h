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

class TForm;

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
  TForm* MainForm() const { return mainForm_; }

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
  void AdoptForm(std::unique_ptr<TForm> form);
  bool Dispatch(MSG& msg);

  HINSTANCE instance_;
  std::string title_;
  std::vector<std::unique_ptr<TForm>> forms_;
  TForm* mainForm_ = nullptr;
  bool terminated_ = false;
  bool comReady_ = false;
};

// The application object that exists now; there must be one.
TApplication& Application();
