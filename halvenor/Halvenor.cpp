// The 27 named functions of halvenor.dll. Every function catches what the
// C++ library might throw: nothing may cross the DLL boundary.

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "halvenor/HalvenorApi.h"
#include "halvenor/Splitter.h"

// The definitions below must match these declarations, which come from the
// same header as the program's entry types.
#define HALV_DECLARE_EXPORT(name, result, parameters, arguments) extern "C" T##name name;
// Each line this expands to declares one name as extern "C" with the header's function type. A
// definition below whose result, parameters or calling convention differs from the header then
// fails to compile instead of exporting another signature.
HALV_UTILITY_FUNCTIONS(HALV_DECLARE_EXPORT)
#undef HALV_DECLARE_EXPORT

namespace {

// A null text handed in reads as the empty text: the library hands the empty
// text out as null, so a caller may well pass one back.
const char* Text(const char* text) { return text ? text : ""; }

// A null character set reads as the empty set.
const uint8_t* Set(const uint8_t* set) {
  // Thirty-two zero bytes have no bit set, so InSet is false for every character and nothing
  // splits at them.
  static constexpr uint8_t kEmpty[32] = {};
  return set ? set : kEmpty;
}

// Stores text in the caller's text variable as a block of the shared
// allocator; the empty text, and a text there is no memory for, as null.
void StoreText(char** result, std::string_view text) {
  // A null result variable takes nothing. Otherwise it is set to null first, so each early return
  // below leaves it holding the empty text.
  if (!result) return;
  *result = nullptr;
  // The cap keeps size + 1 within the signed 32-bit size SysGetMem takes. The empty text stays
  // null, as the interface hands the empty text out.
  if (text.empty() || text.size() > 0x7FFFFFFE) return;
  auto* block = static_cast<char*>(SysGetMem(static_cast<int32_t>(text.size() + 1)));
  if (!block) return;
  std::memcpy(block, text.data(), text.size());
  block[text.size()] = '\0';
  *result = block;
}

// Writes each of fields[0..highIndex], so the caller must supply highIndex + 1 variables. A piece
// the splitter left empty stores null.
void StoreFields(const std::string_view* pieces, char** fields, int32_t highIndex) {
  for (int32_t i = 0; i <= highIndex; ++i) StoreText(&fields[i], pieces[i]);
}

// A field after quote removal and where it began in the text.
struct TPiece {
  std::string text;
  size_t rawStart;
};

// Each quote character toggles the quoted state and is dropped. A delimiter outside quotes starts
// a new piece whose rawStart is the index after it. Example with delimiter ',' and quote '"':
// a,"b,c",d gives "a", "b,c" and "d". The result holds at least one piece: the empty text gives
// one empty piece.
template <typename IsDelimiter, typename IsQuote>
std::vector<TPiece> QuotedPieces(std::string_view text, IsDelimiter isDelimiter, IsQuote isQuote) {
  std::vector<TPiece> pieces{{std::string(), 0}};
  bool quoted = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (isQuote(c))
      quoted = !quoted;
    else if (!quoted && isDelimiter(c))
      pieces.push_back({std::string(), i + 1});
    else
      pieces.back().text += text[i];
  }
  return pieces;
}

// Example: a,"b,c",d with highIndex 1 gives "a" and, since a third piece follows, the raw rest
// "b,c",d with its quotes kept. With highIndex 3, the fourth field lies past the three pieces and
// stores null.
void StoreQuotedFields(std::string_view text, const std::vector<TPiece>& pieces, char** fields,
                       int32_t highIndex) {
  for (int32_t i = 0; i <= highIndex; ++i) {
    const auto index = static_cast<size_t>(i);
    if (index >= pieces.size())
      StoreText(&fields[i], {});
    else if (i == highIndex && pieces.size() > index + 1)
      StoreText(&fields[i], text.substr(pieces[index].rawStart));  // the rest, as it stands
    else
      StoreText(&fields[i], pieces[index].text);
  }
}

// The fields as the text of a string list: one line each, joined by CR LF.
void StoreList(char** result, const std::vector<TPiece>& pieces) {
  // Example: pieces "x", "" and "y" give "x\r\n\r\ny". A single empty piece gives the empty text,
  // which StoreText hands out as null.
  std::string text;
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) text += "\r\n";
    text += pieces[i].text;
  }
  StoreText(result, text);
}

// star remembers the last "*" and resume the text position it has taken up to. On a mismatch, the
// star takes one more character and matching restarts after it. Example: "abc" against "a*c": the
// "*" first takes nothing and "c" fails at "b", so the star takes "b" and "c" then matches.
bool Matches(const char* text, const char* pattern) {
  const char* star = nullptr;
  const char* resume = nullptr;
  while (*text) {
    if (*pattern == '*') {
      star = pattern++;
      resume = text;
    } else if (*pattern == '?' || *pattern == *text) {
      ++pattern;
      ++text;
    } else if (star) {
      pattern = star + 1;
      text = ++resume;
    } else {
      return false;
    }
  }
  while (*pattern == '*') ++pattern;
  // Trailing stars match the empty rest, so "ab" matches "ab**".
  return *pattern == '\0';
}

std::string FolderText(UINT (*get)(char*, UINT)) {
  char folder[MAX_PATH + 1];
  const UINT length = get(folder, sizeof folder);
  // Both folder calls return the length they need, larger than the buffer, when it is too small,
  // and 0 on failure. Both cases give the empty text.
  std::string text(folder, length < sizeof folder ? length : 0);
  // The backslash the interface promises is added only when the folder does not already end in
  // one.
  if (!text.empty() && text.back() != '\\') text += '\\';
  return text;
}

UINT TempFolder(char* buffer, UINT size) { return ::GetTempPathA(size, buffer); }
UINT WindowsFolder(char* buffer, UINT size) { return ::GetWindowsDirectoryA(buffer, size); }

// The fixed file version of a file: major, minor, release, build.
bool FileVersion(const char* path, WORD (&parts)[4]) {
  DWORD ignored = 0;
  const DWORD size = ::GetFileVersionInfoSizeA(path, &ignored);
  // A size of 0 means the file has no version resource or cannot be read.
  if (size == 0) return false;
  std::vector<char> data(size);
  if (!::GetFileVersionInfoA(path, 0, size, data.data())) return false;
  VS_FIXEDFILEINFO* info = nullptr;
  UINT length = 0;
  // The root block "\\" holds the VS_FIXEDFILEINFO. A block shorter than that structure is refused
  // rather than read past its end.
  if (!::VerQueryValueA(data.data(), "\\", reinterpret_cast<void**>(&info), &length) || !info ||
      length < sizeof *info)
    return false;
  // Example: dwFileVersionMS 0x00010002 and dwFileVersionLS 0x00030004 give 1, 2, 3, 4.
  parts[0] = HIWORD(info->dwFileVersionMS);
  parts[1] = LOWORD(info->dwFileVersionMS);
  parts[2] = HIWORD(info->dwFileVersionLS);
  parts[3] = LOWORD(info->dwFileVersionLS);
  return true;
}

std::string VersionText(const char* path) {
  WORD parts[4];
  if (!FileVersion(path, parts)) return {};
  char text[32];
  if (parts[3] != 0)
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", parts[0], parts[1], parts[2], parts[3]);
  else
    std::snprintf(text, sizeof text, "%u.%u.%u", parts[0], parts[1], parts[2]);
  return text;
}

std::string ProgramPath() {
  char path[MAX_PATH + 1];
  const DWORD length = ::GetModuleFileNameA(nullptr, path, sizeof path);
  // GetModuleFileNameA returns the full buffer size when it truncates, so a path that does not fit
  // gives the empty path and FileVersion then fails.
  return length < sizeof path ? std::string(path, length) : std::string();
}

// Runs body and gives fallback when the C++ library throws (out of memory).
template <typename Result, typename Body>
Result Guarded(Result fallback, Body body) {
  try {
    return body();
  } catch (...) {
    return fallback;
  }
}

// This form is for functions without a result. A throw is swallowed, and a throw before StoreText
// runs leaves the caller's variable as it was.
template <typename Body>
void Guarded(Body body) {
  try {
    body();
  } catch (...) {
  }
}

}  // namespace

extern "C" {

int32_t HALV_CALL Halv_StrTokenize(const char* text, char** fields, int32_t highIndex,
                                   const uint8_t* delimiters) {
  return Guarded<int32_t>(0, [&] {
    // A negative highIndex asks for no fields. The splitter still counts them, and StoreFields
    // writes none.
    std::vector<std::string_view> pieces(highIndex < 0 ? 0 : size_t(highIndex) + 1);
    const int32_t held =
        halvenor::SplitFields(Text(text), Set(delimiters), pieces.data(), pieces.size());
    StoreFields(pieces.data(), fields, highIndex);
    return held;
  });
}

int32_t HALV_CALL Halv_StrSLTokenize(const char* text, char** list, const uint8_t* delimiters) {
  return Guarded<int32_t>(0, [&] {
    // The quote test is always false, so this splits at every delimiter with no field limit.
    auto pieces = QuotedPieces(
        Text(text), [&](unsigned char c) { return halvenor::InSet(Set(delimiters), c); },
        [](unsigned char) { return false; });
    StoreList(list, pieces);
    // The count equals the number of lines stored: at least 1, even for the empty text.
    return static_cast<int32_t>(pieces.size());
  });
}

int32_t HALV_CALL Halv_StrStrTokenize(const char* text, char** fields, int32_t highIndex,
                                      const char* delimiter) {
  return Guarded<int32_t>(0, [&] {
    std::vector<std::string_view> pieces(highIndex < 0 ? 0 : size_t(highIndex) + 1);
    // An empty delimiter never splits, so the whole text goes to fields[0] and the count is 1.
    const int32_t held =
        halvenor::SplitFieldsAtText(Text(text), Text(delimiter), pieces.data(), pieces.size());
    StoreFields(pieces.data(), fields, highIndex);
    return held;
  });
}

int32_t HALV_CALL Halv_StrQuotesTokenize(const char* text, char** fields, int32_t highIndex,
                                         uint8_t delimiter, uint8_t quote) {
  return Guarded<int32_t>(0, [&] {
    auto pieces = QuotedPieces(
        Text(text), [&](unsigned char c) { return c == delimiter; },
        [&](unsigned char c) { return c == quote; });
    // The text is passed again because rawStart indexes into it, for the last field's raw rest.
    StoreQuotedFields(Text(text), pieces, fields, highIndex);
    // The count is that of the pieces after quote handling, which may exceed highIndex + 1.
    return static_cast<int32_t>(pieces.size());
  });
}

int32_t HALV_CALL Halv_StrQuotesSLTokenize(const char* text, char** list, const uint8_t* delimiters,
                                           const uint8_t* quotes) {
  return Guarded<int32_t>(0, [&] {
    auto pieces = QuotedPieces(
        Text(text), [&](unsigned char c) { return halvenor::InSet(Set(delimiters), c); },
        [&](unsigned char c) { return halvenor::InSet(Set(quotes), c); });
    StoreList(list, pieces);
    return static_cast<int32_t>(pieces.size());
  });
}

void HALV_CALL Halv_TempPath(char** result) {
  Guarded([&] { StoreText(result, FolderText(TempFolder)); });
}

void HALV_CALL Halv_WindowsPath(char** result) {
  Guarded([&] { StoreText(result, FolderText(WindowsFolder)); });
}

void HALV_CALL Halv_FileSizeStr(int32_t size, char** result) {
  char text[32];
  static const char* const kUnits[] = {"KB", "MB", "GB"};
  // A negative size keeps its sign; its magnitude picks the unit.
  const char* sign = size < 0 ? "-" : "";
  // Widening to 64 bits first lets -2147483648 negate to 2147483648 rather than overflow.
  const int64_t magnitude = size < 0 ? -int64_t{size} : size;
  if (magnitude < 1024) {
    std::snprintf(text, sizeof text, "%s%lld bytes", sign, static_cast<long long>(magnitude));
  } else {
    // The unit is picked for the value as shown, rounded to one decimal, so
    // 1,048,525 bytes read "1.0 MB" and never "1024.0 KB".
    double value = magnitude / 1024.0;
    int unit = 0;
    while (std::round(value * 10) >= 10240 && unit < 2) value /= 1024.0, ++unit;
    std::snprintf(text, sizeof text, "%s%.1f %s", sign, value, kUnits[unit]);
  }
  StoreText(result, text);
}

void HALV_CALL Halv_SwapChar(const char* text, char** result, uint8_t oldChar, int32_t newChar) {
  Guarded([&] {
    std::string swapped(Text(text));
    std::replace(swapped.begin(), swapped.end(), static_cast<char>(oldChar),
                 static_cast<char>(newChar & 0xFF));
    StoreText(result, swapped);
  });
}

void HALV_CALL Halv_RemoveChar(const char* text, char** result, int32_t character) {
  Guarded([&] {
    std::string kept(Text(text));
    kept.erase(std::remove(kept.begin(), kept.end(), static_cast<char>(character & 0xFF)),
               kept.end());
    StoreText(result, kept);
  });
}

int32_t HALV_CALL Halv_MatchWildcard(const char* text, const char* pattern) {
  return Matches(Text(text), Text(pattern)) ? 1 : 0;
}

uint32_t HALV_CALL Halv_MakeColor(int32_t red, uint8_t green, uint8_t blue) {
  return static_cast<uint32_t>(red & 0xFF) | (uint32_t{green} << 8) | (uint32_t{blue} << 16);
}

void* HALV_CALL Halv_GlobalGetMem(uint32_t flags, int32_t size) {
  // A negative size returns null without calling GlobalAlloc; the flags pass straight through.
  return size < 0 ? nullptr : ::GlobalAlloc(flags, static_cast<SIZE_T>(size));
}

void* HALV_CALL Halv_GlobalFreeMem(void* block) { return ::GlobalFree(block); }

void HALV_CALL Halv_IntToFullStr(int32_t value, char** result) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%ld", static_cast<long>(value));
  std::string_view all(digits);
  // sign is "-" or empty, so only digits remain in all for grouping.
  const std::string_view sign = all.substr(0, all[0] == '-' ? 1 : 0);
  all.remove_prefix(sign.size());
  char text[32];
  size_t at = 0;
  for (char c : sign) text[at++] = c;
  for (size_t i = 0; i < all.size(); ++i) {
    // A comma goes before each digit that starts a group of three counted from the right. Example:
    // -1234567 leaves 7 digits, and commas before indexes 1 and 4 give "-1,234,567". The longest
    // result, "-2,147,483,648", needs 14 of text's 32 bytes.
    if (i > 0 && (all.size() - i) % 3 == 0) text[at++] = ',';
    text[at++] = all[i];
  }
  StoreText(result, std::string_view(text, at));
}

int32_t HALV_CALL Halv_CountChar(const char* text, int32_t character) {
  text = Text(text);
  return static_cast<int32_t>(
      std::count(text, text + std::strlen(text), static_cast<char>(character & 0xFF)));
}

int32_t HALV_CALL Halv_IsNumeric(const char* text) {
  text = Text(text);
  // A sign with no digits is refused by the next check: "+" gives 0, "+12" gives 1.
  if (*text == '+' || *text == '-') ++text;
  if (*text == '\0') return 0;
  for (; *text; ++text)
    if (*text < '0' || *text > '9') return 0;
  return 1;
}

int32_t HALV_CALL Halv_Max(int32_t a, int32_t b) { return a > b ? a : b; }
int32_t HALV_CALL Halv_Min(int32_t a, int32_t b) { return a < b ? a : b; }
// When either value is NaN, the comparison is false and b is returned.
float HALV_CALL Halv_MaxF(float a, float b) { return a > b ? a : b; }
float HALV_CALL Halv_MinF(float a, float b) { return a < b ? a : b; }

int32_t HALV_CALL Halv_BeginsWith(const char* text, const char* part) {
  // An empty or null part always matches, so this returns 1.
  return std::string_view(Text(text)).starts_with(Text(part)) ? 1 : 0;
}

int32_t HALV_CALL Halv_EndsWith(const char* text, const char* part) {
  return std::string_view(Text(text)).ends_with(Text(part)) ? 1 : 0;
}

int64_t HALV_CALL Halv_AppVersion(void) {
  return Guarded<int64_t>(0, [] {
    WORD parts[4];
    if (!FileVersion(ProgramPath().c_str(), parts)) return int64_t{0};
    return static_cast<int64_t>((uint64_t{parts[0]} << 48) | (uint64_t{parts[1]} << 32) |
                                (uint64_t{parts[2]} << 16) | parts[3]);
  });
}

void HALV_CALL Halv_ReadVersionInfo(char** result) {
  Guarded([&] { StoreText(result, VersionText(ProgramPath().c_str())); });
}

void HALV_CALL Halv_ReadFileVersionInfo(const char* path, char** result) {
  Guarded([&] { StoreText(result, VersionText(Text(path))); });
}

int32_t HALV_CALL Halv_GetFileRec(const char* path, THalvFileRec* rec) {
  *rec = {};
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!::GetFileAttributesExA(Text(path), GetFileExInfoStandard, &data)) return 0;
  // The two 32-bit halves join high first: high 1 and low 5 give 4294967301 bytes.
  rec->Size = static_cast<int64_t>((uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow);
  rec->WriteTime = static_cast<int64_t>((uint64_t{data.ftLastWriteTime.dwHighDateTime} << 32) |
                                        data.ftLastWriteTime.dwLowDateTime);
  rec->Attributes = data.dwFileAttributes;
  return 1;
}

}  // extern "C"
