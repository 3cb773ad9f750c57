// The real Morvi.exe, started in this Wine prefix and driven from outside
// its process the way a user would: windows found by class and caption,
// buttons clicked, list items clicked, keys pressed.
#include <windows.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr char kMainClass[] = "TfrmMorviMain";
constexpr char kConfigClass[] = "TfrmMorviConfig";
constexpr char kAboutClass[] = "TfrmAboutMorvi";
constexpr char kProgressClass[] = "TfrmProgress";
constexpr char kConfirmClass[] = "TMessageForm";
constexpr char kMessageBoxClass[] = "#32770";
// In the game's own keys, which a patch writes without a question.
constexpr char kTestParent[] = "Software\\Square Soft, Inc.\\Final Fantasy VII\\MorviE2E";
constexpr char kTestKey[] = "Software\\Square Soft, Inc.\\Final Fantasy VII\\MorviE2E\\Sound";

// A Unix path of the build as Wine's Z: drive shows it.
std::string WinePath(std::string path) {
  for (char& c : path) c = c == '/' ? '\\' : c;
  return "Z:" + path;
}

std::string TempRoot() {
  char temp[MAX_PATH] = {};
  GetTempPathA(MAX_PATH, temp);
  return std::string(temp) + "morvi-e2e\\";
}

std::string SettingsPath() {
  char folder[MAX_PATH] = {};
  GetWindowsDirectoryA(folder, MAX_PATH);
  return std::string(folder) + "\\HALVENOR.INI";
}

std::string ReadFile(const std::string& path) {
  std::string content;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) content.append(buffer, n);
    std::fclose(f);
  }
  return content;
}

void WriteFile(const std::string& path, const std::string& content) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  std::fwrite(content.data(), 1, content.size(), f);
  std::fclose(f);
}

// When the file last changed, read without opening it: the program opens
// FF7.EXE without sharing and replaces it by a move, and either fails while
// the test holds the file open.
uint64_t LastWrite(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return 0;
  return (uint64_t{data.ftLastWriteTime.dwHighDateTime} << 32) | data.ftLastWriteTime.dwLowDateTime;
}

std::string Ini(const std::string& key) {
  char value[1024] = {};
  GetPrivateProfileStringA("Morvi", key.c_str(), "<none>", value, sizeof value,
                           SettingsPath().c_str());
  return value;
}

// 4 KiB standing in for the game, with known bytes at 0x400 and 0x500.
std::string GameBytes() {
  std::string bytes(4096, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 37 + 11) & 0xFF);
  bytes.replace(0x400, 2, "\x7E\x10", 2);
  bytes.replace(0x500, 2, "\x6A\x40", 2);
  return bytes;
}

constexpr char kGoodPatch[] =
    "[Patch]\r\nDescription=Faster battles and louder music\r\nNumReg=2\r\n"
    "RegEdit1=HKCU\\Software\\Square Soft, Inc.\\Final Fantasy VII\\MorviE2E\\Sound\\Volume:"
    "DWORD:100\r\n"
    "RegEdit2=HKCU\\Software\\Square Soft, Inc.\\Final Fantasy VII\\MorviE2E\\Sound\\Device:"
    "STRING:Default\r\n"
    "NumPatches=2\r\n"
    "[Patch1]\r\nName=Battle timer\r\nSuggest=0x400\r\nSearch=7E10\r\nReplace=EB10\r\n"
    "[Patch2]\r\nName=Music volume\r\nSuggest=$500\r\nSearch=6A40\r\nReplace=6A7F\r\n";
constexpr char kBrokenPatch[] =
    "[Patch]\r\nDescription=A broken search text\r\nNumPatches=1\r\n"
    "[Patch1]\r\nName=Broken\r\nSuggest=0x400\r\nSearch=8B 45\r\nReplace=9090\r\n";
constexpr char kUndescribedPatch[] = "[Patch]\r\nNumPatches=0\r\n";

std::string ClassOf(HWND hwnd) {
  char name[256] = {};
  GetClassNameA(hwnd, name, sizeof name);
  return name;
}

// Waits while the program is busy: an Apply runs inside its click handler
// and fetches no message meanwhile, and after five seconds of that the
// system calls the program hung; asking with SMTO_ABORTIFHUNG then returns
// at once with no text, and a button looked up by its caption is not found.
std::string TextOf(HWND hwnd) {
  char text[4096] = {};
  DWORD_PTR length = 0;
  SendMessageTimeoutA(hwnd, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text), SMTO_NORMAL,
                      30000, &length);
  return text;
}

// EnumWindows and EnumChildWindows gather into a vector: on 32-bit Windows
// their callbacks must be stdcall, which a lambda is not.
BOOL CALLBACK Gather(HWND hwnd, LPARAM param) {
  reinterpret_cast<std::vector<HWND>*>(param)->push_back(hwnd);
  return TRUE;
}

// The visible top-level windows of the process.
std::vector<HWND> TopWindows(DWORD process) {
  std::vector<HWND> all, result;
  EnumWindows(Gather, reinterpret_cast<LPARAM>(&all));
  for (HWND hwnd : all) {
    DWORD owner = 0;
    GetWindowThreadProcessId(hwnd, &owner);
    if (owner == process && IsWindowVisible(hwnd)) result.push_back(hwnd);
  }
  return result;
}

// The caption as the system keeps it: no message to a window that may be
// busy applying a patch.
std::string CaptionOf(HWND hwnd) {
  char caption[256] = {};
  GetWindowTextA(hwnd, caption, sizeof caption);
  return caption;
}

// A visible top-level window of the process, by class and (if given) caption.
HWND TopWindow(DWORD process, const char* className, const char* caption = nullptr) {
  for (HWND hwnd : TopWindows(process)) {
    if (ClassOf(hwnd) == className && (!caption || CaptionOf(hwnd) == caption)) return hwnd;
  }
  return nullptr;
}

std::vector<HWND> Children(HWND parent, const std::string& className) {
  std::vector<HWND> all, result;
  EnumChildWindows(parent, Gather, reinterpret_cast<LPARAM>(&all));
  for (HWND hwnd : all) {
    if (ClassOf(hwnd) == className) result.push_back(hwnd);
  }
  return result;
}

HWND ChildWithText(HWND parent, const std::string& className, const std::string& text) {
  for (HWND child : Children(parent, className)) {
    if (TextOf(child) == text) return child;
  }
  return nullptr;
}

// The visible windows of the process, for failure messages.
std::string VisibleWindows(DWORD process) {
  std::string list;
  for (HWND hwnd : TopWindows(process)) {
    list += ClassOf(hwnd) + " \"" + CaptionOf(hwnd) + "\"";
    // A message box says what went wrong.
    if (ClassOf(hwnd) == kMessageBoxClass)
      for (HWND text : Children(hwnd, "Static")) list += " \"" + TextOf(text) + "\"";
    list += "; ";
  }
  return list;
}

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 30s) {
  auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return condition();
}

HWND WaitForWindow(DWORD process, const char* className, const char* caption = nullptr) {
  HWND found = nullptr;
  WaitUntil([&] { return (found = TopWindow(process, className, caption)) != nullptr; });
  return found;
}

// A click on no window would be posted to this test's own thread and lost.
void Click(HWND button) {
  if (!button) {
    ADD_FAILURE() << "no such button to click";
    return;
  }
  PostMessageA(button, BM_CLICK, 0, 0);
}

// As a mouse click on the item, so the list tells its window as it would.
void ClickListItem(HWND list, int index) {
  RECT item{};
  SendMessageA(list, LB_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item));
  LPARAM at = MAKELPARAM(item.left + 4, (item.top + item.bottom) / 2);
  PostMessageA(list, WM_LBUTTONDOWN, MK_LBUTTON, at);
  PostMessageA(list, WM_LBUTTONUP, 0, at);
}

std::vector<std::string> ListItems(HWND list) {
  std::vector<std::string> items;
  LRESULT count = SendMessageA(list, LB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i) {
    // Wine hands a list box's text to another process in UTF-16 whichever
    // function asks, so ask for UTF-16.
    wchar_t text[MAX_PATH] = {};
    SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
    char ansi[MAX_PATH * 2] = {};
    WideCharToMultiByte(CP_ACP, 0, text, -1, ansi, sizeof ansi, nullptr, nullptr);
    items.push_back(ansi);
  }
  return items;
}

void PressKeys(std::initializer_list<WORD> keys) {
  std::vector<INPUT> inputs;
  for (WORD key : keys) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = key;
    inputs.push_back(input);
  }
  for (auto it = keys.end(); it != keys.begin();) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = *--it;
    input.ki.dwFlags = KEYEVENTF_KEYUP;
    inputs.push_back(input);
  }
  SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

std::string RegistryValue(const char* name, DWORD* type) {
  char data[256] = {};
  DWORD size = sizeof data;
  if (RegGetValueA(HKEY_CURRENT_USER, kTestKey, name, RRF_RT_ANY, type, data, &size) !=
      ERROR_SUCCESS)
    return "<none>";
  return std::string(data, size);
}

// What the screen shows of a window's client area: 24-bit pixels, the
// bottom row first, as a BMP file holds them.
struct TPicture {
  int width = 0, height = 0;
  std::string bits;

  COLORREF Pixel(int x, int y) const {
    size_t stride = static_cast<size_t>((width * 3 + 3) & ~3);
    size_t at = static_cast<size_t>(height - 1 - y) * stride + static_cast<size_t>(x) * 3;
    return RGB(static_cast<BYTE>(bits[at + 2]), static_cast<BYTE>(bits[at + 1]),
               static_cast<BYTE>(bits[at]));
  }
};

// Xvfb runs no window manager, so there is no frame to show.
TPicture TakeScreenshot(HWND hwnd) {
  RECT rect{};
  GetClientRect(hwnd, &rect);
  MapWindowPoints(hwnd, nullptr, reinterpret_cast<POINT*>(&rect), 2);
  TPicture picture{rect.right - rect.left, rect.bottom - rect.top, {}};
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info{};
  info.bmiHeader = {
      sizeof(BITMAPINFOHEADER), picture.width, picture.height, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, picture.width, picture.height, screen, rect.left, rect.top, SRCCOPY);
  GdiFlush();
  picture.bits.assign(static_cast<const char*>(bits),
                      static_cast<size_t>(((picture.width * 3 + 3) & ~3) * picture.height));
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return picture;
}

void SaveBmp(const TPicture& picture, const std::string& path) {
  BITMAPINFOHEADER header{
      sizeof(BITMAPINFOHEADER), picture.width, picture.height, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
  BITMAPFILEHEADER file{
      0x4D42, static_cast<DWORD>(sizeof(BITMAPFILEHEADER) + sizeof(header) + picture.bits.size()),
      0, 0, sizeof(BITMAPFILEHEADER) + sizeof(header)};
  std::string content(reinterpret_cast<const char*>(&file), sizeof file);
  content.append(reinterpret_cast<const char*>(&header), sizeof header);
  content += picture.bits;
  WriteFile(path, content);
}

// The theme draws the default frame as a blue line along the button's
// outer edge, where other buttons have a grey one.
bool LooksBlue(COLORREF colour) { return GetBValue(colour) > GetRValue(colour) + 80; }

// The captions of the push buttons that show the default frame in the picture.
std::vector<std::string> FramedButtons(HWND window, const TPicture& picture) {
  std::vector<std::string> framed;
  for (HWND button : Children(window, "Button")) {
    LONG type = GetWindowLongA(button, GWL_STYLE) & BS_TYPEMASK;
    if (type != BS_PUSHBUTTON && type != BS_DEFPUSHBUTTON) continue;
    RECT r{};
    GetWindowRect(button, &r);
    MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&r), 2);
    if (LooksBlue(picture.Pixel(r.left, (r.top + r.bottom) / 2)) &&
        LooksBlue(picture.Pixel((r.left + r.right) / 2, r.top)))
      framed.push_back(TextOf(button));
  }
  return framed;
}

// The caption of the control that has the keyboard focus in the program.
std::string FocusedCaption(HWND window) {
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  if (!GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info) || !info.hwndFocus)
    return {};
  return TextOf(info.hwndFocus);
}

// Equal contents, or where the first difference is: a 4 KiB dump helps nobody.
::testing::AssertionResult SameBytes(const std::string& actual, const std::string& expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  size_t at = 0;
  while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
  return ::testing::AssertionFailure() << "sizes " << actual.size() << " and " << expected.size()
                                       << ", first difference at offset " << at;
}

SIZE ClientSize(HWND hwnd) {
  RECT rect{};
  GetClientRect(hwnd, &rect);
  return {rect.right, rect.bottom};
}

class MorviE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = TempRoot();
    game_ = root_ + "game\\";
    patches_ = root_ + "patches\\";
    CreateDirectoryA(root_.c_str(), nullptr);
    CreateDirectoryA(game_.c_str(), nullptr);
    CreateDirectoryA(patches_.c_str(), nullptr);
    WIN32_FIND_DATAA found{};
    HANDLE search = FindFirstFileA((patches_ + "*").c_str(), &found);
    for (BOOL more = search != INVALID_HANDLE_VALUE; more; more = FindNextFileA(search, &found)) {
      if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        DeleteFileA((patches_ + found.cFileName).c_str());
    }
    if (search != INVALID_HANDLE_VALUE) FindClose(search);
    DeleteFileA((game_ + "FF7.MORVIBACKUP").c_str());
    RemoveDirectoryA((game_ + "FF7.MORVIBACKUP").c_str());
    WriteFile(game_ + "FF7.EXE", GameBytes());
    WriteFile(patches_ + "Good.morvi", kGoodPatch);
    WriteFile(patches_ + "broken.morvi", kBrokenPatch);
    WriteFile(patches_ + "Undescribed.morvi", kUndescribedPatch);
    RegDeleteTreeA(HKEY_CURRENT_USER, kTestParent);
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, kTestKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
    SetFileAttributesA(SettingsPath().c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(SettingsPath().c_str());
  }

  void TearDown() override {
    if (process_.hProcess) {
      if (WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT)
        TerminateProcess(process_.hProcess, 99);
      WaitForSingleObject(process_.hProcess, 10000);
      CloseHandle(process_.hProcess);
      CloseHandle(process_.hThread);
    }
    RegDeleteTreeA(HKEY_CURRENT_USER, kTestParent);
  }

  void WriteSettings(const std::string& game, const std::string& patches,
                     const char* regEdit = "1") {
    WritePrivateProfileStringA("Morvi", "FF7Dir", game.c_str(), SettingsPath().c_str());
    WritePrivateProfileStringA("Morvi", "MorviDir", patches.c_str(), SettingsPath().c_str());
    WritePrivateProfileStringA("Morvi", "Fuzzy", "yes", SettingsPath().c_str());
    WritePrivateProfileStringA("Morvi", "RegEdit", regEdit, SettingsPath().c_str());
  }

  // MORVI_E2E_EXE names another Morvi.exe (a Windows path): the release test
  // runs the unpacked release through the same scenario.
  // The arguments are file names, each passed in quotes.
  void Start(const std::vector<std::string>& files = {}) {
    const char* other = std::getenv("MORVI_E2E_EXE");
    std::string exe = other && *other ? other : WinePath(MORVI_EXE);
    std::string commandLine = "\"" + exe + "\"";
    for (const std::string& file : files) commandLine += " \"" + file + "\"";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    ASSERT_TRUE(CreateProcessA(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                               root_.c_str(), &startup, &process_))
        << exe << " error " << GetLastError();
  }

  DWORD Pid() const { return process_.dwProcessId; }

  // Waits for the program to end, ends it if it does not, and forgets it;
  // its exit code, or STILL_ACTIVE.
  DWORD Finish() {
    DWORD code = WaitForExit();
    if (code == STILL_ACTIVE) {
      TerminateProcess(process_.hProcess, 99);
      WaitForSingleObject(process_.hProcess, 10000);
    }
    CloseHandle(process_.hProcess);
    CloseHandle(process_.hThread);
    process_ = {};
    return code;
  }

  HWND MainWindow() { return WaitForWindow(Pid(), kMainClass, "Morvi"); }

  // Starts the program and clicks the list's item; the main window once
  // "&Apply patch" is enabled, or nullptr.
  HWND StartWithPatchSelected(int index) {
    Start();
    HWND main = MainWindow();
    if (!main) return nullptr;
    ClickListItem(Children(main, "ListBox").at(0), index);
    HWND apply = ChildWithText(main, "Button", "&Apply patch");
    return WaitUntil([&] { return IsWindowEnabled(apply); }) ? main : nullptr;
  }

  // Waits for the program to end; its exit code, or STILL_ACTIVE.
  DWORD WaitForExit() {
    WaitForSingleObject(process_.hProcess, 30000);
    DWORD code = STILL_ACTIVE;
    GetExitCodeProcess(process_.hProcess, &code);
    if (code == STILL_ACTIVE) ADD_FAILURE() << "still running, showing: " << VisibleWindows(Pid());
    return code;
  }

  std::string root_, game_, patches_;
  PROCESS_INFORMATION process_{};
};

TEST_F(MorviE2eTest, FirstStartWithoutSettingsAsksForTheFoldersBeforeTheMainWindow) {
  Start();
  HWND config = WaitForWindow(Pid(), kConfigClass, "Configuration");
  ASSERT_NE(config, nullptr);
  EXPECT_EQ(TopWindow(Pid(), kMainClass), nullptr)
      << "the main window came before the configuration dialog";
  std::vector<HWND> edits = Children(config, "Edit");
  ASSERT_EQ(edits.size(), 2u);
  EXPECT_EQ(TextOf(edits[0]), "");
  EXPECT_EQ(TextOf(edits[1]), "");
  for (HWND check : Children(config, "Button")) {
    if (TextOf(check).rfind("&Allow", 0) == 0) {
      EXPECT_EQ(SendMessageA(check, BM_GETCHECK, 0, 0), BST_CHECKED) << TextOf(check);
    }
  }
  SendMessageA(edits[0], WM_SETTEXT, 0, reinterpret_cast<LPARAM>(game_.c_str()));
  SendMessageA(edits[1], WM_SETTEXT, 0, reinterpret_cast<LPARAM>(patches_.c_str()));
  Click(ChildWithText(config, "Button", "OK"));

  HWND main = MainWindow();
  ASSERT_NE(main, nullptr);
  HWND list = Children(main, "ListBox").at(0);
  EXPECT_EQ(ListItems(list),
            (std::vector<std::string>{"broken.morvi", "Good.morvi", "Undescribed.morvi"}));
  EXPECT_TRUE(SameBytes(ReadFile(game_ + "FF7.MORVIBACKUP"), GameBytes()))
      << "the backup is made at the first showing";

  PostMessageA(main, WM_SYSCOMMAND, SC_CLOSE, 0);
  EXPECT_EQ(WaitForExit(), 0u);
  EXPECT_EQ(Ini("FF7Dir"), game_);
  EXPECT_EQ(Ini("MorviDir"), patches_);
  EXPECT_EQ(Ini("Fuzzy"), "1");
  EXPECT_EQ(Ini("RegEdit"), "1");
}

TEST_F(MorviE2eTest, SelectingApplyingAndRestoringAPatch) {
  WriteSettings(game_, patches_);
  Start();
  HWND main = MainWindow();
  ASSERT_NE(main, nullptr);
  HWND list = Children(main, "ListBox").at(0);
  HWND memo = Children(main, "Edit").at(0);
  HWND apply = ChildWithText(main, "Button", "&Apply patch");
  ASSERT_TRUE(apply && list && memo);
  EXPECT_FALSE(IsWindowEnabled(apply)) << "nothing is selected yet";

  ClickListItem(list, 2);
  ASSERT_TRUE(WaitUntil([&] { return TextOf(memo) == "<Description>"; })) << TextOf(memo);
  ClickListItem(list, 1);
  // The description, then the patch's registry edits.
  const std::string described = "Faster battles and louder music\r\n\r\nRegistry edits:\r\n";
  ASSERT_TRUE(WaitUntil([&] { return TextOf(memo).starts_with(described); })) << TextOf(memo);
  EXPECT_TRUE(IsWindowEnabled(apply));
  HWND status = Children(main, "Static").at(0);
  const std::string fits = "Fits your FF7.EXE: all 2 byte patches will apply";
  EXPECT_TRUE(WaitUntil([&] { return TextOf(status) == fits; })) << TextOf(status);

  const uint64_t unpatched = LastWrite(game_ + "FF7.EXE");
  Click(apply);
  ASSERT_TRUE(WaitUntil([&] { return LastWrite(game_ + "FF7.EXE") != unpatched; }))
      << VisibleWindows(Pid());
  ASSERT_TRUE(
      WaitUntil([&] { return IsWindowVisible(main) && !TopWindow(Pid(), kProgressClass); }));
  std::string patched = GameBytes();
  patched.replace(0x400, 2, "\xEB\x10", 2);
  patched.replace(0x500, 2, "\x6A\x7F", 2);
  EXPECT_TRUE(SameBytes(ReadFile(game_ + "FF7.EXE"), patched));
  EXPECT_TRUE(SameBytes(ReadFile(game_ + "FF7.MORVIBACKUP"), GameBytes()));
  DWORD type = 0;
  EXPECT_EQ(RegistryValue("Volume", &type), std::string("\x64\0\0\0", 4));
  EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
  EXPECT_EQ(RegistryValue("Device", &type), std::string("Default\0", 8));
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(SendMessageA(list, LB_GETCURSEL, 0, 0), 1) << "the selection survives the Apply";
  EXPECT_TRUE(TextOf(memo).starts_with(described)) << TextOf(memo);
  EXPECT_TRUE(IsWindowEnabled(apply));
  const std::string applied =
      "Already applied\r\nApplied: 2 byte patches written, 2 registry values set";
  EXPECT_TRUE(WaitUntil([&] { return TextOf(status) == applied; })) << TextOf(status);
  // The pane says that Morvi applied it, and when.
  EXPECT_TRUE(WaitUntil([&] {
    return TextOf(memo).find("\r\n\r\nApplied by Morvi on ") != std::string::npos;
  })) << TextOf(memo);

  struct TAnswer {
    const char* button;
    bool restored;
  };
  for (TAnswer answer : {TAnswer{"&No", false}, TAnswer{"&Yes", true}}) {
    SCOPED_TRACE(answer.button);
    const uint64_t before = LastWrite(game_ + "FF7.EXE");
    Click(ChildWithText(main, "Button", "&Restore backup"));
    HWND confirm = WaitForWindow(Pid(), kConfirmClass, "Confirm");
    ASSERT_NE(confirm, nullptr);
    EXPECT_NE(ChildWithText(confirm, "Static",
                            "Restore backup and undo all applied patches? The 2 registry values "
                            "that Morvi recorded are put back too."),
              nullptr);
    Click(ChildWithText(confirm, "Button", answer.button));
    ASSERT_TRUE(WaitUntil([&] { return !TopWindow(Pid(), kConfirmClass); }));
    ASSERT_TRUE(WaitUntil([&] { return IsWindowEnabled(main); }));
    const std::string expected = answer.restored ? GameBytes() : patched;
    if (answer.restored)
      EXPECT_TRUE(WaitUntil([&] { return LastWrite(game_ + "FF7.EXE") != before; }, 5s));
    EXPECT_TRUE(SameBytes(ReadFile(game_ + "FF7.EXE"), expected));
    const std::string line =
        answer.restored ? fits + "\r\nRestored FF7.EXE from the backup, 2 registry values put back"
                        : applied;
    EXPECT_TRUE(WaitUntil([&] { return TextOf(status) == line; }, 10s)) << TextOf(status);
  }
  // What the Apply set went back with FF7.EXE, and the pane no longer says applied.
  EXPECT_EQ(RegistryValue("Volume", &type), "<none>");
  EXPECT_EQ(RegistryValue("Device", &type), "<none>");
  EXPECT_TRUE(WaitUntil([&] { return TextOf(memo).find("Applied by Morvi") == std::string::npos; }))
      << TextOf(memo);

  Click(ChildWithText(main, "Button", "&Close"));
  EXPECT_EQ(WaitForExit(), 0u);
}

// An applied patch selected, "Re&move patch" asks first: No keeps FF7.EXE
// as it is, Yes puts the original bytes back, and the line says so.
TEST_F(MorviE2eTest, RemovingAnAppliedPatchAsksFirstAndSaysWhatItDid) {
  WriteSettings(game_, patches_);
  Start();
  HWND main = MainWindow();
  ASSERT_NE(main, nullptr);
  HWND list = Children(main, "ListBox").at(0);
  HWND status = Children(main, "Static").at(0);
  HWND remove = ChildWithText(main, "Button", "Re&move patch");
  ASSERT_TRUE(list && remove);
  EXPECT_FALSE(IsWindowEnabled(remove)) << "nothing is selected yet";

  ClickListItem(list, 1);
  const std::string fits = "Fits your FF7.EXE: all 2 byte patches will apply";
  ASSERT_TRUE(WaitUntil([&] { return TextOf(status) == fits; })) << TextOf(status);
  EXPECT_FALSE(IsWindowEnabled(remove)) << "not applied: nothing to remove";
  Click(ChildWithText(main, "Button", "&Apply patch"));
  const std::string applied =
      "Already applied\r\nApplied: 2 byte patches written, 2 registry values set";
  ASSERT_TRUE(WaitUntil([&] { return TextOf(status) == applied; })) << TextOf(status);
  ASSERT_TRUE(WaitUntil([&] { return IsWindowEnabled(remove); }));
  std::string patched = GameBytes();
  patched.replace(0x400, 2, "\xEB\x10", 2);
  patched.replace(0x500, 2, "\x6A\x7F", 2);
  ASSERT_TRUE(SameBytes(ReadFile(game_ + "FF7.EXE"), patched));

  struct TAnswer {
    const char* button;
    bool removed;
  };
  for (TAnswer answer : {TAnswer{"&No", false}, TAnswer{"&Yes", true}}) {
    SCOPED_TRACE(answer.button);
    const uint64_t before = LastWrite(game_ + "FF7.EXE");
    Click(remove);
    HWND confirm = WaitForWindow(Pid(), kConfirmClass, "Confirm");
    ASSERT_NE(confirm, nullptr);
    EXPECT_NE(ChildWithText(confirm, "Static",
                            "Remove the patch Good.morvi from FF7.EXE?\r\n"
                            "The 2 registry values it set are put back as they were."),
              nullptr);
    Click(ChildWithText(confirm, "Button", answer.button));
    ASSERT_TRUE(WaitUntil([&] { return !TopWindow(Pid(), kConfirmClass); }));
    ASSERT_TRUE(WaitUntil([&] { return IsWindowEnabled(main); }));
    if (answer.removed) {
      EXPECT_TRUE(WaitUntil([&] { return LastWrite(game_ + "FF7.EXE") != before; }, 5s));
    }
    EXPECT_TRUE(SameBytes(ReadFile(game_ + "FF7.EXE"), answer.removed ? GameBytes() : patched));
    const std::string line =
        answer.removed ? fits + "\r\nRemoved: 2 places put back, 2 registry values put back"
                       : applied;
    EXPECT_TRUE(WaitUntil([&] { return TextOf(status) == line; }, 10s)) << TextOf(status);
  }
  DWORD type = 0;
  EXPECT_EQ(RegistryValue("Volume", &type), "<none>") << "what the Apply set is put back";
  EXPECT_EQ(RegistryValue("Device", &type), "<none>");
  EXPECT_FALSE(IsWindowEnabled(remove)) << "removed: nothing left to remove";
  EXPECT_TRUE(SameBytes(ReadFile(game_ + "FF7.MORVIBACKUP"), GameBytes()));

  Click(ChildWithText(main, "Button", "&Close"));
  EXPECT_EQ(WaitForExit(), 0u);
}

TEST_F(MorviE2eTest, FailingApplyShowsItsMessageOverTheMainWindow) {
  WriteSettings(game_, patches_, "0");
  Start();
  HWND main = MainWindow();
  ASSERT_NE(main, nullptr);
  HWND list = Children(main, "ListBox").at(0);
  ClickListItem(list, 0);
  HWND apply = ChildWithText(main, "Button", "&Apply patch");
  ASSERT_TRUE(WaitUntil([&] { return IsWindowEnabled(apply); }));
  Click(apply);

  HWND box = WaitForWindow(Pid(), kMessageBoxClass, "Morvi");
  ASSERT_NE(box, nullptr);
  // It names the file, the byte patch and the bad pair, and that nothing changed.
  EXPECT_NE(ChildWithText(box, "Static",
                          "broken.morvi, byte patch 1 (Broken): ' 4' is not a hex pair (two of 0-9 "
                          "and A-F). Nothing was changed."),
            nullptr);
  EXPECT_TRUE(IsWindowVisible(main)) << "the main window is back before the message";
  EXPECT_EQ(TopWindow(Pid(), kProgressClass), nullptr);
  EXPECT_TRUE(SameBytes(ReadFile(game_ + "FF7.EXE"), GameBytes()));
  Click(ChildWithText(box, "Button", "OK"));
  ASSERT_TRUE(WaitUntil([&] { return !TopWindow(Pid(), kMessageBoxClass, "Morvi"); }));

  // Alt+F4 on the main window ends the program.
  ASSERT_TRUE(WaitUntil([&] { return IsWindowEnabled(main); }));
  SetForegroundWindow(main);
  ASSERT_TRUE(WaitUntil([&] { return GetForegroundWindow() == main; }));
  PressKeys({VK_MENU, VK_F4});
  EXPECT_EQ(WaitForExit(), 0u);
}

TEST_F(MorviE2eTest, ApplyWithoutAWayBackStopsBeforeWritingAnything) {
  // A folder where the backup belongs: no backup exists and none can be made.
  CreateDirectoryA((game_ + "FF7.MORVIBACKUP").c_str(), nullptr);
  WriteSettings(game_, patches_);
  HWND main = StartWithPatchSelected(1);
  ASSERT_NE(main, nullptr);
  Click(ChildWithText(main, "Button", "&Apply patch"));

  HWND box = WaitForWindow(Pid(), kMessageBoxClass, "Morvi");
  ASSERT_NE(box, nullptr);
  EXPECT_NE(ChildWithText(box, "Static", game_ + "FF7.MORVIBACKUP is not a regular file."),
            nullptr);
  EXPECT_TRUE(SameBytes(ReadFile(game_ + "FF7.EXE"), GameBytes()));
  DWORD type = 0;
  EXPECT_EQ(RegistryValue("Volume", &type), "<none>") << "the registry is not written either";
  Click(ChildWithText(box, "Button", "OK"));
  ASSERT_TRUE(WaitUntil([&] { return !TopWindow(Pid(), kMessageBoxClass, "Morvi"); }));
  Click(ChildWithText(main, "Button", "&Close"));
  EXPECT_EQ(WaitForExit(), 0u);
}

// A game folder without FF7.EXE and so without a backup: the status line says
// so, "&Restore backup" says there is nothing to restore and asks nothing,
// and a patch file and FF7.EXE put in place show up on F5, the selection kept.
// Explorer's "Open with": the file, outside the patch folder, is copied into
// it, listed and selected.
TEST_F(MorviE2eTest, StartedWithAPatchFileItCopiesListsAndSelectsIt) {
  WriteSettings(game_, patches_);
  const std::string downloaded = root_ + "Downloaded.morvi";
  WriteFile(downloaded, kGoodPatch);
  Start({downloaded});
  HWND main = MainWindow();
  ASSERT_NE(main, nullptr);
  HWND list = Children(main, "ListBox").at(0);
  const std::vector<std::string> expected{"broken.morvi", "Downloaded.morvi", "Good.morvi",
                                          "Undescribed.morvi"};
  EXPECT_TRUE(WaitUntil([&] {
    return ListItems(list) == expected && SendMessageA(list, LB_GETCURSEL, 0, 0) == 1;
  })) << VisibleWindows(Pid());
  EXPECT_EQ(ReadFile(patches_ + "Downloaded.morvi"), kGoodPatch);
  Click(ChildWithText(main, "Button", "&Close"));
  EXPECT_EQ(Finish(), 0u);
  DeleteFileA(downloaded.c_str());
}

TEST_F(MorviE2eTest, StatusLineFollowsTheFoldersAndRestoreWithoutABackupSaysSo) {
  DeleteFileA((game_ + "FF7.EXE").c_str());
  WriteSettings(game_, patches_);
  Start();
  HWND main = MainWindow();
  ASSERT_NE(main, nullptr);
  HWND list = Children(main, "ListBox").at(0);
  HWND status = Children(main, "Static").at(0);
  ClickListItem(list, 1);
  const std::string missing = "FF7.EXE not found in " + game_;
  EXPECT_TRUE(WaitUntil([&] { return TextOf(status) == missing; })) << TextOf(status);

  Click(ChildWithText(main, "Button", "&Restore backup"));
  HWND box = WaitForWindow(Pid(), kConfirmClass, "Morvi");
  ASSERT_NE(box, nullptr) << VisibleWindows(Pid());
  EXPECT_NE(
      ChildWithText(box, "Static", "There is no backup of FF7.EXE to restore in " + game_ + "."),
      nullptr);
  EXPECT_EQ(TopWindow(Pid(), kConfirmClass, "Confirm"), nullptr);
  Click(ChildWithText(box, "Button", "OK"));
  ASSERT_TRUE(WaitUntil([&] { return !TopWindow(Pid(), kConfirmClass) && IsWindowEnabled(main); }));

  WriteFile(patches_ + "Added.morvi", kUndescribedPatch);
  WriteFile(game_ + "FF7.EXE", GameBytes());
  SetForegroundWindow(main);
  ASSERT_TRUE(WaitUntil([&] { return GetForegroundWindow() == main; }));
  PressKeys({VK_F5});
  EXPECT_TRUE(WaitUntil([&] { return ListItems(list).size() == 4; })) << ListItems(list).size();
  EXPECT_EQ(ListItems(list), (std::vector<std::string>{"Added.morvi", "broken.morvi", "Good.morvi",
                                                       "Undescribed.morvi"}));
  EXPECT_EQ(SendMessageA(list, LB_GETCURSEL, 0, 0), 2) << "Good.morvi stays selected";
  const std::string fits =
      "Fits your FF7.EXE: all 2 byte patches will apply\r\nNo backup yet: one is made before the "
      "first Apply";
  EXPECT_TRUE(WaitUntil([&] { return TextOf(status) == fits; })) << TextOf(status);

  Click(ChildWithText(main, "Button", "&Close"));
  EXPECT_EQ(Finish(), 0u);
}

TEST_F(MorviE2eTest, MissingPatchFolderIsReportedAndTheMainWindowStillComes) {
  WriteSettings(game_, root_ + "no such folder\\");
  Start();
  HWND box = WaitForWindow(Pid(), kMessageBoxClass, "Morvi");
  ASSERT_NE(box, nullptr);
  EXPECT_NE(ChildWithText(box, "Static", "File not found."), nullptr) << VisibleWindows(Pid());
  Click(ChildWithText(box, "Button", "OK"));
  HWND main = MainWindow();
  ASSERT_NE(main, nullptr);
  Click(ChildWithText(main, "Button", "&Close"));
  EXPECT_EQ(Finish(), 0u);
}

// A settings file that cannot be written is reported at shutdown, and the
// program still ends normally.
TEST_F(MorviE2eTest, FailedSaveOfTheSettingsIsShownAndTheProgramEndsNormally) {
  WriteSettings(game_, patches_);
  SetFileAttributesA(SettingsPath().c_str(), FILE_ATTRIBUTE_READONLY);
  Start();
  HWND main = MainWindow();
  ASSERT_NE(main, nullptr);
  Click(ChildWithText(main, "Button", "&Close"));
  HWND box = WaitForWindow(Pid(), kMessageBoxClass, "Morvi");
  SetFileAttributesA(SettingsPath().c_str(), FILE_ATTRIBUTE_NORMAL);
  ASSERT_NE(box, nullptr) << VisibleWindows(Pid());
  EXPECT_NE(ChildWithText(box, "Static", "Unable to write to HALVENOR.INI."), nullptr);
  Click(ChildWithText(box, "Button", "OK"));
  EXPECT_EQ(Finish(), 0u);
  EXPECT_EQ(Ini("Fuzzy"), "yes") << "nothing was written";
}

// Every way of closing the main window ends the program, and the settings
// file is written even though nothing changed ("yes" comes back as "1").
TEST_F(MorviE2eTest, EveryWayOfClosingEndsTheProgramAndWritesTheSettings) {
  struct TCase {
    const char* name;
    std::function<void(HWND)> close;
  };
  const TCase cases[] = {
      {"close box", [](HWND main) { PostMessageA(main, WM_SYSCOMMAND, SC_CLOSE, 0); }},
      {"Close button", [](HWND main) { Click(ChildWithText(main, "Button", "&Close")); }},
      {"Alt+F4",
       [](HWND main) {
         SetForegroundWindow(main);
         WaitUntil([&] { return GetForegroundWindow() == main; });
         PressKeys({VK_MENU, VK_F4});
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    WriteSettings(game_, patches_);
    Start();
    HWND main = MainWindow();
    ASSERT_NE(main, nullptr);
    c.close(main);
    EXPECT_EQ(Finish(), 0u);
    EXPECT_EQ(Ini("Fuzzy"), "1");
  }
}

// Keys pressed as a user presses them. C, which "&Configuration" and
// "&Close" share, only moves the focus between the two, so no letter ever
// closes the program; Enter then opens the dialog from the focused button,
// and again from the button it leaves the focus on.
TEST_F(MorviE2eTest, KeyboardUserOpensConfigurationAndNeverClosesByMistake) {
  WriteSettings(game_, patches_);
  Start();
  HWND main = MainWindow();
  ASSERT_NE(main, nullptr);
  Click(ChildWithText(main, "Button", "&About"));
  HWND about = WaitForWindow(Pid(), kAboutClass, "About Morvi");
  ASSERT_NE(about, nullptr);
  PostMessageA(about, WM_SYSCOMMAND, SC_CLOSE, 0);
  ASSERT_TRUE(WaitUntil([&] {
    return !TopWindow(Pid(), kAboutClass) && FocusedCaption(main) == "&About";
  })) << FocusedCaption(main);
  struct TStep {
    const char* what;
    std::initializer_list<WORD> keys;
    const char* focused;  // nullptr: the key opens the configuration dialog
  };
  for (TStep step : {TStep{"C", {'C'}, "&Close"}, TStep{"C again", {'C'}, "&Configuration"},
                     TStep{"Enter", {VK_RETURN}, nullptr}, TStep{"Alt+C", {VK_MENU, 'C'}, "&Close"},
                     TStep{"Alt+C again", {VK_MENU, 'C'}, "&Configuration"},
                     TStep{"Enter again", {VK_RETURN}, nullptr}}) {
    SCOPED_TRACE(step.what);
    SetForegroundWindow(main);
    ASSERT_TRUE(WaitUntil([&] { return GetForegroundWindow() == main; }));
    PressKeys(step.keys);
    if (step.focused) {
      EXPECT_TRUE(WaitUntil([&] { return FocusedCaption(main) == step.focused; }, 5s))
          << FocusedCaption(main);
      EXPECT_EQ(WaitForSingleObject(process_.hProcess, 300), static_cast<DWORD>(WAIT_TIMEOUT))
          << "a letter closed the program";
      EXPECT_EQ(TopWindow(Pid(), kConfigClass), nullptr);
      continue;
    }
    HWND config = WaitForWindow(Pid(), kConfigClass, "Configuration");
    ASSERT_NE(config, nullptr) << "showing: " << VisibleWindows(Pid());
    PressKeys({VK_ESCAPE});
    ASSERT_TRUE(
        WaitUntil([&] { return !TopWindow(Pid(), kConfigClass) && IsWindowEnabled(main); }));
    EXPECT_TRUE(WaitUntil([&] { return FocusedCaption(main) == "&Configuration"; }, 5s))
        << FocusedCaption(main);
  }
  PostMessageA(main, WM_SYSCOMMAND, SC_CLOSE, 0);
  EXPECT_EQ(Finish(), 0u);
}

// Alt+A, which "&Apply patch" and "&About" share, goes to the one and then
// the other; Enter opens the About box, Esc closes it, and FF7.EXE is as it
// was: no key starts an Apply the user did not single out.
TEST_F(MorviE2eTest, AltATwiceThenEnterOpensAboutAndAppliesNothing) {
  WriteSettings(game_, patches_);
  HWND main = StartWithPatchSelected(1);
  ASSERT_NE(main, nullptr);
  const uint64_t before = LastWrite(game_ + "FF7.EXE");
  SetForegroundWindow(main);
  ASSERT_TRUE(WaitUntil([&] { return GetForegroundWindow() == main; }));
  for (const char* focused : {"&Apply patch", "&About"}) {
    PressKeys({VK_MENU, 'A'});
    EXPECT_TRUE(WaitUntil([&] { return FocusedCaption(main) == focused; }, 5s))
        << FocusedCaption(main);
    EXPECT_FALSE(TopWindow(Pid(), kProgressClass));
  }
  PressKeys({VK_RETURN});
  HWND about = WaitForWindow(Pid(), kAboutClass, "About Morvi");
  ASSERT_NE(about, nullptr) << "showing: " << VisibleWindows(Pid());
  PressKeys({VK_ESCAPE});
  EXPECT_TRUE(WaitUntil([&] { return !TopWindow(Pid(), kAboutClass); }, 5s))
      << "Esc closes the About box";
  EXPECT_EQ(LastWrite(game_ + "FF7.EXE"), before);
  EXPECT_TRUE(SameBytes(ReadFile(game_ + "FF7.EXE"), GameBytes()));
  PostMessageA(main, WM_SYSCOMMAND, SC_CLOSE, 0);
  EXPECT_EQ(Finish(), 0u);
}

// Pictures of the four windows at 96 and 144 DPI, saved in the build folder
// for a person to look at; their sizes and default frames are checked here.
TEST_F(MorviE2eTest, WindowsScaleWithTheScreenDpi) {
  std::string slow = "[Patch]\r\nDescription=Many small patches\r\nNumPatches=3000\r\n";
  for (int i = 1; i <= 3000; ++i) {
    slow += "[Patch" + std::to_string(i) + "]\r\nName=Step " + std::to_string(i) +
            " of a long patch with a name long enough to wrap onto a second "
            "line\r\nSuggest=0x400\r\nSearch=00\r\n";
  }
  WriteFile(patches_ + "Slow.morvi", slow);
  for (int dpi : {96, 144}) {
    SCOPED_TRACE(dpi);
    HKEY desktop = nullptr;
    ASSERT_EQ(
        RegOpenKeyExA(HKEY_CURRENT_USER, "Control Panel\\Desktop", 0, KEY_SET_VALUE, &desktop),
        ERROR_SUCCESS);
    DWORD value = static_cast<DWORD>(dpi);
    RegSetValueExA(desktop, "LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                   sizeof value);
    RegCloseKey(desktop);
    WriteSettings(game_, patches_);
    Start();
    std::string suffix = "-" + std::to_string(dpi) + ".bmp";
    std::string shots = WinePath(MORVI_SHOTS) + "\\";
    // Saved for a person to look at; checked as a person would look: only
    // the focused button, or else the default one, shows the default frame.
    auto shoot = [&](HWND window, const std::string& name, const std::vector<std::string>& framed) {
      // Drawn afresh: a dialog just hidden can still stand in the picture of the screen.
      RedrawWindow(window, nullptr, nullptr,
                   RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
      std::this_thread::sleep_for(500ms);
      TPicture picture = TakeScreenshot(window);
      SaveBmp(picture, shots + name + suffix);
      EXPECT_EQ(FramedButtons(window, picture), framed)
          << name << ", focus on \"" << FocusedCaption(window) << "\"";
    };

    HWND main = MainWindow();
    ASSERT_NE(main, nullptr);
    SIZE size = ClientSize(main);
    EXPECT_EQ(size.cx, MulDiv(401, dpi, 96));
    EXPECT_EQ(size.cy, MulDiv(276, dpi, 96));
    HWND list = Children(main, "ListBox").at(0);
    ClickListItem(list, 1);
    WaitUntil([&] { return IsWindowEnabled(ChildWithText(main, "Button", "&Apply patch")); });
    std::this_thread::sleep_for(500ms);
    shoot(main, "main", {});

    Click(ChildWithText(main, "Button", "&About"));
    HWND about = WaitForWindow(Pid(), kAboutClass, "About Morvi");
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(ClientSize(about).cx, MulDiv(424, dpi, 96));
    std::this_thread::sleep_for(500ms);
    shoot(about, "about", {"OK"});
    PressKeys({VK_ESCAPE});
    EXPECT_TRUE(WaitUntil([&] { return !TopWindow(Pid(), kAboutClass); }, 5s))
        << "Esc closes the About box";
    if (TopWindow(Pid(), kAboutClass)) PostMessageA(about, WM_SYSCOMMAND, SC_CLOSE, 0);
    ASSERT_TRUE(WaitUntil([&] { return !TopWindow(Pid(), kAboutClass); }));

    Click(ChildWithText(main, "Button", "&Configuration"));
    HWND config = WaitForWindow(Pid(), kConfigClass, "Configuration");
    ASSERT_NE(config, nullptr);
    EXPECT_EQ(ClientSize(config).cx, MulDiv(329, dpi, 96));
    std::this_thread::sleep_for(500ms);
    shoot(config, "config", {"OK"});
    Click(ChildWithText(config, "Button", "Cancel"));
    ASSERT_TRUE(WaitUntil([&] { return !TopWindow(Pid(), kConfigClass); }));

    ASSERT_TRUE(WaitUntil([&] { return IsWindowEnabled(main); }));
    // The focus comes back to the button that opened the dialog.
    EXPECT_TRUE(WaitUntil([&] { return FocusedCaption(main) == "&Configuration"; }, 5s))
        << FocusedCaption(main);
    std::this_thread::sleep_for(300ms);
    shoot(main, "main-after-configuration", {"&Configuration"});
    ClickListItem(list, 2);
    ASSERT_TRUE(WaitUntil([&] { return SendMessageA(list, LB_GETCURSEL, 0, 0) == 2; }));
    Click(ChildWithText(main, "Button", "&Apply patch"));
    HWND progress = WaitForWindow(Pid(), kProgressClass, "Progress");
    if (progress) {
      std::this_thread::sleep_for(300ms);
      EXPECT_EQ(ClientSize(progress).cx, MulDiv(258, dpi, 96));
      shoot(progress, "progress", {});
    }
    ASSERT_TRUE(WaitUntil(
        [&] { return IsWindowVisible(main) && !TopWindow(Pid(), kProgressClass); }, 120s));
    EXPECT_TRUE(WaitUntil([&] { return GetForegroundWindow() == main; }))
        << "the main window is active again";

    Click(ChildWithText(main, "Button", "&Close"));
    EXPECT_EQ(Finish(), 0u);
  }
  HKEY desktop = nullptr;
  RegOpenKeyExA(HKEY_CURRENT_USER, "Control Panel\\Desktop", 0, KEY_SET_VALUE, &desktop);
  DWORD normal = 96;
  RegSetValueExA(desktop, "LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&normal),
                 sizeof normal);
  RegCloseKey(desktop);
}

}  // namespace
