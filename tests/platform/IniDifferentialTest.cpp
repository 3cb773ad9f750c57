// TIniFile against the platform's own GetPrivateProfileStringA, on a corpus
// of tricky files (tests/data/ini), under Wine.

#include <windows.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/IniFile.h"

namespace {

// Every section of a case is looked up with every one of its keys.
struct TCase {
  std::string file;
  std::vector<std::string> sections;
  std::vector<std::string> keys;
};

// Two lowercase hex digits, for b from 0 to 255.
std::string Hex2(int b) {
  char text[3];
  std::snprintf(text, sizeof text, "%02x", b);
  return text;
}

std::vector<TCase> Cases() {
  std::vector<TCase> cases = {
      {"basic.ini",
       {"Patch", "PATCH", "patch", "Patch1", "patch2", "Patch3", " Patch ", ""},
       {"Description", "description", "NumPatches", "Name", "name", "Suggest", "Search", "Replace",
        " Name ", "Missing"}},
      {"blanks.ini",
       {"Patch", "Second"},
       {"Description", "Key With Blanks", "Empty", "OnlyBlanks", "a", "Key"}},
      {"quotes.ini",
       {"Q"},
       {"Double", "Single", "Mixed", "OneQuote", "TwoQuotes", "Singles", "Inner", "Lead", "Trail",
        "Spaced", "Q1022", "Q1023", "Q1024", "Q1100", "Missing"}},
      {"comments.ini",
       {"Patch"},
       {"Description", ";Description", "NumPatches", "# NumPatches", "#", ";Other", "After"}},
      {"noequals.ini", {"Patch"}, {"BareKey", "Description", "Value", "", "=", "Eq"}},
      {"duplicates.ini",
       {"Patch", "Other", "PATCH"},
       {"Description", "NumPatches", "OnlyInSecond", "Also", "x"}},
      {"lineends-cr.ini", {"Patch", "Patch1"}, {"Description", "NumPatches", "Name"}},
      {"lineends-lf.ini", {"Patch", "Patch1"}, {"Description", "NumPatches", "Name"}},
      {"lineends-mixed.ini", {"Patch", "Patch1"}, {"Description", "NumPatches", "Name", "Search"}},
      {"lineends-none.ini", {"Patch"}, {"Description"}},
      {"bom.ini", {"Patch"}, {"Description", "NumPatches"}},
      {"bom-key.ini", {"Patch"}, {"Description", "Top"}},
      {"nonascii.ini",
       {"Patch", "Sektion\xfc", "SEKTION\xdc", "Sektionu"},
       {"Description", "N\xe4me", "N\xc4ME", "Name", "Key"}},
      {"long.ini", {"L"}, {"V1022", "V1023", "V1024", "V1100", "K" + std::string(300, 'k')}},
      {"ctrlz.ini", {"Patch"}, {"Description", "VT", "Tab"}},
      {"nul.ini", {"Patch", "Se", "Se\x01"}, {"Description", "Na", "Key", "K"}},
      {"sections.ini",
       {"Spaced", " Spaced ", "Trail", "", "a=b", "Semi;colon", "Semi"},
       {"A", "B", "C", "D", "E"}},
      {"empty.ini", {"Patch"}, {"Description"}},
      {"missing-file.ini", {"Patch"}, {"Description"}},
      {"numbers.ini", {"Patch"}, {"NumPatches", "Hex", "Bad", "Neg", "Big", "Space", "Quoted"}},
      {"bigsection.ini",
       {"Big", "big", "BIG", "Small", "Other"},
       {"k1", "K3", "k12", "k20", "K21", "Dup", "a", "Extra", "k5"}},
  };
  // Notepad's "Unicode" files, read in this process's code page.
  for (const char* file : {"utf16le.ini", "utf16be.ini", "utf16le-odd.ini", "utf16le-nobom.ini",
                           "utf16le-mark-only.ini"}) {
    // All five UTF-16 files share one set of names.
    cases.push_back({file,
                     {"Patch", "PATCH", "Patch1", "Sektion\xfc", "SEKTION\xdc", ""},
                     {"Description", "NumPatches", "N\xe4me", "N\xc4ME", "Quoted", "Blanks", "Name",
                      "Key", "Missing"}});
  }
  cases.push_back({"utf16le-odd-units.ini", {"Patch"}, {"Description", "Name", "Key"}});
  // For every byte 1 to 255, blankbytes.ini gets keys "k" and "n" followed by the byte's hex.
  // foldcase.ini gets "K" followed by the raw byte, only for bytes 0x80 and up.
  TCase blanks{"blankbytes.ini", {"B"}, {}};
  TCase fold{"foldcase.ini", {"F"}, {}};
  for (int b = 1; b < 256; ++b) {
    blanks.keys.push_back("k" + Hex2(b));
    blanks.keys.push_back("n" + Hex2(b));
    if (b >= 0x80) fold.keys.push_back("K" + std::string(1, static_cast<char>(b)));
  }
  cases.push_back(blanks);
  cases.push_back(fold);
  return cases;
}

// Bytes outside 0x20 to 0x7e are shown as \xNN, so control and high bytes are visible in a
// failure. Output longer than 80 characters is cut and followed by the raw length.
std::string Printable(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (c >= 0x20 && c < 0x7f) {
      out += static_cast<char>(c);
    } else {
      out += "\\x" + Hex2(c);
    }
  }
  return out.size() > 80 ? out.substr(0, 80) + "...(" + std::to_string(text.size()) + ")" : out;
}

TEST(IniDifferential, ReadsEveryCorpusValueAsGetPrivateProfileStringA) {
  // The default is no text a file holds, so a wrong miss or hit shows.
  const char* kDefault = "<default>";
  int compared = 0;
  for (const TCase& c : Cases()) {
    // Both readers get the same path, with slashes turned into backslashes.
    const std::string path = std::string(MORVI_TEST_DATA "/ini/") + c.file;
    std::string windowsPath = path;
    for (char& ch : windowsPath)
      if (ch == '/') ch = '\\';
    // One TIniFile serves every lookup in the file.
    TIniFile ini(windowsPath);
    for (const std::string& section : c.sections) {
      for (const std::string& key : c.keys) {
        // With a 1024-byte buffer, GetPrivateProfileStringA copies at most 1023 characters, the
        // same cut TIniFile makes. The returned length excludes the terminator, and the string is
        // built from that length.
        char buffer[1024];
        DWORD length = ::GetPrivateProfileStringA(section.c_str(), key.c_str(), kDefault, buffer,
                                                  sizeof buffer, windowsPath.c_str());
        std::string expected(buffer, length);
        EXPECT_EQ(Printable(ini.ReadString(section, key, kDefault)), Printable(expected))
            << c.file << " [" << Printable(section) << "] " << Printable(key);
        ++compared;
      }
    }
  }
  // This floor on the number of comparisons makes a shrunken corpus fail instead of passing
  // quietly.
  EXPECT_GT(compared, 800);
}

}  // namespace
