// Text as users write it, one row a case: folders and file names in ASCII,
// accented, Cyrillic and CJK letters, patch files saved as ANSI, UTF-8 and
// UTF-16, through the real Morvi.exe (list, description, Apply, the settings
// file) and the real morvi-cli.exe (list, check, apply). Both programs run
// with UTF-8 as their active code page, as on Windows 10 1903 and later; the
// note of each row says what older Windows does instead, where it differs.
// This process itself runs in the legacy code page (1252), so everything here
// uses the UTF-16 functions.
#include <windows.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// The five text encodings a row can use. The three 8-bit ones carry no mark of their code page.
// Encode writes both UTF-16 ones behind a byte-order mark, and Decode recognises them only by that
// mark.
enum class TEncoding { Ansi1252, Ansi1251, Utf8, Utf16Le, Utf16Be };

// One case of the table. The text the programs are expected to show is Decode(Encode(description,
// patchEncoding), shownAs). Where shownAs differs from patchEncoding, that text is not the
// description itself. For example, the 1251 row's Cyrillic bytes, read as 1252, come back as
// whatever 1252 letters those bytes are.
struct TRow {
  const char* name;
  const wchar_t* folder;  // holds FF7.EXE and the patch file
  const wchar_t* file;
  TEncoding patchEncoding;
  const wchar_t* description;  // also the byte patch's name
  TEncoding shownAs;           // the encoding the programs read the text in
  // Written to the settings file before each start. After the program closes, the saved file must
  // keep a UTF-16 mark in this byte order, or else hold 8-bit UTF-8 text.
  TEncoding settingsEncoding;  // HALVENOR.INI as found at start
  const char* olderWindows;    // before Windows 10 1903, where that differs
};

// Only shown in SCOPED_TRACE, so it appears in each failure message of that row.
constexpr char kSameOnOlder[] = "the same";
constexpr char kNoPathOnOlder[] =
    "the folder's letters are outside the ANSI code page: no 8-bit function can name it, so "
    "\"Cannot open file ...\\????\\FF7.EXE\" and an empty list, as before";

// Both tests walk these rows in order under the same root_. Each row has its own folder name, so
// only the shared settings file and registry value carry over between rows.
const TRow kRows[] = {
    {"ASCII everywhere", L"Games", L"Plain.morvi", TEncoding::Ansi1252, L"Faster battles",
     TEncoding::Ansi1252, TEncoding::Ansi1252, kSameOnOlder},
    {"accented folder, ANSI patch, settings of an older version", L"My Games \u00e9",
     L"Caf\u00e9.morvi", TEncoding::Ansi1252, L"Combats plus rapides, musique am\u00e9lior\u00e9e",
     TEncoding::Ansi1252, TEncoding::Ansi1252, kSameOnOlder},
    {"accented, UTF-8 patch", L"Jeux No\u00ebl", L"Cr\u00e8me.morvi", TEncoding::Utf8,
     L"Schnellere K\u00e4mpfe", TEncoding::Utf8, TEncoding::Utf8,
     "the description shows right (it is turned into the ANSI code page, which holds its letters)"},
    {"accented, UTF-16 patch and settings", L"Spiele \u00c4", L"Gr\u00f6\u00dfe.morvi",
     TEncoding::Utf16Le, L"Gr\u00f6\u00dfere Schrift", TEncoding::Utf16Le, TEncoding::Utf16Le,
     kSameOnOlder},
    {"Cyrillic, UTF-8 patch", L"\u0418\u0433\u0440\u044b", L"\u041f\u0430\u0442\u0447.morvi",
     TEncoding::Utf8, L"\u0411\u044b\u0441\u0442\u0440\u044b\u0435 \u0431\u043e\u0438",
     TEncoding::Utf8, TEncoding::Utf8, kNoPathOnOlder},
    {"Cyrillic, UTF-16 LE patch and settings", L"\u0418\u0433\u0440\u044b 2",
     L"\u0421\u043a\u043e\u0440\u043e\u0441\u0442\u044c.morvi", TEncoding::Utf16Le,
     L"\u0411\u044b\u0441\u0442\u0440\u0435\u0435", TEncoding::Utf16Le, TEncoding::Utf16Le,
     kNoPathOnOlder},
    // ANSI text has no mark of its code page: the system's legacy one (1252
    // here) is the only guess, as the program has always read it.
    {"ANSI written in 1251 on a 1252 system", L"Old", L"Old.morvi", TEncoding::Ansi1251,
     L"\u0411\u044b\u0441\u0442\u0440\u044b\u0435", TEncoding::Ansi1252, TEncoding::Utf8,
     kSameOnOlder},
    {"CJK, UTF-16 BE patch", L"\u30b2\u30fc\u30e0", L"\u30d1\u30c3\u30c1.morvi", TEncoding::Utf16Be,
     L"\u6226\u95d8\u3092\u901f\u304f", TEncoding::Utf16Be, TEncoding::Utf8, kNoPathOnOlder},
    {"CJK, UTF-8 patch", L"\u6e38\u620f", L"\u8865\u4e01.morvi", TEncoding::Utf8,
     L"\u66f4\u5feb\u7684\u6218\u6597", TEncoding::Utf8, TEncoding::Utf16Le, kNoPathOnOlder},
};

// Two passes. The first call, with no buffer, returns the byte count; the second fills the string.
// Empty text makes the first call return 0, so the result is empty. With no flags, letters the
// code page lacks become its default character.
std::string FromWide(const std::wstring& text, UINT codePage) {
  std::string out(
      static_cast<size_t>(WideCharToMultiByte(
          codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr)),
      '\0');
  WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), out.data(),
                      static_cast<int>(out.size()), nullptr, nullptr);
  return out;
}

// The same two-pass sizing as FromWide, in the other direction. Empty input gives an empty string.
std::wstring ToWide(const std::string& text, UINT codePage) {
  std::wstring out(static_cast<size_t>(MultiByteToWideChar(
                       codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0)),
                   L'\0');
  MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), out.data(),
                      static_cast<int>(out.size()));
  return out;
}

// The 8-bit encodings go through FromWide with no mark, so UTF-8 gets no BOM. UTF-16 is written by
// hand after a U+FEFF mark. Example: L"A" as Utf16Be gives FE FF 00 41. Encode(L"", Utf16Le) is
// just the two mark bytes FF FE.
std::string Encode(const std::wstring& text, TEncoding encoding) {
  switch (encoding) {
    case TEncoding::Ansi1252: return FromWide(text, 1252);
    case TEncoding::Ansi1251: return FromWide(text, 1251);
    case TEncoding::Utf8: return FromWide(text, CP_UTF8);
    case TEncoding::Utf16Le:
    case TEncoding::Utf16Be: break;
  }
  const bool big = encoding == TEncoding::Utf16Be;
  std::string bytes;
  // The concatenation is a std::wstring, so the loop visits the mark and each text unit, with no
  // terminator. wchar_t is 16 bits here, so unit >> 8 is the high byte.
  for (wchar_t unit : L"\uFEFF" + text) {
    const char low = static_cast<char>(unit & 0xFF), high = static_cast<char>(unit >> 8);
    bytes += big ? high : low;
    bytes += big ? low : high;
  }
  return bytes;
}

// Bytes read in the given encoding; UTF-16 told by its mark.
std::wstring Decode(const std::string& bytes, TEncoding encoding) {
  // Bytes that start with FF FE or FE FF are read as UTF-16 whatever encoding is asked for. The
  // settings check relies on this when it decodes any saved file "as UTF-8". An odd last byte is
  // dropped by the i + 1 bound.
  if (bytes.size() >= 2 &&
      (bytes.compare(0, 2, "\xFF\xFE") == 0 || bytes.compare(0, 2, "\xFE\xFF") == 0)) {
    const bool big = bytes[0] == '\xFE';
    std::wstring text;
    for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
      const unsigned char a = static_cast<unsigned char>(bytes[i]),
                          b = static_cast<unsigned char>(bytes[i + 1]);
      text += static_cast<wchar_t>(big ? (a << 8 | b) : (b << 8 | a));
    }
    return text;
  }
  // Without a mark, only the two ANSI values choose their own code page. Every other encoding,
  // including a markless UTF-16, is read as UTF-8.
  return ToWide(bytes, encoding == TEncoding::Ansi1252   ? 1252
                       : encoding == TEncoding::Ansi1251 ? 1251
                                                         : CP_UTF8);
}

// A Unix path of the build as Wine's Z: drive shows it.
std::wstring WinePath(const std::string& path) {
  // The path arrives as UTF-8 bytes. Example: "/out/Morvi.exe" becomes L"Z:\\out\\Morvi.exe".
  std::wstring wide = L"Z:" + ToWide(path, CP_UTF8);
  for (wchar_t& c : wide) c = c == L'/' ? L'\\' : c;
  return wide;
}

// CREATE_ALWAYS truncates any earlier file, and share mode 0 locks it while it is written. A
// failed ASSERT here returns only from this helper; the calling test records it and goes on.
void WriteFileBytes(const std::wstring& path, const std::string& bytes) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << FromWide(path, CP_UTF8);
  DWORD written = 0;
  WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(file);
  // Checked after CloseHandle so the handle is closed even when the write fell short.
  ASSERT_EQ(written, bytes.size());
}

// Returns the marker "<missing>" when the file cannot be opened, so comparisons with real contents
// fail with a readable value. FILE_SHARE_WRITE lets it open files other handles still hold for
// writing. It reads 4096-byte chunks until ReadFile reports zero bytes.
std::string ReadFileBytes(const std::wstring& path) {
  std::string bytes;
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return "<missing>";
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) bytes.append(buffer, got);
  CloseHandle(file);
  return bytes;
}

// Reads only metadata. If the call fails, data stays zeroed and the zero time returned differs
// from any real write time.
FILETIME LastWrite(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data);
  return data.ftLastWriteTime;
}

// The settings file sits in the Windows directory. Each row writes it before StartMorvi and reads
// it back after FinishMorvi.
std::wstring SettingsPath() {
  wchar_t folder[MAX_PATH] = {};
  GetWindowsDirectoryW(folder, MAX_PATH);
  return std::wstring(folder) + L"\\HALVENOR.INI";
}

// 16 bytes standing in for the game; the patch turns 44 55 at 4 into AA BB.
const std::string kGame("MZ\x90\x00\x44\x55\x66\x77\x88\x99\xAA\xBB\xCC\xDD\xEE\xFF", 16);
// A copy of kGame with offsets 4 and 5 replaced, matching Suggest=4, Search=4455 and Replace=AABB
// in PatchFileText.
std::string PatchedGame() { return std::string(kGame).replace(4, 2, "\xAA\xBB"); }

// In the game's own keys, which a patch writes without a question.
constexpr wchar_t kTextKey[] = L"Software\\Square Soft, Inc.\\Final Fantasy VII\\MorviText";

// The description is also the byte patch's name and a registry value.
std::wstring PatchFileText(const std::wstring& description) {
  // The description appears three times: as Description, as the STRING data of the Shown value
  // under HKCU plus kTextKey, and as Patch1's Name. A misread code page therefore shows in the
  // memo, the registry value and the verbose "Patch" line alike. Lines end in CRLF; Encode chooses
  // the bytes later.
  return L"[Patch]\r\nDescription=" + description + L"\r\nNumReg=1\r\nRegEdit1=HKCU\\" + kTextKey +
         L"\\Shown:STRING:" + description + L"\r\nNumPatches=1\r\n[Patch1]\r\nName=" + description +
         L"\r\nSuggest=4\r\nSearch=4455\r\nReplace=AABB\r\n";
}

// Polls every 50 ms until the deadline, then tests once more, so a condition that turns true just
// at the end still passes.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 30s) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return condition();
}

// EnumWindows and EnumChildWindows gather into a vector: on 32-bit Windows
// their callbacks must be stdcall, which a lambda is not.
BOOL CALLBACK Gather(HWND hwnd, LPARAM param) {
  // LPARAM carries the address of the caller's vector. Returning TRUE keeps the enumeration going
  // over every window.
  reinterpret_cast<std::vector<HWND>*>(param)->push_back(hwnd);
  return TRUE;
}

// Reads at most 255 characters; on failure the zeroed buffer gives an empty name.
std::wstring ClassOf(HWND hwnd) {
  wchar_t name[256] = {};
  GetClassNameW(hwnd, name, 256);
  return name;
}

// Returns the first window, in EnumWindows order, that belongs to the process, is visible and has
// exactly this class, or nullptr. "#32770" is the dialog class that message boxes use.
HWND TopWindow(DWORD process, const wchar_t* className) {
  std::vector<HWND> all;
  EnumWindows(Gather, reinterpret_cast<LPARAM>(&all));
  for (HWND hwnd : all) {
    DWORD owner = 0;
    GetWindowThreadProcessId(hwnd, &owner);
    if (owner == process && IsWindowVisible(hwnd) && ClassOf(hwnd) == className) return hwnd;
  }
  return nullptr;
}

// EnumChildWindows also visits grandchildren, so this finds the first control of that class at any
// depth below parent.
HWND Child(HWND parent, const wchar_t* className) {
  std::vector<HWND> all;
  EnumChildWindows(parent, Gather, reinterpret_cast<LPARAM>(&all));
  for (HWND hwnd : all)
    if (ClassOf(hwnd) == className) return hwnd;
  return nullptr;
}

// SMTO_ABORTIFHUNG with a 5-second limit keeps a hung window from stalling the test. On timeout
// the zeroed buffer yields an empty string. Text longer than 4095 characters is cut.
std::wstring TextOf(HWND hwnd) {
  wchar_t text[4096] = {};
  DWORD_PTR length = 0;
  SendMessageTimeoutW(hwnd, WM_GETTEXT, 4096, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG,
                      5000, &length);
  return text;
}

// The text must match exactly, including any "&" mnemonic marker.
HWND ButtonWithText(HWND parent, const std::wstring& text) {
  std::vector<HWND> all;
  EnumChildWindows(parent, Gather, reinterpret_cast<LPARAM>(&all));
  for (HWND hwnd : all)
    if (ClassOf(hwnd) == L"Button" && TextOf(hwnd) == text) return hwnd;
  return nullptr;
}

// Each item is read into a MAX_PATH buffer. If LB_GETCOUNT returns LB_ERR (-1), the loop does not
// run and the result is empty.
std::vector<std::wstring> ListItems(HWND list) {
  std::vector<std::wstring> items;
  const LRESULT count = SendMessageW(list, LB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i) {
    wchar_t text[MAX_PATH] = {};
    SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
    items.push_back(text);
  }
  return items;
}

// Posts a press and release at a point 4 pixels inside the item's left edge and halfway down it.
// For an item from top 0 to bottom 16 that is y 8. Posting lets the test go on without waiting for
// the list's handler, and it needs no focus.
void ClickListItem(HWND list, int index) {
  RECT item{};
  SendMessageW(list, LB_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item));
  const LPARAM at = MAKELPARAM(item.left + 4, (item.top + item.bottom) / 2);
  PostMessageW(list, WM_LBUTTONDOWN, MK_LBUTTON, at);
  PostMessageW(list, WM_LBUTTONUP, 0, at);
}

// One argument as the C run-time of the child splits it again.
std::wstring Quote(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
  std::wstring quoted = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    quoted.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(2 * backslashes, L'\\');
  return quoted + L"\"";
}

// exitCode starts at 255 and stays there if the launch fails, so a failed launch never reads as
// success. out and err hold the child's raw bytes, or "<missing>".
struct TCliRun {
  DWORD exitCode = 255;
  std::string out, err;
};

class TextTableTest : public ::testing::Test {
 protected:
  // An existing folder is kept, as CreateDirectoryW's failure is ignored. The key is created so
  // the later removals of the Shown value act on a key that is there.
  void SetUp() override {
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    root_ = std::wstring(temp) + L"morvi-text\\";
    CreateDirectoryW(root_.c_str(), nullptr);
    HKEY key = nullptr;
    RegCreateKeyExW(HKEY_CURRENT_USER, kTextKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                    nullptr);
    RegCloseKey(key);
  }

  // Ends a GUI left running by a failed ASSERT, then removes the whole test key. Files under root_
  // remain.
  void TearDown() override {
    EndMorvi();
    RegDeleteTreeW(HKEY_CURRENT_USER, kTextKey);
  }

  // Does nothing when no process is held. A zero-time wait that times out means the program still
  // runs, so only then is it killed with code 99. Handles are closed and process_ zeroed, so a
  // second call is a no-op.
  void EndMorvi() {
    if (!process_.hProcess) return;
    if (WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT)
      TerminateProcess(process_.hProcess, 99);
    WaitForSingleObject(process_.hProcess, 10000);
    CloseHandle(process_.hProcess);
    CloseHandle(process_.hThread);
    process_ = {};
  }

  // An empty folder of that name with the game in it and the row's patch file.
  std::wstring Prepare(const TRow& row) {
    // The backup and game are deleted first, so a backup from an earlier row or run cannot pass
    // the backup check. The game and patch file are then written fresh.
    const std::wstring folder = root_ + row.folder + L"\\";
    CreateDirectoryW(folder.c_str(), nullptr);
    for (const wchar_t* name : {L"FF7.MORVIBACKUP", L"FF7.EXE"})
      DeleteFileW((folder + name).c_str());
    WriteFileBytes(folder + L"FF7.EXE", kGame);
    WriteFileBytes(folder + row.file, Encode(PatchFileText(row.description), row.patchEncoding));
    return folder;
  }

  // The working directory is root_, not the game folder. CreateProcessW may write into its
  // command-line buffer, hence a mutable std::wstring.
  void StartMorvi() {
    std::wstring exe = WinePath(MORVI_EXE);
    std::wstring commandLine = Quote(exe);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    ASSERT_TRUE(CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                               root_.c_str(), &startup, &process_))
        << GetLastError();
  }

  // If the program is still running after 30 s, GetExitCodeProcess reports STILL_ACTIVE. EndMorvi
  // then kills it, and the caller's check for 0 fails.
  DWORD FinishMorvi() {
    WaitForSingleObject(process_.hProcess, 30000);
    DWORD code = STILL_ACTIVE;
    GetExitCodeProcess(process_.hProcess, &code);
    EndMorvi();
    return code;
  }

  // morvi-cli without a console, as a script runs it: its output is the
  // bytes of its own code page (UTF-8 here) as they stand.
  TCliRun RunCli(const std::vector<std::wstring>& args) {
    // With no application name, CreateProcessW takes the program from the first quoted token of
    // the line.
    std::wstring commandLine = Quote(WinePath(MORVI_CLI));
    for (const std::wstring& arg : args) commandLine += L" " + Quote(arg);
    // bInheritHandle TRUE, together with bInheritHandles TRUE below, hands the two output files to
    // the child. DETACHED_PROCESS gives it no console, and STARTF_USESTDHANDLES makes it use these
    // handles.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    const std::wstring out = root_ + L"cli-out", err = root_ + L"cli-err";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nullptr;
    startup.hStdOutput = CreateFileW(out.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                                     CREATE_ALWAYS, 0, nullptr);
    startup.hStdError = CreateFileW(err.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                                    CREATE_ALWAYS, 0, nullptr);
    PROCESS_INFORMATION process{};
    TCliRun run;
    if (CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, DETACHED_PROCESS,
                       nullptr, nullptr, &startup, &process)) {
      // After a 60-second wait, a child still running reports STILL_ACTIVE as its exit code.
      WaitForSingleObject(process.hProcess, 60000);
      GetExitCodeProcess(process.hProcess, &run.exitCode);
      CloseHandle(process.hThread);
      CloseHandle(process.hProcess);
    }
    // The test's copies are closed before the files are read back by path.
    CloseHandle(startup.hStdOutput);
    CloseHandle(startup.hStdError);
    run.out = ReadFileBytes(out);
    run.err = ReadFileBytes(err);
    return run;
  }

  // Always ends with a backslash, so row folders and file names are appended directly.
  std::wstring root_;
  PROCESS_INFORMATION process_{};
};

// For each row, both programs' folders are set to the row's folder in a settings file of the row's
// encoding. The test then starts the GUI, checks the list and description, applies the patch, and
// checks the game bytes, the backup, the registry value and the saved settings.
TEST_F(TextTableTest, WindowsListDescribeAndApplyInEveryFolderAndEncoding) {
  for (const TRow& row : kRows) {
    SCOPED_TRACE(std::string(row.name) + "; older Windows: " + row.olderWindows);
    const std::wstring folder = Prepare(row);
    // For UTF-16 rows the mark makes Decode return the description unchanged. Only the 1251 row
    // expects different letters.
    const std::wstring shown = Decode(Encode(row.description, row.patchEncoding), row.shownAs);
    // folder ends in a backslash, so both values do too. The later search expects them exactly so,
    // followed by CRLF.
    const std::wstring settings = L"[Morvi]\r\nFF7Dir=" + folder + L"\r\nMorviDir=" + folder +
                                  L"\r\nFuzzy=1\r\nRegEdit=1\r\n";
    WriteFileBytes(SettingsPath(), Encode(settings, row.settingsEncoding));

    // Cleared before each start so the registry check sees this row's write, not the previous
    // row's.
    RegDeleteKeyValueW(HKEY_CURRENT_USER, kTextKey, L"Shown");
    StartMorvi();
    HWND main = nullptr;
    // The lambda stores the found window in main as a side effect. On timeout, the message says
    // whether a dialog-class window appeared instead.
    ASSERT_TRUE(WaitUntil([&] {
      return (main = TopWindow(process_.dwProcessId, L"TfrmMorviMain")) != nullptr;
    })) << "a message box instead? "
        << (TopWindow(process_.dwProcessId, L"#32770") ? "yes" : "no");
    HWND list = Child(main, L"ListBox");
    HWND memo = Child(main, L"Edit");
    ASSERT_TRUE(list && memo);
    // Exactly one item, equal to the row's file name with its letters intact.
    EXPECT_EQ(ListItems(list), std::vector<std::wstring>{row.file});
    ClickListItem(list, 0);
    // The description, then the registry edits' list.
    EXPECT_TRUE(WaitUntil([&] { return TextOf(memo).starts_with(shown + L"\r\n\r\n"); }))
        << "shows \"" << FromWide(TextOf(memo), CP_UTF8) << "\", not \"" << FromWide(shown, CP_UTF8)
        << "\"";

    HWND apply = ButtonWithText(main, L"&Apply patch");
    // The list click was only posted, so the button is polled until it is enabled.
    ASSERT_TRUE(WaitUntil([&] { return IsWindowEnabled(apply) != FALSE; }));
    // Watched without opening it: the program opens FF7.EXE without sharing.
    const FILETIME before = LastWrite(folder + L"FF7.EXE");
    // Posted rather than sent, so the test keeps polling while the program runs its own loop.
    PostMessageW(apply, BM_CLICK, 0, 0);
    EXPECT_TRUE(WaitUntil([&] {
      const FILETIME now = LastWrite(folder + L"FF7.EXE");
      return CompareFileTime(&before, &now) != 0;
    }));
    // The write only shows the patch has begun. The run counts as finished once the main window is
    // visible and no progress window of the process is left.
    ASSERT_TRUE(WaitUntil([&] {
      return IsWindowVisible(main) && !TopWindow(process_.dwProcessId, L"TfrmProgress");
    }));
    // Any message box left at this point fails the row, and its Static text is printed.
    HWND box = TopWindow(process_.dwProcessId, L"#32770");
    EXPECT_FALSE(box) << "message: "
                      << FromWide(box ? TextOf(Child(box, L"Static")) : L"", CP_UTF8);
    EXPECT_EQ(ReadFileBytes(folder + L"FF7.EXE"), PatchedGame());
    EXPECT_EQ(ReadFileBytes(folder + L"FF7.MORVIBACKUP"), kGame);
    wchar_t value[256] = {};
    DWORD size = sizeof value;
    // size is in bytes. If the value is absent, value stays empty and the comparison below fails.
    RegGetValueW(HKEY_CURRENT_USER, kTextKey, L"Shown", RRF_RT_REG_SZ, nullptr, value, &size);
    EXPECT_EQ(value, shown) << "the registry edit's text";
    PostMessageW(main, WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_EQ(FinishMorvi(), 0u);

    // Saved in the encoding it had; 8-bit text in the program's code page.
    const std::string saved = ReadFileBytes(SettingsPath());
    const bool utf16 =
        row.settingsEncoding == TEncoding::Utf16Le || row.settingsEncoding == TEncoding::Utf16Be;
    // For UTF-16 the first two bytes must be the mark in the row's byte order, which is what
    // Encode(L"", encoding) returns. Otherwise the file must begin "[M", which rules out a UTF-8
    // BOM.
    EXPECT_EQ(saved.substr(0, 2), utf16 ? Encode(L"", row.settingsEncoding) : "[M");
    // UTF-16 files are read through their mark. Any 8-bit file must now be UTF-8, even for rows
    // whose settings began in 1252, or accented folder names will not be found.
    const std::wstring text = Decode(saved, TEncoding::Utf8);
    EXPECT_NE(text.find(L"FF7Dir=" + folder + L"\r\n"), std::wstring::npos)
        << FromWide(text, CP_UTF8);
    EXPECT_NE(text.find(L"MorviDir=" + folder + L"\r\n"), std::wstring::npos)
        << FromWide(text, CP_UTF8);
  }
}

// The same rows through the command-line program: list, then check, then apply, each judged by its
// raw UTF-8 output.
TEST_F(TextTableTest, CommandLineListsChecksAndAppliesInEveryFolderAndEncoding) {
  for (const TRow& row : kRows) {
    SCOPED_TRACE(std::string(row.name) + "; older Windows: " + row.olderWindows);
    const std::wstring folder = Prepare(row);
    // Converted to UTF-8 because the program's output is compared as raw bytes.
    const std::string shown =
        FromWide(Decode(Encode(row.description, row.patchEncoding), row.shownAs), CP_UTF8);
    const std::string file = FromWide(row.file, CP_UTF8);

    TCliRun list = RunCli({L"list", root_ + row.folder});
    EXPECT_EQ(list.exitCode, 0u) << list.err;
    // Exactly one line: file name, two spaces, expected text and LF.
    EXPECT_EQ(list.out, file + "  " + shown + "\n");

    const std::wstring patch = folder + row.file;
    // check must leave the game file unchanged.
    TCliRun check = RunCli({L"check", patch, L"--game", folder});
    EXPECT_EQ(check.exitCode, 0u) << check.err;
    EXPECT_NE(check.out.find("will apply       " + shown + "\n"), std::string::npos) << check.out;
    EXPECT_EQ(ReadFileBytes(folder + L"FF7.EXE"), kGame);

    // --verbose: the name of each byte patch is what is checked here.
    TCliRun apply =
        RunCli({L"apply", patch, L"--game", root_ + row.folder, L"--no-registry", L"--verbose"});
    EXPECT_EQ(apply.exitCode, 0u) << apply.err;
    EXPECT_NE(apply.out.find("Backup made: " + FromWide(folder, CP_UTF8) + "FF7.MORVIBACKUP\n"),
              std::string::npos)
        << apply.out;
    // The verbose line names the byte patch, which carries the description text.
    EXPECT_NE(apply.out.find("\nPatch " + shown + "\nMatched! Applying...\n"), std::string::npos)
        << apply.out;
    EXPECT_EQ(ReadFileBytes(folder + L"FF7.EXE"), PatchedGame());
    EXPECT_EQ(ReadFileBytes(folder + L"FF7.MORVIBACKUP"), kGame);
  }
}

}  // namespace
