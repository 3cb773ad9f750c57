#pragma once
// What the window tests share: a fresh application per test, and a second
// thread that finds a modal window the test thread is running and answers it.

#include <windows.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32/Application.h"
#include "platform/win32/Form.h"

class TUiTest : public ::testing::Test {
 protected:
  void SetUp() override { app_ = std::make_unique<TApplication>(); }
  void TearDown() override {
    app_.reset();
    MSG msg;
    while (::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
  }
  TApplication& App() { return *app_; }

  std::unique_ptr<TApplication> app_;
};

inline std::string WindowText(HWND window) {
  char text[1024] = "";
  ::GetWindowTextA(window, text, sizeof(text));
  return text;
}

inline std::string ClassOf(HWND window) {
  char name[256] = "";
  ::GetClassNameA(window, name, sizeof(name));
  return name;
}

inline BOOL CALLBACK CollectChild(HWND child, LPARAM param) {
  reinterpret_cast<std::vector<HWND>*>(param)->push_back(child);
  return TRUE;
}

inline std::vector<HWND> Children(HWND parent) {
  std::vector<HWND> children;
  ::EnumChildWindows(parent, CollectChild, reinterpret_cast<LPARAM>(&children));
  return children;
}

// What a watched window looked like when it was found.
struct TSeenWindow {
  bool found = false;
  std::string caption;
  std::vector<std::string> texts;  // its static texts, in child order
  std::vector<std::string> edits;  // its edit boxes' texts, whole, in child order
  std::vector<std::string> buttons;
  HWND focus = nullptr;
  std::string focusText;
  bool ownerEnabled = true;
};

// Waits on its own thread for a visible window of this class belonging to
// this process, records it, then lets `answer` act on it (post keys, click).
class TDialogWatcher {
 public:
  TDialogWatcher(std::string className, std::function<void(HWND)> answer, HWND owner = nullptr)
      : className_(std::move(className)),
        answer_(std::move(answer)),
        owner_(owner),
        uiThread_(::GetCurrentThreadId()),
        thread_([this] { Watch(); }) {}
  ~TDialogWatcher() {
    if (thread_.joinable()) thread_.join();
  }
  TDialogWatcher(const TDialogWatcher&) = delete;
  TDialogWatcher& operator=(const TDialogWatcher&) = delete;

  const TSeenWindow& Seen() {
    if (thread_.joinable()) thread_.join();
    return seen_;
  }

  // What was seen until now, without waiting on: for a window that would
  // have come already, as one shown within a call that has returned.
  const TSeenWindow& SeenByNow() {
    stop_ = true;
    return Seen();
  }

 private:
  void Watch() {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!stop_ && std::chrono::steady_clock::now() < deadline) {
      HWND window = ::FindWindowA(className_.c_str(), nullptr);
      DWORD pid = 0;
      if (window) ::GetWindowThreadProcessId(window, &pid);
      if (window && pid == ::GetCurrentProcessId() && ::IsWindowVisible(window)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        Record(window);
        answer_(window);
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  void Record(HWND window) {
    seen_.found = true;
    seen_.caption = WindowText(window);
    for (HWND child : Children(window)) {
      std::string cls = ClassOf(child);
      if (::lstrcmpiA(cls.c_str(), "Static") == 0 && !WindowText(child).empty())
        seen_.texts.push_back(WindowText(child));
      if (::lstrcmpiA(cls.c_str(), "Button") == 0) seen_.buttons.push_back(WindowText(child));
      if (::lstrcmpiA(cls.c_str(), "Edit") == 0) {
        std::string text(static_cast<size_t>(::GetWindowTextLengthA(child)) + 1, '\0');
        text.resize(static_cast<size_t>(
            ::GetWindowTextA(child, text.data(), static_cast<int>(text.size()))));
        seen_.edits.push_back(text);
      }
    }
    GUITHREADINFO info{};
    info.cbSize = sizeof(info);
    if (::GetGUIThreadInfo(uiThread_, &info)) {
      seen_.focus = info.hwndFocus;
      seen_.focusText = WindowText(info.hwndFocus);
    }
    if (owner_) seen_.ownerEnabled = ::IsWindowEnabled(owner_);
  }

  std::string className_;
  std::function<void(HWND)> answer_;
  HWND owner_;
  DWORD uiThread_;
  TSeenWindow seen_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

inline void PostKey(HWND window, WPARAM key) {
  ::PostMessageA(window, WM_KEYDOWN, key, 1);
  ::PostMessageA(window, WM_KEYUP, key, 0xC0000001);
}

inline void PressOk(HWND box) { ::PostMessageA(box, WM_COMMAND, IDOK, 0); }

// The window class of the system's message boxes and dialogs.
inline constexpr char kDialogClass[] = "#32770";
