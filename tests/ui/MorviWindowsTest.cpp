// The program's four windows and its confirmation, made as the program makes
// them: what a keyboard user and a screen at any DPI meet.
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <functional>
#include <set>
#include <thread>

#include "engine/Backup.h"
#include "engine/BytePatch.h"
#include "engine/GameFolderLock.h"
#include "engine/RegistryEdit.h"
#include "engine/Remove.h"
#include "platform/Error.h"
#include "platform/Files.h"
#include "platform/Messages.h"
#include "platform/Text.h"
#include "platform/win32/Dpi.h"
#include "platform/win32/FileListBox.h"
#include "platform/win32/FolderDialog.h"
#include "platform/win32/MessageDialog.h"
#include "settings/MorviSetup.h"
#include "tests/TestFiles.h"
#include "tests/platform/win32/UiTest.h"
#include "ui/MisfitLine.h"
#include "ui/Questions.h"
#include "ui/aboutmorvi.h"
#include "ui/mainwin.h"
#include "ui/morviconfig.h"
#include "ui/progress.h"

namespace {

DWORD StyleOf(HWND window) { return static_cast<DWORD>(::GetWindowLongPtrA(window, GWL_STYLE)); }

RECT ClientRect(HWND window) {
  RECT rect{};
  ::GetClientRect(window, &rect);
  return rect;
}

// The letter after a caption's first single "&", upper-cased; 0 without one.
char AccessLetterOf(const std::string& caption) {
  for (size_t i = 0; i + 1 < caption.size(); ++i) {
    if (caption[i] != '&') continue;
    if (caption[i + 1] != '&')
      return static_cast<char>(std::toupper(static_cast<unsigned char>(caption[i + 1])));
    ++i;
  }
  return 0;
}

std::set<char> AccessLettersOf(HWND window) {
  std::set<char> letters;
  for (HWND child : Children(window)) {
    bool prefixed =
        ::lstrcmpiA(ClassOf(child).c_str(), "Button") == 0 ||
        (::lstrcmpiA(ClassOf(child).c_str(), "Static") == 0 && !(StyleOf(child) & SS_NOPREFIX));
    if (char letter = AccessLetterOf(WindowText(child)); prefixed && letter) letters.insert(letter);
  }
  return letters;
}

// The controls the focus can be put on, in creation order.
std::vector<HWND> FocusableControls(HWND window) {
  std::vector<HWND> result;
  for (HWND child : Children(window))
    if ((StyleOf(child) & WS_TABSTOP) && ::IsWindowEnabled(child) && ::IsWindowVisible(child))
      result.push_back(child);
  return result;
}

// Controls that take typed characters: a letter alone goes to them, not to
// an access letter.
bool TakesCharacters(HWND control) {
  std::string cls = ClassOf(control);
  return ::lstrcmpiA(cls.c_str(), "Edit") == 0 || ::lstrcmpiA(cls.c_str(), "ListBox") == 0;
}

bool HasDefaultFrame(HWND button) { return (StyleOf(button) & BS_TYPEMASK) == BS_DEFPUSHBUTTON; }

// A window subclassed for the life of the object: Message sees each of its
// messages first, and true keeps the message from the window.
class TSubclassed {
 public:
  explicit TSubclassed(HWND window) : window_(window) {
    ::SetWindowSubclass(window_, Proc, 0, reinterpret_cast<DWORD_PTR>(this));
  }
  virtual ~TSubclassed() { ::RemoveWindowSubclass(window_, Proc, 0); }
  TSubclassed(const TSubclassed&) = delete;
  TSubclassed& operator=(const TSubclassed&) = delete;

 protected:
  virtual bool Message(UINT message, WPARAM wParam, LPARAM lParam) = 0;

 private:
  static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                               DWORD_PTR self) {
    if (reinterpret_cast<TSubclassed*>(self)->Message(message, wParam, lParam)) return 0;
    return ::DefSubclassProc(window, message, wParam, lParam);
  }

  HWND window_;
};

// Records the clicks a form's controls report and keeps them from their
// handlers, so that a key can be pressed without its command running.
class TClickRecorder : public TSubclassed {
 public:
  explicit TClickRecorder(HWND form) : TSubclassed(form) {}

  std::vector<HWND> TakeClicks() { return std::exchange(clicks_, {}); }

 protected:
  bool Message(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message != WM_COMMAND) return false;
    if (HIWORD(wParam) == BN_CLICKED && lParam) clicks_.push_back(reinterpret_cast<HWND>(lParam));
    return true;
  }

 private:
  std::vector<HWND> clicks_;
};

// What a control's caption needs and the room the control gives it, in
// pixels; the caption drawn with the control's own font.
struct TCaptionFit {
  std::string text;
  SIZE need;
  SIZE room;
};

// The platform draws a push button's frame and focus mark inside these
// pixels of each side, and a check box's text after its box and a gap.
constexpr int kButtonEdge = 3;
constexpr int kCheckBox = 13;
constexpr int kCheckGap = 4;
constexpr int kGroupIndent = 8;

TCaptionFit FitOf(HWND control, int dpi) {
  TCaptionFit fit{WindowText(control), {}, {}};
  RECT client = ClientRect(control);
  fit.room = {client.right, client.bottom};
  std::string cls = ClassOf(control);
  DWORD style = StyleOf(control);
  bool isStatic = ::lstrcmpiA(cls.c_str(), "Static") == 0;
  bool wraps = isStatic && (style & SS_TYPEMASK) == SS_LEFT;
  UINT format = DT_CALCRECT | DT_EXPANDTABS | (wraps ? DT_WORDBREAK : DT_SINGLELINE);
  if (isStatic && (style & SS_NOPREFIX)) format |= DT_NOPREFIX;
  HDC dc = ::GetDC(control);
  HGDIOBJ old =
      ::SelectObject(dc, reinterpret_cast<HGDIOBJ>(::SendMessageA(control, WM_GETFONT, 0, 0)));
  RECT text{0, 0, wraps ? client.right : 0, 0};
  ::DrawTextA(dc, fit.text.c_str(), -1, &text, format);
  ::SelectObject(dc, old);
  ::ReleaseDC(control, dc);
  fit.need = {text.right, text.bottom};
  if (isStatic) return fit;
  switch (style & BS_TYPEMASK) {
    case BS_GROUPBOX: fit.room.cx -= 2 * ScaleToDpi(kGroupIndent, dpi); break;
    case BS_PUSHBUTTON:
    case BS_DEFPUSHBUTTON: {
      fit.room.cx -= 2 * kButtonEdge;
      fit.room.cy -= 2 * kButtonEdge;
      BUTTON_IMAGELIST images{};
      if (::SendMessageA(control, BCM_GETIMAGELIST, 0, reinterpret_cast<LPARAM>(&images)) &&
          images.himl) {
        int width = 0, height = 0;
        ::ImageList_GetIconSize(images.himl, &width, &height);
        fit.room.cx -= width + images.margin.left + images.margin.right;
      }
      break;
    }
    default: fit.room.cx -= ScaleToDpi(kCheckBox + kCheckGap, dpi); break;
  }
  return fit;
}

// The captions of a window that are cut off: wider or taller than their
// room (word-wrapped labels by their wrapped height), or outside the window.
std::vector<std::string> CaptionsCutOff(HWND window, int dpi) {
  std::vector<std::string> cut;
  RECT client = ClientRect(window);
  for (HWND control : Children(window)) {
    std::string cls = ClassOf(control);
    if (::lstrcmpiA(cls.c_str(), "Static") != 0 && ::lstrcmpiA(cls.c_str(), "Button") != 0)
      continue;
    DWORD type = StyleOf(control) & SS_TYPEMASK;
    if (::lstrcmpiA(cls.c_str(), "Static") == 0 && (type == SS_ICON || type == SS_BITMAP)) continue;
    TCaptionFit fit = FitOf(control, dpi);
    if (fit.text.empty()) continue;
    RECT bounds{};
    ::GetWindowRect(control, &bounds);
    ::MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&bounds), 2);
    bool inside = bounds.left >= 0 && bounds.top >= 0 && bounds.right <= client.right &&
                  bounds.bottom <= client.bottom;
    if (fit.need.cx > fit.room.cx || fit.need.cy > fit.room.cy || !inside) {
      cut.push_back(ClassOf(window) + " \"" + fit.text + "\" needs " + std::to_string(fit.need.cx) +
                    "x" + std::to_string(fit.need.cy) + ", has " + std::to_string(fit.room.cx) +
                    "x" + std::to_string(fit.room.cy) + (inside ? "" : ", outside the window"));
    }
  }
  return cut;
}

// As the system tells a window that its monitor's DPI changed; the window
// stays where it is.
void ChangeDpi(HWND window, int dpi) {
  RECT place{};
  ::GetWindowRect(window, &place);
  ::SendMessageA(window, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&place));
}

constexpr int kDpis[] = {96, 120, 144, 192};

// Set by the run that starts this program on a screen of another DPI.
constexpr char kScreenDpiVariable[] = "MORVI_SCREEN_DPI";

// The DPI of the screen for the programs started from now on.
bool SetScreenDpi(int dpi) {
  HKEY desktop = nullptr;
  if (::RegOpenKeyExA(HKEY_CURRENT_USER, "Control Panel\\Desktop", 0, KEY_SET_VALUE, &desktop) !=
      ERROR_SUCCESS)
    return false;
  DWORD value = static_cast<DWORD>(dpi);
  LSTATUS status = ::RegSetValueExA(desktop, "LogPixels", 0, REG_DWORD,
                                    reinterpret_cast<const BYTE*>(&value), sizeof(value));
  ::RegCloseKey(desktop);
  return status == ERROR_SUCCESS;
}

// Runs one test of this program in a new process on a screen of this DPI:
// the windows are then made at that DPI, with the fonts the system picks for
// it. This program has a Wine prefix of its own, so no other test sees the
// screen's DPI change. The process's exit code.
DWORD RunAtScreenDpi(int dpi, const char* test) {
  char self[MAX_PATH] = "";
  ::GetModuleFileNameA(nullptr, self, MAX_PATH);
  if (!SetScreenDpi(dpi)) return ~0u;
  ::SetEnvironmentVariableA(kScreenDpiVariable, std::to_string(dpi).c_str());
  std::string command = std::string("\"") + self + "\" --gtest_filter=" + test;
  STARTUPINFOA startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION child{};
  DWORD code = ~0u;
  if (::CreateProcessA(self, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                       &child)) {
    ::WaitForSingleObject(child.hProcess, 300000);
    ::GetExitCodeProcess(child.hProcess, &code);
    ::CloseHandle(child.hProcess);
    ::CloseHandle(child.hThread);
  }
  ::SetEnvironmentVariableA(kScreenDpiVariable, nullptr);
  SetScreenDpi(kDesignDpi);
  return code;
}

int AskRestore() {
  return MessageDlg(kConfirmCaption, kRestoreQuestion, TMsgDlgIcon::Question,
                    {kYesButton, kNoButton}, 0, 1);
}

// A patch file of a known state, and the states it goes through in the test
// of the list's marks.
struct TStateFile {
  const char* name;
  std::string patch;
  TPatchState atStart;       // FF7.EXE with the patch at 0x10 applied
  TPatchState afterApply;    // Fits.morvi applied on top
  TPatchState afterRestore;  // the original FF7.EXE back
};

class MorviWindowsTest : public TUiTest {
 protected:
  void SetUp() override {
    TUiTest::SetUp();
    char temp[MAX_PATH] = "";
    ::GetTempPathA(MAX_PATH, temp);
    ::GetCurrentDirectoryA(MAX_PATH, start_);
    folder_ = std::string(temp) + "morvi-windows-" + std::to_string(::GetCurrentProcessId()) + "\\";
    ::CreateDirectoryA(folder_.c_str(), nullptr);
    for (const char* name : {"Battle.morvi", "Music.morvi"}) {
      std::string path = folder_ + name;
      ::WritePrivateProfileStringA("Patch", "Description", name, path.c_str());
    }
    MorviSettings.FF7Dir = folder_;
    MorviSettings.MorviDir = folder_;
    MorviSettings.Fuzzy = true;
    MorviSettings.RegEdit = true;
    // In the program's order: the progress window, which the main window is
    // given, then the main window, then the two dialogs.
    frmProgress = &App().CreateForm<TfrmProgress>();
    frmMorviMain = &App().CreateMainForm<TfrmMorviMain>(MorviSettings, *frmProgress);
    frmAboutMorvi = &App().CreateForm<TfrmAboutMorvi>();
    frmMorviConfig = &App().CreateForm<TfrmMorviConfig>(MorviSettings);
  }

  void TearDown() override {
    TFolderDialog::SetShellCalls(nullptr);
    TUiTest::TearDown();
    frmMorviMain = nullptr;
    frmAboutMorvi = nullptr;
    frmMorviConfig = nullptr;
    frmProgress = nullptr;
    ::SetCurrentDirectoryA(start_);
    WIN32_FIND_DATAA found{};
    HANDLE search = ::FindFirstFileA((folder_ + "*").c_str(), &found);
    for (BOOL more = search != INVALID_HANDLE_VALUE; more; more = ::FindNextFileA(search, &found)) {
      if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        ::DeleteFileA((folder_ + found.cFileName).c_str());
    }
    if (search != INVALID_HANDLE_VALUE) ::FindClose(search);
    ::RemoveDirectoryA(folder_.c_str());
    ::RegDeleteTreeA(HKEY_CURRENT_USER, kStatusTestKey);
  }

  void Write(const std::string& name, const std::string& content) {
    FILE* file = std::fopen((folder_ + name).c_str(), "wb");
    ASSERT_NE(file, nullptr) << name;
    std::fwrite(content.data(), 1, content.size(), file);
    std::fclose(file);
  }

  std::string Read(const std::string& name) {
    std::string content;
    if (FILE* file = std::fopen((folder_ + name).c_str(), "rb")) {
      char buffer[4096];
      for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
        content.append(buffer, n);
      std::fclose(file);
    }
    return content;
  }

  // A key under HKEY_CURRENT_USER, for the registry edits to write into.
  static bool CreateKey(const char* path) {
    HKEY key = nullptr;
    if (::RegCreateKeyExA(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                          nullptr) != ERROR_SUCCESS)
      return false;
    ::RegCloseKey(key);
    return true;
  }

  // Big.morvi: 50,000 byte patches in one chain at one offset, AABB to AABC
  // to AABD ...: each writes what the next one searches for, so all of them
  // will apply.
  void WriteBigPatchFile() {
    std::string big = "[Patch]\r\nDescription=Many\r\nNumPatches=50000\r\n";
    const auto word = [](int n) {
      char text[8];
      std::snprintf(text, sizeof text, "%04X", (0xAABB + n) & 0xFFFF);
      return std::string(text);
    };
    for (int n = 1; n <= 50000; ++n)
      big += "[Patch" + std::to_string(n) + "]\r\nSuggest=0x10\r\nSearch=" + word(n - 1) +
             "\r\nReplace=" + word(n) + "\r\n";
    Write("Big.morvi", big);
  }

  // The patch folder holds one file of each state instead of the two of
  // SetUp; FF7.EXE has the byte patch at 0x10 applied and a backup.
  std::vector<TStateFile> WriteStateFiles();

  // Runs the message loop until each file's entry shows the mark of the
  // state expected gives it, or a minute has passed; then compares.
  void ExpectMarks(const std::vector<TStateFile>& files,
                   const std::function<TPatchState(const TStateFile&)>& expected);

  TFileListBox& List() { return frmMorviMain->FileList("lstPatches"); }
  std::string StatusLine() { return WindowText(frmMorviMain->Control("lblStatus").Handle()); }

  // Selects the patch file as a user does: the list's change event runs.
  void Select(const std::string& name) {
    std::vector<std::string> items = List().Items();
    auto at = std::find(items.begin(), items.end(), name);
    ASSERT_NE(at, items.end()) << name;
    List().SetItemIndex(static_cast<int>(at - items.begin()));
    frmMorviMain->lstPatchesChange();
  }

  // Runs the message loop until the status line has a verdict, that is, no
  // longer begins with "Checking..."; its text then.
  std::string AwaitVerdict() {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (StatusLine().rfind(kLineChecking, 0) == 0 && std::chrono::steady_clock::now() < end) {
      App().ProcessMessages();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return StatusLine();
  }

  // F5 in the list, handled as the message loop handles it; no message
  // posted after the key's (a check's result) is taken yet, so that what
  // the key showed at once can be seen.
  void PressF5() {
    HWND list = List().Handle();
    TControl(list).SetFocus();
    PostKey(list, VK_F5);
    MSG key;
    while (::PeekMessageA(&key, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_NOREMOVE))
      App().HandleMessage();
  }

  // Runs the message loop for a while, so that any result on its way arrives.
  void PumpFor(std::chrono::milliseconds time) {
    auto end = std::chrono::steady_clock::now() + time;
    while (std::chrono::steady_clock::now() < end) {
      App().ProcessMessages();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  // In the game's own keys, which a patch writes without a question.
  static constexpr char kStatusTestKey[] =
      "Software\\Square Soft, Inc.\\Final Fantasy VII\\MorviWindowsTest";
  std::string folder_;
  char start_[MAX_PATH] = "";
};

// The shell's browser as a user who cancels it; counts its runs.
int gBrowses = 0;
PIDLIST_ABSOLUTE WINAPI CancelledBrowse(LPBROWSEINFOA) {
  ++gBrowses;
  return nullptr;
}
BOOL WINAPI NoPath(PCIDLIST_ABSOLUTE, LPSTR) { return FALSE; }
void WINAPI NoFree(LPVOID) {}
const TFolderDialog::TShellCalls kCancelledBrowser{CancelledBrowse, NoPath, NoFree};

// 64 bytes standing in for FF7.EXE: AA BB at 0x10, CC DD at 0x20.
std::string GameBytes() {
  std::string bytes(64, '\x11');
  bytes.replace(0x10, 2, "\xAA\xBB");
  bytes.replace(0x20, 2, "\xCC\xDD");
  return bytes;
}

struct TBytePatchDef {
  const char* offset;
  const char* search;
  const char* replace;
};

// A patch file with these byte patches and registry edits.
std::string PatchFileText(std::initializer_list<TBytePatchDef> patches,
                          std::initializer_list<const char*> regEdits = {}) {
  std::string text =
      "[Patch]\r\nDescription=Status test\r\nNumPatches=" + std::to_string(patches.size()) +
      "\r\nNumReg=" + std::to_string(regEdits.size()) + "\r\n";
  int n = 0;
  for (const char* edit : regEdits) text += "RegEdit" + std::to_string(++n) + "=" + edit + "\r\n";
  n = 0;
  for (const TBytePatchDef& patch : patches) {
    ++n;
    text += "[Patch" + std::to_string(n) + "]\r\nName=Step " + std::to_string(n) +
            "\r\nSuggest=" + patch.offset + "\r\nSearch=" + patch.search +
            "\r\nReplace=" + patch.replace + "\r\n";
  }
  return text;
}

constexpr char kVolumeEdit[] =
    "HKCU\\Software\\Square Soft, Inc.\\Final Fantasy VII\\MorviWindowsTest\\Volume:DWORD:100";
constexpr char kDeviceEdit[] =
    "HKCU\\Software\\Square Soft, Inc.\\Final Fantasy VII\\MorviWindowsTest\\Device:STRING:"
    "Default";
constexpr char kMissingKeyEdit[] =
    "HKCU\\Software\\Square Soft, Inc.\\Final Fantasy VII\\MorviWindowsTest\\Missing\\Volume:"
    "DWORD:1";

std::vector<TStateFile> MorviWindowsTest::WriteStateFiles() {
  using S = TPatchState;
  std::vector<TStateFile> files{
      {"Applied.morvi", PatchFileText({{"0x10", "AABB", "EEFF"}}), S::Applied, S::Applied, S::Fits},
      {"AppliedInPart.morvi", PatchFileText({{"0x10", "AABB", "EEFF"}, {"0x20", "CCDD", "0000"}}),
       S::AppliedInPart, S::Applied, S::Fits},
      {"Fits.morvi", PatchFileText({{"0x20", "CCDD", "0000"}}), S::Fits, S::Applied, S::Fits},
      {"FitsInPart.morvi", PatchFileText({{"0x20", "CCDD", "0000"}, {"0x30", "1234", "0000"}}),
       S::FitsInPart, S::AppliedInPart, S::FitsInPart},
      {"NotFitting.morvi", PatchFileText({{"0x20", "1234", "0000"}}), S::DoesNotFit, S::Applied,
       S::DoesNotFit},
      {"BadFile.morvi", PatchFileText({{"0x10", "8B 45", "9090"}}), S::BadPatchFile,
       S::BadPatchFile, S::BadPatchFile},
      {"RegistryOnly.morvi", PatchFileText({}, {kVolumeEdit}), S::NoBytePatches, S::NoBytePatches,
       S::NoBytePatches},
  };
  ::DeleteFileA((folder_ + "Battle.morvi").c_str());
  ::DeleteFileA((folder_ + "Music.morvi").c_str());
  std::string applied = GameBytes();
  applied.replace(0x10, 2, "\xEE\xFF");
  Write("FF7.EXE", applied);
  Write(kBackupName, GameBytes());
  for (const auto& file : files) Write(file.name, file.patch);
  return files;
}

void MorviWindowsTest::ExpectMarks(const std::vector<TStateFile>& files,
                                   const std::function<TPatchState(const TStateFile&)>& expected) {
  auto indexOf = [&](const TStateFile& file) {
    const std::vector<std::string> items = List().Items();
    const auto at = std::find(items.begin(), items.end(), file.name);
    return at == items.end() ? -1 : static_cast<int>(at - items.begin());
  };
  auto marksAre = [&] {
    for (const auto& file : files) {
      const int index = indexOf(file);
      if (index < 0 || List().Mark(index) != MarkOf(expected(file))) return false;
    }
    return true;
  };
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!marksAre() && std::chrono::steady_clock::now() < end)
    PumpFor(std::chrono::milliseconds(20));
  for (const auto& file : files) {
    SCOPED_TRACE(file.name);
    const int index = indexOf(file);
    ASSERT_GE(index, 0);
    EXPECT_EQ(List().Mark(index), MarkOf(expected(file)));
  }
}

void ClickByMouse(HWND button) {
  ::SendMessageA(button, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 2));
  ::SendMessageA(button, WM_LBUTTONUP, 0, MAKELPARAM(2, 2));
}

}  // namespace

namespace {

// The enabled controls of a window whose caption carries the letter, in
// creation order.
std::vector<HWND> CarriersOf(HWND window, char letter) {
  std::vector<HWND> carriers;
  for (HWND child : Children(window)) {
    bool prefixed =
        ::lstrcmpiA(ClassOf(child).c_str(), "Button") == 0 ||
        (::lstrcmpiA(ClassOf(child).c_str(), "Static") == 0 && !(StyleOf(child) & SS_NOPREFIX));
    if (prefixed && ::IsWindowEnabled(child) && ::IsWindowVisible(child) &&
        AccessLetterOf(WindowText(child)) == letter)
      carriers.push_back(child);
  }
  return carriers;
}

}  // namespace

// Every access letter of every window, with the focus on each control in
// turn, with and without Alt. A letter one enabled control carries clicks
// it, wherever the focus is; a letter several carry clicks nothing and moves
// the focus to the next of them after the focused control, round again. A
// letter alone is typed into an edit or a list instead. The carriers are read
// from the captions, so a control added to a window is covered as it comes.
TEST_F(MorviWindowsTest, AccessLettersClickALoneControlAndMoveTheFocusAmongSharers) {
  // The letters the windows share today, which no key may click.
  struct {
    TForm* form;
    char letter;
    std::vector<std::string> sharers;
  } shared[] = {
      {frmMorviMain, 'A', {"btnApply", "btnAbout"}},
      {frmMorviMain, 'C', {"btnConfiguration", "btnClose"}},
      {frmMorviConfig, 'A', {"chkFuzzy", "chkRegEdit"}},
  };
  frmMorviMain->Show();
  frmMorviConfig->Show();
  frmMorviMain->Control("btnApply").SetEnabled(true);
  for (const auto& s : shared) {
    std::vector<HWND> expected;
    for (const std::string& name : s.sharers) expected.push_back(s.form->Control(name).Handle());
    EXPECT_EQ(CarriersOf(s.form->Handle(), s.letter), expected) << s.letter;
  }
  EXPECT_EQ(AccessLettersOf(frmAboutMorvi->Handle()), std::set<char>{});
  EXPECT_EQ(AccessLettersOf(frmProgress->Handle()), std::set<char>{});

  struct {
    TForm* form;
    bool applyEnabled;  // main window: "&Apply patch" and "Re&move patch" as for an applied patch
  } windows[] = {{frmMorviMain, false}, {frmMorviMain, true}, {frmMorviConfig, false}};
  for (const auto& w : windows) {
    HWND window = w.form->Handle();
    if (w.form == frmMorviMain) {
      frmMorviMain->Control("btnApply").SetEnabled(w.applyEnabled);
      frmMorviMain->Control("btnRemove").SetEnabled(w.applyEnabled);
    }
    const bool checked[] = {frmMorviConfig->Control("chkFuzzy").Checked(),
                            frmMorviConfig->Control("chkRegEdit").Checked()};
    TClickRecorder recorder(window);
    for (char letter : AccessLettersOf(window)) {
      const std::vector<HWND> carriers = CarriersOf(window, letter);
      for (HWND focus : FocusableControls(window)) {
        for (bool alt : {true, false}) {
          SCOPED_TRACE(ClassOf(window) + " " + (alt ? "Alt+" : "") + letter +
                       " with the focus on \"" + WindowText(focus) + "\" (" + ClassOf(focus) +
                       "), Apply " + (w.applyEnabled ? "on" : "off"));
          TControl(focus).SetFocus();
          ASSERT_EQ(::GetFocus(), focus);
          char typed = static_cast<char>(std::tolower(static_cast<unsigned char>(letter)));
          ::PostMessageA(focus, alt ? WM_SYSCHAR : WM_CHAR, static_cast<WPARAM>(typed),
                         alt ? 0x20000001 : 1);
          App().ProcessMessages();
          const bool acts = alt || !TakesCharacters(focus);
          std::vector<HWND> clicks;
          HWND focusAfter = focus;
          if (acts && carriers.size() == 1) clicks.push_back(carriers[0]);
          if (acts && carriers.size() > 1) {
            // The first carrier after the focused control, else the first.
            focusAfter = carriers[0];
            std::vector<HWND> children = Children(window);
            auto at = std::find(children.begin(), children.end(), focus);
            for (HWND carrier : carriers)
              if (std::find(children.begin(), children.end(), carrier) > at) {
                focusAfter = carrier;
                break;
              }
          }
          EXPECT_EQ(recorder.TakeClicks(), clicks);
          if (carriers.size() > 1) {
            EXPECT_EQ(::GetFocus(), focusAfter);
          }
        }
      }
    }
    EXPECT_EQ(frmMorviConfig->Control("chkFuzzy").Checked(), checked[0]);
    EXPECT_EQ(frmMorviConfig->Control("chkRegEdit").Checked(), checked[1]);
  }
}

// What a keyboard user does for the About box: Alt+A goes to "&Apply patch",
// again to "&About", and Enter opens the box, whose Esc closes it. Nothing
// is applied on the way. In the configuration dialog Alt+A goes from check
// box to check box and Space ticks the focused one.
TEST_F(MorviWindowsTest, AltATwiceThenEnterOpensAboutAndAppliesNothing) {
  Write("FF7.EXE", GameBytes());
  Write("Fits.morvi", PatchFileText({{"0x10", "AABB", "EEFF"}}));
  frmMorviMain->Show();
  frmMorviMain->BringToFront();
  frmMorviMain->RefreshPatches(TRecheck::No);
  Select("Fits.morvi");
  TControl(List().Handle()).SetFocus();
  auto altA = [](HWND focus) {
    ::PostMessageA(focus, WM_SYSCHAR, 'a', 0x20000001);
    Application().ProcessMessages();
  };
  altA(::GetFocus());
  EXPECT_TRUE(frmMorviMain->Control("btnApply").Focused());
  altA(::GetFocus());
  EXPECT_TRUE(frmMorviMain->Control("btnAbout").Focused());
  TSeenWindow seen;
  {
    TDialogWatcher watcher(frmAboutMorvi->ClassName(),
                           [](HWND about) { PostKey(about, VK_ESCAPE); });
    PostKey(::GetFocus(), VK_RETURN);
    App().ProcessMessages();
    seen = watcher.Seen();
  }
  EXPECT_TRUE(seen.found);
  EXPECT_FALSE(frmAboutMorvi->Visible()) << "Esc closes the About box";
  EXPECT_EQ(Read("FF7.EXE"), GameBytes());

  frmMorviConfig->Show();
  frmMorviConfig->Control("chkFuzzy").SetChecked(false);
  frmMorviConfig->Control("chkRegEdit").SetChecked(false);
  frmMorviConfig->Control("edtFF7Folder").SetFocus();
  altA(::GetFocus());
  EXPECT_TRUE(frmMorviConfig->Control("chkFuzzy").Focused());
  altA(::GetFocus());
  EXPECT_TRUE(frmMorviConfig->Control("chkRegEdit").Focused());
  PostKey(::GetFocus(), VK_SPACE);
  App().ProcessMessages();
  EXPECT_FALSE(frmMorviConfig->Control("chkFuzzy").Checked());
  EXPECT_TRUE(frmMorviConfig->Control("chkRegEdit").Checked());
}

TEST_F(MorviWindowsTest, TheConfirmationAnswersItsAccessLettersWhereverTheFocusIs) {
  struct {
    int focus;
    char letter;
    int chosen;
  } cases[] = {{0, 'y', 0}, {0, 'n', 1}, {1, 'y', 0}, {1, 'n', 1}};
  frmMorviMain->Show();
  for (const auto& c : cases) {
    for (bool alt : {true, false}) {
      SCOPED_TRACE(std::string(alt ? "Alt+" : "") + c.letter + " with the focus on button " +
                   std::to_string(c.focus));
      TDialogWatcher watcher(kMessageDialogClass, [&](HWND dialog) {
        std::vector<HWND> buttons;
        for (HWND child : Children(dialog))
          if (::lstrcmpiA(ClassOf(child).c_str(), "Button") == 0) buttons.push_back(child);
        HWND button = buttons.at(static_cast<size_t>(c.focus));
        ::SendMessageA(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(button), TRUE);
        ::PostMessageA(button, alt ? WM_SYSCHAR : WM_CHAR, static_cast<WPARAM>(c.letter),
                       alt ? 0x20000001 : 1);
      });
      EXPECT_EQ(AskRestore(), c.chosen);
      EXPECT_TRUE(watcher.Seen().found);
    }
  }
}

// Each caption of each control, drawn with the control's own font, fits the
// room the control gives it, in the four windows and in the confirmation:
// at the DPI of the screen the program started on, and after the screen's
// DPI changed to each of kDpis. The progress window's label holds the texts
// of an Apply in turn.
TEST_F(MorviWindowsTest, EveryCaptionFitsAtTheScreensDpiAndAfterEveryChange) {
  if (const char* expected = std::getenv(kScreenDpiVariable)) {
    ASSERT_EQ(frmMorviMain->Dpi(), std::atoi(expected));
  }
  const std::string progressTexts[] = {kUpdateRegistry, kTryDataPatches, kMatchedApplying,
                                       std::string(kPatchPrefix) + "Battle timer"};
  // Each first line of the status line, with numbers as wide as a patch
  // file's usually are, above the longest second line.
  const std::string verdicts[] = {
      kLineChecking,
      Fmt(kLineAllWillApply, "120"),
      kLineOneWillApply,
      Fmt(kLineStillToApply, "88", "120"),
      kLineAlreadyApplied,
      Fmt(kLineDoesNotFit, "88", "120"),
      Fmt(kLineFitsInPart, "88", "120"),
      Fmt(kLineAppliedInPart, "88", "120"),
      Fmt(kLineOneStillToApply, "1", "120"),
      Fmt(kLineOneDoesNotFit, "1", "120"),
      kLineItDoesNotFit,
      Fmt(kLineOneFitsInPart, "1", "120"),
      Fmt(kLineOneAppliedInPart, "1", "120"),
      Fmt(kLineOutOfRange, "120"),
      Fmt(kLineBadPatchFile, "120"),
      kLineNoBytePatches,
      Fmt(kLineOnlyRegistry, "12"),
      Fmt(kLineNoExe, folder_),
      Fmt(kLineNoExe, "C:\\Program Files (x86)\\Square Soft, Inc\\Final Fantasy VII\\"),
      Fmt(kLineCannotRead, folder_),
      Fmt(kLineCannotCheck, "Out of memory while expanding memory stream")};
  const std::string notes[] = {
      AppliedNote(120, 12),
      AppliedNote(1, 1),
      kNoteRestored,
      kNoteNotRestored,
      kNoteNotRestoredWriteFailed,
      kNoteNotRestoredBackupUnreadable,
      kNoteNoBackup,
      Fmt(kNoteRestoredValues, "12"),
      Fmt(kNoteRemoved, "120 places put back, 12 registry values put back"),
      Fmt(kNoteRemovedInPart, "88 places put back, 32 kept for Battle speed.morvi"),
      kNoteNotRemoved,
      Fmt(kNoteNotRemovedParts, "88 changed since, kept"),
      Fmt(kSLockTakenOver, "4294967295")};
  std::vector<int> dpis{frmMorviMain->Dpi()};
  dpis.insert(dpis.end(), std::begin(kDpis), std::end(kDpis));
  for (size_t i = 0; i < dpis.size(); ++i) {
    int dpi = dpis[i];
    SCOPED_TRACE((i == 0 ? "at the screen's " : "changed to ") + std::to_string(dpi) + " DPI");
    for (TForm* form :
         std::initializer_list<TForm*>{frmMorviMain, frmAboutMorvi, frmMorviConfig, frmProgress}) {
      if (i > 0) ChangeDpi(form->Handle(), dpi);
      ASSERT_EQ(form->Dpi(), dpi);
      if (form != frmProgress) {
        EXPECT_EQ(CaptionsCutOff(form->Handle(), dpi), std::vector<std::string>{});
      }
    }
    for (const std::string& text : progressTexts) {
      frmProgress->SetProgressText(text);
      EXPECT_EQ(CaptionsCutOff(frmProgress->Handle(), dpi), std::vector<std::string>{});
    }
    for (const std::string& verdict : verdicts) {
      for (const std::string& note : notes) {
        frmMorviMain->ShowStatusLines(verdict, note);
        EXPECT_EQ(CaptionsCutOff(frmMorviMain->Handle(), dpi), std::vector<std::string>{});
      }
    }
    frmMorviMain->ShowStatusLines("", "");
  }
  frmMorviMain->Show();
  std::vector<std::vector<std::string>> cut;
  TDialogWatcher watcher(kMessageDialogClass, [&](HWND dialog) {
    for (size_t i = 0; i < dpis.size(); ++i) {
      if (i > 0) ChangeDpi(dialog, dpis[i]);
      cut.push_back(CaptionsCutOff(dialog, dpis[i]));
    }
    PostKey(dialog, VK_ESCAPE);
  });
  AskRestore();
  ASSERT_TRUE(watcher.Seen().found);
  for (size_t i = 0; i < cut.size(); ++i)
    EXPECT_EQ(cut[i], std::vector<std::string>{}) << "confirmation at " << dpis[i] << " DPI";
}

// The same, in a run of this program started on a screen of each of kDpis.
TEST(MorviWindowsStartedAtEveryDpi, EveryCaptionFits) {
  for (int dpi : kDpis) {
    EXPECT_EQ(
        RunAtScreenDpi(dpi, "MorviWindowsTest.EveryCaptionFitsAtTheScreensDpiAndAfterEveryChange"),
        0u)
        << "the run at " << dpi << " DPI failed; its report is above";
  }
}

// Enter acts on the focused button however it got the focus: after a mouse
// click on "&Configuration" and Esc in the dialog, Enter opens it again.
TEST_F(MorviWindowsTest, EnterOpensConfigurationAgainAfterAMouseClickAndEsc) {
  frmMorviMain->Show();
  HWND button = frmMorviMain->Control("btnConfiguration").Handle();
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run == 0 ? "mouse click" : "Enter");
    TDialogWatcher watcher(frmMorviConfig->ClassName(),
                           [](HWND dialog) { PostKey(dialog, VK_ESCAPE); });
    if (run == 0) {
      ::PostMessageA(button, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 2));
      ::PostMessageA(button, WM_LBUTTONUP, 0, MAKELPARAM(2, 2));
    } else {
      PostKey(::GetFocus(), VK_RETURN);
    }
    App().ProcessMessages();
    EXPECT_TRUE(watcher.Seen().found);
    EXPECT_FALSE(frmMorviConfig->Visible());
    EXPECT_EQ(::GetFocus(), button);
    EXPECT_TRUE(HasDefaultFrame(button));
  }
}

// In the configuration dialog Enter on "..." opens the folder browser and
// leaves the dialog open; in an edit or on a check box it is OK.
TEST_F(MorviWindowsTest, EnterInTheConfigurationActsOnTheFocusedButtonElseOnOk) {
  TFolderDialog::SetShellCalls(&kCancelledBrowser);
  gBrowses = 0;
  TfrmMorviConfig& config = *frmMorviConfig;
  config.Show();
  struct {
    const char* how;
    std::function<void()> focus;
    int browses;
    TModalResult result;
  } cases[] = {
      {"dialog manager's focus on \"...\"", [&] { config.Control("btnSelFF7Folder").SetFocus(); },
       1, TModalResult::None},
      {"mouse on \"...\"", [&] { ClickByMouse(config.Control("btnSelMorviFolder").Handle()); }, 2,
       TModalResult::None},
      {"focus put on \"...\"", [&] { ::SetFocus(config.Control("btnSelFF7Folder").Handle()); }, 1,
       TModalResult::None},
      {"check box", [&] { config.Control("chkRegEdit").SetFocus(); }, 0, TModalResult::Ok},
      {"edit", [&] { config.Control("edtMorviFolder").SetFocus(); }, 0, TModalResult::Ok},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    gBrowses = 0;
    config.SetModalResult(TModalResult::None);
    c.focus();
    PostKey(::GetFocus(), VK_RETURN);
    App().ProcessMessages();
    EXPECT_EQ(gBrowses, c.browses);
    EXPECT_EQ(config.ModalResult(), c.result);
  }
}

// Only the focused button, or without one the default button, shows the
// default frame, in every window.
TEST_F(MorviWindowsTest, OnlyTheFocusedButtonOrElseTheDefaultShowsTheDefaultFrame) {
  struct {
    TForm* form;
    const char* defaultButton;  // nullptr: the window has none
  } windows[] = {{frmMorviMain, nullptr}, {frmMorviConfig, "btnOK"}, {frmAboutMorvi, "BitBtn1"}};
  frmMorviMain->Show();
  for (const auto& w : windows) {
    w.form->Show();
    w.form->BringToFront();
    for (HWND focus : FocusableControls(w.form->Handle())) {
      for (int how = 0; how < 2; ++how) {
        SCOPED_TRACE(ClassOf(w.form->Handle()) + ", focus on \"" + WindowText(focus) +
                     (how ? "\" by the dialog manager" : "\" directly"));
        if (how)
          TControl(focus).SetFocus();
        else
          ::SetFocus(focus);
        HWND expected =
            ::lstrcmpiA(ClassOf(focus).c_str(), "Button") == 0 &&
                    (StyleOf(focus) & BS_TYPEMASK) <= BS_DEFPUSHBUTTON
                ? focus
                : (w.defaultButton ? w.form->Control(w.defaultButton).Handle() : nullptr);
        for (HWND child : Children(w.form->Handle())) {
          if (::lstrcmpiA(ClassOf(child).c_str(), "Button") != 0 ||
              (StyleOf(child) & BS_TYPEMASK) > BS_DEFPUSHBUTTON)
            continue;
          EXPECT_EQ(HasDefaultFrame(child), child == expected) << WindowText(child);
        }
      }
    }
  }
}

// The status line tells, for the selected patch, what an Apply would do to
// the FF7.EXE of the game folder; the registry values count only with
// registry edits on. The second line stays empty while a backup exists.
TEST_F(MorviWindowsTest, StatusLineTellsWhatThePatchWillDo) {
  std::string applied = GameBytes();
  applied.replace(0x10, 2, "\xEE\xFF");
  std::string changed = GameBytes();
  changed[0x30] = '\x99';
  struct {
    const char* name;
    std::string exe;  // empty: no FF7.EXE
    std::string patch;
    bool regEdit;
    std::string expected;
  } cases[] = {
      {"AllWillApply", GameBytes(),
       PatchFileText({{"0x10", "AABB", "EEFF"}, {"0x20", "CCDD", "0000"}}), true,
       Fmt(kLineAllWillApply, "2")},
      {"OneWillApply", GameBytes(), PatchFileText({{"$10", "AABB", "EEFF"}}), true,
       kLineOneWillApply},
      {"AlreadyApplied", applied, PatchFileText({{"0x10", "AABB", "EEFF"}}), true,
       kLineAlreadyApplied},
      {"StillToApply", applied, PatchFileText({{"0x10", "AABB", "EEFF"}, {"0x20", "CCDD", "0000"}}),
       true, Fmt(kLineOneStillToApply, "1", "2")},
      // The backup, of the same release, does not hold their Search either.
      {"DoesNotFit", GameBytes(), PatchFileText({{"0x10", "1234", "EEFF"}}), true,
       Fmt(kLineOtherRelease, kHeadDoesNotFit)},
      {"FitsInPart", GameBytes(),
       PatchFileText({{"0x10", "AABB", "EEFF"}, {"0x20", "1234", "0000"}}), true,
       Fmt(kLineOtherRelease, kHeadFitsInPart)},
      {"AppliedInPart", applied,
       PatchFileText({{"0x10", "AABB", "EEFF"}, {"0x20", "1234", "0000"}}), true,
       Fmt(kLineOtherRelease, kHeadAppliedInPart)},
      // The backup holds its Search: FF7.EXE was changed since.
      {"ChangedSince", changed, PatchFileText({{"0x30", "11", "22"}}), true,
       Fmt(kLineChangedElsewhere, kHeadDoesNotFit)},
      {"OutOfRange", GameBytes(), PatchFileText({{"0x10", "AABB", "EEFF"}, {"63", "1111", "0000"}}),
       true, Fmt(kLineOutOfRange, "2")},
      {"BadPattern", GameBytes(), PatchFileText({{"0x10", "8B 45", "9090"}}), true,
       Fmt(kLineBadPatchFile, "1")},
      {"NoBytePatches", GameBytes(), PatchFileText({}), true, kLineNoBytePatches},
      {"OnlyRegistry", GameBytes(), PatchFileText({}, {kVolumeEdit, kDeviceEdit}), true,
       Fmt(kLineOnlyRegistry, "2")},
      // Values are written only into keys that exist.
      {"OnlyRegistryOneKeyMissing", GameBytes(), PatchFileText({}, {kVolumeEdit, kMissingKeyEdit}),
       true, Fmt(kLineOnlyRegistrySome, "1", "2")},
      {"OnlyRegistryOff", GameBytes(), PatchFileText({}, {kVolumeEdit, kDeviceEdit}), false,
       kLineNoBytePatches},
      {"NoExe", "", PatchFileText({{"0x10", "AABB", "EEFF"}}), true, Fmt(kLineNoExe, folder_)},
  };
  ASSERT_TRUE(CreateKey(kStatusTestKey));
  frmMorviMain->Show();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MorviSettings.RegEdit = c.regEdit;
    if (c.exe.empty())
      ::DeleteFileA((folder_ + "FF7.EXE").c_str());
    else
      Write("FF7.EXE", c.exe);
    Write(kBackupName, GameBytes());
    Write(std::string(c.name) + ".morvi", c.patch);
    frmMorviMain->RefreshPatches(TRecheck::No);
    Select(std::string(c.name) + ".morvi");
    // The check runs on its own thread: selecting returns before it ends.
    EXPECT_EQ(StatusLine(), kLineChecking);
    EXPECT_EQ(AwaitVerdict(), c.expected);
  }
}

// Each entry of the list carries the mark of its file's state, worked out
// off the window's thread; the marks follow an Apply, a Remove, a Restore, a file
// changed on disk (F5) and an FF7.EXE that has gone.
TEST_F(MorviWindowsTest, EachEntryOfTheListShowsItsPatchsState) {
  using S = TPatchState;
  const std::vector<TStateFile> files = WriteStateFiles();
  auto expectMarks = [&](const std::function<S(const TStateFile&)>& expected) {
    ExpectMarks(files, expected);
  };
  frmMorviMain->Show();
  expectMarks([](const TStateFile& file) { return file.atStart; });

  Select("Fits.morvi");
  frmMorviMain->btnApplyClick();
  expectMarks([](const TStateFile& file) { return file.afterApply; });

  // Removing it again gives the states of the start back.
  {
    TDialogWatcher watcher(kMessageDialogClass,
                           [](HWND dialog) { ::PostMessageA(dialog, WM_CHAR, 'y', 1); });
    frmMorviMain->btnRemoveClick();
    EXPECT_TRUE(watcher.Seen().found);
  }
  expectMarks([](const TStateFile& file) { return file.atStart; });

  TDialogWatcher watcher(kMessageDialogClass,
                         [](HWND dialog) { ::PostMessageA(dialog, WM_CHAR, 'y', 1); });
  frmMorviMain->btnRestoreClick();
  EXPECT_TRUE(watcher.Seen().found);
  expectMarks([](const TStateFile& file) { return file.afterRestore; });

  // A file rewritten while it is shown gets its new state on F5.
  Write("NotFitting.morvi", PatchFileText({{"0x20", "CCDD", "0000"}}));
  TControl(List().Handle()).SetFocus();
  PostKey(List().Handle(), VK_F5);
  expectMarks([](const TStateFile& file) {
    return std::string(file.name) == "NotFitting.morvi" ? S::Fits : file.afterRestore;
  });

  ::DeleteFileA((folder_ + "FF7.EXE").c_str());
  frmMorviMain->RefreshPatches(TRecheck::Yes);
  expectMarks([](const TStateFile&) { return S::CannotCheck; });
}

// The marks as the list draws them at 96 and 144 DPI: each its own pixels,
// inked in the system's text colour, growing with the DPI.
TEST_F(MorviWindowsTest, TheMarksAreDrawnApartAndScaledWithTheDpi) {
  frmMorviMain->Show();
  ASSERT_GT(List().Count(), 0);
  const TListMark marks[] = {TListMark::FilledCircle, TListMark::HalfCircle, TListMark::EmptyCircle,
                             TListMark::DottedCircle, TListMark::Cross,      TListMark::Triangle,
                             TListMark::Square,       TListMark::Question};
  for (int dpi : {96, 144}) {
    SCOPED_TRACE(std::to_string(dpi) + " DPI");
    const int width = ScaleToDpi(169, dpi), height = ScaleToDpi(13, dpi);
    const int room = ScaleToDpi(14, dpi), size = ScaleToDpi(9, dpi);
    HDC screen = ::GetDC(nullptr);
    HDC dc = ::CreateCompatibleDC(screen);
    HBITMAP bitmap = ::CreateCompatibleBitmap(screen, width, height);
    ::ReleaseDC(nullptr, screen);
    HGDIOBJ old = ::SelectObject(dc, bitmap);
    std::set<std::vector<bool>> patterns;
    for (TListMark mark : marks) {
      List().SetMark(0, mark);
      DRAWITEMSTRUCT item{
          ODT_LISTBOX, 0, 0, ODA_DRAWENTIRE, 0, List().Handle(), dc, RECT{0, 0, width, height}, 0};
      List().DrawItem(item, dpi);
      std::vector<bool> ink;
      int left = room, right = -1;
      for (int y = 0; y < height; ++y) {
        for (int x = 0; x < room; ++x) {
          const bool inked = ::GetPixel(dc, x, y) == ::GetSysColor(COLOR_WINDOWTEXT);
          ink.push_back(inked);
          if (inked) left = std::min(left, x), right = std::max(right, x);
        }
      }
      // A line reaches past the box by half its width.
      EXPECT_LE(right - left + 1, size + ScaleToDpi(2, dpi)) << static_cast<int>(mark);
      if (mark != TListMark::Question) {
        EXPECT_GE(right - left + 1, size - 1) << static_cast<int>(mark);
      }
      patterns.insert(ink);
    }
    EXPECT_EQ(patterns.size(), std::size(marks));
    ::SelectObject(dc, old);
    ::DeleteObject(bitmap);
    ::DeleteDC(dc);
  }
  List().SetMark(0, TListMark::None);
}

// The list as it is on the screen, one file of each state: each entry's
// mark room holds, pixel for pixel, the mark of its state as the list draws
// it, and no two entries look alike there.
TEST_F(MorviWindowsTest, TheListOnTheScreenShowsEachEntrysMark) {
  if (const char* expected = std::getenv(kScreenDpiVariable)) {
    ASSERT_EQ(frmMorviMain->Dpi(), std::atoi(expected));
  }
  const std::vector<TStateFile> files = WriteStateFiles();
  frmMorviMain->Show();
  frmMorviMain->BringToFront();
  ExpectMarks(files, [](const TStateFile& file) { return file.atStart; });
  // Nothing selected and the focus on a button: the entries are drawn plain.
  List().SetItemIndex(-1);
  frmMorviMain->Control("btnClose").SetFocus();

  const int dpi = frmMorviMain->Dpi();
  HWND list = List().Handle();
  const HGDIOBJ font = reinterpret_cast<HGDIOBJ>(::SendMessageA(list, WM_GETFONT, 0, 0));
  // The pixels of the mark room of an item drawn in a rectangle of this size.
  auto markRoom = [&](HDC from, const RECT& item) {
    std::vector<COLORREF> pixels;
    const int room = std::min<int>(ScaleToDpi(14, dpi), item.right - item.left);
    for (int y = item.top; y < item.bottom; ++y)
      for (int x = item.left; x < item.left + room; ++x) pixels.push_back(::GetPixel(from, x, y));
    return pixels;
  };
  std::set<std::vector<COLORREF>> looks;
  for (int i = 0; i < List().Count(); ++i) {
    SCOPED_TRACE(List().Item(i));
    ::SendMessageA(list, LB_SETTOPINDEX, static_cast<WPARAM>(i), 0);
    ::RedrawWindow(list, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    RECT item{};
    ASSERT_NE(::SendMessageA(list, LB_GETITEMRECT, static_cast<WPARAM>(i),
                             reinterpret_cast<LPARAM>(&item)),
              LB_ERR);
    const int width = item.right - item.left, height = item.bottom - item.top;

    HDC screen = ::GetDC(list);
    HDC shot = ::CreateCompatibleDC(screen);
    HBITMAP shotBitmap = ::CreateCompatibleBitmap(screen, width, height);
    HGDIOBJ oldShot = ::SelectObject(shot, shotBitmap);
    ::BitBlt(shot, 0, 0, width, height, screen, item.left, item.top, SRCCOPY);
    HDC drawn = ::CreateCompatibleDC(screen);
    HBITMAP drawnBitmap = ::CreateCompatibleBitmap(screen, width, height);
    ::ReleaseDC(list, screen);
    HGDIOBJ oldDrawn = ::SelectObject(drawn, drawnBitmap);
    HGDIOBJ oldFont = ::SelectObject(drawn, font);
    DRAWITEMSTRUCT draw{ODT_LISTBOX,
                        0,
                        static_cast<UINT>(i),
                        ODA_DRAWENTIRE,
                        0,
                        list,
                        drawn,
                        RECT{0, 0, width, height},
                        0};
    List().DrawItem(draw, dpi);

    const RECT at{0, 0, width, height};
    const std::vector<COLORREF> onScreen = markRoom(shot, at);
    EXPECT_EQ(onScreen, markRoom(drawn, at));
    EXPECT_NE(std::count(onScreen.begin(), onScreen.end(), ::GetSysColor(COLOR_WINDOWTEXT)), 0);
    looks.insert(onScreen);

    ::SelectObject(drawn, oldFont);
    ::SelectObject(drawn, oldDrawn);
    ::DeleteObject(drawnBitmap);
    ::DeleteDC(drawn);
    ::SelectObject(shot, oldShot);
    ::DeleteObject(shotBitmap);
    ::DeleteDC(shot);
  }
  EXPECT_EQ(looks.size(), files.size());
}

// The same on screens of 96 and 144 DPI.
TEST(MorviWindowsStartedAtEveryDpi, TheListOnTheScreenShowsEachEntrysMark) {
  for (int dpi : {96, 144}) {
    EXPECT_EQ(RunAtScreenDpi(dpi, "MorviWindowsTest.TheListOnTheScreenShowsEachEntrysMark"), 0u)
        << "the run at " << dpi << " DPI failed; its report is above";
  }
}

// A file that clashes with an applied patch: its entry ends in the flag's
// sign on the screen, a character in the text's colour, and no other entry
// does; the pane lists each of its clashes under the description, applied
// or not. At start AppliedInPart.morvi is applied, and it, Fits.morvi and
// FitsInPart.morvi write 00 00 where NotFitting.morvi's Search wants 12 34.
TEST_F(MorviWindowsTest, AnEntryThatClashesWithAnAppliedPatchIsFlaggedAndThePaneListsItsClashes) {
  const std::vector<TStateFile> files = WriteStateFiles();
  frmMorviMain->Show();
  frmMorviMain->BringToFront();
  ExpectMarks(files, [](const TStateFile& file) { return file.atStart; });
  const auto indexOf = [&](const std::string& name) {
    const std::vector<std::string> items = List().Items();
    return static_cast<int>(std::find(items.begin(), items.end(), name) - items.begin());
  };
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!List().Flagged(indexOf("NotFitting.morvi")) && std::chrono::steady_clock::now() < end)
    PumpFor(std::chrono::milliseconds(20));
  for (const TStateFile& file : files) {
    EXPECT_EQ(List().Flagged(indexOf(file.name)), std::string(file.name) == "NotFitting.morvi")
        << file.name;
  }

  // On the screen: ink at the end of the flagged entry only.
  List().SetItemIndex(-1);
  frmMorviMain->Control("btnClose").SetFocus();
  HWND list = List().Handle();
  const int dpi = frmMorviMain->Dpi();
  const auto inkAtTheEnd = [&](int index) {
    ::SendMessageA(list, LB_SETTOPINDEX, static_cast<WPARAM>(index), 0);
    ::RedrawWindow(list, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    RECT item{};
    ::SendMessageA(list, LB_GETITEMRECT, static_cast<WPARAM>(index),
                   reinterpret_cast<LPARAM>(&item));
    HDC screen = ::GetDC(list);
    int ink = 0;
    for (int y = item.top; y < item.bottom; ++y)
      for (int x = item.right - ScaleToDpi(12, dpi); x < item.right; ++x)
        ink += ::GetPixel(screen, x, y) != ::GetSysColor(COLOR_WINDOW);
    ::ReleaseDC(list, screen);
    return ink;
  };
  for (const TStateFile& file : files) {
    SCOPED_TRACE(file.name);
    const int ink = inkAtTheEnd(indexOf(file.name));
    if (std::string(file.name) == "NotFitting.morvi") {
      EXPECT_GT(ink, 0);
    } else {
      EXPECT_EQ(ink, 0);
    }
  }

  // The pane of the selected file, once the round's clashes are in.
  const std::string clashes = Fmt(kPaneClashAppliedOne, "AppliedInPart.morvi", "1") + "\r\n" +
                              Fmt(kPaneClashNotAppliedOne, "Fits.morvi", "1") + "\r\n" +
                              Fmt(kPaneClashNotAppliedOne, "FitsInPart.morvi", "1");
  EXPECT_EQ(clashes,
            "Clashes with AppliedInPart.morvi (applied): 1 place\r\n"
            "Clashes with Fits.morvi (not applied): 1 place\r\n"
            "Clashes with FitsInPart.morvi (not applied): 1 place");
  Select("NotFitting.morvi");
  AwaitVerdict();
  TControl pane = frmMorviMain->Control("mmoInfo");
  EXPECT_EQ(pane.Text(), "Status test\r\n\r\n" + clashes);
  // A file that clashes with none has its description alone.
  Select("Applied.morvi");
  AwaitVerdict();
  EXPECT_EQ(pane.Text().find("Clashes with"), std::string::npos) << pane.Text();
}

// The flag's sign as the list draws it at 96 and 144 DPI: ink at the end of
// the entry, and the mark drawn as without it.
TEST_F(MorviWindowsTest, TheFlagsSignIsDrawnAtTheEntrysEndAtEveryDpi) {
  frmMorviMain->Show();
  ASSERT_GT(List().Count(), 0);
  List().SetMark(0, TListMark::Cross);
  for (int dpi : {96, 144}) {
    SCOPED_TRACE(std::to_string(dpi) + " DPI");
    const int width = ScaleToDpi(169, dpi), height = ScaleToDpi(13, dpi);
    HDC screen = ::GetDC(nullptr);
    HDC dc = ::CreateCompatibleDC(screen);
    HBITMAP bitmap = ::CreateCompatibleBitmap(screen, width, height);
    ::ReleaseDC(nullptr, screen);
    HGDIOBJ old = ::SelectObject(dc, bitmap);
    HGDIOBJ oldFont = ::SelectObject(
        dc, reinterpret_cast<HGDIOBJ>(::SendMessageA(List().Handle(), WM_GETFONT, 0, 0)));
    // The ink of the mark room, and of the last pixels of the entry.
    const auto draw = [&](bool flagged) {
      List().SetFlagged(0, flagged);
      EXPECT_EQ(List().Flagged(0), flagged);
      EXPECT_EQ(List().Mark(0), TListMark::Cross) << "the flag keeps the mark";
      DRAWITEMSTRUCT item{
          ODT_LISTBOX, 0, 0, ODA_DRAWENTIRE, 0, List().Handle(), dc, RECT{0, 0, width, height}, 0};
      List().DrawItem(item, dpi);
      std::vector<bool> mark;
      int atTheEnd = 0;
      for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
          const bool inked = ::GetPixel(dc, x, y) == ::GetSysColor(COLOR_WINDOWTEXT);
          if (x < ScaleToDpi(14, dpi)) mark.push_back(inked);
          // The sign's glyph may be smoothed: any pixel off the background is its ink.
          if (x >= width - ScaleToDpi(10, dpi))
            atTheEnd += ::GetPixel(dc, x, y) != ::GetSysColor(COLOR_WINDOW);
        }
      }
      return std::pair(mark, atTheEnd);
    };
    const auto [plainMark, plainEnd] = draw(false);
    const auto [flaggedMark, flaggedEnd] = draw(true);
    EXPECT_EQ(plainEnd, 0);
    EXPECT_GT(flaggedEnd, 0);
    EXPECT_EQ(flaggedMark, plainMark);
    List().SetMark(0, TListMark::FilledCircle);
    EXPECT_TRUE(List().Flagged(0)) << "the mark keeps the flag";
    List().SetMark(0, TListMark::Cross);
    ::SelectObject(dc, oldFont);
    ::SelectObject(dc, old);
    ::DeleteObject(bitmap);
    ::DeleteDC(dc);
  }
  List().SetFlagged(0, false);
  List().SetMark(0, TListMark::None);
}

// Each state has a shape of its own, so that none is told by colour alone.
TEST(MorviTexts, EachPatchStateHasItsOwnMark) {
  std::set<TListMark> marks;
  const TPatchState states[] = {TPatchState::Applied,       TPatchState::AppliedInPart,
                                TPatchState::Fits,          TPatchState::FitsInPart,
                                TPatchState::DoesNotFit,    TPatchState::BadPatchFile,
                                TPatchState::NoBytePatches, TPatchState::CannotCheck};
  for (TPatchState state : states) {
    EXPECT_NE(MarkOf(state), TListMark::None);
    marks.insert(MarkOf(state));
  }
  EXPECT_EQ(marks.size(), std::size(states));
  EXPECT_EQ(MarkOf(TPatchState::Unknown), TListMark::None);
}

namespace {

// A real WM_DROPFILES as Explorer sends it: the paths in a DROPFILES block,
// which the window frees.
void DropFiles(HWND window, const std::vector<std::string>& paths) {
  std::string list;
  for (const std::string& path : paths) list.append(path).push_back('\0');
  list.push_back('\0');
  HGLOBAL block = ::GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(DROPFILES) + list.size());
  ASSERT_NE(block, nullptr);
  auto* drop = static_cast<DROPFILES*>(::GlobalLock(block));
  drop->pFiles = sizeof(DROPFILES);
  drop->fWide = FALSE;
  std::memcpy(reinterpret_cast<char*>(drop) + sizeof(DROPFILES), list.data(), list.size());
  ::GlobalUnlock(block);
  ::SendMessageA(window, WM_DROPFILES, reinterpret_cast<WPARAM>(block), 0);
}

void AnswerNo(HWND dialog) { ::PostMessageA(dialog, WM_CHAR, 'n', 1); }
void AnswerYes(HWND dialog) { ::PostMessageA(dialog, WM_CHAR, 'y', 1); }

}  // namespace

// Patch files dropped on the window are copied into the patch folder: a new
// one at once, the same content not again, other content only after a Yes;
// the last one added is selected and checked, and a file that is no patch
// file is named in a message and not copied.
TEST_F(MorviWindowsTest, DroppedPatchFilesAreAddedToThePatchFolder) {
  char temp[MAX_PATH] = "";
  ::GetTempPathA(MAX_PATH, temp);
  const std::string downloads =
      std::string(temp) + "morvi-downloads-" + std::to_string(::GetCurrentProcessId()) + "\\";
  ::CreateDirectoryA(downloads.c_str(), nullptr);
  auto download = [&](const std::string& name, const std::string& content) -> std::string {
    FILE* file = std::fopen((downloads + name).c_str(), "wb");
    EXPECT_NE(file, nullptr) << name;
    if (file) {
      std::fwrite(content.data(), 1, content.size(), file);
      std::fclose(file);
    }
    return downloads + name;
  };
  Write("FF7.EXE", GameBytes());
  Write(kBackupName, GameBytes());
  const std::string fits = PatchFileText({{"0x20", "CCDD", "0000"}});
  const std::string oldBattle = Read("Battle.morvi");
  const std::string newBattle = PatchFileText({{"0x10", "AABB", "EEFF"}});
  const std::string music = Read("Music.morvi");
  frmMorviMain->Show();
  HWND window = frmMorviMain->Handle();
  auto selected = [&] { return List().ItemIndex() < 0 ? "" : List().Item(List().ItemIndex()); };

  // A new file: copied, selected and checked.
  DropFiles(window, {download("New.morvi", fits)});
  EXPECT_EQ(Read("New.morvi"), fits);
  EXPECT_EQ(selected(), "New.morvi");
  EXPECT_EQ(AwaitVerdict(), kLineOneWillApply);

  // The same content: not asked, not copied, selected.
  {
    TDialogWatcher watcher(kMessageDialogClass, AnswerNo);
    DropFiles(window, {download("Music.morvi", music)});
    EXPECT_FALSE(watcher.SeenByNow().found);
  }
  EXPECT_EQ(selected(), "Music.morvi");

  // Other content: asked, No first (the default), then Yes.
  const std::string battle = download("Battle.morvi", newBattle);
  for (bool yes : {false, true}) {
    SCOPED_TRACE(yes ? "Yes" : "No");
    std::vector<std::string> cut{"not measured"};
    TDialogWatcher watcher(kMessageDialogClass, [&](HWND dialog) {
      cut = CaptionsCutOff(dialog, frmMorviMain->Dpi());
      (yes ? AnswerYes : AnswerNo)(dialog);
    });
    DropFiles(window, {battle});
    const TSeenWindow& seen = watcher.Seen();
    ASSERT_TRUE(seen.found);
    EXPECT_EQ(cut, std::vector<std::string>{});
    EXPECT_EQ(seen.texts, std::vector<std::string>{Fmt(kReplacePatchQuestion, "Battle.morvi")});
    EXPECT_EQ(seen.focusText, kNoButton);
    EXPECT_EQ(Read("Battle.morvi"), yes ? newBattle : oldBattle);
  }
  EXPECT_EQ(selected(), "Battle.morvi");

  // Several at once, one of them no patch file: the patch files are added,
  // the last selected, and the other is named.
  std::vector<std::string> cut{"not measured"};
  TDialogWatcher watcher(kMessageDialogClass, [&](HWND dialog) {
    cut = CaptionsCutOff(dialog, frmMorviMain->Dpi());
    PostKey(dialog, VK_RETURN);
  });
  DropFiles(window, {download("Second.morvi", fits), download("readme.txt", "Read me"),
                     download("Third.morvi", newBattle)});
  const TSeenWindow& seen = watcher.Seen();
  ASSERT_TRUE(seen.found);
  EXPECT_EQ(cut, std::vector<std::string>{});
  EXPECT_EQ(seen.texts, std::vector<std::string>{std::string(kNotAddedIntro) + "\r\n" +
                                                 Fmt(kNotAPatchFile, "readme.txt")});
  EXPECT_EQ(Read("Second.morvi"), fits);
  EXPECT_EQ(Read("Third.morvi"), newBattle);
  EXPECT_EQ(Read("readme.txt"), "");
  EXPECT_EQ(selected(), "Third.morvi");
  EXPECT_EQ(AwaitVerdict(), kLineOneWillApply);

  for (const char* name :
       {"New.morvi", "Music.morvi", "Battle.morvi", "Second.morvi", "readme.txt", "Third.morvi"})
    ::DeleteFileA((downloads + name).c_str());
  ::RemoveDirectoryA(downloads.c_str());
}

// A dropped file that cannot be read, or whose name in the patch folder is
// taken by a folder, is not copied; one message names both, each with why,
// and what was selected stays so.
TEST_F(MorviWindowsTest, DroppedFilesThatCannotBeCopiedAreNamedWithWhy) {
  char temp[MAX_PATH] = "";
  ::GetTempPathA(MAX_PATH, temp);
  const std::string downloads =
      std::string(temp) + "morvi-unreadable-" + std::to_string(::GetCurrentProcessId()) + "\\";
  ::CreateDirectoryA(downloads.c_str(), nullptr);
  const std::string locked = downloads + "Locked.morvi", taken = downloads + "Taken.morvi";
  for (const std::string& path : {locked, taken})
    ::WritePrivateProfileStringA("Patch", "Description", "Downloaded", path.c_str());
  // Held open without sharing, as a program still writing it would.
  HANDLE holder = ::CreateFileA(locked.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(::CreateDirectoryA((folder_ + "Taken.morvi").c_str(), nullptr));
  frmMorviMain->Show();
  Select("Music.morvi");

  TSeenWindow seen;
  {
    TDialogWatcher watcher(kMessageDialogClass, [](HWND dialog) { PostKey(dialog, VK_RETURN); });
    DropFiles(frmMorviMain->Handle(), {locked, taken});
    seen = watcher.Seen();
  }
  ::CloseHandle(holder);
  ASSERT_TRUE(seen.found);
  EXPECT_EQ(seen.texts, std::vector<std::string>{std::string(kNotAddedIntro) + "\r\n" +
                                                 Fmt(kCannotReadDropped, "Locked.morvi") + "\r\n" +
                                                 Fmt(kCannotCopyDropped, "Taken.morvi")});
  EXPECT_EQ(FileInfoOf(folder_ + "Locked.morvi").Kind, TFileKind::Missing);
  EXPECT_EQ(FileInfoOf(folder_ + "Taken.morvi").Kind, TFileKind::NotRegular);
  EXPECT_EQ(List().Items(), (std::vector<std::string>{"Battle.morvi", "Music.morvi"}));
  EXPECT_EQ(List().ItemIndex(), 1);

  ::RemoveDirectoryA((folder_ + "Taken.morvi").c_str());
  for (const std::string& path : {locked, taken}) ::DeleteFileA(path.c_str());
  ::RemoveDirectoryA(downloads.c_str());
}

// Dropped with no patch folder set, the configuration opens first, as at a
// first start: with a folder given there the file is copied into it and
// selected; cancelled, nothing is copied and nothing more is asked.
TEST_F(MorviWindowsTest, DroppedWithoutAPatchFolderTheConfigurationComesFirst) {
  char temp[MAX_PATH] = "";
  ::GetTempPathA(MAX_PATH, temp);
  const std::string dropped =
      std::string(temp) + "morvi-first-" + std::to_string(::GetCurrentProcessId()) + ".morvi";
  const std::string content = PatchFileText({{"0x20", "CCDD", "0000"}});
  if (FILE* file = std::fopen(dropped.c_str(), "wb")) {
    std::fwrite(content.data(), 1, content.size(), file);
    std::fclose(file);
  }
  const std::string name = dropped.substr(std::strlen(temp));
  Write("FF7.EXE", GameBytes());
  HWND folderEdit = frmMorviConfig->Control("edtMorviFolder").Handle();
  struct {
    const char* what;
    WPARAM key;  // pressed in the configuration
    bool copied;
  } cases[] = {{"folder given, OK", VK_RETURN, true}, {"cancelled", VK_ESCAPE, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MorviSettings.MorviDir.clear();
    ::DeleteFileA((folder_ + name).c_str());
    frmMorviMain->Show();
    TDialogWatcher message(kMessageDialogClass, [](HWND dialog) { PostKey(dialog, VK_RETURN); });
    TDialogWatcher config(frmMorviConfig->ClassName(), [&](HWND dialog) {
      ::SendMessageA(folderEdit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(folder_.c_str()));
      PostKey(dialog, c.key);
    });
    DropFiles(frmMorviMain->Handle(), {dropped});
    EXPECT_TRUE(config.Seen().found);
    EXPECT_FALSE(message.SeenByNow().found);
    EXPECT_EQ(Read(name), c.copied ? content : "");
    if (c.copied) {
      EXPECT_EQ(MorviSettings.MorviDir, folder_);
      ASSERT_GE(List().ItemIndex(), 0);
      EXPECT_EQ(List().Item(List().ItemIndex()), name);
      EXPECT_EQ(AwaitVerdict(), kLineOneWillApply);
    } else {
      EXPECT_EQ(MorviSettings.MorviDir, "");
    }
  }
  ::DeleteFileA(dropped.c_str());
}

// After an Apply the line says what was written, and the check that follows
// finds the patch applied; after a Restore it says so, and the patch fits
// again. Before the first Apply of a game folder the line says that no
// backup is there yet.
TEST_F(MorviWindowsTest, StatusLineTellsWhatApplyAndRestoreDid) {
  ASSERT_TRUE(CreateKey(kStatusTestKey));
  Write("FF7.EXE", GameBytes());
  Write("Both.morvi", PatchFileText({{"0x10", "AABB", "EEFF"}, {"0x20", "CCDD", "0000"}},
                                    {kVolumeEdit, kDeviceEdit}));
  frmMorviMain->Show();
  ::DeleteFileA((folder_ + kBackupName).c_str());
  frmMorviMain->RefreshPatches(TRecheck::No);
  Select("Both.morvi");
  const std::string fits = Fmt(kLineAllWillApply, "2");
  EXPECT_EQ(AwaitVerdict(), fits + "\r\n" + kNoteNoBackup);

  frmMorviMain->btnApplyClick();
  EXPECT_EQ(AwaitVerdict(), std::string(kLineAlreadyApplied) +
                                "\r\nApplied: 2 byte patches written, 2 registry values set");
  EXPECT_EQ(Read(kBackupName), GameBytes());
  EXPECT_NE(Read("FF7.EXE"), GameBytes());

  TDialogWatcher watcher(kMessageDialogClass,
                         [](HWND dialog) { ::PostMessageA(dialog, WM_CHAR, 'y', 1); });
  frmMorviMain->btnRestoreClick();
  EXPECT_TRUE(watcher.Seen().found);
  EXPECT_EQ(Read("FF7.EXE"), GameBytes());
  EXPECT_EQ(AwaitVerdict(), fits + "\r\n" + Fmt(kNoteRestoredValues, "2"));

  // A restore that fails says why: a write that fails part way (a full disk)
  // is not "read-only or in use".
  frmMorviMain->btnApplyClick();
  AwaitVerdict();
  SetWriteFaultHook([](TWriteStep step) { return step != TWriteStep::Write; });
  TDialogWatcher again(kMessageDialogClass,
                       [](HWND dialog) { ::PostMessageA(dialog, WM_CHAR, 'y', 1); });
  frmMorviMain->btnRestoreClick();
  EXPECT_TRUE(again.Seen().found);
  SetWriteFaultHook(nullptr);
  EXPECT_NE(Read("FF7.EXE"), GameBytes());
  EXPECT_EQ(AwaitVerdict(),
            std::string(kLineAlreadyApplied) + "\r\n" + kNoteNotRestoredWriteFailed);
  for (TWriteResult result : {TWriteResult::Ok, TWriteResult::SourceUnreadable,
                              TWriteResult::CannotCreate, TWriteResult::WriteFailed}) {
    const bool inUse = std::string(RestoreNote(result)) == kNoteNotRestored;
    EXPECT_EQ(inUse, result == TWriteResult::CannotCreate);
  }
  Write("FF7.EXE", GameBytes());

  // Another patch: the line is its own again.
  Write("Other.morvi", PatchFileText({{"0x20", "CCDD", "0000"}}));
  frmMorviMain->RefreshPatches(TRecheck::No);
  Select("Other.morvi");
  EXPECT_EQ(AwaitVerdict(), kLineOneWillApply);
}

// Where the game folder's file system has no record locks, a command whose
// run takes over the lock that a run which ended left says so on the status
// line, in place of what went through (the verdict above shows that); so does
// the backup made when the window is first shown.
TEST_F(MorviWindowsTest, StatusLineSaysALockTakenOverFromARunThatEnded) {
  MorviSettings.RegEdit = false;
  const std::string holder = std::string(kLockName) + kHolderSuffix;
  char host[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD length = sizeof host;
  ::GetComputerNameA(host, &length);
  // As a run on this machine writes it, which has ended since.
  const std::string ended = std::to_string(kEndedPid) + "\n" + std::string(host, length) + "\n\n";
  const std::string said = Fmt(kSLockTakenOver, std::to_string(kEndedPid));
  struct TNoRecordLocks {
    TNoRecordLocks() {
      SetWriteFaultHook([](TWriteStep step) { return step != TWriteStep::Lock; });
    }
    ~TNoRecordLocks() { SetWriteFaultHook(nullptr); }
  } noRecordLocks;
  Write("FF7.EXE", GameBytes());
  ::DeleteFileA((folder_ + kBackupName).c_str());
  Write("One.morvi", PatchFileText({{"0x20", "CCDD", "0000"}}));
  Write(holder, ended);
  frmMorviMain->Show();
  // As the window's activation does.
  frmMorviMain->RefreshPatches(TRecheck::Yes);
  EXPECT_EQ(StatusLine(), said);
  EXPECT_EQ(Read(kBackupName), GameBytes());
  EXPECT_EQ(Read(holder), "");

  frmMorviMain->RefreshPatches(TRecheck::No);
  Select("One.morvi");
  const std::string fits = kLineOneWillApply;
  const std::string applied = kLineAlreadyApplied;
  const struct {
    const char* command;
    bool left;  // the ended run's holder file
    std::string line;
  } steps[] = {
      {"Apply", true, applied + "\r\n" + said},
      {"Remove", true, fits + "\r\n" + said},
      {"Apply", false, applied + "\r\n" + AppliedNote(1, 0)},
      {"Restore", true, fits + "\r\n" + said},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(std::string(step.command) + (step.left ? ", a holder file left" : ""));
    AwaitVerdict();
    if (step.left) Write(holder, ended);
    if (step.command[2] == 'p') {
      frmMorviMain->btnApplyClick();
    } else {
      // Remove and Restore ask first.
      TDialogWatcher watcher(kMessageDialogClass,
                             [](HWND dialog) { ::PostMessageA(dialog, WM_CHAR, 'y', 1); });
      if (step.command[2] == 'm')
        frmMorviMain->btnRemoveClick();
      else
        frmMorviMain->btnRestoreClick();
      EXPECT_TRUE(watcher.Seen().found);
    }
    EXPECT_EQ(AwaitVerdict(), step.line);
    EXPECT_EQ(Read(holder), "") << "the holder file goes when let go";
  }
  EXPECT_EQ(Read("FF7.EXE"), GameBytes());
}

// "Re&move patch" is there for a patch the check finds applied, in whole or
// in part; it asks first, takes that patch out and leaves the other, and
// the line says what it did.
TEST_F(MorviWindowsTest, RemoveTakesTheSelectedPatchBackOutAfterAsking) {
  MorviSettings.RegEdit = false;
  Write("FF7.EXE", GameBytes());
  Write(kBackupName, GameBytes());
  Write("First.morvi", PatchFileText({{"0x10", "AABB", "EEFF"}}, {kVolumeEdit}));
  Write("Second.morvi", PatchFileText({{"0x20", "CCDD", "0000"}}));
  frmMorviMain->Show();
  frmMorviMain->RefreshPatches(TRecheck::No);
  TControl remove = frmMorviMain->Control("btnRemove");
  EXPECT_FALSE(remove.Enabled());
  for (const char* name : {"Second.morvi", "First.morvi"}) {
    Select(name);
    AwaitVerdict();
    EXPECT_FALSE(remove.Enabled()) << name << " is not applied yet";
    frmMorviMain->btnApplyClick();
    EXPECT_EQ(AwaitVerdict(), std::string(kLineAlreadyApplied) + "\r\n" + AppliedNote(1, 0));
    EXPECT_TRUE(remove.Enabled()) << name;
  }
  std::string both = GameBytes();
  both.replace(0x10, 2, "\xEE\xFF");
  both.replace(0x20, 2, std::string(2, '\0'));
  std::string second = GameBytes();
  second.replace(0x20, 2, std::string(2, '\0'));

  struct {
    char key;
    std::string exe;
    std::string line;
  } answers[] = {
      {'n', both, std::string(kLineAlreadyApplied) + "\r\n" + AppliedNote(1, 0)},
      {'y', second, std::string(kLineOneWillApply) + "\r\nRemoved: 1 place put back"},
  };
  for (const auto& answer : answers) {
    SCOPED_TRACE(answer.key);
    TDialogWatcher watcher(kMessageDialogClass, [&](HWND dialog) {
      ::PostMessageA(dialog, WM_CHAR, static_cast<WPARAM>(answer.key), 1);
    });
    remove.SetFocus();
    frmMorviMain->btnRemoveClick();
    const TSeenWindow& seen = watcher.Seen();
    ASSERT_TRUE(seen.found);
    EXPECT_EQ(seen.caption, kConfirmCaption);
    // Its registry edit was off at the Apply: the record holds no value of it.
    EXPECT_EQ(seen.texts, std::vector<std::string>{Fmt(kRemoveQuestion, "First.morvi")});
    EXPECT_EQ(seen.buttons, (std::vector<std::string>{kYesButton, kNoButton}));
    EXPECT_EQ(Read("FF7.EXE"), answer.exe);
    EXPECT_EQ(AwaitVerdict(), answer.line);
  }
  EXPECT_FALSE(remove.Enabled()) << "removed: nothing left to remove";
  EXPECT_EQ(::GetFocus(), List().Handle()) << "the keyboard's focus left the disabled button";
  EXPECT_EQ(Read(kBackupName), GameBytes());

  // The other patch is still there, in whole.
  Select("Second.morvi");
  EXPECT_EQ(AwaitVerdict(), kLineAlreadyApplied);
  EXPECT_TRUE(remove.Enabled());
}

// Remove and Restore go by Morvi's record, in the engine's words: the
// question says what becomes of the registry values, the line says which
// places went back and which a later patch holds, and the pane of an applied
// patch says that Morvi applied it. A Restore over FF7.EXE of another release
// says so, with No the default.
TEST_F(MorviWindowsTest, RemoveAndRestoreGoByTheRecordAndSaySo) {
  MorviSettings.RegEdit = true;
  ASSERT_TRUE(CreateKey(kStatusTestKey));
  Write("FF7.EXE", GameBytes());
  Write(kBackupName, GameBytes());
  // Later builds on Earlier's bytes at 0x10.
  Write("Earlier.morvi",
        PatchFileText({{"0x10", "AABB", "EEFF"}, {"0x20", "CCDD", "0000"}}, {kVolumeEdit}));
  Write("Later.morvi", PatchFileText({{"0x10", "EEFF", "1234"}}));
  frmMorviMain->Show();
  frmMorviMain->RefreshPatches(TRecheck::No);
  TControl pane = frmMorviMain->Control("mmoInfo");
  for (const char* name : {"Earlier.morvi", "Later.morvi"}) {
    Select(name);
    AwaitVerdict();
    EXPECT_EQ(pane.Text().find("Applied by Morvi"), std::string::npos) << name;
    frmMorviMain->btnApplyClick();
    AwaitVerdict();
    EXPECT_NE(pane.Text().find("\r\n\r\nApplied by Morvi on "), std::string::npos)
        << name << ": " << pane.Text();
  }
  const auto value = [] {
    DWORD data = 0, size = sizeof data;
    return ::RegGetValueA(HKEY_CURRENT_USER, kStatusTestKey, "Volume", RRF_RT_REG_DWORD, nullptr,
                          &data, &size) == ERROR_SUCCESS
               ? std::to_string(data)
               : std::string("(none)");
  };
  EXPECT_EQ(value(), "100");

  // Remove Earlier: its place under Later's bytes stays, its value goes.
  Select("Earlier.morvi");
  AwaitVerdict();
  {
    TDialogWatcher watcher(kMessageDialogClass,
                           [](HWND dialog) { ::PostMessageA(dialog, WM_CHAR, 'y', 1); });
    frmMorviMain->btnRemoveClick();
    const TSeenWindow& seen = watcher.Seen();
    ASSERT_TRUE(seen.found);
    EXPECT_EQ(seen.texts, std::vector<std::string>{Fmt(kRemoveQuestion, "Earlier.morvi") + "\r\n" +
                                                   kRemoveQuestionOneValue});
  }
  // The line as long as the window lets it be: a longer one loses its end.
  const std::string line = AwaitVerdict();
  const std::string note = line.substr(line.find("\r\n") + 2);
  const std::string removed =
      "Removed in part: 1 place put back, 1 registry value put back, 1 kept for Later.morvi";
  EXPECT_TRUE(note == removed || (note.ends_with("...") && note.size() > 40 &&
                                  removed.starts_with(note.substr(0, note.size() - 3))))
      << line;
  std::string later = GameBytes();
  later.replace(0x10, 2, "\x12\x34");
  EXPECT_EQ(Read("FF7.EXE"), later);
  EXPECT_EQ(value(), "(none)");

  // Restore: Yes is the default on FF7.EXE of the backup's release, No on another.
  Write("Volume.morvi", PatchFileText({}, {kVolumeEdit}));
  frmMorviMain->RefreshPatches(TRecheck::No);
  Select("Volume.morvi");
  AwaitVerdict();
  frmMorviMain->btnApplyClick();
  AwaitVerdict();
  ASSERT_EQ(value(), "100");
  std::string otherRelease = later;
  otherRelease[0x30] = '\x22';
  struct {
    const char* what;
    std::string exe;
    std::string question;
    const char* focus;
    char key;
    std::string after;
  } cases[] = {
      {"another release", otherRelease,
       std::string(kRestoreQuestion) + " " + kRestoreQuestionOneValue + "\r\n\r\n" +
           kRestoreQuestionOtherRelease,
       kNoButton, 'n', otherRelease},
      {"the backup's release", later,
       std::string(kRestoreQuestion) + " " + kRestoreQuestionOneValue, kYesButton, 'y',
       GameBytes()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Write("FF7.EXE", c.exe);
    TDialogWatcher watcher(kMessageDialogClass, [&c](HWND dialog) {
      ::PostMessageA(dialog, WM_CHAR, static_cast<WPARAM>(c.key), 1);
    });
    frmMorviMain->btnRestoreClick();
    const TSeenWindow& seen = watcher.Seen();
    ASSERT_TRUE(seen.found);
    EXPECT_EQ(seen.texts, std::vector<std::string>{c.question});
    EXPECT_EQ(seen.focusText, c.focus);
    EXPECT_EQ(Read("FF7.EXE"), c.after);
  }
  EXPECT_EQ(value(), "(none)") << "Restore put the recorded value back";
  EXPECT_TRUE(AwaitVerdict().ends_with(std::string("\r\n") + Fmt(kNoteRestoredOneValue, "1")))
      << StatusLine();
}

// A patch's system edits are listed and asked for before the Apply writes
// anything, "No" the default; the game's own settings are made without a
// question, and an autostart entry is refused whatever the answer. The
// question fits at every DPI.
TEST_F(MorviWindowsTest, SystemEditsAreAskedForBeforeApplyWritesAnything) {
  constexpr char kSystemKey[] = "Software\\Microsoft\\MorviWindowsTest";
  constexpr char kRunKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
  const auto value = [](const char* key, const char* name) {
    char data[64] = {};
    DWORD size = sizeof data - 1;
    return ::RegGetValueA(HKEY_CURRENT_USER, key, name, RRF_RT_REG_SZ, nullptr, data, &size) ==
                   ERROR_SUCCESS
               ? std::string(data)
               : std::string("(none)");
  };
  Write("System.morvi",
        PatchFileText({{"0x10", "AABB", "EEFF"}},
                      {kDeviceEdit, "HKCU\\Software\\Microsoft\\MorviWindowsTest\\Mode:STRING:fast",
                       "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run\\MorviWindowsTest:"
                       "STRING:calc"}));
  frmMorviMain->Show();
  Write(kBackupName, GameBytes());
  std::vector<int> dpis(std::begin(kDpis), std::end(kDpis));
  const struct {
    const char* name;
    std::function<void(HWND)> answer;
    bool made;
  } cases[] = {
      {"Yes by its letter", [](HWND dialog) { ::PostMessageA(dialog, WM_CHAR, 'y', 1); }, true},
      {"Enter takes the default, No",
       [&](HWND dialog) {
         for (size_t i = 0; i < dpis.size(); ++i) {
           ChangeDpi(dialog, dpis[i]);
           EXPECT_EQ(CaptionsCutOff(dialog, dpis[i]), std::vector<std::string>{})
               << "question at " << dpis[i] << " DPI";
         }
         PostKey(dialog, VK_RETURN);
       },
       false},
      {"Esc", [](HWND dialog) { PostKey(dialog, VK_ESCAPE); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ::RegDeleteTreeA(HKEY_CURRENT_USER, kStatusTestKey);
    ::RegDeleteTreeA(HKEY_CURRENT_USER, kSystemKey);
    for (const char* key : {kStatusTestKey, kSystemKey, kRunKey}) {
      ASSERT_TRUE(CreateKey(key)) << key;
    }
    Write("FF7.EXE", GameBytes());
    frmMorviMain->RefreshPatches(TRecheck::No);
    Select("System.morvi");
    AwaitVerdict();
    TDialogWatcher watcher(kMessageDialogClass, c.answer);
    frmMorviMain->btnApplyClick();
    const TSeenWindow& seen = watcher.Seen();
    ASSERT_TRUE(seen.found);
    ASSERT_FALSE(seen.texts.empty());
    // The question, then the box that lists every edit whole.
    const std::string question =
        seen.texts.back() + "\r\n" + (seen.edits.empty() ? "" : seen.edits.front());
    EXPECT_NE(question.find("HKCU\\Software\\Microsoft\\MorviWindowsTest: Mode = fast (STRING)"),
              std::string::npos)
        << question;
    EXPECT_EQ(question.find("Device"), std::string::npos) << question;
    // The autostart entry is called out, its key shown, and never asked for.
    EXPECT_NE(question.find(RefusedNotice(1)), std::string::npos) << question;
    EXPECT_NE(question.find(std::string(kRefusedEditsHeading) + "\r\nHKCU\\" + kRunKey +
                            ": MorviWindowsTest = calc (STRING)"),
              std::string::npos)
        << question;
    EXPECT_EQ(seen.buttons, (std::vector<std::string>{kYesButton, kNoButton}));
    EXPECT_EQ(seen.focusText, kNoButton);

    EXPECT_EQ(value(kStatusTestKey, "Device"), "Default");
    EXPECT_EQ(value(kSystemKey, "Mode"), c.made ? "fast" : "(none)");
    EXPECT_EQ(value(kRunKey, "MorviWindowsTest"), "(none)");
    EXPECT_NE(Read("FF7.EXE"), GameBytes());
    const std::string note =
        c.made ? "Applied: 1 byte patch, 2 registry values set; 1 refused"
               : "Applied: 1 byte patch, 1 registry value set; 1 refused, 1 not made";
    EXPECT_EQ(AwaitVerdict(), std::string(kLineAlreadyApplied) + "\r\n" + note);
  }
  ::RegDeleteTreeA(HKEY_CURRENT_USER, kSystemKey);
  // The description pane lists every edit and what an Apply makes of it.
  const std::string info = WindowText(frmMorviMain->Control("mmoInfo").Handle());
  EXPECT_NE(info.find(kInfoRegistryEdits), std::string::npos) << info;
  EXPECT_NE(info.find("HKCU\\Software\\Square Soft, Inc.\\Final Fantasy VII\\MorviWindowsTest: "
                      "Device = Default (STRING)"),
            std::string::npos)
      << info;
  EXPECT_NE(
      info.find(" - refused: Windows or another program starts or loads code named in HKCU\\"),
      std::string::npos)
      << info;
}

// An Apply that cannot write FF7.EXE (read-only here) stops before its
// registry phase, with the message a plain create gives: nothing changed.
TEST_F(MorviWindowsTest, ApplyThatCannotWriteFF7LeavesTheRegistryAlone) {
  ASSERT_TRUE(CreateKey(kStatusTestKey));
  Write("FF7.EXE", GameBytes());
  Write(kBackupName, GameBytes());
  Write("Locked.morvi", PatchFileText({{"0x10", "AABB", "EEFF"}}, {kDeviceEdit}));
  const std::string exe = folder_ + "FF7.EXE";
  ::SetFileAttributesA(exe.c_str(), FILE_ATTRIBUTE_READONLY);
  frmMorviMain->Show();
  frmMorviMain->RefreshPatches(TRecheck::No);
  Select("Locked.morvi");
  AwaitVerdict();
  std::string error;
  try {
    frmMorviMain->btnApplyClick();
  } catch (const EMorviError& e) {
    error = e.Message();
  }
  ::SetFileAttributesA(exe.c_str(), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(error, "Cannot write " + exe +
                       ": it is read-only or in use, or its folder refuses a new file. Nothing "
                       "was changed");
  char data[64] = {};
  DWORD size = sizeof data;
  EXPECT_NE(::RegGetValueA(HKEY_CURRENT_USER, kStatusTestKey, "Device", RRF_RT_REG_SZ, nullptr,
                           data, &size),
            ERROR_SUCCESS)
      << "the registry was changed";
  EXPECT_EQ(Read("FF7.EXE"), GameBytes());
  EXPECT_TRUE(frmMorviMain->Visible());
}

// A Restore that cannot write FF7.EXE (read-only) says so on the status
// line, and that nothing was changed: the registry value Morvi recorded
// stays as the patch set it, FF7.EXE as it was.
TEST_F(MorviWindowsTest, RestoreOfAReadOnlyFF7SaysSoAndChangesNothing) {
  MorviSettings.RegEdit = true;
  ASSERT_TRUE(CreateKey(kStatusTestKey));
  Write("FF7.EXE", GameBytes());
  Write(kBackupName, GameBytes());
  Write("Volume.morvi", PatchFileText({{"0x10", "AABB", "EEFF"}}, {kVolumeEdit}));
  frmMorviMain->Show();
  frmMorviMain->RefreshPatches(TRecheck::No);
  Select("Volume.morvi");
  AwaitVerdict();
  frmMorviMain->btnApplyClick();
  AwaitVerdict();
  const auto value = [] {
    DWORD data = 0, size = sizeof data;
    return ::RegGetValueA(HKEY_CURRENT_USER, kStatusTestKey, "Volume", RRF_RT_REG_DWORD, nullptr,
                          &data, &size) == ERROR_SUCCESS
               ? std::to_string(data)
               : std::string("(none)");
  };
  ASSERT_EQ(value(), "100");
  const std::string applied = Read("FF7.EXE");
  ASSERT_NE(applied, GameBytes());

  const std::string exe = folder_ + "FF7.EXE";
  ::SetFileAttributesA(exe.c_str(), FILE_ATTRIBUTE_READONLY);
  TDialogWatcher watcher(kMessageDialogClass,
                         [](HWND dialog) { ::PostMessageA(dialog, WM_CHAR, 'y', 1); });
  frmMorviMain->btnRestoreClick();
  EXPECT_TRUE(watcher.Seen().found);
  EXPECT_EQ(AwaitVerdict(), std::string(kLineAlreadyApplied) +
                                "\r\nNothing restored or changed: FF7.EXE is read-only or in use");
  ::SetFileAttributesA(exe.c_str(), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(Read("FF7.EXE"), applied);
  EXPECT_EQ(value(), "100") << "a registry value was put back though FF7.EXE was not restored";
}

// An Apply on a FF7.EXE that is not the release the backup was made of (a
// game update since) says after the Apply, in the words morvi-cli prints,
// that the backup is of another release and Restore would bring that one
// back. An Apply on the backup's release says nothing more.
TEST_F(MorviWindowsTest, ApplyOnAnotherReleaseSaysTheBackupIsOfTheOldOne) {
  MorviSettings.RegEdit = false;
  Write("FF7.EXE", GameBytes());
  Write(kBackupName, GameBytes());
  Write("First.morvi", PatchFileText({{"0x10", "AABB", "EEFF"}}));
  Write("Second.morvi", PatchFileText({{"0x20", "CCDD", "0000"}}));
  frmMorviMain->Show();
  frmMorviMain->RefreshPatches(TRecheck::No);
  const auto pressOk = [](HWND dialog) { PostKey(dialog, VK_RETURN); };
  Select("First.morvi");
  AwaitVerdict();
  {
    TDialogWatcher watcher(kMessageDialogClass, pressOk);
    frmMorviMain->btnApplyClick();
    EXPECT_FALSE(watcher.SeenByNow().found) << "a notice after an Apply on the backup's release";
  }
  AwaitVerdict();
  // A game update: a byte outside every patch differs from the backup.
  std::string update = Read("FF7.EXE");
  update[0x30] = '\x22';
  Write("FF7.EXE", update);
  Select("Second.morvi");
  AwaitVerdict();
  TDialogWatcher watcher(kMessageDialogClass, pressOk);
  frmMorviMain->btnApplyClick();
  const TSeenWindow& seen = watcher.Seen();
  ASSERT_TRUE(seen.found);
  EXPECT_EQ(seen.caption, App().Title());
  EXPECT_EQ(seen.texts, std::vector<std::string>{
                            "FF7.EXE differs from the backup " + folder_ + kBackupName +
                            " outside what Morvi recorded: the backup is of another release of "
                            "FF7.EXE, and Restore would bring that one back"});
  EXPECT_EQ(seen.buttons, std::vector<std::string>{kOkButton});
  update.replace(0x20, 2, std::string(2, '\0'));
  EXPECT_EQ(Read("FF7.EXE"), update);
  EXPECT_TRUE(AwaitVerdict().starts_with(kLineAlreadyApplied)) << StatusLine();
}

// "&Restore backup" where the game folder has no backup says so and asks
// nothing; FF7.EXE stays as it is.
TEST_F(MorviWindowsTest, RestoreWithoutABackupSaysSoInsteadOfAsking) {
  Write("FF7.EXE", "patched");
  frmMorviMain->Show();
  ::DeleteFileA((folder_ + kBackupName).c_str());
  TDialogWatcher watcher(kMessageDialogClass, [](HWND dialog) { PostKey(dialog, VK_RETURN); });
  frmMorviMain->btnRestoreClick();
  const TSeenWindow& seen = watcher.Seen();
  ASSERT_TRUE(seen.found);
  EXPECT_EQ(seen.caption, App().Title());
  EXPECT_EQ(seen.texts, std::vector<std::string>{Fmt(kSNoBackupToRestore, folder_)});
  EXPECT_EQ(seen.buttons, std::vector<std::string>{kOkButton});
  EXPECT_EQ(Read("FF7.EXE"), "patched");
}

// The list follows the folder: files added, removed or renamed show up on
// F5 and when the main window is active again after a dialog, and the
// selection stays on its file while the file is there.
TEST_F(MorviWindowsTest, PatchListFollowsTheFolderAndKeepsTheSelection) {
  frmMorviMain->Show();
  frmMorviMain->BringToFront();
  Select("Music.morvi");
  HWND list = List().Handle();
  TControl apply = frmMorviMain->Control("btnApply");
  auto pressF5 = [&] {
    TControl(list).SetFocus();
    PostKey(list, VK_F5);
    App().ProcessMessages();
  };
  auto closeAbout = [&] {
    TDialogWatcher watcher(frmAboutMorvi->ClassName(), [](HWND dialog) { PressOk(dialog); });
    frmMorviMain->btnAboutClick();
    EXPECT_TRUE(watcher.Seen().found);
    App().ProcessMessages();
  };
  struct {
    const char* what;
    std::function<void()> change;
    std::function<void()> refresh;
    std::vector<std::string> items;
    std::string selected;  // empty: none
  } steps[] = {
      {"added, F5",
       [&] { Write("Added.morvi", ""); },
       pressF5,
       {"Added.morvi", "Battle.morvi", "Music.morvi"},
       "Music.morvi"},
      {"removed, About closed",
       [&] { ::DeleteFileA((folder_ + "Battle.morvi").c_str()); },
       closeAbout,
       {"Added.morvi", "Music.morvi"},
       "Music.morvi"},
      {"another renamed, F5",
       [&] { ::MoveFileA((folder_ + "Added.morvi").c_str(), (folder_ + "Zeta.morvi").c_str()); },
       pressF5,
       {"Music.morvi", "Zeta.morvi"},
       "Music.morvi"},
      {"selected renamed, F5",
       [&] { ::MoveFileA((folder_ + "Music.morvi").c_str(), (folder_ + "Alpha.morvi").c_str()); },
       pressF5,
       {"Alpha.morvi", "Zeta.morvi"},
       ""},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    step.change();
    step.refresh();
    EXPECT_EQ(List().Items(), step.items);
    EXPECT_EQ(List().ItemIndex() >= 0 ? List().Item(List().ItemIndex()) : "", step.selected);
    EXPECT_EQ(apply.Enabled(), !step.selected.empty());
  }
}

// A patch file of 50,000 byte patches: selecting it returns at once, and a
// newer selection wins over its check, which ends later.
TEST_F(MorviWindowsTest, ALongCheckNeitherHoldsTheListNorOverwritesANewerSelection) {
  Write("FF7.EXE", GameBytes());
  WriteBigPatchFile();
  frmMorviMain->Show();
  Select("Big.morvi");
  EXPECT_EQ(StatusLine(), kLineChecking);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(AwaitVerdict(), Fmt(kLineAllWillApply, "50000"));
  auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - start);

  Select("Big.morvi");
  Select("Battle.morvi");
  EXPECT_EQ(AwaitVerdict(), kLineNoBytePatches);
  PumpFor(2 * took + std::chrono::milliseconds(500));
  EXPECT_EQ(StatusLine(), kLineNoBytePatches);
}

// 500 patch files of 1,000 byte patches each: while a round works out their
// marks, a file selected meanwhile gets its verdict; a refresh during a round
// starts a newer one, and the first marks shown are those of the files as
// they are since.
TEST_F(MorviWindowsTest, FiveHundredLargePatchFilesLeaveTheListAnswering) {
  ::DeleteFileA((folder_ + "Battle.morvi").c_str());
  ::DeleteFileA((folder_ + "Music.morvi").c_str());
  const std::string game(4096, '\x11');
  Write("FF7.EXE", game);
  Write(kBackupName, game);
  std::string many = "[Patch]\r\nDescription=Many\r\nNumPatches=1000\r\n";
  for (int n = 1; n <= 1000; ++n) {
    char offset[16];
    std::snprintf(offset, sizeof offset, "0x%04X", 4 * (n - 1));
    many += "[Patch" + std::to_string(n) + "]\r\nSuggest=" + offset +
            "\r\nSearch=1111\r\nReplace=2222\r\n";
  }
  constexpr int kFiles = 500;
  auto nameOf = [](int n) {
    char name[16];
    std::snprintf(name, sizeof name, "P%03d.morvi", n);
    return std::string(name);
  };
  for (int n = 0; n < kFiles; ++n) Write(nameOf(n), many);
  auto marked = [&] {
    int count = 0;
    for (int i = 0; i < List().Count(); ++i) count += List().Mark(i) != TListMark::None;
    return count;
  };

  frmMorviMain->Show();
  ASSERT_EQ(List().Count(), kFiles);
  Select(nameOf(kFiles - 1));
  EXPECT_EQ(AwaitVerdict(), Fmt(kLineAllWillApply, "1000"));
  EXPECT_EQ(marked(), 0) << "the selection was answered only after the round";

  // A file changes while a round runs; a refresh, as F5 makes, starts the
  // round that sees it. Made here without the message loop, so that the
  // first round cannot end in between.
  ASSERT_EQ(marked(), 0);
  Write(nameOf(0), PatchFileText({{"0x10", "AABB", "EEFF"}}));
  frmMorviMain->RefreshPatches(TRecheck::Yes);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (marked() == 0 && std::chrono::steady_clock::now() < end)
    PumpFor(std::chrono::milliseconds(20));
  ASSERT_EQ(marked(), kFiles);
  EXPECT_EQ(List().Mark(0), MarkOf(TPatchState::DoesNotFit));
  for (int i = 1; i < kFiles; ++i) EXPECT_EQ(List().Mark(i), MarkOf(TPatchState::Fits)) << i;
}

// Closing while a long check runs abandons the check: no result of it comes,
// and the window checks afresh with a new checker when asked.
TEST_F(MorviWindowsTest, StoppingDuringACheckAbandonsIt) {
  Write("FF7.EXE", GameBytes());
  WriteBigPatchFile();
  frmMorviMain->Show();
  frmMorviMain->RefreshPatches(TRecheck::No);
  Select("Big.morvi");
  ASSERT_EQ(StatusLine(), kLineChecking);
  frmMorviMain->StopChecking();
  PumpFor(std::chrono::milliseconds(500));
  EXPECT_EQ(StatusLine(), kLineChecking) << "a result of the abandoned check came";
  Select("Battle.morvi");
  EXPECT_EQ(AwaitVerdict(), kLineNoBytePatches);
}

namespace {

// Counts the paintings of a control and keeps the texts it is given, in order.
class TPaintRecorder : public TSubclassed {
 public:
  explicit TPaintRecorder(HWND control) : TSubclassed(control) {}

  int paints = 0;
  std::vector<std::string> texts;

 protected:
  bool Message(UINT message, WPARAM, LPARAM lParam) override {
    if (message == WM_PAINT) ++paints;
    // The subclass sees the text as UTF-16, whichever function set it.
    if (message == WM_SETTEXT) {
      const auto* text = reinterpret_cast<const wchar_t*>(lParam);
      texts.emplace_back(text, text + std::wcslen(text));
    }
    return false;
  }
};

// From its own thread, as another program would: once the window shows, it
// sends it a message every few milliseconds, each allowed a second, until it
// hides; the first time, it also clicks the button.
class TPinger {
 public:
  TPinger(HWND window, HWND button)
      : window_(window), button_(button), thread_([this] { Run(); }) {}
  ~TPinger() { Join(); }
  TPinger(const TPinger&) = delete;
  TPinger& operator=(const TPinger&) = delete;
  void Join() {
    if (thread_.joinable()) thread_.join();
  }
  // Runs the message loop until the window has hidden and the last message
  // sent then has had its answer.
  void AwaitEnd() {
    while (!done_) {
      Application().ProcessMessages();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    Join();
  }

  int unanswered = 0;
  int answeredWhileShown = 0;

 private:
  void Run() {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!::IsWindowVisible(window_) && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    DWORD_PTR result = 0;
    ::SendMessageTimeoutA(button_, BM_CLICK, 0, 0, SMTO_NORMAL, 1000, &result);
    while (::IsWindowVisible(window_)) {
      // A message that meets the window's hiding may wait on the system's
      // hiding (under Wine without a window manager, about a second): it
      // counts only when the window still shows at the end of its second.
      if (!::SendMessageTimeoutA(window_, WM_NULL, 0, 0, SMTO_NORMAL, 1000, &result)) {
        if (::IsWindowVisible(window_)) ++unanswered;
      } else if (::IsWindowVisible(window_))
        ++answeredWhileShown;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    done_ = true;
  }

  HWND window_;
  HWND button_;
  std::atomic<bool> done_{false};
  std::thread thread_;
};

}  // namespace

// An Apply of 50,000 byte patches passes their texts on in order but paints
// the newest about once a frame, and the last one; meanwhile the program
// answers a message sent to it within a second, and a click on "&Apply
// patch" starts no second Apply.
TEST_F(MorviWindowsTest, AnApplyOfManyPatchesPaintsAboutOnceAFrameAndKeepsAnswering) {
  constexpr int kPatches = 50000;
  Write("FF7.EXE", GameBytes());
  Write(kBackupName, GameBytes());
  std::string big =
      "[Patch]\r\nDescription=Many\r\nNumPatches=" + std::to_string(kPatches) + "\r\n";
  for (int n = 1; n <= kPatches; ++n) {
    // Each turns the bytes back and forth, so that every one matches.
    big += "[Patch" + std::to_string(n) + "]\r\nName=Step " + std::to_string(n) +
           "\r\nSuggest=0x10\r\nSearch=" + (n % 2 ? "AABB" : "EEFF") +
           "\r\nReplace=" + (n % 2 ? "EEFF" : "AABB") + "\r\n";
  }
  Write("Big.morvi", big);
  MorviSettings.RegEdit = false;
  frmMorviMain->Show();
  frmMorviMain->RefreshPatches(TRecheck::No);
  Select("Big.morvi");
  ASSERT_EQ(AwaitVerdict(), Fmt(kLineAllWillApply, std::to_string(kPatches)));

  TPaintRecorder label(frmProgress->Control("lblMsg").Handle());
  TControl apply = frmMorviMain->Control("btnApply");
  TPinger pinger(frmProgress->Handle(), apply.Handle());
  apply.Click();
  pinger.AwaitEnd();

  const int texts = 2 + 2 * kPatches;  // two before the patches, then a name and a match each
  EXPECT_GE(label.paints, 1);
  EXPECT_LT(label.paints * 100, texts)
      << "painted " << label.paints << " times for " << texts << " texts";
  ASSERT_FALSE(label.texts.empty());
  EXPECT_EQ(label.texts.front(), kUpdateRegistry);
  EXPECT_EQ(label.texts.back(), kMatchedApplying) << "the last text is painted before it closes";
  EXPECT_EQ(std::count(label.texts.begin(), label.texts.end(), std::string(kUpdateRegistry)), 1)
      << "a second Apply ran";
  const std::string namePrefix = std::string(kPatchPrefix) + "Step ";
  int last = 0;
  for (const std::string& text : label.texts) {
    if (text.rfind(namePrefix, 0) != 0) continue;
    const int n = std::atoi(text.c_str() + namePrefix.size());
    EXPECT_GT(n, last) << "texts out of order";
    last = n;
  }
  EXPECT_EQ(pinger.unanswered, 0);
  EXPECT_GT(pinger.answeredWhileShown, 0);
  EXPECT_TRUE(frmMorviMain->Visible());
  EXPECT_EQ(Read("FF7.EXE"), GameBytes());
}

// A selected patch file that has gone is an error with the platform's
// message, and nothing is written: neither FF7.EXE nor a backup.
TEST_F(MorviWindowsTest, ApplyOfAFileThatHasGoneIsAnErrorAndWritesNothing) {
  Write("FF7.EXE", GameBytes());
  Write("Gone.morvi", PatchFileText({{"0x10", "AABB", "EEFF"}}));
  frmMorviMain->Show();
  frmMorviMain->RefreshPatches(TRecheck::No);
  Select("Gone.morvi");
  // The check reads the file, which cannot be deleted while it is open.
  ASSERT_EQ(AwaitVerdict(), kLineOneWillApply);
  const std::string path = List().SelectedPath();
  ASSERT_TRUE(::DeleteFileA((folder_ + "Gone.morvi").c_str()));
  ::DeleteFileA((folder_ + kBackupName).c_str());
  TDialogWatcher watcher(kDialogClass, PressOk);
  frmMorviMain->Control("btnApply").Click();
  const TSeenWindow& seen = watcher.Seen();
  ASSERT_TRUE(seen.found);
  EXPECT_EQ(seen.texts, std::vector<std::string>{Fmt(kSFOpenError, path) + "."});
  EXPECT_EQ(Read("FF7.EXE"), GameBytes());
  EXPECT_EQ(FileInfoOf(folder_ + kBackupName).Kind, TFileKind::Missing);
  EXPECT_TRUE(frmMorviMain->Visible());
}

// The pane, the verdict and the selection follow the selected file on F5
// and when the window is active again: a file deleted or renamed leaves no
// selection, an empty pane and no verdict; a file rewritten is read again.
TEST_F(MorviWindowsTest, PaneVerdictAndSelectionFollowTheSelectedFile) {
  Write("FF7.EXE", GameBytes());
  Write(kBackupName, GameBytes());
  frmMorviMain->Show();
  auto pressF5 = [&] { PressF5(); };
  auto activate = [&] { ::SendMessageA(frmMorviMain->Handle(), WM_ACTIVATE, WA_ACTIVE, 0); };
  auto described = [](const char* description, std::initializer_list<TBytePatchDef> patches) {
    std::string text = PatchFileText(patches);
    text.replace(text.find("Status test"), std::strlen("Status test"), description);
    return text;
  };
  struct {
    const char* what;
    std::function<void()> change;
    std::function<void()> refresh;
    std::string selected, pane, status;
  } cases[] = {
      {"deleted, F5", [&] { ::DeleteFileA((folder_ + "Sel.morvi").c_str()); }, pressF5, "", "", ""},
      {"renamed, activation",
       [&] { ::MoveFileA((folder_ + "Sel.morvi").c_str(), (folder_ + "Moved.morvi").c_str()); },
       activate, "", "", ""},
      {"rewritten, F5",
       [&] {
         Write("Sel.morvi",
               described("Rewritten", {{"0x10", "AABB", "EEFF"}, {"0x20", "CCDD", "0000"}}));
       },
       pressF5, "Sel.morvi", "Rewritten", Fmt(kLineAllWillApply, "2")},
      {"rewritten, activation",
       [&] {
         Write("Sel.morvi", described("Again, longer", {{"0x10", "1234", "EEFF"}}));
       },
       activate, "Sel.morvi", "Again, longer", Fmt(kLineOtherRelease, kHeadDoesNotFit)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ::DeleteFileA((folder_ + "Moved.morvi").c_str());
    Write("Sel.morvi", described("First", {{"0x10", "AABB", "EEFF"}}));
    frmMorviMain->RefreshPatches(TRecheck::No);
    Select("Sel.morvi");
    ASSERT_EQ(AwaitVerdict(), kLineOneWillApply);
    ASSERT_EQ(frmMorviMain->Control("mmoInfo").Text(), "First");
    // The round of marks reads Sel.morvi too, and Windows deletes or renames
    // no file that is open: the change waits for the round's mark.
    ExpectMarks({{.name = "Sel.morvi"}}, [](const TStateFile&) { return TPatchState::Fits; });
    c.change();
    c.refresh();
    EXPECT_EQ(List().ItemIndex() >= 0 ? List().Item(List().ItemIndex()) : "", c.selected);
    EXPECT_EQ(frmMorviMain->Control("btnApply").Enabled(), !c.selected.empty());
    EXPECT_EQ(frmMorviMain->Control("mmoInfo").Text(), c.pane);
    if (!c.status.empty()) {
      EXPECT_EQ(StatusLine(), kLineChecking) << "no old verdict meanwhile";
    }
    EXPECT_EQ(AwaitVerdict(), c.status);
  }
}

// FF7.EXE changed behind the window (cut short, then patched by another
// program) is noticed on activation and F5, and the verdict worked out again.
TEST_F(MorviWindowsTest, AChangeOfFF7ExeIsNoticedAndCheckedAgain) {
  Write("FF7.EXE", GameBytes());
  Write(kBackupName, GameBytes());
  Write("Fits.morvi", PatchFileText({{"0x10", "AABB", "EEFF"}}));
  frmMorviMain->Show();
  frmMorviMain->RefreshPatches(TRecheck::No);
  Select("Fits.morvi");
  ASSERT_EQ(AwaitVerdict(), kLineOneWillApply);
  std::string applied = GameBytes();
  applied.replace(0x10, 2, "\xEE\xFF");
  struct {
    const char* what;
    std::string exe;
    std::function<void()> refresh;
    std::string verdict;
  } cases[] = {
      {"cut to 10 bytes, activation", GameBytes().substr(0, 10),
       [] { ::SendMessageA(frmMorviMain->Handle(), WM_ACTIVATE, WA_ACTIVE, 0); },
       Fmt(kLineOutOfRange, "1")},
      {"patched, F5", applied, [&] { PressF5(); }, kLineAlreadyApplied},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Write("FF7.EXE", c.exe);
    c.refresh();
    EXPECT_EQ(StatusLine(), kLineChecking) << "no old verdict meanwhile";
    EXPECT_EQ(AwaitVerdict(), c.verdict);
  }
}

// A patch folder typed without its final backslash is one folder for the
// list and for dropped files alike: the list shows its files, and a file
// dropped on the window is copied into it and selected there.
TEST_F(MorviWindowsTest, APatchFolderWithoutItsFinalBackslashListsAndTakesTheSameFolder) {
  char temp[MAX_PATH] = "";
  ::GetTempPathA(MAX_PATH, temp);
  const std::string dropped =
      std::string(temp) + "Dropped-" + std::to_string(::GetCurrentProcessId()) + ".morvi";
  const std::string content = PatchFileText({{"0x20", "CCDD", "0000"}});
  if (FILE* file = std::fopen(dropped.c_str(), "wb")) {
    std::fwrite(content.data(), 1, content.size(), file);
    std::fclose(file);
  }
  const std::string name = dropped.substr(std::strlen(temp));
  Write("FF7.EXE", GameBytes());
  MorviSettings.MorviDir = folder_.substr(0, folder_.size() - 1);
  frmMorviMain->Show();
  EXPECT_EQ(List().Items(), (std::vector<std::string>{"Battle.morvi", "Music.morvi"}));
  DropFiles(frmMorviMain->Handle(), {dropped});
  EXPECT_EQ(Read(name), content);
  ASSERT_GE(List().ItemIndex(), 0);
  EXPECT_EQ(List().Item(List().ItemIndex()), name);
  ::DeleteFileA(dropped.c_str());
}

namespace {

// A folder of its own under the temporary folder, removed with its files.
class TTempFolder {
 public:
  explicit TTempFolder(const std::string& name) {
    char temp[MAX_PATH] = "";
    ::GetTempPathA(MAX_PATH, temp);
    path_ = std::string(temp) + name + "-" + std::to_string(::GetCurrentProcessId()) + "\\";
    ::CreateDirectoryA(path_.c_str(), nullptr);
  }
  ~TTempFolder() {
    for (const std::string& name : Names()) ::DeleteFileA((path_ + name).c_str());
    ::RemoveDirectoryA(path_.c_str());
  }
  TTempFolder(const TTempFolder&) = delete;
  TTempFolder& operator=(const TTempFolder&) = delete;

  const std::string& Path() const { return path_; }
  std::string Write(const std::string& name, const std::string& content) const {
    if (FILE* file = std::fopen((path_ + name).c_str(), "wb")) {
      std::fwrite(content.data(), 1, content.size(), file);
      std::fclose(file);
    }
    return path_ + name;
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    WIN32_FIND_DATAA found{};
    HANDLE search = ::FindFirstFileA((path_ + "*").c_str(), &found);
    for (BOOL more = search != INVALID_HANDLE_VALUE; more; more = ::FindNextFileA(search, &found))
      if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(found.cFileName);
    if (search != INVALID_HANDLE_VALUE) ::FindClose(search);
    return names;
  }

 private:
  std::string path_;
};

// The names in the temporary folder that begin with prefix.
std::vector<std::string> TempNamesBeginningWith(const std::string& prefix) {
  char temp[MAX_PATH] = "";
  ::GetTempPathA(MAX_PATH, temp);
  std::vector<std::string> names;
  WIN32_FIND_DATAA found{};
  HANDLE search = ::FindFirstFileA((std::string(temp) + prefix + "*").c_str(), &found);
  for (BOOL more = search != INVALID_HANDLE_VALUE; more; more = ::FindNextFileA(search, &found))
    names.push_back(found.cFileName);
  if (search != INVALID_HANDLE_VALUE) ::FindClose(search);
  return names;
}

// One list entry, for ExpectMarks.
TStateFile Entry(const char* name) {
  return {name, "", TPatchState::Unknown, TPatchState::Unknown, TPatchState::Unknown};
}

// Sets the configuration's two folders and closes it with the key.
std::function<void(HWND)> ConfigureFolders(const std::string& game, const std::string& patches,
                                           WPARAM key) {
  return [=](HWND dialog) {
    ::SendMessageA(frmMorviConfig->Control("edtFF7Folder").Handle(), WM_SETTEXT, 0,
                   reinterpret_cast<LPARAM>(game.c_str()));
    ::SendMessageA(frmMorviConfig->Control("edtMorviFolder").Handle(), WM_SETTEXT, 0,
                   reinterpret_cast<LPARAM>(patches.c_str()));
    PostKey(dialog, key);
  };
}

}  // namespace

// A game folder typed without its final backslash is the same folder: the
// backup, the verdict, the marks, Apply and Remove all use its FF7.EXE, the
// setting stays as typed, and nothing is made beside the folder.
TEST_F(MorviWindowsTest, AGameFolderWithoutItsFinalBackslashIsTheSameFolder) {
  const std::string typed = folder_.substr(0, folder_.size() - 1);
  const std::string folderName = typed.substr(typed.rfind('\\') + 1);
  char temp[MAX_PATH] = "";
  ::GetTempPathA(MAX_PATH, temp);
  // Left by a run of a build that made files there.
  for (const std::string& name : TempNamesBeginningWith(folderName))
    if (name != folderName) ::DeleteFileA((std::string(temp) + name).c_str());
  ASSERT_EQ(TempNamesBeginningWith(folderName), std::vector<std::string>{folderName});
  MorviSettings.FF7Dir = typed;
  Write("FF7.EXE", GameBytes());
  Write("Fits.morvi", PatchFileText({{"0x10", "AABB", "EEFF"}}));
  frmMorviMain->Show();
  EXPECT_EQ(Read(kBackupName), GameBytes()) << "the backup of the first showing";
  frmMorviMain->RefreshPatches(TRecheck::No);
  Select("Fits.morvi");
  EXPECT_EQ(AwaitVerdict(), kLineOneWillApply);
  ExpectMarks({Entry("Fits.morvi")}, [](const TStateFile&) { return TPatchState::Fits; });

  frmMorviMain->btnApplyClick();
  std::string applied = GameBytes();
  applied.replace(0x10, 2, "\xEE\xFF");
  EXPECT_EQ(Read("FF7.EXE"), applied);
  EXPECT_EQ(AwaitVerdict(), std::string(kLineAlreadyApplied) + "\r\n" + AppliedNote(1, 0));
  {
    TDialogWatcher watcher(kMessageDialogClass, AnswerYes);
    frmMorviMain->btnRemoveClick();
    EXPECT_TRUE(watcher.Seen().found);
  }
  EXPECT_EQ(Read("FF7.EXE"), GameBytes());
  EXPECT_EQ(AwaitVerdict(), std::string(kLineOneWillApply) + "\r\n" +
                                Fmt(kNoteRemoved, Fmt(kNotePlacePutBack, "1")));
  EXPECT_EQ(MorviSettings.FF7Dir, typed);
  EXPECT_EQ(TempNamesBeginningWith(folderName), std::vector<std::string>{folderName})
      << "a file made beside the game folder";
}

// OK in the configuration takes effect at once: a new game folder gives the
// selected patch its verdict and the list its marks from that folder's
// FF7.EXE, a new patch folder fills the list from it; Cancel changes nothing.
TEST_F(MorviWindowsTest, OkInTheConfigurationTakesEffectAtOnce) {
  const TTempFolder game("morvi-config-game"), more("morvi-config-more");
  game.Write("FF7.EXE", GameBytes());
  game.Write(kBackupName, GameBytes());
  more.Write("Other.morvi", PatchFileText({{"0x20", "CCDD", "0000"}}));
  Write("Fits.morvi", PatchFileText({{"0x10", "AABB", "EEFF"}}));
  frmMorviMain->Show();
  frmMorviMain->RefreshPatches(TRecheck::No);
  Select("Fits.morvi");
  ASSERT_EQ(AwaitVerdict(), Fmt(kLineNoExe, folder_));
  ExpectMarks({Entry("Fits.morvi")}, [](const TStateFile&) { return TPatchState::CannotCheck; });
  const std::string gameTyped = game.Path().substr(0, game.Path().size() - 1);
  const struct {
    const char* what;
    std::string gameFolder, patchFolder;
    WPARAM key;
    std::vector<std::string> items;
    std::string selected, verdict, marked;  // marked: a file whose mark shows "fits"
  } steps[] = {
      {"game folder, OK",
       gameTyped,
       folder_,
       VK_RETURN,
       {"Battle.morvi", "Fits.morvi", "Music.morvi"},
       "Fits.morvi",
       kLineOneWillApply,
       "Fits.morvi"},
      {"patch folder, Cancel",
       gameTyped,
       more.Path(),
       VK_ESCAPE,
       {"Battle.morvi", "Fits.morvi", "Music.morvi"},
       "Fits.morvi",
       kLineOneWillApply,
       "Fits.morvi"},
      {"patch folder, OK",
       gameTyped,
       more.Path(),
       VK_RETURN,
       {"Other.morvi"},
       "",
       "",
       "Other.morvi"},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    {
      TDialogWatcher watcher(frmMorviConfig->ClassName(),
                             ConfigureFolders(step.gameFolder, step.patchFolder, step.key));
      frmMorviMain->btnConfigurationClick();
      EXPECT_TRUE(watcher.Seen().found);
    }
    EXPECT_EQ(List().Items(), step.items);
    EXPECT_EQ(List().ItemIndex() >= 0 ? List().Item(List().ItemIndex()) : "", step.selected);
    EXPECT_EQ(AwaitVerdict(), step.verdict);
    ExpectMarks({Entry(step.marked.c_str())}, [](const TStateFile&) { return TPatchState::Fits; });
  }
  EXPECT_EQ(MorviSettings.FF7Dir, gameTyped);
  EXPECT_EQ(MorviSettings.MorviDir, more.Path());
  ::SetCurrentDirectoryA(start_);
}

// Names outside ASCII are drawn as the file system names them: the name's
// room in each entry on the screen holds, pixel for pixel, the name drawn
// from its UTF-16 with the list's font, not the name's 8-bit bytes read in
// the font's code page.
TEST_F(MorviWindowsTest, TheListDrawsNamesOutsideAsciiAsTheFileSystemNamesThem) {
  if (const char* expected = std::getenv(kScreenDpiVariable)) {
    ASSERT_EQ(frmMorviMain->Dpi(), std::atoi(expected));
  }
  // Morvi.exe's manifest asks for UTF-8, and this program carries it too.
  ASSERT_EQ(::GetACP(), static_cast<UINT>(CP_UTF8));
  const std::wstring names[] = {L"H \u00fcn\u00efc\u00f6d\u00e9.morvi",
                                L"\u0416 \u0440\u0443\u0445.morvi"};
  const std::wstring folder(folder_.begin(), folder_.end());
  for (const std::wstring& name : names) {
    HANDLE file = ::CreateFileW((folder + name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    ::CloseHandle(file);
  }
  frmMorviMain->Show();
  frmMorviMain->BringToFront();
  List().SetItemIndex(-1);
  frmMorviMain->Control("btnClose").SetFocus();

  const int dpi = frmMorviMain->Dpi();
  HWND list = List().Handle();
  const HGDIOBJ font = reinterpret_cast<HGDIOBJ>(::SendMessageA(list, WM_GETFONT, 0, 0));
  const int room = ScaleToDpi(14, dpi);
  constexpr UINT kFormat = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS;
  // The pixels right of the mark's room.
  auto nameRoom = [&](HDC from, int width, int height) {
    std::vector<COLORREF> pixels;
    for (int y = 0; y < height; ++y)
      for (int x = room; x < width; ++x) pixels.push_back(::GetPixel(from, x, y));
    return pixels;
  };
  // An entry's name drawn alone on the list's background, by the draw call given.
  auto drawn = [&](int width, int height, const std::function<void(HDC, RECT&)>& draw) {
    HDC screen = ::GetDC(list);
    HDC dc = ::CreateCompatibleDC(screen);
    HBITMAP bitmap = ::CreateCompatibleBitmap(screen, width, height);
    ::ReleaseDC(list, screen);
    HGDIOBJ oldBitmap = ::SelectObject(dc, bitmap);
    HGDIOBJ oldFont = ::SelectObject(dc, font);
    RECT all{0, 0, width, height};
    ::FillRect(dc, &all, ::GetSysColorBrush(COLOR_WINDOW));
    ::SetBkMode(dc, TRANSPARENT);
    ::SetTextColor(dc, ::GetSysColor(COLOR_WINDOWTEXT));
    RECT name{room, 0, width, height};
    draw(dc, name);
    std::vector<COLORREF> pixels = nameRoom(dc, width, height);
    ::SelectObject(dc, oldFont);
    ::SelectObject(dc, oldBitmap);
    ::DeleteObject(bitmap);
    ::DeleteDC(dc);
    return pixels;
  };
  for (const std::wstring& name : names) {
    SCOPED_TRACE(Utf16ToActive(std::u16string(name.begin(), name.end())));
    int index = -1;
    for (int i = 0; i < List().Count(); ++i) {
      wchar_t text[MAX_PATH] = L"";
      ::SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
      if (name == text) index = i;
    }
    ASSERT_GE(index, 0) << "not listed";
    ::SendMessageA(list, LB_SETTOPINDEX, static_cast<WPARAM>(index), 0);
    ::RedrawWindow(list, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    RECT item{};
    ASSERT_NE(::SendMessageA(list, LB_GETITEMRECT, static_cast<WPARAM>(index),
                             reinterpret_cast<LPARAM>(&item)),
              LB_ERR);
    const int width = item.right - item.left, height = item.bottom - item.top;
    HDC screen = ::GetDC(list);
    HDC shot = ::CreateCompatibleDC(screen);
    HBITMAP shotBitmap = ::CreateCompatibleBitmap(screen, width, height);
    HGDIOBJ oldShot = ::SelectObject(shot, shotBitmap);
    ::BitBlt(shot, 0, 0, width, height, screen, item.left, item.top, SRCCOPY);
    ::ReleaseDC(list, screen);
    const std::vector<COLORREF> onScreen = nameRoom(shot, width, height);
    ::SelectObject(shot, oldShot);
    ::DeleteObject(shotBitmap);
    ::DeleteDC(shot);

    const std::vector<COLORREF> asNamed = drawn(width, height, [&](HDC dc, RECT& rect) {
      ::DrawTextW(dc, name.c_str(), static_cast<int>(name.size()), &rect, kFormat);
    });
    const std::string bytes = List().Item(index);
    const std::vector<COLORREF> asBytes = drawn(width, height, [&](HDC dc, RECT& rect) {
      ::DrawTextA(dc, bytes.c_str(), static_cast<int>(bytes.size()), &rect, kFormat);
    });
    EXPECT_NE(asNamed, asBytes) << "the two readings look alike: the test would see no fault";
    EXPECT_TRUE(onScreen == asNamed) << "the name on the screen is not the file's name";
  }
}

// The same on screens of 96 and 144 DPI.
TEST(MorviWindowsStartedAtEveryDpi, TheListDrawsNamesOutsideAsciiAsTheFileSystemNamesThem) {
  for (int dpi : {96, 144}) {
    EXPECT_EQ(RunAtScreenDpi(
                  dpi, "MorviWindowsTest.TheListDrawsNamesOutsideAsciiAsTheFileSystemNamesThem"),
              0u)
        << "the run at " << dpi << " DPI failed; its report is above";
  }
}

// A name too long for the list shows in full in a tooltip while the mouse
// rests on it; a name the list shows whole brings none.
TEST_F(MorviWindowsTest, ANameTooLongForTheListShowsWholeInATooltip) {
  const std::string longName = "A name far too long for the list to show whole.morvi";
  Write(longName, "");
  frmMorviMain->Show();
  frmMorviMain->BringToFront();
  HWND list = List().Handle();
  HWND tip = List().ToolTip();
  ASSERT_NE(tip, nullptr);
  const struct {
    std::string name;
    std::wstring tip;  // empty: none
  } cases[] = {
      {longName, std::wstring(longName.begin(), longName.end())},
      {"Music.morvi", L""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string> items = List().Items();
    const auto at = std::find(items.begin(), items.end(), c.name);
    ASSERT_NE(at, items.end());
    RECT item{};
    ::SendMessageA(list, LB_GETITEMRECT, static_cast<WPARAM>(at - items.begin()),
                   reinterpret_cast<LPARAM>(&item));
    POINT point{item.left + (item.right - item.left) / 2, (item.top + item.bottom) / 2};
    const LPARAM inList = MAKELPARAM(point.x, point.y);
    ::ClientToScreen(list, &point);
    ::SetCursorPos(point.x, point.y);
    ::PostMessageA(list, WM_MOUSEMOVE, 0, inList);
    PumpFor(std::chrono::milliseconds(100));
    EXPECT_EQ(List().ToolTipText(), c.tip);
    if (c.tip.empty()) continue;
    // Shown once the mouse has rested there (a move starts the wait again),
    // with the whole name.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!::IsWindowVisible(tip) && std::chrono::steady_clock::now() < end)
      PumpFor(std::chrono::milliseconds(50));
    EXPECT_TRUE(::IsWindowVisible(tip));
    wchar_t text[MAX_PATH] = L"";
    TTTOOLINFOW tool{};
    tool.cbSize = sizeof(tool);
    tool.lpszText = text;
    EXPECT_TRUE(::SendMessageW(tip, TTM_GETCURRENTTOOLW, 0, reinterpret_cast<LPARAM>(&tool)));
    EXPECT_EQ(std::wstring(text), c.tip);
  }
}

// An Apply that would write only part of the patch asks first, naming how
// many byte patches will not be written, No by default: No writes nothing at
// all (FF7.EXE, its backup, the registry), Yes writes the part that matches.
TEST_F(MorviWindowsTest, ApplyOfAPatchThatFitsInPartAsksFirst) {
  Write("FF7.EXE", GameBytes());
  frmMorviMain->Show();
  std::string halfWritten = GameBytes();
  halfWritten.replace(0x10, 2, "\xEE\xFF");
  const struct {
    const char* name;
    std::string patch;
    std::string question;
    std::function<void(HWND)> answer;
    bool yes;
  } cases[] = {
      {"Half.morvi",
       PatchFileText({{"0x10", "AABB", "EEFF"}, {"0x20", "1234", "0000"}}, {kVolumeEdit}),
       Fmt(Fmt(kApplyInPartQuestionOne, "Half.morvi"), "1", "2"),
       [](HWND dialog) { PostKey(dialog, VK_RETURN); }, false},
      {"Third.morvi",
       PatchFileText({{"0x10", "AABB", "EEFF"}, {"0x20", "1234", "0000"}, {"0x30", "5678", "0000"}},
                     {kVolumeEdit}),
       Fmt(Fmt(kApplyInPartQuestion, "Third.morvi"), "2", "3"), AnswerYes, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ::RegDeleteTreeA(HKEY_CURRENT_USER, kStatusTestKey);
    ASSERT_TRUE(CreateKey(kStatusTestKey));
    Write("FF7.EXE", GameBytes());
    // A round of marks reads the backup for the clashes, and Windows deletes
    // no file that is open: the deletion waits for the round to let it go.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!::DeleteFileA((folder_ + kBackupName).c_str()) &&
           ::GetLastError() != ERROR_FILE_NOT_FOUND && std::chrono::steady_clock::now() < end)
      PumpFor(std::chrono::milliseconds(20));
    Write(c.name, c.patch);
    frmMorviMain->RefreshPatches(TRecheck::No);
    Select(c.name);
    AwaitVerdict();
    TDialogWatcher watcher(kMessageDialogClass, c.answer);
    frmMorviMain->btnApplyClick();
    const TSeenWindow& seen = watcher.Seen();
    ASSERT_TRUE(seen.found);
    EXPECT_EQ(seen.texts, std::vector<std::string>{c.question});
    EXPECT_EQ(seen.buttons, (std::vector<std::string>{kYesButton, kNoButton}));
    EXPECT_EQ(seen.focusText, kNoButton);
    EXPECT_EQ(Read("FF7.EXE"), c.yes ? halfWritten : GameBytes());
    EXPECT_EQ(FileInfoOf(folder_ + kBackupName).Kind,
              c.yes ? TFileKind::Regular : TFileKind::Missing);
    DWORD volume = 0, size = sizeof volume;
    EXPECT_EQ(::RegGetValueA(HKEY_CURRENT_USER, kStatusTestKey, "Volume", RRF_RT_REG_DWORD, nullptr,
                             &volume, &size) == ERROR_SUCCESS,
              c.yes);
    EXPECT_TRUE(frmMorviMain->Visible());
  }
}

namespace {

// The real Morvi.exe, started with these files while this program's windows
// stand for the one that runs; its exit code once it has ended. The window
// thread answers messages meanwhile, unless pump is false (a dialog's
// modal run answers them).
DWORD RunSecondMorvi(const std::vector<std::string>& files, bool pump) {
  std::string exe = std::string("Z:") + MORVI_EXE;
  std::replace(exe.begin(), exe.end(), '/', '\\');
  std::string commandLine = "\"" + exe + "\"";
  for (const std::string& file : files) commandLine += " \"" + file + "\"";
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!::CreateProcessA(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &startup, &process))
    return ~0u;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < end) {
    const DWORD woke =
        pump ? ::MsgWaitForMultipleObjects(1, &process.hProcess, FALSE, 100, QS_ALLINPUT)
             : ::WaitForSingleObject(process.hProcess, 100);
    if (woke == WAIT_OBJECT_0) break;
    if (pump) {
      MSG message;
      while (::PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&message);
        ::DispatchMessageA(&message);
      }
    }
  }
  DWORD code = STILL_ACTIVE;
  ::GetExitCodeProcess(process.hProcess, &code);
  if (code == STILL_ACTIVE) ::TerminateProcess(process.hProcess, 99);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  return code;
}

std::string SettingsFileText() {
  char windows[MAX_PATH] = "";
  ::GetWindowsDirectoryA(windows, MAX_PATH);
  std::string text = "(none)";
  if (FILE* file = std::fopen((std::string(windows) + "\\HALVENOR.INI").c_str(), "rb")) {
    text.clear();
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
    std::fclose(file);
  }
  return text;
}

}  // namespace

// A second Morvi.exe opens no window of its own: it hands its files to the
// one that runs and ends, the settings file untouched. The window copies
// them into the patch folder, selects the last one added (not one that was
// there already), and comes to the front. While a dialog of the window is
// open, the files wait until it closes.
TEST_F(MorviWindowsTest, ASecondMorviHandsItsFilesToTheFirstAndEnds) {
  const TTempFolder downloads("morvi-second");
  const std::string fits = PatchFileText({{"0x20", "CCDD", "0000"}});
  const std::string other = PatchFileText({{"0x10", "AABB", "EEFF"}});
  const std::string first = downloads.Write("First.morvi", fits);
  const std::string second = downloads.Write("Second.morvi", other);
  const std::string music = downloads.Write("Music.morvi", Read("Music.morvi"));
  const std::string later = downloads.Write("Later.morvi", fits);
  Write("FF7.EXE", GameBytes());
  const std::string settings = SettingsFileText();
  frmMorviMain->Show();
  auto selected = [&] { return List().ItemIndex() < 0 ? "" : List().Item(List().ItemIndex()); };
  // Another window in front, from which the second Morvi.exe brings this one.
  HWND front = ::CreateWindowExA(0, "STATIC", "In front", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                                 200, 100, nullptr, nullptr, nullptr, nullptr);
  ::SetForegroundWindow(front);
  PumpFor(std::chrono::milliseconds(200));
  ASSERT_EQ(::GetForegroundWindow(), front);

  EXPECT_EQ(RunSecondMorvi({first, second, music}, true), 0u);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (selected() != "Second.morvi" && std::chrono::steady_clock::now() < end)
    PumpFor(std::chrono::milliseconds(50));
  EXPECT_EQ(Read("First.morvi"), fits);
  EXPECT_EQ(Read("Second.morvi"), other);
  EXPECT_EQ(selected(), "Second.morvi");
  EXPECT_EQ(AwaitVerdict(), kLineOneWillApply);
  EXPECT_EQ(::GetForegroundWindow(), frmMorviMain->Handle());
  ::DestroyWindow(front);

  DWORD code = ~0u;
  bool waited = false;
  {
    TDialogWatcher watcher(frmAboutMorvi->ClassName(), [&](HWND dialog) {
      code = RunSecondMorvi({later}, false);
      waited = FileInfoOf(folder_ + "Later.morvi").Kind == TFileKind::Missing;
      PressOk(dialog);
    });
    frmMorviMain->btnAboutClick();
    EXPECT_TRUE(watcher.Seen().found);
  }
  EXPECT_EQ(code, 0u);
  EXPECT_TRUE(waited) << "added while the About box was open";
  const auto again = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (selected() != "Later.morvi" && std::chrono::steady_clock::now() < again)
    PumpFor(std::chrono::milliseconds(50));
  EXPECT_EQ(Read("Later.morvi"), fits);
  EXPECT_EQ(selected(), "Later.morvi");
  EXPECT_EQ(SettingsFileText(), settings);
}
