// Adding patch files to the patch folder: one outcome per file, one case a
// row, and the question asked only where a file would replace other content.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestFiles.h"
#include "engine/PatchFolder.h"
#include "platform/Files.h"

namespace {

TEST(PatchFolder, APatchFileNameEndsInTheExtensionInAnyCase) {
  struct {
    const char* name;
    bool patchFile;
  } cases[] = {
      {"Battle.morvi", true}, {"Battle.MORVI", true}, {"a.MoRvI", true},
      {".morvi", false},      {"morvi", false},       {"Battle.morvi.txt", false},
      {"Battle.morv", false}, {"Battlemorvi", false}, {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsPatchFileName(c.name), c.patchFile) << c.name;
}

class PatchFolderTest : public TTempFolderTest {
 protected:
  void SetUp() override {
    TTempFolderTest::SetUp();
    std::filesystem::create_directories(Path("downloads"));
    std::filesystem::create_directories(Path("patches"));
  }
  void TearDown() override {
    SetWriteFaultHook(nullptr);
    TTempFolderTest::TearDown();
  }
  std::string Download(const std::string& name, const std::string& content) {
    WriteBytes(Path("downloads") / name, content);
    return (Path("downloads") / name).string();
  }
  std::string InPatches(const std::string& name) { return ReadText(Path("patches") / name); }
};

TEST_F(PatchFolderTest, EachFileGetsTheOutcomeOfWhatStandsInThePatchFolder) {
  struct TCase {
    const char* what;
    const char* name;
    const char* downloaded;  // nullptr: no such file
    const char* there;       // in the patch folder; nullptr: nothing; "/": a folder
    bool answer;             // to the question, where asked
    TAddOutcome outcome;
    bool asked;
    const char* after;  // in the patch folder
  };
  const TCase cases[] = {
      {"new", "New.morvi", "new", nullptr, false, TAddOutcome::Added, false, "new"},
      {"same content", "Same.morvi", "same", "same", false, TAddOutcome::AlreadyThere, false,
       "same"},
      {"other content, Yes", "Yes.morvi", "new", "old", true, TAddOutcome::Added, true, "new"},
      {"other content, No", "No.morvi", "new", "old", false, TAddOutcome::NotReplaced, true, "old"},
      {"not a patch file", "readme.txt", "text", nullptr, true, TAddOutcome::NotAPatchFile, false,
       ""},
      {"cannot be read", "Gone.morvi", nullptr, nullptr, true, TAddOutcome::CannotRead, false, ""},
      {"a folder of its name", "Folder.morvi", "new", "/", true, TAddOutcome::CannotCopy, false,
       ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path =
        c.downloaded ? Download(c.name, c.downloaded) : (Path("downloads") / c.name).string();
    if (c.there && std::string(c.there) == "/")
      std::filesystem::create_directories(Path("patches") / c.name);
    else if (c.there)
      WriteBytes(Path("patches") / c.name, std::string(c.there));
    std::vector<std::string> asked;
    const std::vector<TAddedFile> added =
        AddPatchFiles({path}, FolderText() + "patches", [&](const std::string& name) {
          asked.push_back(name);
          return c.answer;
        });
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0].name, c.name);
    EXPECT_EQ(added[0].outcome, c.outcome);
    EXPECT_EQ(asked, c.asked ? std::vector<std::string>{c.name} : std::vector<std::string>{});
    if (!std::filesystem::is_directory(Path("patches") / c.name)) {
      EXPECT_EQ(InPatches(c.name), c.after);
    }
  }
}

// What another program puts in the patch folder after the look for a file of
// the dropped one's name, before the copy takes the name: a file goes through
// the question as one that stood there before would, never replaced unasked;
// a folder is a name the copy cannot take.
std::filesystem::path gAppearing;
std::string gAppearingContent;  // "/" for a folder
bool AppearsBeforeTheCopy(TWriteStep step) {
  if (step == TWriteStep::CreateTemp && !gAppearing.empty()) {
    if (gAppearingContent == "/")
      std::filesystem::create_directories(gAppearing);
    else
      WriteBytes(gAppearing, gAppearingContent);
    gAppearing.clear();
  }
  return true;
}

TEST_F(PatchFolderTest, AFileThatAppearsBeforeTheCopyGoesThroughTheQuestion) {
  struct TCase {
    const char* what;
    const char* appears;  // "/": a folder
    bool answer;
    TAddOutcome outcome;
    bool asked;
    const char* after;  // in the patch folder; nullptr for the folder
  };
  const TCase cases[] = {
      {"other content, Yes", "theirs", true, TAddOutcome::Added, true, "new"},
      {"other content, No", "theirs", false, TAddOutcome::NotReplaced, true, "theirs"},
      {"the same content", "new", true, TAddOutcome::AlreadyThere, false, "new"},
      {"a folder", "/", true, TAddOutcome::CannotCopy, false, nullptr},
  };
  const std::string path = Download("Late.morvi", "new");
  const std::filesystem::path target = Path("patches") / "Late.morvi";
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(target);
    gAppearing = target;
    gAppearingContent = c.appears;
    SetWriteFaultHook(AppearsBeforeTheCopy);
    std::vector<std::string> asked;
    const std::vector<TAddedFile> added =
        AddPatchFiles({path}, FolderText() + "patches", [&](const std::string& name) {
          asked.push_back(name);
          return c.answer;
        });
    SetWriteFaultHook(nullptr);
    EXPECT_TRUE(gAppearing.empty()) << "the copy never reached its temporary file";
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0].outcome, c.outcome);
    EXPECT_EQ(asked, c.asked ? std::vector<std::string>{"Late.morvi"} : std::vector<std::string>{});
    if (c.after) {
      EXPECT_EQ(InPatches("Late.morvi"), c.after);
    } else {
      EXPECT_TRUE(std::filesystem::is_directory(target));
    }
    // No temporary file is left beside it.
    size_t names = 0;
    for (auto& entry : std::filesystem::directory_iterator(Path("patches")))
      names += entry.exists();
    EXPECT_EQ(names, 1u);
  }
}

// The folder text is joined to the name with one separator whether or not
// it ends with one, so that the files go where the list looks.
TEST_F(PatchFolderTest, AFolderWithOrWithoutItsFinalSeparatorTakesTheFilesIntoItself) {
  const std::string path = Download("Battle.morvi", "content");
  for (const std::string& folder : {FolderText() + "patches", FolderText() + "patches" + kSep}) {
    SCOPED_TRACE(folder);
    std::filesystem::remove(Path("patches") / "Battle.morvi");
    const std::vector<TAddedFile> added = AddPatchFiles({path}, folder, nullptr);
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0].outcome, TAddOutcome::Added);
    EXPECT_EQ(InPatches("Battle.morvi"), "content");
  }
}

TEST_F(PatchFolderTest, EveryPathGetsItsOutcomeInOrder) {
  const std::vector<std::string> paths = {Download("A.morvi", "a"), Download("b.txt", "b"),
                                          Download("C.morvi", "c")};
  const std::vector<TAddedFile> added = AddPatchFiles(paths, FolderText() + "patches", nullptr);
  ASSERT_EQ(added.size(), 3u);
  EXPECT_EQ(added[0].name, "A.morvi");
  EXPECT_EQ(added[0].outcome, TAddOutcome::Added);
  EXPECT_EQ(added[1].name, "b.txt");
  EXPECT_EQ(added[1].outcome, TAddOutcome::NotAPatchFile);
  EXPECT_EQ(added[2].name, "C.morvi");
  EXPECT_EQ(added[2].outcome, TAddOutcome::Added);
}

}  // namespace
