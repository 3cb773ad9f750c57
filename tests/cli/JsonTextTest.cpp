// The --json documents' text: every 8-bit text decoded to UTF-8 first, then
// written with the escapes the documents have always used.

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "cli/Json.h"

namespace {

// Each case's text is the only member of a fresh document, and the whole written document is
// compared, so a case checks both how the bytes are decoded and which escape each gets. Bytes that
// are not valid UTF-8 are read one at a time as Windows-1252. For example, "\xC0\x80" becomes
// U+00C0 and then the euro sign for 0x80, which is "\xC3\x80\xE2\x82\xAC". The Windows-1252 gaps,
// such as 0x81, become the C1 code point of the same value.
TEST(JsonText, WritesEachTextWithTheDocumentsEscapes) {
  const struct {
    const char* name;
    std::string text;
    std::string written;
  } cases[] = {
      {"quotes, backslash, slash", "say \"hi\" \\ a/b", R"("say \"hi\" \\ a/b")"},
      {"line end and tab", "\n\r\t", R"("\n\r\t")"},
      {"backspace and form feed", "\b\f", R"("\u0008\u000c")"},
      {"other C0 controls and NUL", std::string("\0\x01\x1B\x1F", 4),
       R"("\u0000\u0001\u001b\u001f")"},
      {"DEL", "\x7F", R"("\u007f")"},
      {"escaped backslash before b and f", "\\b\\f\\\b", R"("\\b\\f\\\u0008")"},
      {"C1 controls in UTF-8 pass", "\xC2\x80\xC2\x9F", "\"\xC2\x80\xC2\x9F\""},
      {"Windows-1252 letters", "\x80\x8A\x9F", "\"\xE2\x82\xAC\xC5\xA0\xC5\xB8\""},
      {"Windows-1252 gaps", "\x81\x8D\x8F\x90\x9D", "\"\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D\""},
      {"Latin-1 half", "caf\xE9 \xA0\xFF", "\"caf\xC3\xA9 \xC2\xA0\xC3\xBF\""},
      {"valid UTF-8 passes", "\xD0\x9C\xD0\xB8\xD1\x80 \xE6\x97\xA5 \xF0\x9F\x98\x80",
       "\"\xD0\x9C\xD0\xB8\xD1\x80 \xE6\x97\xA5 \xF0\x9F\x98\x80\""},
      {"overlong form", "\xC0\x80", "\"\xC3\x80\xE2\x82\xAC\""},
      {"surrogate", "\xED\xA0\x80", "\"\xC3\xAD\xC2\xA0\xE2\x82\xAC\""},
      {"above U+10FFFF", "\xF4\x90\x80\x80", "\"\xC3\xB4\xC2\x90\xE2\x82\xAC\xE2\x82\xAC\""},
      {"sequence cut short", "\xE2\x82", "\"\xC3\xA2\xE2\x80\x9A\""},
  };
  // The name streamed after each EXPECT_EQ says which case failed, and the loop goes on to the
  // rest.
  for (const auto& c : cases) {
    TJson document;
    document["text"] = c.text;
    // The expected text has no spaces and no line end, so JsonText writes the compact form.
    EXPECT_EQ(JsonText(document), "{\"text\":" + c.written + "}") << c.name;
  }
}

// The members come out in insertion order, not sorted, and 0xFFFFFFFF stays unsigned as
// 4294967295. Member names are decoded just like values: 0xEF becomes ï, and 0x93 and 0x94 become
// curly quotes.
TEST(JsonText, KeepsMemberOrderAndTheFormsOfNumbersBooleansAndNull) {
  TJson document;
  document["command"] = "check";
  document["offset"] = uint32_t{0xFFFFFFFF};
  document["number"] = -1;
  document["reached"] = true;
  document["written"] = false;
  document["stopsAt"] = nullptr;
  document["patches"] = TJson::array();
  document["patches"].push_back(TJson{{"name", "a\x01"}, {"number", 1}});
  document["warnings"] = TJson::array();
  document["error"] = {{"message", "x"}, {"kind", "other"}};
  document["na\xEFve"] = "\x93quoted\x94";
  EXPECT_EQ(JsonText(document),
            "{\"command\":\"check\",\"offset\":4294967295,\"number\":-1,\"reached\":true,"
            "\"written\":false,\"stopsAt\":null,\"patches\":[{\"name\":\"a\\u0001\",\"number\":1}],"
            "\"warnings\":[],\"error\":{\"message\":\"x\",\"kind\":\"other\"},"
            "\"na\xC3\xAFve\":\"\xE2\x80\x9Cquoted\xE2\x80\x9D\"}");
}

// A document ends with its exit code and meaning, after the failure that
// ended the run early, and is written as one line.
TEST(EndJson, EndsTheDocumentWithTheExitCodeAndWhatItMeans) {
  // A null meaning asks for the meaning EndJson gives that exit code on its own. When failed is
  // set, EndJsonWithError is called instead, and it writes the "error" object before the exit
  // members.
  const struct {
    const char* name;
    int exitCode;
    const char* meaning;
    bool failed;
    std::string ending;
  } cases[] = {
      {"done", 0, nullptr, false, R"("exitCode":0,"exitMeaning":"done"})"},
      {"a meaning of the command's own", 2, "nothing to remove", false,
       R"("exitCode":2,"exitMeaning":"nothing to remove"})"},
      {"other error", 1, nullptr, false, R"("exitCode":1,"exitMeaning":"other error"})"},
      {"a failure", 4, nullptr, true,
       R"("error":{"message":"Cannot open file x","kind":"file access"},)"
       R"("exitCode":4,"exitMeaning":"file access error"})"},
  };
  for (const auto& c : cases) {
    TJson document;
    document["command"] = "check";
    std::ostringstream out;
    const int returned = c.failed ? EndJsonWithError(document, c.exitCode, "Cannot open file x",
                                                     TErrorKind::FileAccess, out)
                                  : EndJson(document, c.exitCode, out, c.meaning);
    // Both functions return the exit code they were given, so a caller can return their result
    // directly.
    EXPECT_EQ(returned, c.exitCode) << c.name;
    EXPECT_EQ(out.str(), R"({"command":"check",)" + c.ending + "\n") << c.name;
  }
}

// No text makes the writer fail or write what a reader refuses.
TEST(JsonText, AnyTwoBytesMakeValidJson) {
  // All 65536 pairs put every byte value in both positions, including NUL, lone lead bytes and
  // lone continuation bytes. nlohmann::json::accept judges the output independently of the writer,
  // and ASSERT stops at the first rejected pair.
  for (int first = 0; first < 256; ++first) {
    for (int second = 0; second < 256; ++second) {
      const std::string text = {static_cast<char>(first), static_cast<char>(second)};
      const std::string written = JsonText(TJson{{"text", text}});
      ASSERT_TRUE(nlohmann::json::accept(written)) << first << " " << second << ": " << written;
    }
  }
}

}  // namespace
