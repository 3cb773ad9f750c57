/*
 * Drives MessageDlg under a TDialogWatcher, which finds the dialog, runs a callback on it
 * (pressing a key, a button or the close box) and records what it saw. The tests check the
 * caption, text, icon, button order and focus, that the owner is disabled and later enabled again,
 * the index returned for each way of answering, centring, and how the optional details box lays
 * out and scrolls at several DPIs.
 */
#include "platform/win32/MessageDialog.h"
#include "tests/platform/win32/SampleForms.h"
#include "tests/platform/win32/UiTest.h"

namespace {

// Button captions in their order on the dialog; the index MessageDlg returns counts from this
// order.
const std::vector<std::string> kYesNo{"&Yes", "&No"};

// Going by the answers the tests expect, the first index is the focused button that Enter presses
// (Yes = 0), and the second is what Esc, the close box or Alt+F4 return (No = 1).
int AskRestore() {
  return MessageDlg("Confirm", "Restore backup and undo all applied patches?",
                    TMsgDlgIcon::Question, kYesNo, 0, 1);
}

HWND ButtonNamed(HWND dialog, const char* text) {
  for (HWND child : Children(dialog))
    if (WindowText(child) == text) return child;
  return nullptr;
}

}  // namespace

using MessageDialogTest = TUiTest;

TEST_F(MessageDialogTest, ConfirmationShowsCaptionIconTextAndButtonsInOrder) {
  auto& main = App().CreateForm<TfrmPlain>();
  main.Show();
  HWND icon = nullptr;
  // The watcher gets the main form's handle so it can report whether that owner was disabled while
  // the dialog was up.
  TDialogWatcher watcher(
      kMessageDialogClass,
      [&](HWND dialog) {
        for (HWND child : Children(dialog))
          if ((::GetWindowLongPtrA(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON &&
              ::lstrcmpiA(ClassOf(child).c_str(), "Static") == 0)
            icon = child;
        PostKey(dialog, VK_ESCAPE);
      },
      main.Handle());
  AskRestore();
  const TSeenWindow& seen = watcher.Seen();
  ASSERT_TRUE(seen.found);
  EXPECT_EQ(seen.caption, "Confirm");
  EXPECT_EQ(seen.texts, std::vector<std::string>{"Restore backup and undo all applied patches?"});
  EXPECT_EQ(seen.buttons, kYesNo);
  EXPECT_EQ(seen.focusText, "&Yes");
  EXPECT_FALSE(seen.ownerEnabled);
  EXPECT_NE(icon, nullptr);
  // The owner is disabled while the dialog runs and enabled again once MessageDlg returns.
  EXPECT_TRUE(::IsWindowEnabled(main.Handle()));
}

TEST_F(MessageDialogTest, AnswersByKeyClickAndCloseBox) {
  struct {
    const char* how;
    std::function<void(HWND)> answer;
    int chosen;
  } cases[] = {
      {"Enter", [](HWND d) { PostKey(d, VK_RETURN); }, 0},
      {"Esc", [](HWND d) { PostKey(d, VK_ESCAPE); }, 1},
      {"close box", [](HWND d) { ::PostMessageA(d, WM_SYSCOMMAND, SC_CLOSE, 0); }, 1},
      {"Alt+F4", [](HWND d) { ::PostMessageA(d, WM_SYSKEYDOWN, VK_F4, 0x20000001); }, 1},
      {"click No", [](HWND d) { ::PostMessageA(ButtonNamed(d, "&No"), BM_CLICK, 0, 0); }, 1},
      {"click Yes", [](HWND d) { ::PostMessageA(ButtonNamed(d, "&Yes"), BM_CLICK, 0, 0); }, 0},
      {"Alt+N", [](HWND d) { ::PostMessageA(d, WM_SYSCHAR, 'n', 0x20000000); }, 1},
  };
  for (const auto& c : cases) {
    TDialogWatcher watcher(kMessageDialogClass, c.answer);
    EXPECT_EQ(AskRestore(), c.chosen) << c.how;
    EXPECT_TRUE(watcher.Seen().found) << c.how;
  }
}

TEST_F(MessageDialogTest, CentredOnTheScreen) {
  RECT r{};
  TDialogWatcher watcher(kMessageDialogClass, [&](HWND d) {
    ::GetWindowRect(d, &r);
    PostKey(d, VK_ESCAPE);
  });
  AskRestore();
  watcher.Seen();
  // Centred on the whole screen within one pixel, which allows for integer halving.
  EXPECT_NEAR((r.left + r.right) / 2, ::GetSystemMetrics(SM_CXSCREEN) / 2, 1);
  EXPECT_NEAR((r.top + r.bottom) / 2, ::GetSystemMetrics(SM_CYSCREEN) / 2, 1);
}

// A list under the question is all there, each line whole, in a box that
// scrolls when the lines are more than fit; the dialog stays on the screen
// and its buttons below the box, at every DPI. The question's default
// button keeps the focus.
TEST_F(MessageDialogTest, DetailsAreAllThereAndScrollWhenManyAtEveryDpi) {
  std::string many;
  // 40 lines, each with 120 filler characters, so every line is too wide for the box and must
  // wrap.
  for (int i = 1; i <= 40; ++i)
    many += (i > 1 ? "\r\n" : "") + std::string("HKCU\\Software\\Vendor") + std::to_string(i) +
            "\\" + std::string(120, 'k') + ": Value = data" + std::to_string(i) + " (STRING)";
  const std::string few = "HKCU\\Software\\A: V = 1 (DWORD)\r\nHKCU\\Software\\B: W = x (STRING)";
  for (const std::string& details : {few, many}) {
    for (const int dpi : {96, 120, 144, 192}) {
      SCOPED_TRACE(std::to_string(dpi) + " DPI, " + (details == few ? "few lines" : "40 lines"));
      struct {
        bool fits = false, below = false, scrolls = false, top = false, allShown = false;
        int lines = 0;
      } box;
      TDialogWatcher watcher(kMessageDialogClass, [&](HWND dialog) {
        RECT place{};
        ::GetWindowRect(dialog, &place);
        ::SendMessageA(dialog, WM_DPICHANGED, MAKEWPARAM(dpi, dpi),
                       reinterpret_cast<LPARAM>(&place));
        HWND edit = nullptr, button = nullptr;
        for (HWND child : Children(dialog)) {
          if (::lstrcmpiA(ClassOf(child).c_str(), "Edit") == 0) edit = child;
          if (WindowText(child) == "&No") button = child;
        }
        RECT work{}, window{}, editRect{}, buttonRect{}, client{};
        ::SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
        ::GetWindowRect(dialog, &window);
        box.fits = window.right - window.left <= work.right - work.left &&
                   window.bottom - window.top <= work.bottom - work.top;
        if (edit && button) {
          ::GetWindowRect(edit, &editRect);
          ::GetWindowRect(button, &buttonRect);
          box.below = buttonRect.top >= editRect.bottom;
          box.lines = static_cast<int>(::SendMessageA(edit, EM_GETLINECOUNT, 0, 0));
          box.scrolls = (::GetWindowLongPtrA(edit, GWL_STYLE) & WS_VSCROLL) != 0;
          // Every line in sight when the box does not scroll: it shows the
          // first line, and the last line's first character lies inside it.
          ::GetClientRect(edit, &client);
          // EM_LINEINDEX gives the first character of the last line, and EM_POSFROMCHAR gives its
          // client position. The y value is read as a signed short because it can be negative, and
          // -1 means the edit gave no position.
          const LRESULT last = ::SendMessageA(edit, EM_LINEINDEX, box.lines - 1, 0);
          const LRESULT at = ::SendMessageA(edit, EM_POSFROMCHAR, static_cast<WPARAM>(last), 0);
          box.top = ::SendMessageA(edit, EM_GETFIRSTVISIBLELINE, 0, 0) == 0;
          box.allShown = box.top && at != -1 && static_cast<short>(HIWORD(at)) < client.bottom;
        }
        PostKey(dialog, VK_ESCAPE);
      });
      EXPECT_EQ(MessageDlg("Confirm", "Make these changes too?", details, TMsgDlgIcon::Warning,
                           kYesNo, 1, 1),
                1);
      const TSeenWindow& seen = watcher.Seen();
      ASSERT_TRUE(seen.found);
      EXPECT_EQ(seen.edits, std::vector<std::string>{details});
      EXPECT_EQ(seen.texts, std::vector<std::string>{"Make these changes too?"});
      EXPECT_EQ(seen.focusText, "&No");
      EXPECT_TRUE(box.fits) << "the dialog fits the screen's work area";
      EXPECT_TRUE(box.top) << "the box shows the first lines";
      EXPECT_TRUE(box.below) << "the buttons stand below the box";
      // The scroll bar style is expected even for two lines; the real test of scrolling is whether
      // every line is in sight.
      EXPECT_TRUE(box.scrolls);
      if (details == few) {
        EXPECT_EQ(box.lines, 2);
        EXPECT_TRUE(box.allShown) << "two lines need no scrolling";
      } else {
        // Wrapping turns each long line into several, so 40 or more lines show that no line was
        // cut.
        EXPECT_GE(box.lines, 40) << "long lines wrap, none is cut";
        EXPECT_FALSE(box.allShown) << "40 long lines scroll";
      }
    }
  }
}

TEST_F(MessageDialogTest, WithoutDetailsThereIsNoBox) {
  TDialogWatcher watcher(kMessageDialogClass, [](HWND d) { PostKey(d, VK_ESCAPE); });
  AskRestore();
  // No details means no edit control at all, not an empty one.
  EXPECT_TRUE(watcher.Seen().edits.empty());
}
