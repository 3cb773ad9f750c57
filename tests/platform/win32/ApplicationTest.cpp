/*
 * Tests the application's title, taken from the program's file name, the punctuation of error-box
 * text, and Guard, which runs a handler and shows any exception it throws in one error box. The UI
 * tests use TUiTest's App() and a TDialogWatcher that answers the box, so Guard returns.
 */
#include <stdexcept>

#include "platform/Error.h"
#include "tests/platform/win32/UiTest.h"

// The title is the file name up to its first dot. An all-capitals name keeps only its first letter
// upper (MORVI gives Morvi, ABC gives Abc) and mixed or lower case is kept. A name starting with a
// dot gives "".
TEST(ApplicationTitle, ComesFromTheProgramFileName) {
  struct {
    const char* path;
    const char* title;
  } cases[] = {
      {"C:\\Games\\Morvi.exe", "Morvi"},
      {"C:\\Games\\MORVI.EXE", "Morvi"},
      {"C:\\Games\\morvi.exe", "morvi"},
      {"C:\\a.b\\Morvi.Setup.exe", "Morvi"},
      {"Morvi", "Morvi"},
      {"\\\\server\\share\\ABC.EXE", "Abc"},
      {"C:\\x\\.hidden.exe", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(TitleFromModuleName(c.path), c.title) << c.path;
}

// A full stop is added only when the last byte, read as unsigned, is above '.': "x?", "x1", "x/"
// and "x\xE9" get one, while "x!", "x-" and "x." do not. An empty message stays empty.
TEST(ErrorBoxText, AppendsAFullStopAfterCharactersAboveIt) {
  struct {
    const char* message;
    const char* text;
  } cases[] = {
      {"File not found", "File not found."},
      {"x.", "x."},
      {"x!", "x!"},
      {"x?", "x?."},
      {"x1", "x1."},
      {"x-", "x-"},
      {"x/", "x/."},
      {"x\xE9", "x\xE9."},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ErrorBoxText(c.message), c.text) << c.message;
}

using ApplicationTest = TUiTest;

TEST_F(ApplicationTest, TitleIsTheTestProgramsName) { EXPECT_EQ(App().Title(), "ui_tests"); }

TEST_F(ApplicationTest, ErrorPresenterShowsOneErrorBoxWithTheTitleAsCaption) {
  struct {
    std::function<void()> fail;
    const char* text;
  } cases[] = {
      {[] { Raise("File not found"); }, "File not found."},
      {[] { throw std::runtime_error("Something broke!"); }, "Something broke!"},
  };
  for (const auto& c : cases) {
    // The watcher exists before Guard runs, so it sees the modal box and presses OK, letting Guard
    // return; it records the caption, texts and buttons it found.
    TDialogWatcher watcher(kDialogClass, PressOk);
    App().Guard(c.fail);
    const TSeenWindow& seen = watcher.Seen();
    ASSERT_TRUE(seen.found);
    EXPECT_EQ(seen.caption, "ui_tests");
    EXPECT_EQ(seen.texts, std::vector<std::string>{c.text});
    EXPECT_EQ(seen.buttons, std::vector<std::string>{"OK"});
  }
}

TEST_F(ApplicationTest, GuardRunsAHandlerThatDoesNotFail) {
  int runs = 0;
  App().Guard([&] { ++runs; });
  EXPECT_EQ(runs, 1);
}
