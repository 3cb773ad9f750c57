// halvenor.dll as the program meets it: its exports found by name, texts
// handed out as blocks of its own allocator.

#include <windows.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "halvenor/HalvenorApi.h"
#include "platform/Tokenizer.h"
#include "support/HalvMem.h"
#include "tests/TestFiles.h"

namespace {

// A function-local static, so LoadLibraryA runs only at the first call and every later call
// returns the same handle, which is never freed.
HMODULE Library() {
  static const HMODULE library = ::LoadLibraryA("halvenor.dll");
  return library;
}

// The lookup failing is a non-fatal expectation that names the export, and the null address is
// still cast and returned. The address passes through the plain function pointer type void(*)()
// before the cast to Function*, so the conversion is from one function pointer type to another.
template <typename Function>
Function* Export(const char* name) {
  auto* address = ::GetProcAddress(Library(), name);
  EXPECT_NE(address, nullptr) << name;
  return reinterpret_cast<Function*>(reinterpret_cast<void (*)()>(address));
}
// HALV(Halv_Max) expands to Export<THalv_Max>("Halv_Max"), so the function type is the export's
// name with T in front. Each use repeats the GetProcAddress lookup.
#define HALV(name) Export<T##name>(#name)

// The fields of a tokenizer with a fixed number of fields.
std::vector<std::string> TakeFields(std::vector<char*>& blocks) {
  std::vector<std::string> fields;
  // Each slot is handed to TakeLibraryText by reference, which is why the caller's vector is taken
  // by non-const reference.
  for (char*& block : blocks) fields.push_back(TakeLibraryText(block));
  return fields;
}

// The lines of a string list's text.
std::vector<std::string> TakeList(char*& block) {
  const std::string text = TakeLibraryText(block);
  std::vector<std::string> fields;
  size_t start = 0;
  // Splits on "\r\n" only. The text after the last separator is always pushed, so "a\r\nb" gives
  // {"a", "b"}, an empty text gives {""}, and a trailing "\r\n" gives a final empty field.
  for (size_t at; (at = text.find("\r\n", start)) != std::string::npos; start = at + 2)
    fields.push_back(text.substr(start, at - start));
  fields.push_back(text.substr(start));
  return fields;
}

using TStrings = std::vector<std::string>;

TEST(Halvenor, ExportsEveryNamedFunction) {
// HALV_UTILITY_FUNCTIONS expands this macro once per listed function with its name, result,
// parameters and arguments, and only the name is used here. The three allocator exports are
// checked separately below.
#define HALV_EXPECT_EXPORT(name, result, parameters, arguments) \
  EXPECT_NE(::GetProcAddress(Library(), #name), nullptr) << #name;
  HALV_UTILITY_FUNCTIONS(HALV_EXPECT_EXPORT)
#undef HALV_EXPECT_EXPORT
  for (const char* name : {"SysGetMem", "SysFreeMem", "SysReallocMem"})
    EXPECT_NE(::GetProcAddress(Library(), name), nullptr) << name;
}

// As the cases expect, the count 2 is the last slot index written. Three slots are filled, and the
// last one takes the unsplit rest with its quotes kept. The result counts the fields of the whole
// text: "a:b:c:d" gives 4, although only three slots are written.
TEST(Halvenor, TokenizersSplitAsTheirNamesSay) {
  const struct {
    const char* what;
    int32_t (*run)(std::vector<char*>&);
    int32_t result;
    TStrings fields;
  } cases[] = {
      {"StrTokenize rest",
       [](auto& f) {
         return HALV(Halv_StrTokenize)("a:b:c:d", f.data(), 2, CharSetOf(":").data());
       },
       4,
       {"a", "b", "c:d"}},
      {"StrStrTokenize",
       [](auto& f) { return HALV(Halv_StrStrTokenize)("a--b--c--d", f.data(), 2, "--"); },
       4,
       {"a", "b", "c--d"}},
      {"StrStrTokenize empty delimiter",
       [](auto& f) { return HALV(Halv_StrStrTokenize)("a-b", f.data(), 2, ""); },
       1,
       {"a-b", "", ""}},
      {"StrQuotesTokenize",
       [](auto& f) { return HALV(Halv_StrQuotesTokenize)("\"a,b\",c", f.data(), 2, ',', '"'); },
       2,
       {"a,b", "c", ""}},
      {"StrQuotesTokenize rest",
       [](auto& f) { return HALV(Halv_StrQuotesTokenize)("a,b,\"c,d\",e", f.data(), 2, ',', '"'); },
       4,
       {"a", "b", "\"c,d\",e"}},
  };
  for (const auto& c : cases) {
    // Three null slots are enough for indexes 0 to 2, which a count of 2 allows. A slot the call
    // leaves untouched must read back as an empty string.
    std::vector<char*> fields(3, nullptr);
    EXPECT_EQ(c.run(fields), c.result) << c.what;
    EXPECT_EQ(TakeFields(fields), c.fields) << c.what;
  }
}

// These tokenizers give all fields in one block, joined by "\r\n", and return their count. Two
// delimiters in a row give an empty field ("a  b" gives a, "", b), and an empty text gives one
// empty field. The quote set may hold several quote characters.
TEST(Halvenor, ListTokenizersGiveEveryField) {
  const struct {
    const char* text;
    const char* delimiters;
    const char* quotes;  // null: Halv_StrSLTokenize
    TStrings fields;
  } cases[] = {
      {"a b,c", " ,", nullptr, {"a", "b", "c"}},
      {"a  b", " ", nullptr, {"a", "", "b"}},
      {"", " ", nullptr, {""}},
      {"'a b' c", " ", "'", {"a b", "c"}},
      {"\"x,y\",'z w'", ",", "\"'", {"x,y", "z w"}},
  };
  for (const auto& c : cases) {
    char* list = nullptr;
    // The CharSetOf temporaries live until the end of the full expression, so their data()
    // pointers stay valid for the whole call.
    const int32_t count =
        c.quotes ? HALV(Halv_StrQuotesSLTokenize)(c.text, &list, CharSetOf(c.delimiters).data(),
                                                  CharSetOf(c.quotes).data())
                 : HALV(Halv_StrSLTokenize)(c.text, &list, CharSetOf(c.delimiters).data());
    EXPECT_EQ(count, static_cast<int32_t>(c.fields.size())) << c.text;
    EXPECT_EQ(TakeList(list), c.fields) << c.text;
  }
}

// As the cases show, values of 1023 or less in magnitude are shown as whole bytes. Larger values
// get one decimal and a unit: 1536 / 1024 = 1.5 gives "1.5 KB". The sign is kept in front.
TEST(Halvenor, TextFunctionsStoreTheirResult) {
  const struct {
    const char* what;
    void (*run)(char**);
    std::string expected;
  } cases[] = {
      {"FileSizeStr 0",
       [](char** r) {
         HALV(Halv_FileSizeStr)
         (0, r);
       },
       "0 bytes"},
      {"FileSizeStr 1023",
       [](char** r) {
         HALV(Halv_FileSizeStr)
         (1023, r);
       },
       "1023 bytes"},
      {"FileSizeStr 1536",
       [](char** r) {
         HALV(Halv_FileSizeStr)
         (1536, r);
       },
       "1.5 KB"},
      {"FileSizeStr 2 MB",
       [](char** r) {
         HALV(Halv_FileSizeStr)
         (2 << 20, r);
       },
       "2.0 MB"},
      {"FileSizeStr 1 GB",
       [](char** r) {
         HALV(Halv_FileSizeStr)
         (1 << 30, r);
       },
       "1.0 GB"},
      // The unit is picked after rounding to one decimal.
      {"FileSizeStr rounds up",
       [](char** r) {
         // 1048525 / 1024 = 1023.95, which rounds to 1024.0 KB and so is shown as 1.0 MB. In the
         // next case, 1048524 / 1024 = 1023.949 rounds to 1023.9 and stays in KB.
         HALV(Halv_FileSizeStr)
         (1048525, r);
       },
       "1.0 MB"},
      {"FileSizeStr just below",
       [](char** r) {
         HALV(Halv_FileSizeStr)
         (1048524, r);
       },
       "1023.9 KB"},
      {"FileSizeStr to GB",
       [](char** r) {
         HALV(Halv_FileSizeStr)
         ((1 << 30) - 1, r);
       },
       "1.0 GB"},
      {"FileSizeStr largest",
       [](char** r) {
         // 2147483647 / 2^30 = 1.99999..., which rounds up to 2.0 GB.
         HALV(Halv_FileSizeStr)
         (INT32_MAX, r);
       },
       "2.0 GB"},
      {"FileSizeStr negative bytes",
       [](char** r) {
         HALV(Halv_FileSizeStr)
         (-1, r);
       },
       "-1 bytes"},
      {"FileSizeStr negative KB",
       [](char** r) {
         HALV(Halv_FileSizeStr)
         (-1536, r);
       },
       "-1.5 KB"},
      {"FileSizeStr lowest",
       [](char** r) {
         // The magnitude 2^31 does not fit in int32, so this case checks that the sign and the
         // size are worked out without overflow.
         HALV(Halv_FileSizeStr)
         (INT32_MIN, r);
       },
       "-2.0 GB"},
      {"IntToFullStr",
       [](char** r) {
         HALV(Halv_IntToFullStr)
         (1234567, r);
       },
       "1,234,567"},
      {"IntToFullStr small",
       [](char** r) {
         HALV(Halv_IntToFullStr)
         (999, r);
       },
       "999"},
      {"IntToFullStr negative",
       [](char** r) {
         HALV(Halv_IntToFullStr)
         (-1000, r);
       },
       "-1,000"},
      {"IntToFullStr lowest",
       [](char** r) {
         // As with FileSizeStr, the magnitude of INT32_MIN does not fit in int32, yet every digit
         // must come out grouped.
         HALV(Halv_IntToFullStr)
         (INT32_MIN, r);
       },
       "-2,147,483,648"},
      {"SwapChar",
       [](char** r) {
         HALV(Halv_SwapChar)
         ("a.b.c", r, '.', '\\');
       },
       "a\\b\\c"},
      {"RemoveChar",
       [](char** r) {
         HALV(Halv_RemoveChar)
         ("a-b--c", r, '-');
       },
       "abc"},
      {"RemoveChar all",
       [](char** r) {
         HALV(Halv_RemoveChar)
         ("--", r, '-');
       },
       ""},
  };
  for (const auto& c : cases) {
    // Each text starts null, and the export stores its block through the pointer it is given.
    char* text = nullptr;
    c.run(&text);
    EXPECT_EQ(TakeLibraryText(text), c.expected) << c.what;
  }
}

// The library hands the empty text out as null, so it takes null back as the
// empty text (and a null character set as the empty set) in every export.
TEST(Halvenor, NullTextsReadAsEmpty) {
  // The case array's initializers run in order before any check. Each tokenizer call writes into
  // the shared fields and text, so those hold what the last tokenizer stored when they are read
  // after the loop.
  std::vector<char*> fields(3, nullptr);
  char* text = nullptr;
  THalvFileRec rec{};
  const struct {
    const char* what;
    int64_t got;
    int64_t expected;
  } cases[] = {
      {"StrTokenize", HALV(Halv_StrTokenize)(nullptr, fields.data(), 2, nullptr), 1},
      {"StrSLTokenize", HALV(Halv_StrSLTokenize)(nullptr, &text, nullptr), 1},
      {"StrStrTokenize", HALV(Halv_StrStrTokenize)(nullptr, fields.data(), 2, nullptr), 1},
      {"StrQuotesTokenize", HALV(Halv_StrQuotesTokenize)(nullptr, fields.data(), 2, ',', '"'), 1},
      {"StrQuotesSLTokenize", HALV(Halv_StrQuotesSLTokenize)(nullptr, &text, nullptr, nullptr), 1},
      {"MatchWildcard text", HALV(Halv_MatchWildcard)(nullptr, "*"), 1},
      {"MatchWildcard pattern", HALV(Halv_MatchWildcard)("", nullptr), 1},
      {"MatchWildcard pattern, text", HALV(Halv_MatchWildcard)("a", nullptr), 0},
      {"CountChar", HALV(Halv_CountChar)(nullptr, 0), 0},
      {"IsNumeric", HALV(Halv_IsNumeric)(nullptr), 0},
      {"BeginsWith text", HALV(Halv_BeginsWith)(nullptr, "a"), 0},
      {"BeginsWith part", HALV(Halv_BeginsWith)("abc", nullptr), 1},
      {"BeginsWith both", HALV(Halv_BeginsWith)(nullptr, nullptr), 1},
      {"EndsWith text", HALV(Halv_EndsWith)(nullptr, "a"), 0},
      {"EndsWith part", HALV(Halv_EndsWith)("abc", nullptr), 1},
      {"GetFileRec", HALV(Halv_GetFileRec)(nullptr, &rec), 0},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.expected) << c.what;
  EXPECT_EQ(TakeFields(fields), (TStrings{"", "", ""}));
  EXPECT_EQ(TakeLibraryText(text), "");
  // Called on "a,b", the whole text lands in slot 0 and the other two slots read empty.
  EXPECT_EQ(HALV(Halv_StrStrTokenize)("a,b", fields.data(), 2, nullptr), 1)
      << "a null delimiter never splits";
  EXPECT_EQ(TakeFields(fields), (TStrings{"a,b", "", ""}));

  const struct {
    const char* what;
    void (*run)(char**);
  } stores[] = {
      {"SwapChar",
       [](char** r) {
         HALV(Halv_SwapChar)
         (nullptr, r, 'a', 'b');
       }},
      {"RemoveChar",
       [](char** r) {
         HALV(Halv_RemoveChar)
         (nullptr, r, 'a');
       }},
      {"ReadFileVersionInfo",
       [](char** r) {
         HALV(Halv_ReadFileVersionInfo)
         (nullptr, r);
       }},
  };
  // For a null input, each of these must store null, the library's empty text.
  for (const auto& c : stores) {
    char* stored = nullptr;
    c.run(&stored);
    EXPECT_EQ(stored, nullptr) << c.what;
  }
}

TEST(Halvenor, FoldersEndWithABackslash) {
  char windows[MAX_PATH];
  ::GetWindowsDirectoryA(windows, MAX_PATH);
  char* text = nullptr;
  HALV(Halv_WindowsPath)(&text);
  EXPECT_EQ(TakeLibraryText(text), std::string(windows) + "\\");
  HALV(Halv_TempPath)(&text);
  const std::string temp = TakeLibraryText(text);
  ASSERT_FALSE(temp.empty());
  EXPECT_EQ(temp.back(), '\\');
  // The temp folder must end in a backslash and must also exist on disk.
  EXPECT_NE(::GetFileAttributesA(temp.c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST(Halvenor, ValueFunctionsGiveWhatTheirNamesSay) {
  const struct {
    const char* what;
    int64_t got;
    int64_t expected;
  } cases[] = {
      {"MatchWildcard star", HALV(Halv_MatchWildcard)("patch.morvi", "*.morvi"), 1},
      {"MatchWildcard question", HALV(Halv_MatchWildcard)("ab", "a?"), 1},
      {"MatchWildcard too short", HALV(Halv_MatchWildcard)("a", "a?"), 0},
      {"MatchWildcard mismatch", HALV(Halv_MatchWildcard)("patch.txt", "*.morvi"), 0},
      {"MatchWildcard star middle", HALV(Halv_MatchWildcard)("abxxcd", "ab*cd"), 1},
      {"MatchWildcard empty", HALV(Halv_MatchWildcard)("", "*"), 1},
      {"MakeColor", HALV(Halv_MakeColor)(0x12, 0x34, 0x56), 0x563412},
      {"MakeColor red low byte", HALV(Halv_MakeColor)(0x1FF, 0, 0), 0xFF},
      {"CountChar", HALV(Halv_CountChar)("a:b:c", ':'), 2},
      {"CountChar none", HALV(Halv_CountChar)("", ':'), 0},
      {"IsNumeric digits", HALV(Halv_IsNumeric)("0123"), 1},
      {"IsNumeric sign", HALV(Halv_IsNumeric)("-5"), 1},
      {"IsNumeric sign alone", HALV(Halv_IsNumeric)("+"), 0},
      {"IsNumeric empty", HALV(Halv_IsNumeric)(""), 0},
      {"IsNumeric letters", HALV(Halv_IsNumeric)("12a"), 0},
      {"Max", HALV(Halv_Max)(-3, 2), 2},
      {"Min", HALV(Halv_Min)(-3, 2), -3},
      {"BeginsWith", HALV(Halv_BeginsWith)("Morvi.exe", "Morvi"), 1},
      {"BeginsWith case", HALV(Halv_BeginsWith)("Morvi.exe", "morvi"), 0},
      {"EndsWith", HALV(Halv_EndsWith)("Morvi.exe", ".exe"), 1},
      {"EndsWith longer", HALV(Halv_EndsWith)("exe", "a.exe"), 0},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.expected) << c.what;
  // Exact float comparison holds here because the chosen argument is returned as it was given.
  EXPECT_EQ(HALV(Halv_MaxF)(1.5f, -2.0f), 1.5f);
  EXPECT_EQ(HALV(Halv_MinF)(1.5f, -2.0f), -2.0f);
}

TEST(Halvenor, GlobalMemoryComesAndGoes) {
  void* block = HALV(Halv_GlobalGetMem)(GMEM_FIXED | GMEM_ZEROINIT, 64);
  ASSERT_NE(block, nullptr);
  // GMEM_ZEROINIT means even the last of the 64 bytes must read zero.
  EXPECT_EQ(static_cast<unsigned char*>(block)[63], 0);
  // Halv_GlobalFreeMem gives null when the block was freed.
  EXPECT_EQ(HALV(Halv_GlobalFreeMem)(block), nullptr);
  // A negative size is refused with null.
  EXPECT_EQ(HALV(Halv_GlobalGetMem)(GMEM_FIXED, -1), nullptr);
}

// This test program carries the version resource of tests/halvenor/Version.rc.
TEST(Halvenor, VersionComesFromTheProgramsResource) {
  char* text = nullptr;
  HALV(Halv_ReadVersionInfo)(&text);
  EXPECT_EQ(TakeLibraryText(text), "1.2.3.4");
  EXPECT_EQ(HALV(Halv_AppVersion)(), (int64_t{1} << 48) | (int64_t{2} << 32) | (3 << 16) | 4);

  char path[MAX_PATH];
  ::GetModuleFileNameA(nullptr, path, MAX_PATH);
  HALV(Halv_ReadFileVersionInfo)(path, &text);
  EXPECT_EQ(TakeLibraryText(text), "1.2.3.4");
  HALV(Halv_ReadFileVersionInfo)("C:\\no such file.exe", &text);
  // For a file that cannot be read, null is stored, and null is the empty text.
  EXPECT_EQ(text, nullptr);
}

// TTempFolderTest supplies the temporary folder with its Path and WriteBytes helpers.
class HalvenorFiles : public TTempFolderTest {};

TEST_F(HalvenorFiles, GetFileRecDescribesAFile) {
  WriteBytes(Path("five.bin"), std::string("12345"));
  THalvFileRec rec{};
  ASSERT_EQ(HALV(Halv_GetFileRec)(Path("five.bin").string().c_str(), &rec), 1);
  EXPECT_EQ(rec.Size, 5);
  EXPECT_NE(rec.WriteTime, 0);
  EXPECT_EQ(rec.Attributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
  // A miss returns 0 and clears the record, so Size falls from 5 back to 0.
  EXPECT_EQ(HALV(Halv_GetFileRec)(Path("missing").string().c_str(), &rec), 0);
  EXPECT_EQ(rec.Size, 0);
}

TEST(HalvenorAllocator, KeepsBytesAcrossAResizeAndRefusesForeignBlocks) {
  auto* block = static_cast<char*>(SysGetMem(4));
  ASSERT_NE(block, nullptr);
  std::memcpy(block, "abc", 4);
  // Growing to 1 MiB must keep the first four bytes, terminator included.
  block = static_cast<char*>(SysReallocMem(block, 1 << 20));
  ASSERT_NE(block, nullptr);
  EXPECT_STREQ(block, "abc");
  // Shrinking keeps only the first two bytes with no terminator, so the comparison uses an
  // explicit length.
  block = static_cast<char*>(SysReallocMem(block, 2));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(std::string(block, 2), "ab");
  // SysFreeMem returns 0 on success and nonzero when it refuses a block.
  EXPECT_EQ(SysFreeMem(block), 0);

  int onStack = 0;
  void* fromRuntime = std::malloc(16);
  // Stack memory, a runtime malloc block and null are all refused. The malloc block is still
  // intact afterwards and is freed through std::free.
  EXPECT_NE(SysFreeMem(&onStack), 0);
  EXPECT_NE(SysFreeMem(fromRuntime), 0);
  EXPECT_NE(SysFreeMem(nullptr), 0);
  std::free(fromRuntime);
  // Zero and negative sizes give null.
  EXPECT_EQ(SysGetMem(0), nullptr);
  EXPECT_EQ(SysGetMem(-1), nullptr);
}

}  // namespace
