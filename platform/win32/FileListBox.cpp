/*
 * Shows the case-insensitively sorted names of the plain files of one folder that match a mask, in
 * an owner-drawn list box; entering a folder also makes it the process's current folder.
 * ApplyFilePath, SetFolder and SetMask change folder_ and mask_ through EnterFolder, and any
 * change runs Fill, which reads the folder with ReadNames, loads the control through ShowNames and
 * raises onChange_. Each entry's mark and flag live in its item data, which DrawItem paints beside
 * the name. A subclass procedure follows the mouse so that a tooltip shows a name only while the
 * list cuts it off, measured at the DPI DrawItem last used.
 */
#include "platform/win32/FileListBox.h"

#include <commctrl.h>

#include <algorithm>

#include "platform/Error.h"
#include "platform/PathText.h"
#include "platform/win32/BufferText.h"
#include "platform/win32/Dpi.h"
#include "platform/win32/Gdi.h"
#include "platform/win32/Handle.h"

namespace {

std::string CurrentFolder() {
  auto fill = [](char* buffer, DWORD size) { return ::GetCurrentDirectoryA(size, buffer); };
  return BufferText(fill).value_or(std::string());
}

// The folder without its final "\", unless it is a root ("C:\").
std::string WithoutFinalBackslash(const std::string& folder) {
  // The length check keeps a root's backslash: "C:\A\" becomes "C:\A", but "C:\" stays, as "C:"
  // alone would name the drive's current folder.
  return EndsWithBackslash(folder) && folder.size() > 3 ? folder.substr(0, folder.size() - 1)
                                                        : folder;
}

// Folders of the same name in another case or spelling ("C:\A\" and "c:\a").
bool SameFolder(const std::string& a, const std::string& b) {
  return ::lstrcmpiA(WithoutFinalBackslash(a).c_str(), WithoutFinalBackslash(b).c_str()) == 0;
}

}  // namespace

std::string FolderErrorText(unsigned long code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND: return kSFileNotFound;
    case ERROR_PATH_NOT_FOUND: return kSInvalidFilename;
    case ERROR_TOO_MANY_OPEN_FILES: return kSTooManyOpenFiles;
    case ERROR_ACCESS_DENIED: return kSAccessDenied;
    default: return Fmt(kSInOutError, std::to_string(code));
  }
}

// folder_ starts as the process's current folder, and the control stays empty until Fill. The
// subclass keeps this object's address, which is why copies are deleted.
TFileListBox::TFileListBox(HWND handle, std::string mask, std::function<void()> onChange)
    : handle_(handle),
      folder_(CurrentFolder()),
      mask_(std::move(mask)),
      onChange_(std::move(onChange)) {
  INITCOMMONCONTROLSEX tips{sizeof(tips), ICC_BAR_CLASSES};
  ::InitCommonControlsEx(&tips);
  // Owned by the list's form, so that it goes with it and stays above it.
  tip_ = ::CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                           WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP, CW_USEDEFAULT, CW_USEDEFAULT,
                           CW_USEDEFAULT, CW_USEDEFAULT, ::GetAncestor(handle_, GA_ROOT), nullptr,
                           nullptr, nullptr);
  if (tip_) {
    // The tooltip sees the list's mouse messages itself; its text is the
    // name under the mouse, set as the mouse moves from entry to entry.
    TTTOOLINFOW tool{};
    tool.cbSize = sizeof(tool);
    // TTF_IDISHWND makes uId the list's window, so the whole list is one tool whose text PointAt
    // swaps.
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.hwnd = ::GetParent(handle_);
    tool.uId = reinterpret_cast<UINT_PTR>(handle_);
    tool.lpszText = const_cast<wchar_t*>(L"");
    ::SendMessageW(tip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
  }
  ::SetWindowSubclass(handle_, ListProc, 0, reinterpret_cast<DWORD_PTR>(this));
}

// Each step checks IsWindow first, as the windows may already be gone; WM_NCDESTROY has then
// removed the subclass.
TFileListBox::~TFileListBox() {
  if (::IsWindow(handle_)) ::RemoveWindowSubclass(handle_, ListProc, 0);
  if (tip_ && ::IsWindow(tip_)) ::DestroyWindow(tip_);
}

LRESULT CALLBACK TFileListBox::ListProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                        UINT_PTR, DWORD_PTR self) {
  auto* list = reinterpret_cast<TFileListBox*>(self);
  switch (message) {
    case WM_MOUSEMOVE: {
      const LRESULT hit = ::SendMessageW(window, LB_ITEMFROMPOINT, 0, lParam);
      // The high word is set where the point lies past the last entry.
      list->PointAt(HIWORD(hit) ? -1 : static_cast<int>(LOWORD(hit)));
      break;
    }
    case WM_NCDESTROY: ::RemoveWindowSubclass(window, ListProc, 0); break;
    default: break;
  }
  // Every message, handled or not, still reaches the list, so selection and scrolling work as
  // before.
  return ::DefSubclassProc(window, message, wParam, lParam);
}

void TFileListBox::PointAt(int index) {
  // Moves within one entry change nothing, so the tip is not popped on every mouse move.
  if (index == tipIndex_ || !tip_) return;
  tipIndex_ = index;
  // Only a name the list cuts off becomes the tip text; any other entry, or none, gets the empty
  // text.
  tipText_ = index >= 0 && NameCutOff(index) ? WideItem(index) : std::wstring();
  // An empty text shows no tooltip; a new text goes up at the next pause.
  ::SendMessageW(tip_, TTM_POP, 0, 0);
  TTTOOLINFOW tool{};
  tool.cbSize = sizeof(tool);
  tool.hwnd = ::GetParent(handle_);
  tool.uId = reinterpret_cast<UINT_PTR>(handle_);
  tool.lpszText = tipText_.data();
  ::SendMessageW(tip_, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
}

void TFileListBox::ApplyFilePath(const std::string& folderAndMask) {
  // Either slash ends a folder on Windows, as InFolder takes it.
  size_t slash = folderAndMask.find_last_of(kFolderTextEnds);
  std::string folder, mask;
  if (slash == std::string::npos) {
    folder = CurrentFolder();
    mask = folderAndMask;
  } else {
    folder = folderAndMask.substr(0, slash);
    mask = folderAndMask.substr(slash + 1);
    // "\*.x" and "C:\*.x" mean the root; "C:" alone would be that drive's current folder.
    if (folder.empty() || (folder.size() == 2 && folder[1] == ':')) folder += '\\';
  }
  // The folder is entered before mask_ changes, so a folder that raises leaves the mask untouched
  // too.
  bool newFolder = EnterFolder(folder);
  bool newMask = mask != mask_;
  if (newMask) mask_ = mask;
  if (newFolder || newMask) Fill();
}

void TFileListBox::SetFolder(const std::string& folder) {
  if (EnterFolder(folder)) Fill();
}

void TFileListBox::SetMask(const std::string& mask) {
  if (mask == mask_) return;
  mask_ = mask;
  Fill();
}

bool TFileListBox::EnterFolder(const std::string& folder) {
  // The requested folder goes through FullPathName before it is compared with folder_, which holds
  // the system's full path.
  if (SameFolder(FullPathName(folder), folder_)) return false;
  if (!::SetCurrentDirectoryA(folder.c_str())) Raise(FolderErrorText(::GetLastError()));
  // Read back from the system rather than copied from the argument, so folder_ is a full path in
  // the system's spelling.
  folder_ = CurrentFolder();
  return true;
}

std::vector<std::string> TFileListBox::ReadNames() const {
  std::vector<std::string> names;
  std::string pattern = InFolder(folder_, mask_);
  WIN32_FIND_DATAA found;
  TFindHandle find(::FindFirstFileA(pattern.c_str(), &found));
  // When nothing matches, or the folder cannot be searched, the list comes out empty.
  if (find) {
    constexpr DWORD kSkipped =
        FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    do {
      // Folders, including "." and "..", and hidden or system files are left out.
      if (!(found.dwFileAttributes & kSkipped)) names.emplace_back(found.cFileName);
    } while (::FindNextFileA(find.get(), &found));
  }
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return ::lstrcmpiA(a.c_str(), b.c_str()) < 0;
  });
  return names;
}

// Redraw is off while the control is emptied and refilled, and the list is repainted once;
// emptying it drops every entry's item data, so marks and flags start clear.
void TFileListBox::ShowNames(const std::vector<std::string>& names) {
  // The entry under the mouse may now be another file.
  PointAt(-1);
  ::SendMessageA(handle_, WM_SETREDRAW, FALSE, 0);
  ::SendMessageA(handle_, LB_RESETCONTENT, 0, 0);
  for (const auto& name : names)
    ::SendMessageA(handle_, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
  ::SendMessageA(handle_, LB_SETCURSEL, static_cast<WPARAM>(-1), 0);
  ::SendMessageA(handle_, WM_SETREDRAW, TRUE, 0);
  ::InvalidateRect(handle_, nullptr, TRUE);
}

void TFileListBox::Read() { ShowNames(ReadNames()); }

bool TFileListBox::Refresh() {
  std::vector<std::string> names = ReadNames();
  // An unchanged folder leaves the list, its marks, flags, selection and scroll position as they
  // are.
  if (names == Items()) return false;
  // The selected name and the top entry are taken before ShowNames clears them.
  const int selected = ItemIndex();
  const std::string name = selected >= 0 ? Item(selected) : std::string();
  const int top = static_cast<int>(::SendMessageA(handle_, LB_GETTOPINDEX, 0, 0));
  ShowNames(names);
  ::SendMessageA(handle_, LB_SETTOPINDEX, static_cast<WPARAM>(std::max(top, 0)), 0);
  // Finds the old name by exact text. Example: "b.txt" selected at 1, and "a.txt" removed, so it
  // is found at 0 and reselected there without an event.
  auto kept = std::find(names.begin(), names.end(), name);
  if (selected >= 0 && kept != names.end()) {
    SetItemIndex(static_cast<int>(kept - names.begin()));
  } else if (selected >= 0 && onChange_) {
    onChange_();
  }
  return true;
}

void TFileListBox::Fill() {
  Read();
  if (onChange_) onChange_();
}

int TFileListBox::Count() const {
  return static_cast<int>(::SendMessageA(handle_, LB_GETCOUNT, 0, 0));
}

std::string TFileListBox::Item(int index) const {
  auto length = ::SendMessageA(handle_, LB_GETTEXTLEN, static_cast<WPARAM>(index), 0);
  if (length < 0) return {};
  // One more character for the terminating null that LB_GETTEXT writes; the string is then cut to
  // the length it reported.
  std::string text(static_cast<size_t>(length) + 1, '\0');
  length = ::SendMessageA(handle_, LB_GETTEXT, static_cast<WPARAM>(index),
                          reinterpret_cast<LPARAM>(text.data()));
  text.resize(static_cast<size_t>(length < 0 ? 0 : length));
  return text;
}

// The list keeps its entries in UTF-16, as the file system gave them to the
// 8-bit functions: the wide text is the name itself.
std::wstring TFileListBox::WideItem(int index) const {
  const LRESULT length = ::SendMessageW(handle_, LB_GETTEXTLEN, static_cast<WPARAM>(index), 0);
  if (length < 0) return {};
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  const LRESULT got = ::SendMessageW(handle_, LB_GETTEXT, static_cast<WPARAM>(index),
                                     reinterpret_cast<LPARAM>(text.data()));
  text.resize(static_cast<size_t>(got < 0 ? 0 : got));
  return text;
}

std::vector<std::string> TFileListBox::Items() const {
  std::vector<std::string> items;
  for (int i = 0, count = Count(); i < count; ++i) items.push_back(Item(i));
  return items;
}

int TFileListBox::ItemIndex() const {
  return static_cast<int>(::SendMessageA(handle_, LB_GETCURSEL, 0, 0));
}

void TFileListBox::SetItemIndex(int index) {
  ::SendMessageA(handle_, LB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

std::string TFileListBox::SelectedPath() const {
  int index = ItemIndex();
  if (index < 0) return {};
  return InFolder(folder_, Item(index));
}

void TFileListBox::SelectionChanged() {
  if (onChange_) onChange_();
}

namespace {

// The flag's bit in an entry's item data, above every mark.
constexpr LPARAM kFlagBit = 0x100;

}  // namespace

// A failed read (LB_ERR, as for an index out of range) counts as 0: no mark and no flag.
LPARAM TFileListBox::Data(int index) const {
  const LRESULT data = ::SendMessageA(handle_, LB_GETITEMDATA, static_cast<WPARAM>(index), 0);
  return data == LB_ERR ? 0 : data;
}

void TFileListBox::SetData(int index, LPARAM data) {
  // Unchanged data leaves the entry unpainted; a change repaints only that entry's rectangle,
  // without erasing, as DrawItem fills it whole.
  if (Data(index) == data) return;
  ::SendMessageA(handle_, LB_SETITEMDATA, static_cast<WPARAM>(index), data);
  RECT rect;
  if (::SendMessageA(handle_, LB_GETITEMRECT, static_cast<WPARAM>(index),
                     reinterpret_cast<LPARAM>(&rect)) != LB_ERR)
    ::InvalidateRect(handle_, &rect, FALSE);
}

TListMark TFileListBox::Mark(int index) const {
  // Example: a flagged Cross is stored as 0x105 (Cross is 5); clearing bit 0x100 gives back 5.
  return static_cast<TListMark>(Data(index) & ~kFlagBit);
}

void TFileListBox::SetMark(int index, TListMark mark) {
  SetData(index, (Data(index) & kFlagBit) | static_cast<LPARAM>(mark));
}

bool TFileListBox::Flagged(int index) const { return (Data(index) & kFlagBit) != 0; }

void TFileListBox::SetFlagged(int index, bool flagged) {
  SetData(index, (Data(index) & ~kFlagBit) | (flagged ? kFlagBit : 0));
}

namespace {

// The mark's square and the room it takes before the name, in 96-DPI pixels.
constexpr int kMarkSize = 9;
constexpr int kMarkRoom = 14;

constexpr UINT kNameFormat = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX;

// The gap on each side of the flag's sign, in 96-DPI pixels.
constexpr int kSignGap = 3;

// The width the flag's sign takes from the name, its gaps with it.
int SignRoom(HDC dc, int dpi) {
  // DT_CALCRECT only measures: from a zero left edge, need.right is the sign's width.
  RECT need{0, 0, 0, 0};
  ::DrawTextW(dc, kListFlagSign, -1, &need, kNameFormat | DT_CALCRECT);
  // Example at 144 DPI: a sign 5 pixels wide plus two gaps of ScaleToDpi(3, 144) = 5 takes 15.
  return need.right + 2 * ScaleToDpi(kSignGap, dpi);
}

// Every shape is drawn in the given colour; the null brush leaves outlines hollow unless a case
// selects the solid brush.
void DrawMark(HDC dc, RECT box, TListMark mark, COLORREF colour, int dpi) {
  if (mark == TListMark::None) return;
  TPenHandle pen(::CreatePen(PS_SOLID, std::max(1, ScaleToDpi(1, dpi)), colour));
  TBrushHandle brush(::CreateSolidBrush(colour));
  TSelection usePen(dc, pen.get());
  TSelection noFill(dc, ::GetStockObject(NULL_BRUSH));
  const int midX = (box.left + box.right) / 2, midY = (box.top + box.bottom) / 2;
  switch (mark) {
    case TListMark::None: break;
    case TListMark::FilledCircle: {
      TSelection fill(dc, brush.get());
      ::Ellipse(dc, box.left, box.top, box.right, box.bottom);
      break;
    }
    case TListMark::HalfCircle: {
      ::Ellipse(dc, box.left, box.top, box.right, box.bottom);
      TSelection fill(dc, brush.get());
      // Counter-clockwise from the top to the bottom: the left half.
      ::Chord(dc, box.left, box.top, box.right, box.bottom, midX, box.top, midX, box.bottom);
      break;
    }
    case TListMark::EmptyCircle: ::Ellipse(dc, box.left, box.top, box.right, box.bottom); break;
    case TListMark::DottedCircle: {
      ::Ellipse(dc, box.left, box.top, box.right, box.bottom);
      TSelection fill(dc, brush.get());
      // Example: a box 9 wide gives dot 1 and a 3-pixel dot; 18 wide gives dot 3 and a 7-pixel
      // dot.
      const int dot = std::max(1, static_cast<int>(box.right - box.left) / 5);
      ::Ellipse(dc, midX - dot, midY - dot, midX + dot + 1, midY + dot + 1);
      break;
    }
    // The lines end at right - 1 and bottom - 1, the last pixels inside the box, as GDI rectangles
    // exclude their right and bottom edges.
    case TListMark::Cross: {
      TPenHandle thick(::CreatePen(PS_SOLID, std::max(2, ScaleToDpi(2, dpi)), colour));
      TSelection useThick(dc, thick.get());
      ::MoveToEx(dc, box.left, box.top, nullptr);
      ::LineTo(dc, box.right - 1, box.bottom - 1);
      ::MoveToEx(dc, box.left, box.bottom - 1, nullptr);
      ::LineTo(dc, box.right - 1, box.top);
      break;
    }
    case TListMark::Triangle: {
      TSelection fill(dc, brush.get());
      const POINT corners[] = {
          {midX, box.top}, {box.right - 1, box.bottom - 1}, {box.left, box.bottom - 1}};
      ::Polygon(dc, corners, 3);
      break;
    }
    case TListMark::Square: ::Rectangle(dc, box.left, box.top, box.right, box.bottom); break;
    case TListMark::Question:
      ::SetTextColor(dc, colour);
      ::DrawTextA(dc, "?", 1, &box, DT_SINGLELINE | DT_CENTER | DT_VCENTER | DT_NOPREFIX);
      break;
  }
}

}  // namespace

void TFileListBox::DrawItem(const DRAWITEMSTRUCT& item, int dpi) const {
  HDC dc = item.hDC;
  RECT rect = item.rcItem;
  // itemID -1 is an empty list asked to draw its focus, so only the focus rectangle is drawn.
  if (item.itemID == static_cast<UINT>(-1)) {
    if (item.itemState & ODS_FOCUS) ::DrawFocusRect(dc, &rect);
    return;
  }
  const int index = static_cast<int>(item.itemID);
  const bool selected = (item.itemState & ODS_SELECTED) != 0;
  const COLORREF text = ::GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT);
  ::FillRect(dc, &rect, ::GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
  // Example at 144 DPI: the mark is ScaleToDpi(9, 144) = 14 pixels (13.5 rounded), inset 3, and
  // the name starts 21 pixels in.
  const int size = ScaleToDpi(kMarkSize, dpi);
  const int left = rect.left + ScaleToDpi(2, dpi);
  const int top = rect.top + (rect.bottom - rect.top - size) / 2;
  ::SetBkMode(dc, TRANSPARENT);
  DrawMark(dc, RECT{left, top, left + size, top + size}, Mark(index), text, dpi);
  RECT name = rect;
  name.left += ScaleToDpi(kMarkRoom, dpi);
  ::SetTextColor(dc, text);
  // The name's right edge moves left by the sign's room, so its ellipsis stops short of the sign.
  if (Flagged(index)) {
    RECT sign = rect;
    sign.right -= ScaleToDpi(kSignGap, dpi);
    ::DrawTextW(dc, kListFlagSign, -1, &sign, kNameFormat | DT_RIGHT);
    name.right -= SignRoom(dc, dpi);
  }
  // The 8-bit functions would read the name in the font's code page, not in
  // the one the file system wrote it in.
  const std::wstring shown = WideItem(index);
  ::DrawTextW(dc, shown.c_str(), static_cast<int>(shown.size()), &name,
              kNameFormat | DT_END_ELLIPSIS);
  if (item.itemState & ODS_FOCUS) ::DrawFocusRect(dc, &rect);
  // Kept for NameCutOff, which runs from mouse moves where no DPI is given.
  drawnDpi_ = dpi;
}

bool TFileListBox::NameCutOff(int index) const {
  RECT item{};
  if (::SendMessageW(handle_, LB_GETITEMRECT, static_cast<WPARAM>(index),
                     reinterpret_cast<LPARAM>(&item)) == LB_ERR)
    return false;
  const std::wstring name = WideItem(index);
  RECT need{0, 0, 0, 0};
  // A DC from GetDC starts with the default font, so the list's font, from WM_GETFONT, is selected
  // before measuring.
  HDC dc = ::GetDC(handle_);
  {
    TSelection font(dc, reinterpret_cast<HGDIOBJ>(::SendMessageW(handle_, WM_GETFONT, 0, 0)));
    ::DrawTextW(dc, name.c_str(), static_cast<int>(name.size()), &need, kNameFormat | DT_CALCRECT);
    if (Flagged(index)) need.right += SignRoom(dc, drawnDpi_);
  }
  ::ReleaseDC(handle_, dc);
  // Cut off when the name is wider than the item less the mark's room, both at the DPI last drawn;
  // before any draw that DPI is 96.
  return need.right > item.right - item.left - ScaleToDpi(kMarkRoom, drawnDpi_);
}
