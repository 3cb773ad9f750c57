/*
 * Checks three helpers for path text against case tables: adding a final backslash, joining a
 * folder and a name, and cutting a path after its last separator. Each table row runs under
 * SCOPED_TRACE, so a failure names the input that caused it. Some join cases depend on the
 * platform. On Windows, either slash ends a folder and no second separator is added. Elsewhere
 * only '/' does, and a backslash is an ordinary letter.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/PathText.h"

namespace {

// Both helpers share each row. WithFinalBackslash adds exactly one backslash when
// EndsWithBackslash says false, and adds nothing when it says true, so an empty text becomes a
// lone backslash.
TEST(PathText, AddsOneBackslashUnlessTheTextEndsWithOne) {
  struct TCase {
    const char* text;
    bool endsWithBackslash;
    const char* withFinalBackslash;
  };
  const TCase cases[] = {
      {"C:\\Games\\FF7", false, "C:\\Games\\FF7\\"},
      {"C:\\Games\\FF7\\", true, "C:\\Games\\FF7\\"},
      {"C:\\", true, "C:\\"},
      {"C:", false, "C:\\"},
      {"\\\\server\\share", false, "\\\\server\\share\\"},
      {"games/ff7/", false, "games/ff7/\\"},  // only a backslash counts
      {"\\", true, "\\"},
      {"", false, "\\"},
  };
  for (const TCase& c : cases) {
    // EXPECT_EQ inside a loop does not say which row failed, so the row's text is attached to
    // every failure in this pass.
    SCOPED_TRACE(c.text);
    EXPECT_EQ(EndsWithBackslash(c.text), c.endsWithBackslash);
    EXPECT_EQ(WithFinalBackslash(c.text), c.withFinalBackslash);
  }
}

// A folder typed with or without its final separator names the same files,
// and an empty one the current folder, never the root of the drive.
TEST(PathText, PutsANameInAFolderWithOneSeparatorBetween) {
  struct TCase {
    const char* folder;
    const char* name;
    const char* path;
  };
  // The two empty-folder rows sit after the #ifdef, so they run on every platform: an empty folder
  // gives the bare name with no separator in front.
  const TCase cases[] = {
#ifdef _WIN32
      {"C:\\Games\\FF7", "FF7.EXE", "C:\\Games\\FF7\\FF7.EXE"},
      {"C:\\Games\\FF7\\", "FF7.EXE", "C:\\Games\\FF7\\FF7.EXE"},
      {"C:\\game", "FF7.MORVILOCK", "C:\\game\\FF7.MORVILOCK"},
      {"C:\\", "*.morvi", "C:\\*.morvi"},
      {"C:", "FF7.EXE", "C:\\FF7.EXE"},
      {"C:/Games/FF7/", "FF7.EXE", "C:/Games/FF7/FF7.EXE"},  // either slash ends a folder
      {"\\\\server\\share", "FF7.EXE", "\\\\server\\share\\FF7.EXE"},
      {"C:\\Games", "", "C:\\Games\\"},
      {"C:\\Games\\", "\\FF7.EXE", "C:\\Games\\\\FF7.EXE"},  // the name is taken as it is
#else
      {"/home/user/ff7", "FF7.EXE", "/home/user/ff7/FF7.EXE"},
      {"/home/user/ff7/", "FF7.EXE", "/home/user/ff7/FF7.EXE"},
      {"/", "FF7.EXE", "/FF7.EXE"},
      {"games\\ff7", "FF7.EXE", "games\\ff7/FF7.EXE"},  // a backslash is a letter here
#endif
      {"", "FF7.EXE", "FF7.EXE"},
      {"", "*.morvi", "*.morvi"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.folder) + " + " + c.name);
    EXPECT_EQ(InFolder(c.folder, c.name), c.path);
  }
}

// FolderOf keeps the path up to and including the last character that appears in separators, and
// gives "" when there is none. For example, "C:\\Games/FF7.EXE" split at "\\" alone ignores the
// '/' and gives "C:\\".
TEST(PathText, CutsThePathAfterItsLastSeparator) {
  struct TCase {
    const char* path;
    const char* separators;
    const char* folder;
  };
  const TCase cases[] = {
      {"C:\\Games\\FF7\\FF7.EXE", "\\", "C:\\Games\\FF7\\"},
      {"C:\\Games\\FF7\\", "\\", "C:\\Games\\FF7\\"},
      {"FF7.EXE", "\\", ""},
      {"", "\\", ""},
      {"C:FF7.EXE", "\\", ""},
      {"C:FF7.EXE", "\\/:", "C:"},
      {"C:\\Games/FF7.EXE", "\\/:", "C:\\Games/"},
      {"C:\\Games/FF7.EXE", "\\", "C:\\"},
      {"/home/user/ff7/FF7.EXE", "/", "/home/user/ff7/"},
      {"/FF7.EXE", "/", "/"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " split at " + c.separators);
    EXPECT_EQ(FolderOf(c.path, c.separators), c.folder);
  }
}

}  // namespace
