/*
 * Tests text conversion: telling UTF-16 file text by its byte-order mark and decoding it into the
 * active code page, encoding it back, validating and converting UTF-8, and the rule for texts read
 * from users' files. A file-backed test checks that TIniFile writes a UTF-16 settings file back in
 * the byte order and mark it had. Utf16Bytes turns char16_t strings into raw file bytes, so the
 * cases can be written as readable text. On Windows one more test checks the bytes that redirected
 * console output receives.
 */
#include <gtest/gtest.h>

#include <string>

#include "TestFiles.h"
#include "platform/IniFile.h"
#include "platform/Text.h"

#ifdef _WIN32
#include "platform/Console.h"
#include "platform/win32/CodePage.h"
#endif

namespace {

// Each code unit becomes two bytes, low byte first for little-endian. For example, U+00E9 gives
// "\xE9\x00" little-endian and "\x00\xE9" big-endian. No mark is added, so callers prepend it.
std::string Utf16Bytes(std::u16string_view text, bool bigEndian) {
  std::string bytes;
  for (char16_t unit : text) {
    const char low = static_cast<char>(unit & 0xFF), high = static_cast<char>(unit >> 8);
    bytes += bigEndian ? high : low;
    bytes += bigEndian ? low : high;
  }
  return bytes;
}

TEST(Text, TellsUtf16ByItsMarkAndReadsItInTheActiveCodePage) {
  const std::u16string text =
      u"[Patch]\r\nDescription=Caf\u00e9 \u041c\u0438\u0440 \u65e5\u672c\r\n";
  // The expected decoding is computed rather than written out, because the Cyrillic and CJK
  // letters come out differently in each active code page.
  const std::string active = Utf16ToActive(text);
  struct TCase {
    const char* name;
    std::string bytes;
    TTextEncoding encoding;
    std::string decoded;
  };
  // Only FF FE and FE FF count as marks. A UTF-8 mark, no mark, or a single byte leaves the text
  // unchanged and reports Bytes. An odd byte after UTF-16 units is dropped.
  const TCase cases[] = {
      {"little-endian", "\xFF\xFE" + Utf16Bytes(text, false), TTextEncoding::Utf16Le, active},
      {"big-endian", "\xFE\xFF" + Utf16Bytes(text, true), TTextEncoding::Utf16Be, active},
      {"odd last byte dropped", "\xFF\xFE" + Utf16Bytes(text, false) + "x", TTextEncoding::Utf16Le,
       active},
      {"mark only", "\xFF\xFE", TTextEncoding::Utf16Le, ""},
      {"no mark: bytes", Utf16Bytes(text, false), TTextEncoding::Bytes, Utf16Bytes(text, false)},
      {"UTF-8 with its mark: bytes", "\xEF\xBB\xBF[P]\r\nD=Caf\xC3\xA9", TTextEncoding::Bytes,
       "\xEF\xBB\xBF[P]\r\nD=Caf\xC3\xA9"},
      {"ANSI", "[P]\r\nD=Caf\xE9", TTextEncoding::Bytes, "[P]\r\nD=Caf\xE9"},
      {"one byte", "\xFF", TTextEncoding::Bytes, "\xFF"},
      {"empty", "", TTextEncoding::Bytes, ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each pass starts from Utf16Be, so the Bytes and Utf16Le rows show that DecodeFileText writes
    // the out-parameter rather than leaving it as it was.
    TTextEncoding encoding = TTextEncoding::Utf16Be;
    EXPECT_EQ(DecodeFileText(c.bytes, encoding), c.decoded);
    EXPECT_EQ(encoding, c.encoding);
  }

  // Letters every code page in use holds come back as they were.
  const std::u16string latin = u"[Patch]\r\nDescription=Caf\u00e9\r\n";
  // EncodeFileText puts the matching mark back in front of the units. Decoding a file and encoding
  // with the reported encoding therefore gives its bytes again, and Bytes text passes through
  // unchanged.
  EXPECT_EQ(EncodeFileText(Utf16ToActive(latin), TTextEncoding::Utf16Le),
            "\xFF\xFE" + Utf16Bytes(latin, false));
  EXPECT_EQ(EncodeFileText(Utf16ToActive(latin), TTextEncoding::Utf16Be),
            "\xFE\xFF" + Utf16Bytes(latin, true));
  EXPECT_EQ(EncodeFileText("Caf\xE9", TTextEncoding::Bytes), "Caf\xE9");
}

// IsValidUtf8 judges the whole text: one bad sequence anywhere, as in the last row, makes it
// false, while the empty text is valid.
TEST(Text, TellsWellFormedUtf8) {
  struct TCase {
    const char* text;
    bool valid;
  };
  const TCase cases[] = {
      {"", true},
      {"plain ASCII", true},
      {"Caf\xC3\xA9", true},
      {"\xD0\x9C\xD0\xB8\xD1\x80", true},  // Cyrillic
      {"\xE6\x97\xA5\xE6\x9C\xAC", true},  // CJK
      {"\xF0\x9F\x98\x80", true},          // beyond the BMP
      {"Caf\xE9", false},                  // ANSI
      {"\xE6\x97", false},                 // cut short
      {"\xC0\xAF", false},                 // overlong
      {"\xE0\x80\xAF", false},             // overlong
      {"\xED\xA0\x80", false},             // a surrogate
      {"\xF4\x90\x80\x80", false},         // above U+10FFFF
      {"\x80", false},                     // a stray continuation byte
      {"\xC3\xA9\xE9", false},             // valid, then not
  };
  for (const TCase& c : cases) EXPECT_EQ(IsValidUtf8(c.text), c.valid) << c.text;
}

TEST(Text, ConvertsBetweenUtf8AndUtf16) {
  const std::u16string wide = u"A\u00e9\u041c\u65e5\U0001F600";
  const std::string utf8 = "A\xC3\xA9\xD0\x9C\xE6\x97\xA5\xF0\x9F\x98\x80";
  EXPECT_EQ(Utf16ToUtf8(wide), utf8);
  EXPECT_EQ(Utf8ToUtf16(utf8), wide);
  // Bad input is not an error: a lone surrogate, or a byte that starts no UTF-8 sequence, becomes
  // U+FFFD (EF BF BD in UTF-8), and conversion goes on with what follows.
  EXPECT_EQ(Utf16ToUtf8(u"a\xD800z"), "a\xEF\xBF\xBDz") << "a lone surrogate";
  EXPECT_EQ(Utf8ToUtf16("a\xE9z"), u"a\uFFFDz") << "a byte that is no UTF-8";
}

// The one rule for texts from users' files. Windows test programs run in the
// legacy code page 1252 (no UTF-8 in their manifest); the UTF-8 active code
// page is checked through the programs themselves.
TEST(Text, ReadsFileTextsAsUtf8WhenValidElseInTheLegacyCodePage) {
  struct TCase {
    const char* name;
    std::string text;
    std::string shown;
  };
#ifdef _WIN32
  // Valid UTF-8 is converted into code page 1252, so "Caf\xC3\xA9" shows as "Caf\xE9". Three
  // Cyrillic letters with no 1252 form become three question marks. Text that is not valid UTF-8
  // is taken as already being in that code page.
  const TCase cases[] = {
      {"ASCII", "Battle speed", "Battle speed"},
      {"ANSI stays byte for byte", "Caf\xE9 \xFC", "Caf\xE9 \xFC"},
      {"UTF-8 accented", "Caf\xC3\xA9", "Caf\xE9"},
      {"UTF-8 Cyrillic, not in 1252", "\xD0\x9C\xD0\xB8\xD1\x80", "???"},
  };
#else
  // Away from Windows the text comes back unchanged, whether or not it is valid UTF-8.
  const TCase cases[] = {
      {"ASCII", "Battle speed", "Battle speed"},
      {"ANSI bytes as they stand", "Caf\xE9", "Caf\xE9"},
      {"UTF-8", "Caf\xC3\xA9", "Caf\xC3\xA9"},
  };
#endif
  for (const TCase& c : cases) EXPECT_EQ(FileTextToActive(c.text), c.shown) << c.name;
}

// The fixture adds nothing to TTempFolderTest, whose Path() places the settings files these tests
// write and read.
class TextFileTest : public TTempFolderTest {};

// Notepad's "Unicode" settings file stays Unicode when a value is written.
TEST_F(TextFileTest, WritingKeepsTheEncodingTheFileHad) {
  const std::u16string text = u"[Other]\r\nKeep=Caf\u00e9\r\n[Morvi]\r\nFF7Dir=old\r\n";
  struct TCase {
    const char* name;
    std::string bytes;
    std::string mark;
    bool bigEndian;
  };
  const TCase cases[] = {
      {"UTF-16 LE", "\xFF\xFE" + Utf16Bytes(text, false), "\xFF\xFE", false},
      {"UTF-16 BE", "\xFE\xFF" + Utf16Bytes(text, true), "\xFE\xFF", true},
  };
  // Each row writes a marked UTF-16 file, changes one existing key and adds another. It then
  // expects the whole file back with the same mark and byte order: the new key goes at the end of
  // its section, and the other section's non-ASCII value is kept.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(Path("settings.ini"), c.bytes);
    TIniFile ini(Path("settings.ini").string());
    ini.WriteString("Morvi", "FF7Dir", "C:\\Games\\");
    ini.WriteString("Morvi", "Fuzzy", "1");
    const std::u16string expected =
        u"[Other]\r\nKeep=Caf\u00e9\r\n[Morvi]\r\nFF7Dir=C:\\Games\\\r\nFuzzy=1\r\n";
    EXPECT_EQ(ReadText(Path("settings.ini")), c.mark + Utf16Bytes(expected, c.bigEndian));
    // A second TIniFile reads the rewritten file, so the check covers decoding the bytes that were
    // actually written.
    TIniFile again(Path("settings.ini").string());
    EXPECT_EQ(again.ReadString("Morvi", "FF7Dir", ""), "C:\\Games\\");
    EXPECT_EQ(again.ReadString("Other", "Keep", ""), Utf16ToActive(u"Caf\u00e9"));
  }
  // A new file is 8-bit text, as the platform writes it.
  TIniFile fresh(Path("new.ini").string());
  fresh.WriteString("Morvi", "FF7Dir", "x");
  // No mark and CRLF line ends: the new file holds plain 8-bit text.
  EXPECT_EQ(ReadText(Path("new.ini")), "[Morvi]\r\nFF7Dir=x\r\n");
}

}  // namespace

#ifdef _WIN32
// Redirected output: the program's own texts in the console's code page, a
// JSON document (UTF-8) byte for byte whatever that code page is.
TEST(ConsoleText, RedirectedUtf8StaysUtf8AndOwnTextTakesTheConsolesCodePage) {
  // RedirectedBytes takes the text, its kind and the console's code page. UTF-8 passes through for
  // any code page. Active-code-page text passes through when the code page is 0 and is converted
  // otherwise.
  const std::string utf8 = "Caf\xC3\xA9 \xE2\x82\xAC";
  const UINT oem = 850;
  EXPECT_EQ(RedirectedBytes(utf8, TStreamText::Utf8, oem), utf8);
  EXPECT_EQ(RedirectedBytes(utf8, TStreamText::Utf8, 0), utf8);
  const std::string active = Utf16ToActive(u"Caf\u00E9");
  EXPECT_EQ(RedirectedBytes(active, TStreamText::Active, 0), active);
  EXPECT_EQ(RedirectedBytes(active, TStreamText::Active, oem), "Caf\x82");  // é in code page 850
}
#endif
