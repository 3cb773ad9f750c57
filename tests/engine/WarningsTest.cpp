// What the check tells an author about a patch file: one row per warning,
// and clean files with none.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestFiles.h"
#include "engine/Warnings.h"
#include "platform/IniFile.h"

namespace {

// A [Patch] section with these lines, then byte patches "offset search
// replace" as [Patch1], [Patch2], ...
std::string FileText(const std::string& head, const std::vector<std::string>& patches,
                     const std::string& tail = "") {
  // The head follows a fixed Description line, so a case varies only the keys it is testing, and
  // every line ends in CRLF as the checked files do.
  std::string text = "[Patch]\r\nDescription=Test\r\n" + head;
  // Sections are numbered from 1 in vector order, so entry i becomes [Patch(i+1)] and every
  // section gets the same Name.
  for (size_t i = 0; i < patches.size(); ++i) {
    const std::string& p = patches[i];
    // Each entry must hold three fields separated by single spaces. For example, "0x10 0011 2233"
    // gives a=4 and b=9, so Suggest is "0x10", Search is "0011" and Replace is "2233".
    const size_t a = p.find(' '), b = p.find(' ', a + 1);
    text += "[Patch" + std::to_string(i + 1) + "]\r\nName=p\r\nSuggest=" + p.substr(0, a) +
            "\r\nSearch=" + p.substr(a + 1, b - a - 1) + "\r\nReplace=" + p.substr(b + 1) + "\r\n";
  }
  // The tail goes after every generated section, which lets a case add repeated sections or keys
  // that come after the ones the check reads first.
  return text + tail;
}

// One table row holds a label shown by SCOPED_TRACE and the whole file text. It also holds the
// expected warning texts in order and their kinds in that same order, so the two vectors line up
// index by index.
struct TWarningCase {
  const char* what;
  std::string text;
  std::vector<std::string> warnings;
  std::vector<TWarningKind> kinds;
};

// Each test gets a temporary folder from the base fixture, and WarningsOf writes its file there.
class WarningsTest : public TTempFolderTest {
 protected:
  // The text goes to test.morvi on disk and is read back through TIniFile. The warnings therefore
  // come from the file as the INI reader parses it, not from the string.
  std::vector<TPatchWarning> WarningsOf(const std::string& text) {
    WriteBytes(Path("test.morvi"), text);
    TIniFile patchFile(Path("test.morvi").string());
    return PatchFileWarnings(patchFile);
  }
};

// In the row "the earlier patch named is the last to change the byte", Patch1 turns byte 0x10 from
// 00 into 11, and Patch2 turns that 11 into 22. Patch3 looks for 11 and fails after Patch2, so
// Patch2 is the one the warning names.
TEST_F(WarningsTest, TellsEachMistakeInOneLine) {
  using K = TWarningKind;
  // A setting of the game's own, which Apply writes wherever its key stands.
  const std::string kSetting = "HKCU\\Software\\Square Soft, Inc.\\Final Fantasy VII\\V:DWORD:1";
  // Rows with empty vectors must produce no warning at all. Every other row fixes both the count
  // and the order of its warnings; the five-patch row expects Patch3, then Patch4, then Patch5.
  const TWarningCase cases[] = {
      {"clean: byte patches, a chain and registry edits",
       FileText("NumReg=1\r\nRegEdit1=" + kSetting + "\r\nNumPatches=3\r\n",
                {"0x10 0011 2233", "0x10 2233 4455", "0x20 66 77"}),
       {},
       {}},
      {"clean: growth chained from the last bytes, a comment",
       FileText("NumPatches=2\r\n; grows the file\r\n", {"8 8899 8899AABB", "10 AABB AABBCCDD"}),
       {},
       {}},
      {"a section past NumPatches",
       FileText("NumPatches=1\r\n", {"0 00 01", "4 00 01"}),
       {"[Patch2] is past NumPatches (1): never tried"},
       {K::PastNumPatches}},
      {"NumPatches counting sections the file lacks",
       FileText("NumPatches=4\r\n", {"0 00 01", "4 00 01"}),
       {"NumPatches counts 2 sections the file lacks, the first [Patch3]"},
       {K::MissingPatches}},
      {"Search equal to Replace",
       FileText("NumPatches=1\r\n", {"0 8b45 8B45"}),
       {"[Patch1]: Search equals Replace: changes nothing"},
       {K::SearchEqualsReplace}},
      {"an odd number of digits",
       FileText("NumPatches=1\r\n", {"0 8B4 8C"}),
       {"[Patch1]: Search has an odd number of digits: the last one is ignored"},
       {K::OddDigits}},
      {"a later patch that can never match after an earlier one",
       FileText("NumPatches=2\r\n", {"0x10 0011 2233", "0x11 1100 5566"}),
       {"[Patch2] can never match after [Patch1], which changes the same bytes"},
       {K::NeverMatchesAfter}},
      {"the earlier patch named is the last to change the byte",
       FileText("NumPatches=3\r\n", {"0x10 00 11", "0x10 11 22", "0x10 11 33"}),
       {"[Patch3] can never match after [Patch2], which changes the same bytes"},
       {K::NeverMatchesAfter}},
      {"a Search meeting an earlier patch's bytes where its own Replace does not reach them",
       FileText("NumPatches=2\r\n", {"0x20 00 11", "0x1F 0022 55"}),
       {},
       {}},
      {"patches far apart among overlapping ones, each told in file order",
       FileText("NumPatches=5\r\n", {"0x10 0011 2233", "0x400 00 01", "0x11 1100 5566",
                                     "0x11 5500 7777", "0x900 0 01"}),
       {"[Patch3] can never match after [Patch1], which changes the same bytes",
        "[Patch4] can never match after [Patch3], which changes the same bytes",
        "[Patch5]: Search has an odd number of digits: the last one is ignored"},
       {K::NeverMatchesAfter, K::NeverMatchesAfter, K::OddDigits}},
      {"misspelt keys",
       "[Patch]\r\nDescription=Test\r\nNumPatches=1\r\nNumPatchs=2\r\n"
       "[Patch1]\r\nName=p\r\nSugest=1\r\nSerach=00\r\nReplace=01\r\n",
       {"[Patch]: NumPatchs is never read", "[Patch1]: Sugest is never read",
        "[Patch1]: Serach is never read"},
       {K::UnknownKey, K::UnknownKey, K::UnknownKey}},
      {"a byte patch and the head written twice, each name told once",
       FileText("NumPatches=2\r\n", {"0 00 01", "4 00 01"},
                "[patch1]\r\nName=again\r\n[Patch1]\r\n[PATCH]\r\nNumPatches=3\r\n"),
       {"[Patch] is written more than once: only the first is read",
        "[Patch1] is written more than once: only the first is read"},
       {K::RepeatedSection, K::RepeatedSection}},
      {"keys written twice, each name told once",
       "[Patch]\r\nDescription=Test\r\nNumPatches=1\r\nnumpatches=2\r\n"
       "[Patch1]\r\nName=p\r\nSuggest=1\r\nSearch=00\r\nReplace=01\r\nSearch=02\r\n"
       "SEARCH=03\r\nSuggest=2\r\n",
       {"[Patch]: NumPatches is written more than once: only the first is read",
        "[Patch1]: Suggest is written more than once: only the first is read",
        "[Patch1]: Search is written more than once: only the first is read"},
       {K::RepeatedKey, K::RepeatedKey, K::RepeatedKey}},
      {"a registry edit past NumReg",
       FileText("NumReg=1\r\nRegEdit1=" + kSetting + "\r\nRegEdit2=" + kSetting + "\r\n", {}),
       {"RegEdit2 is past NumReg (1): never applied"},
       {K::PastNumReg}},
      {"NumReg counting entries the file lacks",
       FileText("NumReg=3\r\nRegEdit2=" + kSetting + "\r\n", {}),
       {"NumReg counts 2 entries the file lacks, the first RegEdit1"},
       {K::MissingRegEdits}},
      {"a registry edit numbered with a leading zero",
       FileText("NumReg=1\r\nRegEdit1=" + kSetting + "\r\nRegEdit01=" + kSetting + "\r\n", {}),
       {"[Patch]: RegEdit01 is never read"},
       {K::UnknownKey}},
      {"registry edits Apply leaves out wherever it runs",
       FileText(
           "NumReg=6\r\n"
           "RegEdit1=HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run\\X:STRING:calc\r\n"
           "RegEdit2=HKLM\\Software\\Game\\V:DWORD:1\r\n"
           "RegEdit3=HKCU\\Software\\Square Soft, Inc.\\Final Fantasy VII\\V:QWORD:1\r\n"
           "RegEdit4=" +
               kSetting +
               "\r\n"
               "RegEdit5=HKLM\\System\\Game\\V:DWORD:1\r\n"
               "RegEdit6=HKCU\\Software\\Game\\V:QWORD:1\r\n",
           {}),
       {"RegEdit1 is refused: Windows or another program starts or loads code named in "
        "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run: X",
        "RegEdit2 is a system edit (HKLM\\Software\\Game): made only when the user allows it",
        "RegEdit3 is skipped: the type is not DWORD, STRING or BINARY",
        "RegEdit5 is refused: Windows or another program starts or loads code named in "
        "HKLM\\System\\Game: V",
        "RegEdit6 is skipped: the type is not DWORD, STRING or BINARY"},
       {K::RegEditRefused, K::RegEditSystem, K::RegEditSkipped, K::RegEditRefused,
        K::RegEditSkipped}},
      // Read as HKCU with the key "_LOCAL_MACHINE\...": its author is told.
      {"a root spelt out, not one of the six codes",
       FileText("NumReg=2\r\nRegEdit1=HKEY_LOCAL_MACHINE\\Software\\Game\\V:DWORD:1\r\n"
                "RegEdit2=hklm\\Software\\Square Soft, Inc.\\Final Fantasy VII\\V:DWORD:1\r\n",
                {}),
       {"RegEdit1 is a system edit (HKCU\\_LOCAL_MACHINE\\Software\\Game): made only when the "
        "user allows it",
        "RegEdit1: 'HKEY' is not one of the root codes HKCR, HKCU, HKLM, HKUS, HKCC, HKDD: it is "
        "written under HKCU, its key starting at the fifth character"},
       {K::RegEditSystem, K::UnknownRoot}},
  };
  // Every row runs against the same test.morvi, which is overwritten each time, so no row depends
  // on another.
  for (const TWarningCase& c : cases) {
    // The row's label appears in any failure message below, since one test covers the whole table.
    SCOPED_TRACE(c.what);
    std::vector<std::string> texts;
    std::vector<TWarningKind> kinds;
    // Text and kind are split into two parallel vectors, so a wrong message and a wrong kind fail
    // as separate expectations.
    for (const TPatchWarning& w : WarningsOf(c.text)) {
      texts.push_back(w.Text);
      kinds.push_back(w.Kind);
    }
    // Comparing whole vectors catches extra, missing and out-of-order warnings in a single check.
    EXPECT_EQ(texts, c.warnings);
    // EXPECT_TRUE shows only that the kind vectors differ, not their values; the text comparison
    // above is the readable one.
    EXPECT_TRUE(kinds == c.kinds);
  }
}

// Names match without regard to case, as every lookup does.
TEST_F(WarningsTest, KnownKeysInAnyCaseAreRead) {
  // Every known section and key appears here in an unusual case, and no warning is expected.
  // NumReg=0 with no RegEdit lines must also raise neither a missing-entry warning nor a
  // past-NumReg warning.
  EXPECT_TRUE(WarningsOf("[PATCH]\r\ndescription=x\r\nnumpatches=1\r\nnumreg=0\r\n"
                         "[patch1]\r\nNAME=a\r\nsuggest=0\r\nSEARCH=00\r\nreplace=01\r\n")
                  .empty());
}

}  // namespace
