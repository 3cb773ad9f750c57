/*
 * Tests TIniFile on files written into each test's temporary folder. The cases cover lookups that
 * ignore case and fall back to the caller's default, values cut at 1023 characters, and a file
 * read once at the first lookup. They also cover lists of numbered sections, keys and repeats, and
 * writes that edit the file in place or raise an error naming the file.
 */
#include <gtest/gtest.h>

#include <string>

#include "TestFiles.h"
#include "platform/Error.h"
#include "platform/IniFile.h"

namespace {

class IniFileTest : public TTempFolderTest {
 protected:
  // Writes the content under the given name, replacing any earlier file of that name, and returns
  // its path.
  std::string Ini(const std::string& content, const std::string& name = "test.ini") {
    WriteBytes(Path(name), content);
    return Path(name).string();
  }
};

TEST_F(IniFileTest, MissingFileSectionOrKeyGivesTheDefault) {
  // Neither the constructor nor a lookup fails on a missing file.
  TIniFile missing(Path("none.ini").string());
  EXPECT_EQ(missing.ReadString("Patch", "Description", "<Description>"), "<Description>");
  EXPECT_EQ(missing.ReadInteger("Patch", "NumPatches", 0), 0);

  TIniFile ini(Ini("[Patch]\r\nDescription=x\r\n"));
  EXPECT_EQ(ini.ReadString("Other", "Description", "d"), "d");
  EXPECT_EQ(ini.ReadString("Patch", "Name", ""), "");
}

TEST_F(IniFileTest, NamesMatchWithoutRegardToCase) {
  TIniFile ini(Ini("[PATCH]\r\nnumpatches=3\r\n"));
  EXPECT_EQ(ini.ReadInteger("Patch", "NumPatches", 0), 3);
  EXPECT_TRUE(ini.SectionExists("patch"));
  EXPECT_FALSE(ini.SectionExists("Patch01"));
}

TEST_F(IniFileTest, CutsAValueAfter1023Characters) {
  // The 1100-character value comes back as its first 1023 characters.
  TIniFile ini(Ini("[S]\r\nV=" + std::string(1100, 'v') + "\r\n"));
  EXPECT_EQ(ini.ReadString("S", "V", ""), std::string(1023, 'v'));
}

TEST_F(IniFileTest, IntegersFollowTheIniRuleWithTheCallersDefault) {
  TIniFile ini(Ini("[S]\r\nA=0x10\r\nB=junk\r\nC=\r\n"));
  EXPECT_EQ(ini.ReadInteger("S", "A", 5), 16);
  EXPECT_EQ(ini.ReadInteger("S", "B", 5), 5);
  // An empty value is not a valid integer, so the default is returned.
  EXPECT_EQ(ini.ReadInteger("S", "C", 5), 5);
  EXPECT_EQ(ini.ReadInteger("S", "D", 5), 5);
}

// Windows' own reader, where it differs from Wine's: the section name ends at
// the first "]", a "[" line without "]" opens a section, and a UTF-8 mark at
// the start is skipped.
TEST_F(IniFileTest, ReadsSectionHeadersAsWindowsDoes) {
  // "[B]c]" names section B. "[ Open " has no "]" and names "Open" with its blanks trimmed.
  TIniFile ini(Ini("\xEF\xBB\xBF[Patch]\r\nA=1\r\n[B]c]\r\nB=2\r\n[ Open \r\nC=3\r\n"));
  EXPECT_EQ(ini.ReadString("Patch", "A", "-"), "1");
  EXPECT_EQ(ini.ReadString("B", "B", "-"), "2");
  EXPECT_EQ(ini.ReadString("Open", "C", "-"), "3");
}

TEST_F(IniFileTest, LookupTrimsOnlySpacesFromTheCallersNames) {
  TIniFile ini(Ini("[Patch]\r\nName=v\r\n"));
  EXPECT_EQ(ini.ReadString(" Patch ", " Name ", "-"), "v");
  // A tab is not trimmed, so "\tPatch" misses.
  EXPECT_EQ(ini.ReadString("\tPatch", "Name", "-"), "-");
}

TEST_F(IniFileTest, ReadsTheFileOnceAtTheFirstLookup) {
  const std::string path = Ini("[S]\r\nV=old\r\n");
  TIniFile ini(path);
  // This rewrite comes before the first lookup, so it is seen. The second rewrite comes after the
  // first lookup and is not seen.
  WriteBytes(path, std::string("[S]\r\nV=new\r\n"));
  EXPECT_EQ(ini.ReadString("S", "V", ""), "new");
  WriteBytes(path, std::string("[S]\r\nV=newer\r\n"));
  EXPECT_EQ(ini.ReadString("S", "V", ""), "new");
}

TEST_F(IniFileTest, ListsTheNumberedSectionsAndKeysItHolds) {
  TIniFile ini(
      Ini("[Patch]\r\nRegEdit1=a\r\nregedit12=b\r\nRegEdit012=c\r\nRegEditX=d\r\n"
          "[Patch2]\r\n[PATCH7]\r\n[Patch08]\r\n[Patch99999999999]\r\n[Patch 9]\r\n"
          "[Patch2147483647x]\r\n[patch2]\r\n"));
  using TNumbers = std::vector<int32_t>;
  // As expected here, only suffixes of digits without a leading zero that fit int32 count, matched
  // without regard to case, and each number is listed once. So 08, 99999999999, " 9" and
  // "2147483647x" are left out, and [patch2] repeats 2.
  EXPECT_EQ(ini.NumberedSections("Patch"), (TNumbers{2, 7}));
  // RegEdit012 and RegEditX are left out for the same reasons.
  EXPECT_EQ(ini.NumberedKeys("Patch", "RegEdit"), (TNumbers{1, 12}));
  EXPECT_EQ(ini.NumberedKeys("Patch2", "RegEdit"), TNumbers{});
  EXPECT_EQ(ini.NumberedKeys("None", "RegEdit"), TNumbers{});
  EXPECT_EQ(ini.NumberedSections("Other"), TNumbers{});
}

// Each name once, as written, in file order: the first of a name is the one
// a lookup finds, so only it is listed. A line beginning with ";" names a key
// too, as the private-profile functions read it.
TEST_F(IniFileTest, ListsTheKeysOfASection) {
  TIniFile ini(
      Ini("[Patch]\r\nSerach=a\r\nName=b\r\nNAME=c\r\n;x=y\r\nFlag\r\n"
          "[Other]\r\nK=v\r\n[patch]\r\nLater=z\r\n"));
  using TNames = std::vector<std::string_view>;
  // NAME repeats Name and is dropped. Later belongs to the second [patch] section, which lookups
  // do not reach.
  EXPECT_EQ(ini.KeyNames("PATCH"), (TNames{"Serach", "Name", ";x", "Flag"}));
  EXPECT_EQ(ini.KeyNames("None"), TNames{});
}

// A section's keys are read from its lines at each lookup, or kept once read
// when it has many keys or long lines, or once lookups have read lines again
// for long: whichever way, in whatever order sections are looked up, every
// lookup finds the same first key of each name.
TEST_F(IniFileTest, FindsTheSameKeysInAnyOrderOfLookups) {
  std::string many = "[Many]\r\n";
  for (int k = 1; k <= 12; ++k) many += "k" + std::to_string(k) + "=" + std::to_string(k) + "\r\n";
  many += "K3=again\r\n";
  // The key B is written with blanks around the name and the value. a=3 repeats A, K3 repeats k3
  // and l repeats L. The second [small] section repeats Small, so its C is never found. Top comes
  // before any section and is found under "".
  const std::string text = "Top=t\r\n[Small]\r\nA=1\r\n  B = 2 \r\na=3\r\n\r\n" + many +
                           "[Long]\r\nL=" + std::string(5000, 'l') +
                           "\r\nM=m\r\nl=again\r\n[Empty]\r\n[small]\r\nC=lost\r\n";
  TIniFile ini(Ini(text));
  struct TLookup {
    const char* section;
    const char* key;
    std::string value;
  };
  const std::vector<TLookup> lookups = {
      {"", "Top", "t"},      {"Small", "A", "1"},  {"Small", "b", "2"},
      {"Small", "C", "-"},   {"Many", "k1", "1"},  {"Many", "K3", "3"},
      {"Many", "k12", "12"}, {"Many", "k13", "-"}, {"Long", "L", std::string(1023, 'l')},
      {"Long", "M", "m"},    {"Empty", "A", "-"},  {"None", "A", "-"},
  };
  using TNames = std::vector<std::string_view>;
  const auto checkLists = [&](const std::string& order) {
    EXPECT_EQ(ini.KeyNames("Small"), (TNames{"A", "B"})) << order;
    EXPECT_EQ(ini.RepeatedKeys("Small"), TNames{"A"}) << order;
    EXPECT_EQ(ini.KeyNames("Many").size(), 12u) << order;
    EXPECT_EQ(ini.RepeatedKeys("Many"), TNames{"k3"}) << order;
    EXPECT_EQ(ini.KeyNames("Long"), (TNames{"L", "M"})) << order;
    EXPECT_EQ(ini.RepeatedKeys("Long"), TNames{"L"}) << order;
    EXPECT_EQ(ini.KeyNames("Empty"), TNames{}) << order;
    EXPECT_EQ(ini.RepeatedSections(), TNames{"Small"}) << order;
  };
  const std::vector<std::pair<const char*, std::vector<size_t>>> orders = {
      {"in file order", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
      {"backwards", {11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0}},
      {"from section to section", {1, 4, 8, 2, 5, 9, 0, 3, 6, 10, 7, 11}},
  };
  // Enough rounds that reading lines again passes its bound and the sections
  // are kept from then on.
  for (int round = 0; round < 400; ++round) {
    for (const auto& [order, indexes] : orders) {
      for (size_t i : indexes) {
        const TLookup& l = lookups[i];
        EXPECT_EQ(ini.ReadString(l.section, l.key, "-"), l.value)
            << order << ", round " << round << ": " << l.section << "/" << l.key;
      }
      // The lists are checked in the first round and in the last, both before and after the
      // sections are kept.
      if (round == 0 || round == 399) checkLists(order);
    }
  }
}

// An empty before means the test starts with no file at all.
struct TWriteCase {
  const char* name;
  std::string before;
  const char* section;
  const char* key;
  const char* value;
  std::string after;
};

// Writing edits the file in place: every byte but the changed line stays.
TEST_F(IniFileTest, WriteStringChangesOnlyWhatItMust) {
  // Per the cases, a replaced line keeps its indent and the key's spelling, with the blanks around
  // "=" and the value dropped. A new key goes after the section's last key line, ends in "\r\n"
  // even in an LF file, and a missing line end before it is added. A key without a value gets "=".
  const TWriteCase cases[] = {
      {"new file", "", "Morvi", "FF7Dir", "C:\\Games\\", "[Morvi]\r\nFF7Dir=C:\\Games\\\r\n"},
      {"replace value in place", "; keep\r\n[MORVI]\r\n  ff7dir = old \r\nNext=1\r\n", "Morvi",
       "FF7Dir", "new", "; keep\r\n[MORVI]\r\n  ff7dir=new\r\nNext=1\r\n"},
      {"first of two keys", "[Morvi]\r\nA=1\r\nA=2\r\n", "Morvi", "A", "3",
       "[Morvi]\r\nA=3\r\nA=2\r\n"},
      {"append to section", "[Morvi]\nA=1\n\n[Other]\nB=2\n", "Morvi", "C", "x",
       "[Morvi]\nA=1\nC=x\r\n\n[Other]\nB=2\n"},
      {"append to last section without line end", "[Morvi]\r\nA=1", "Morvi", "C", "",
       "[Morvi]\r\nA=1\r\nC=\r\n"},
      {"new section at the end", "[Other]\r\nB=2", "Morvi", "C", "1",
       "[Other]\r\nB=2\r\n[Morvi]\r\nC=1\r\n"},
      {"empty section", "[Morvi]\r\n[Other]\r\n", "Morvi", "C", "1",
       "[Morvi]\r\nC=1\r\n[Other]\r\n"},
      {"key without value", "[Morvi]\r\nC\r\n", "Morvi", "C", "1", "[Morvi]\r\nC=1\r\n"},
  };
  for (const TWriteCase& c : cases) {
    const std::string path = Path("w.ini").string();
    // The file is removed before each case, so no earlier case leaks into the next.
    std::filesystem::remove(path);
    if (!c.before.empty()) WriteBytes(path, c.before);
    TIniFile ini(path);
    ini.WriteString(c.section, c.key, c.value);
    EXPECT_EQ(ReadText(path), c.after) << c.name;
    EXPECT_EQ(ini.ReadString(c.section, c.key, "-"), c.value) << c.name;
    // The folder must hold only w.ini afterwards, with no temporary or backup file left.
    EXPECT_EQ(Names(), std::vector<std::string>{"w.ini"}) << c.name;
  }
}

TEST_F(IniFileTest, AFailedWriteRaisesUnableToWriteWithTheGivenName) {
  // The test is skipped where a read-only file can still be written.
  if (!ReadOnlyIsEnforced(folder_)) GTEST_SKIP() << "read-only files are writable here (root)";
  const std::string path = Ini("[Morvi]\r\nA=1\r\n");
  SetReadOnly(path, true);
  TIniFile ini(path);
  try {
    ini.WriteString("Morvi", "A", "2");
    FAIL() << "write to a read-only file succeeded";
  } catch (const EMorviError& e) {
    EXPECT_EQ(e.Message(), "Unable to write to " + path);
  }
  // The failed write must leave the file as it was and leave no other file behind.
  EXPECT_EQ(ReadText(path), "[Morvi]\r\nA=1\r\n");
  EXPECT_EQ(Names(), std::vector<std::string>{"test.ini"});
}

}  // namespace
