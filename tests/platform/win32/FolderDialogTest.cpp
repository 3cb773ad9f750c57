/*
 * Tests TFolderDialog, first against fake shell calls installed with SetShellCalls and then
 * against the shell's real browser. The fakes record the BROWSEINFOA they are given, answer from
 * the global gFake, and count frees of the one item they hand out. The fixture resets gFake before
 * each test and passes nullptr to SetShellCalls afterwards. The last test installs no fakes and
 * runs the real browser, answered by a TDialogWatcher.
 */
#include <algorithm>
#include <cstring>

#include "platform/win32/FolderDialog.h"
#include "tests/platform/win32/SampleForms.h"
#include "tests/platform/win32/UiTest.h"

namespace {

// The shell's three calls, answering as a browser in which the user chose
// (or did not choose) one item.
struct TFakeShell {
  bool chosen = true;
  const char* displayName = "";
  const char* path = nullptr;  // nullptr: an item without a file-system path
  BROWSEINFOA info{};
  std::string title;
  int frees = 0;
};
// The fakes are plain WINAPI function pointers with no context, so their answers and records live
// in globals. gItem's address is the one item handed out, and the other two fakes check that they
// get it back.
TFakeShell gFake;
ITEMIDLIST gItem{};

PIDLIST_ABSOLUTE WINAPI FakeBrowse(LPBROWSEINFOA info) {
  gFake.info = *info;
  // The title is copied into a std::string during the call, so the checks do not read through the
  // pointer kept in info.
  gFake.title = info->lpszTitle;
  if (!gFake.chosen) return nullptr;
  // Like the shell, the fake writes the chosen item's display name into the dialog's own buffer.
  std::strcpy(info->pszDisplayName, gFake.displayName);
  return &gItem;
}
BOOL WINAPI FakeGetPath(PCIDLIST_ABSOLUTE item, LPSTR path) {
  EXPECT_EQ(item, &gItem);
  if (!gFake.path) return FALSE;
  std::strcpy(path, gFake.path);
  return TRUE;
}
void WINAPI FakeFree(LPVOID item) {
  EXPECT_EQ(item, &gItem);
  ++gFake.frees;
}
const TFolderDialog::TShellCalls kFake{FakeBrowse, FakeGetPath, FakeFree};

class FolderDialogTest : public TUiTest {
 protected:
  void SetUp() override {
    TUiTest::SetUp();
    gFake = TFakeShell{};
  }
  void TearDown() override {
    TFolderDialog::SetShellCalls(nullptr);
    TUiTest::TearDown();
  }
};

}  // namespace

TEST_F(FolderDialogTest, ChoicesSetSimpleNameAndPathByTheRules) {
  auto& form = App().CreateForm<TfrmSample>();
  TFolderDialog dialog(form);
  TFolderDialog::SetShellCalls(&kFake);
  struct {
    bool chosen;
    const char* displayName;
    const char* path;
    bool result;
    const char* simpleName;
    const char* expectedPath;
  } steps[] = {
      {false, "", nullptr, false, "", ""},  // cancelled before anything was chosen
      {true, "Games", "C:\\Games", true, "Games", "C:\\Games\\"},
      {true, "Local Disk (C:)", "C:\\", true, "Local Disk (C:)", "C:\\"},
      {true, "Control Panel", nullptr, true, "Control Panel", "C:\\"},  // no path: Path stays
      {false, "x", "D:\\x", false, "Control Panel", "C:\\"},  // cancelled: nothing changes
  };
  int frees = 0;
  for (const auto& s : steps) {
    gFake.chosen = s.chosen;
    gFake.displayName = s.displayName;
    gFake.path = s.path;
    EXPECT_EQ(dialog.Execute(), s.result) << s.displayName;
    EXPECT_EQ(dialog.SimpleName(), s.simpleName);
    EXPECT_EQ(dialog.Path(), s.expectedPath);
    // Every chosen item is freed once, whether or not it had a path; a cancel returns no item, so
    // nothing is freed.
    if (s.chosen) ++frees;
    EXPECT_EQ(gFake.frees, frees);
  }
}

TEST_F(FolderDialogTest, BrowsesModallyToItsOwnerWithTheTitle) {
  auto& form = App().CreateForm<TfrmSample>();
  TFolderDialog dialog(form);
  TFolderDialog::SetShellCalls(&kFake);
  // A 300-character title reaches the shell cut to 260, and the dialog passes no root, no flags
  // and no callback.
  dialog.SetTitle(std::string(300, 't'));
  gFake.chosen = false;
  dialog.Execute();
  EXPECT_EQ(gFake.info.hwndOwner, form.Handle());
  EXPECT_EQ(gFake.info.pidlRoot, nullptr);
  EXPECT_EQ(gFake.info.ulFlags, 0u);
  EXPECT_EQ(gFake.info.lpfn, nullptr);
  EXPECT_EQ(gFake.title, std::string(260, 't'));
}

TEST_F(FolderDialogTest, SimpleNameAndPathAcceptAssignmentsWithoutEffect) {
  auto& form = App().CreateForm<TfrmSample>();
  TFolderDialog dialog(form);
  // Both setters are accepted but have no effect, and a new dialog starts with an empty title;
  // Owner is the form it was built with.
  dialog.SetSimpleName("x");
  dialog.SetPath("C:\\x\\");
  EXPECT_EQ(dialog.SimpleName(), "");
  EXPECT_EQ(dialog.Path(), "");
  EXPECT_EQ(dialog.Title(), "");
  EXPECT_EQ(&dialog.Owner(), &form);
}

TEST_F(FolderDialogTest, TheShellsBrowserCancelledAndChosen) {
  auto& form = App().CreateForm<TfrmSample>();
  form.Show();
  TFolderDialog dialog(form);
  dialog.SetTitle("Choose the game folder");
  {
    TDialogWatcher watcher(
        kDialogClass, [](HWND d) { ::PostMessageA(d, WM_COMMAND, IDCANCEL, 0); }, form.Handle());
    EXPECT_FALSE(dialog.Execute());
    const TSeenWindow& seen = watcher.Seen();
    ASSERT_TRUE(seen.found);
    // The owning form was disabled while the browser was up, which shows the browser ran modally
    // to it.
    EXPECT_FALSE(seen.ownerEnabled);
    EXPECT_NE(std::find(seen.texts.begin(), seen.texts.end(), "Choose the game folder"),
              seen.texts.end());
  }
  EXPECT_EQ(dialog.Path(), "");
  {
    // OK on the item the browser starts with, the desktop, a folder with a path.
    TDialogWatcher watcher(kDialogClass, [](HWND d) { ::PostMessageA(d, WM_COMMAND, IDOK, 0); });
    EXPECT_TRUE(dialog.Execute());
    ASSERT_TRUE(watcher.Seen().found);
  }
  EXPECT_FALSE(dialog.SimpleName().empty());
  ASSERT_FALSE(dialog.Path().empty());
  // A path from the real browser also ends with a backslash.
  EXPECT_EQ(dialog.Path().back(), '\\');
}
