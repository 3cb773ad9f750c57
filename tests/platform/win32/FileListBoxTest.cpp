/*
 * Tests TFileListBox on a sample form, using a temporary folder of patch files. The fixture makes
 * that folder current before the form, and so the list, is created. The list fills from a folder
 * and a mask. ApplyFilePath splits a path into the two, makes the folder current, and refills only
 * when either one differs. The form counts the list's change events in changes. FolderErrorText
 * turns a system error code into the text of the error raised when a folder cannot be entered.
 */
#include <filesystem>

#include "platform/win32/FileListBox.h"
#include "tests/TestFiles.h"
#include "tests/platform/win32/SampleForms.h"
#include "tests/platform/win32/UiTest.h"

namespace {

// The buffer starts empty, so a failed call gives "".
std::string CurrentFolder() {
  char folder[MAX_PATH] = "";
  ::GetCurrentDirectoryA(MAX_PATH, folder);
  return folder;
}

// A real folder of patch files, which is the current folder while the
// sample form (and so its list) is created.
class FileListBoxTest : public TTempFolderTest {
 protected:
  // The files and attributes are set, and the folder made current, before the form is created,
  // because the list reads the current folder when it is built.
  void SetUp() override {
    TTempFolderTest::SetUp();
    startFolder_ = CurrentFolder();
    app_ = std::make_unique<TApplication>();
    // Besides the four names the list should show, this set includes files it must skip: a hidden
    // one, a system one, a .txt, a folder named like a patch, and a patch inside sub.
    for (const char* name :
         {"b.morvi", "A.morvi", "c.MORVI", "hidden.morvi", "system.morvi", "notes.txt"})
      WriteBytes(Path(name), std::string("[Patch]\n"));
    std::filesystem::create_directory(Path("folder.morvi"));
    std::filesystem::create_directory(Path("sub"));
    WriteBytes(Path("sub") / "z.morvi", std::string("x"));
    WriteBytes(Path("patches1.morvi"), std::string("x"));
    ::SetFileAttributesA(Path("hidden.morvi").string().c_str(), FILE_ATTRIBUTE_HIDDEN);
    ::SetFileAttributesA(Path("system.morvi").string().c_str(), FILE_ATTRIBUTE_SYSTEM);
    folderText_ = folder_.string();
    ASSERT_TRUE(::SetCurrentDirectoryA(folderText_.c_str()));
    form_ = std::make_unique<TfrmSample>();
  }
  // The form and application are destroyed before the start folder is restored.
  void TearDown() override {
    form_.reset();
    app_.reset();
    // The folder can be removed only when it is no longer the current one.
    ::SetCurrentDirectoryA(startFolder_.c_str());
    TTempFolderTest::TearDown();
  }
  TFileListBox& List() { return form_->FileList("lstFiles"); }

  std::string startFolder_;
  std::string folderText_;
  std::unique_ptr<TApplication> app_;
  std::unique_ptr<TfrmSample> form_;
};

using TNames = std::vector<std::string>;

}  // namespace

// Codes 2 to 5 get their own names; any other code, 0 included, becomes "I/O error" followed by
// its number.
TEST(FolderErrorText, NamesTheSystemsCode) {
  struct {
    unsigned long code;
    const char* text;
  } cases[] = {
      {2, "File not found"},     {3, "Invalid filename"}, {4, "Too many open files"},
      {5, "File access denied"}, {87, "I/O error 87"},    {0, "I/O error 0"},
  };
  for (const auto& c : cases) EXPECT_EQ(FolderErrorText(c.code), c.text) << c.code;
}

TEST_F(FileListBoxTest, FillsItselfAtCreationFromTheCurrentFolder) {
  // Folder spellings may differ in case, so they are compared with lstrcmpiA.
  EXPECT_TRUE(::lstrcmpiA(List().Folder().c_str(), folderText_.c_str()) == 0) << List().Folder();
  EXPECT_EQ(List().Mask(), "*.morvi");
  // Only files, no hidden or system ones, sorted without regard to case.
  EXPECT_EQ(List().Items(), (TNames{"A.morvi", "b.morvi", "c.MORVI", "patches1.morvi"}));
  EXPECT_EQ(List().ItemIndex(), -1);
  // The fill at creation already counts as one change.
  EXPECT_EQ(form_->changes, 1);
  EXPECT_EQ(List().SelectedPath(), "");
}

TEST_F(FileListBoxTest, PointingAtAnotherFolderMakesItTheCurrentFolderAndRefills) {
  // The list's folder is also made the process's current folder, and Folder then matches it
  // exactly.
  std::string sub = folderText_ + "\\sub";
  List().ApplyFilePath(sub + "\\*.morvi");
  EXPECT_EQ(List().Items(), TNames{"z.morvi"});
  EXPECT_EQ(List().Folder(), CurrentFolder());
  EXPECT_EQ(::lstrcmpiA(CurrentFolder().c_str(), sub.c_str()), 0) << CurrentFolder();
  EXPECT_EQ(form_->changes, 2);
  EXPECT_EQ(List().ItemIndex(), -1);
}

TEST_F(FileListBoxTest, SameFolderAndMaskChangeNothing) {
  // Item 1 is selected first, so a refill would show both as a higher changes count and as an
  // index reset to -1.
  List().SetItemIndex(1);
  struct {
    std::string path;
  } cases[] = {
      {folderText_ + "\\*.morvi"},
      {folderText_ + "\\\\*.morvi"},  // the same folder spelt with its final "\"
      {CharUpperA(std::string(folderText_).data()) + std::string("\\*.morvi")},
      {"*.morvi"},  // the current folder, which is the list's
  };
  for (const auto& c : cases) {
    List().ApplyFilePath(c.path);
    EXPECT_EQ(form_->changes, 1) << c.path;
    EXPECT_EQ(List().ItemIndex(), 1) << c.path;
  }
}

TEST_F(FileListBoxTest, AnotherMaskRefills) {
  List().ApplyFilePath(folderText_ + "\\*.txt");
  EXPECT_EQ(List().Items(), TNames{"notes.txt"});
  EXPECT_EQ(List().Mask(), "*.txt");
  EXPECT_EQ(form_->changes, 2);
  // The folder is compared without regard to case, but the mask is not, so "*.MORVI" after "*.txt"
  // refills even though it lists the same four files.
  List().ApplyFilePath("*.MORVI");  // differs in case: read again
  EXPECT_EQ(form_->changes, 3);
  EXPECT_EQ(List().Items().size(), 4u);
}

TEST_F(FileListBoxTest, AFolderWithoutFinalBackslashRunsIntoTheMask) {
  // The text after the last backslash is the mask, so "sub" is read as a mask in the same folder
  // and the list refills (changes 2). Below, folder + "\\patches*.morvi" likewise keeps the folder
  // and gives the mask "patches*.morvi".
  List().ApplyFilePath(folderText_ + "\\sub");
  ASSERT_EQ(form_->changes, 2);
  List().ApplyFilePath(folderText_ + "\\patches" + "*.morvi");
  EXPECT_EQ(::lstrcmpiA(List().Folder().c_str(), folderText_.c_str()), 0);
  EXPECT_EQ(List().Mask(), "patches*.morvi");
  EXPECT_EQ(List().Items(), TNames{"patches1.morvi"});
}

TEST_F(FileListBoxTest, ADriveAloneMeansItsRoot) {
  // Cutting after the last backslash keeps it here, so the folder is "C:\\", the root, not "C:".
  // The current folder is left there until TearDown restores it.
  List().ApplyFilePath("C:\\*.nothing-here");
  EXPECT_EQ(List().Folder(), "C:\\");
  EXPECT_EQ(CurrentFolder(), "C:\\");
  EXPECT_EQ(List().Count(), 0);
}

TEST_F(FileListBoxTest, AFolderThatCannotBeEnteredRaisesAndKeepsTheList) {
  List().SetItemIndex(0);
  std::string before = List().Folder();
  struct {
    std::string path;
    const char* text;
  } cases[] = {
      {folderText_ + "\\missing\\*.morvi", "File not found"},
      {folderText_ + "\\missing\\deeper\\*.morvi", "Invalid filename"},
  };
  for (const auto& c : cases) {
    try {
      List().ApplyFilePath(c.path);
      ADD_FAILURE() << "no error for " << c.path;
    } catch (const EMorviError& error) {
      EXPECT_EQ(error.Message(), c.text) << c.path;
    }
    // A failure leaves the folder, mask, items, selection and change count as they were.
    EXPECT_EQ(List().Folder(), before);
    EXPECT_EQ(List().Mask(), "*.morvi");
    EXPECT_EQ(List().Items().size(), 4u);
    EXPECT_EQ(List().ItemIndex(), 0);
    EXPECT_EQ(form_->changes, 1);
  }
}

TEST_F(FileListBoxTest, SelectedPathIsFolderBackslashName) {
  List().SetItemIndex(1);
  EXPECT_EQ(List().SelectedPath(), List().Folder() + "\\b.morvi");
  EXPECT_EQ(form_->changes, 1);  // a program's selection raises no event
}

TEST_F(FileListBoxTest, UserSelectionRaisesTheChangeEvent) {
  // The form is shown and the list focused so that the posted key reaches it. ProcessMessages
  // delivers VK_DOWN, which moves from no selection to item 0 as a user's change.
  form_->Show();
  List().SetItemIndex(-1);
  ::SetFocus(List().Handle());
  PostKey(List().Handle(), VK_DOWN);
  app_->ProcessMessages();
  EXPECT_EQ(List().ItemIndex(), 0);
  EXPECT_EQ(form_->changes, 2);
}
