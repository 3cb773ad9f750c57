#include "platform/win32/MessageDialog.h"
#include "tests/platform/win32/SampleForms.h"
#include "tests/platform/win32/UiTest.h"

namespace {

const std::vector<std::string> kYesNo{"&Yes", "&No"};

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
  EXPECT_NEAR((r.left + r.right) / 2, ::GetSystemMetrics(SM_CXSCREEN) / 2, 1);
  EXPECT_NEAR((r.top + r.bottom) / 2, ::GetSystemMetrics(SM_CYSCREEN) / 2, 1);
}
