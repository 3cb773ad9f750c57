/*
 * Builds each form's window and its controls from a table of rows, answers the window messages all
 * forms share, and gives the non-owning control view its operations. Creation runs in a fixed
 * order: the class is registered, the window is made (FormWindowProc ties it to its TForm on
 * WM_NCCREATE), fonts are made, rows become controls with ids from 100 up, and PlaceControls then
 * sizes and places everything before file lists are filled and FormCreate runs. Positions stay in
 * 96-DPI units in the items and are scaled only when placed, so a DPI change just remakes the
 * fonts and places again. Clicks that reach the form as commands, Enter and Esc from the dialog
 * manager included, pass through ClickItem, which runs the event and then sets the modal result.
 */
#include "platform/win32/Form.h"

#include <commctrl.h>

#include <new>
#include <stdexcept>

#include "platform/Error.h"
#include "platform/win32/Application.h"
#include "platform/win32/Dpi.h"
#include "platform/win32/FileListBox.h"
#include "platform/win32/FormItem.h"
#include "platform/win32/Gdi.h"

namespace {

// The row at index n gets id 100 + n, so the third row is 102; CommandFrom and DrawFileListItem
// find the item back by that id.
constexpr int kFirstControlId = 100;  // clear of IDOK and IDCANCEL
// In 96-DPI pixels; PlaceControls scales it before LB_SETITEMHEIGHT.
constexpr int kFileListItemHeight = 13;
constexpr char kFontName[] = "Verdana";
// Marks auto-sized labels, so that a new text resizes them.
constexpr LONG_PTR kAutoSizeMark = 0x4D6F7276;

// The window class and class-specific styles a control kind is made with; ControlStyle adds the
// styles common to all controls.
struct TWindowClass {
  const char* name;
  DWORD style;
};

TWindowClass ControlClass(TControlKind kind) {
  switch (kind) {
    case TControlKind::GroupBox: return {WC_BUTTONA, BS_GROUPBOX};
    case TControlKind::Edit: return {WC_EDITA, WS_TABSTOP | ES_AUTOHSCROLL};
    case TControlKind::Memo:
      return {WC_EDITA, WS_TABSTOP | WS_VSCROLL | ES_MULTILINE | ES_AUTOVSCROLL};
    case TControlKind::CheckBox: return {WC_BUTTONA, WS_TABSTOP | BS_AUTOCHECKBOX};
    // One line by default; ControlStyle swaps this style for SS_LEFT when the row asks for
    // kWordWrap.
    case TControlKind::Label: return {WC_STATICA, SS_LEFTNOWORDWRAP};
    case TControlKind::LinkLabel: return {WC_STATICA, SS_LEFTNOWORDWRAP | SS_NOTIFY};
    case TControlKind::Picture: return {WC_STATICA, SS_BITMAP};
    case TControlKind::ProgressBar: return {PROGRESS_CLASSA, 0};
    case TControlKind::BitButton:
    case TControlKind::Button: return {WC_BUTTONA, WS_TABSTOP | BS_PUSHBUTTON};
    case TControlKind::FileList:
      // Drawn by the form, for each entry's mark; the strings stay the
      // list's, so that typing finds a name and readers hear it.
      return {WC_LISTBOXA, WS_TABSTOP | WS_VSCROLL | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT |
                               LBS_OWNERDRAWFIXED | LBS_HASSTRINGS};
  }
  // A kind outside the switch falls back to a plain static without style.
  return {WC_STATICA, 0};
}

// Edits, memos and file lists get the sunken client edge; every other kind is made without an
// extended style.
bool HasClientEdge(TControlKind kind) {
  return kind == TControlKind::Edit || kind == TControlKind::Memo || kind == TControlKind::FileList;
}

// Measures one line in the control's own font. An empty text is measured as a space so it keeps
// the line height but reports zero width: "" gives {0, line height}.
SIZE TextExtent(HWND control, const std::string& text) {
  TWindowDC dc(control);
  TSelection font(dc.get(), reinterpret_cast<HGDIOBJ>(::SendMessageA(control, WM_GETFONT, 0, 0)));
  RECT rect{0, 0, 0, 0};
  ::DrawTextA(dc.get(), text.empty() ? " " : text.c_str(), -1, &rect,
              DT_CALCRECT | DT_SINGLELINE | DT_EXPANDTABS);
  return {text.empty() ? 0 : rect.right - rect.left, rect.bottom - rect.top};
}

// Keeps the control's place and takes the measured size; the parent is invalidated and erased so
// the area a shrinking label leaves is repainted.
void AutoSize(HWND control, const std::string& text) {
  SIZE size = TextExtent(control, text);
  ::SetWindowPos(control, nullptr, 0, 0, size.cx, size.cy,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  ::InvalidateRect(::GetParent(control), nullptr, TRUE);
}

// The frame never has a sizing border, so a form keeps its table size; the border icons add only
// the system menu and the minimize box.
DWORD FormStyle(const TFormDesc& desc) {
  DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_CLIPSIBLINGS;
  if (desc.borderIcons & kSystemMenu) style |= WS_SYSMENU;
  if (desc.borderIcons & kMinimize) style |= WS_MINIMIZEBOX;
  return style;
}

// Only the Dialog border style adds the dialog frame; Single keeps the plain one.
DWORD FormExStyle(const TFormDesc& desc) {
  return desc.border == TBorderStyle::Dialog ? WS_EX_DLGMODALFRAME : 0;
}

}  // namespace

// The window procedure of every form class. WM_NCCREATE carries the TForm passed to
// CreateWindowExA; it is stored in GWLP_USERDATA so every later message finds the form. Messages
// before that link, or after it is cleared, go straight to the dialog manager's default procedure.
LRESULT CALLBACK FormWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* form = static_cast<TForm*>(reinterpret_cast<CREATESTRUCTA*>(lParam)->lpCreateParams);
    form->handle_ = window;
    ::SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(form));
    AttachAppWindow(window, form);
  }
  auto* form = reinterpret_cast<TForm*>(::GetWindowLongPtrA(window, GWLP_USERDATA));
  if (!form) return ::DefDlgProcA(window, message, wParam, lParam);
  LRESULT result = 0;
  // An error in the form's handler goes through Guard to the presenter instead of out of the
  // window procedure.
  Application().Guard([&] { result = form->WindowProc(message, wParam, lParam); });
  // After the form has handled WM_NCDESTROY, the last message, window and form are unlinked both
  // ways, so the destructor skips DestroyWindow for a window already gone.
  if (message == WM_NCDESTROY) {
    AttachAppWindow(window, nullptr);
    ::SetWindowLongPtrA(window, GWLP_USERDATA, 0);
    form->handle_ = nullptr;
  }
  return result;
}

// A window is taken as a form only if its class uses FormWindowProc, so another window's user data
// is never read as a TForm.
TForm* FormFromHandle(HWND window) {
  if (!window ||
      reinterpret_cast<WNDPROC>(::GetClassLongPtrA(window, GCLP_WNDPROC)) != FormWindowProc)
    return nullptr;
  return reinterpret_cast<TForm*>(::GetWindowLongPtrA(window, GWLP_USERDATA));
}

// Tells the form whenever a button gains or loses the focus, however that
// happened (mouse, keys, a program), so that the default frame follows it.
LRESULT CALLBACK ButtonFocusProc(HWND button, UINT message, WPARAM wParam, LPARAM lParam,
                                 UINT_PTR id, DWORD_PTR form) {
  // The button handles the message first, so the focus has already moved when the frame is
  // redrawn.
  LRESULT result = ::DefSubclassProc(button, message, wParam, lParam);
  switch (message) {
    case WM_SETFOCUS: reinterpret_cast<TForm*>(form)->ShowDefaultFrame(button); break;
    case WM_KILLFOCUS:
      // wParam is the window receiving the focus, which may be null.
      reinterpret_cast<TForm*>(form)->ShowDefaultFrame(reinterpret_cast<HWND>(wParam));
      break;
    // Removed by the id it was set with (0) as the button is destroyed.
    case WM_NCDESTROY: ::RemoveWindowSubclass(button, ButtonFocusProc, id); break;
    default: break;
  }
  return result;
}

TForm::TForm() = default;

// handle_ is null once WM_NCDESTROY has run, so a window destroyed elsewhere is not destroyed
// twice.
TForm::~TForm() {
  if (handle_) ::DestroyWindow(handle_);
}

// Forms are owned by the main form's window when there is one; without a main form they are made
// without owner.
HWND TForm::DefaultOwner() {
  TAppWindow* main = Application().MainForm();
  return main ? main->Handle() : nullptr;
}

namespace {

// These two go through Raise as failures, unlike the lookup messages below, which are thrown as
// std::out_of_range.
constexpr char kCannotCreateWindow[] = "cannot create the window %s";
constexpr char kCannotCreateControl[] = "cannot create the control %s";
// A name the form's table lacks is a programming error, not a failure the
// user is shown: std::out_of_range, which no handler expects.
constexpr char kNoControlNamed[] = "no control named %s on %s";
constexpr char kNotAFileList[] = "%s is not a file list";

// One class per form kind, registered by its first form.
void RegisterFormClass(HINSTANCE instance, const char* className) {
  WNDCLASSEXA wc{};
  // A class already registered for this instance is kept as it is, so later forms of the kind
  // reuse it.
  if (::GetClassInfoExA(instance, className, &wc)) return;
  wc = WNDCLASSEXA{};
  wc.cbSize = sizeof(wc);
  wc.style = CS_DBLCLKS;
  wc.lpfnWndProc = FormWindowProc;
  // The dialog manager's default procedure keeps the default button and
  // the focus the way dialogs do.
  wc.cbWndExtra = DLGWINDOWEXTRA;
  wc.hInstance = instance;
  wc.hCursor = ::LoadCursorA(nullptr, IDC_ARROW);
  wc.lpszClassName = className;
  ::RegisterClassExA(&wc);
}

// Every control is a visible child; the row's settings add the disabled, read-only, wrapping,
// prefix and default-button styles.
DWORD ControlStyle(TControlKind kind, unsigned settings) {
  DWORD style = WS_CHILD | WS_VISIBLE | ControlClass(kind).style;
  if (settings & kDisabled) style |= WS_DISABLED;
  if (settings & kReadOnly) style |= ES_READONLY;
  // SS_LEFT wraps at word boundaries and cuts what does not fit.
  if (kind == TControlKind::Label && (settings & kWordWrap))
    style = (style & ~SS_LEFTNOWORDWRAP) | SS_LEFT;
  if (kind == TControlKind::Label && (settings & kNoPrefix)) style |= SS_NOPREFIX;
  if (IsButton(kind) && (settings & kDefault)) style |= BS_DEFPUSHBUTTON;
  return style;
}

}  // namespace

// desc_ and className_ are set first because the window procedure and the error messages read them
// during creation.
void TForm::CreateWindowAndControls(const TFormDesc& form, std::vector<TRow> rows, HWND owner) {
  desc_ = form;
  className_ = form.className;
  HINSTANCE instance = Application().Instance();
  RegisterFormClass(instance, form.className);
  // dpi_ must be set before MakeFonts and PlaceControls, which both scale by it.
  dpi_ = MonitorDpi(nullptr);
  // Only a form with its own colour gets a brush; without one, WM_CTLCOLORDLG and StaticColours
  // keep the dialog defaults.
  if (form.color != kDefaultColor) brush_.reset(::CreateSolidBrush(form.color));
  ::CreateWindowExA(FormExStyle(form), form.className, form.caption, FormStyle(form), CW_USEDEFAULT,
                    CW_USEDEFAULT, 0, 0, owner, nullptr, instance, this);
  // handle_ is set by FormWindowProc during CreateWindowExA, through the this pointer given as
  // creation data, so it is checked instead of the call's result. The window is made at zero size;
  // PlaceControls gives it its size.
  if (!handle_) Raise(Fmt(kCannotCreateWindow, className_));
  if (form.icon) SetIcons(form.icon);
  MakeFonts();
  for (auto& row : rows) AddControl(std::move(row));
  // Placement runs only after every row exists, since FormLayout may set the bounds of any control
  // by name.
  PlaceControls();
  // All file lists are filled under one Guard: an error in one stops the fills after it, but
  // creation still goes on to FormCreate.
  Application().Guard([&] {
    for (auto& item : items_)
      if (item->fileList) item->fileList->Fill();
  });
  Application().Guard([&] { FormCreate(); });
}

// Loads the icon at the big and the small system sizes; metric + 1 is the matching height metric
// (SM_CYICON after SM_CXICON, SM_CYSMICON after SM_CXSMICON). LR_SHARED leaves the icons to the
// system, so the form never frees them.
void TForm::SetIcons(int icon) {
  auto load = [&](int metric) {
    return reinterpret_cast<LPARAM>(::LoadImageA(Application().Instance(), MAKEINTRESOURCEA(icon),
                                                 IMAGE_ICON, ::GetSystemMetrics(metric),
                                                 ::GetSystemMetrics(metric + 1), LR_SHARED));
  };
  ::SendMessageA(handle_, WM_SETICON, ICON_BIG, load(SM_CXICON));
  ::SendMessageA(handle_, WM_SETICON, ICON_SMALL, load(SM_CXSMICON));
}

// Makes one row's control, zero-sized until PlaceControls, and stores it as the next item; the
// item's index fixes its id and its place in the tab order.
void TForm::AddControl(TRow row) {
  auto item = std::make_unique<TItem>();
  item->id = kFirstControlId + static_cast<int>(items_.size());
  item->left = row.left;
  item->top = row.top;
  // parent must name an earlier row; an unknown name throws std::out_of_range from ItemByName.
  if (!row.parent.empty()) {
    // Controls of a group box are the form's children placed inside it, so
    // that their notifications and the dialog keys reach the form.
    const TItem& parent = ItemByName(row.parent);
    // Positions become relative to the form: a row at (8, 16) in a group box at (10, 20) is kept
    // at (18, 36), still in 96-DPI pixels.
    item->left += parent.left;
    item->top += parent.top;
  }
  DWORD style = ControlStyle(row.kind, row.settings);
  // Only the first control starts a group, so the dialog manager's arrow keys treat all controls
  // as one group.
  if (items_.empty()) style |= WS_GROUP;
  // A file list's caption is its mask and a picture has no text, so neither gets the caption as
  // window text.
  const bool captioned = row.kind != TControlKind::FileList && row.kind != TControlKind::Picture;
  HINSTANCE instance = Application().Instance();
  item->handle =
      ::CreateWindowExA(HasClientEdge(row.kind) ? WS_EX_CLIENTEDGE : 0, ControlClass(row.kind).name,
                        captioned ? row.caption.c_str() : "", style, 0, 0, 0, 0, handle_,
                        reinterpret_cast<HMENU>(static_cast<INT_PTR>(item->id)), instance, nullptr);
  if (!item->handle) Raise(Fmt(kCannotCreateControl, row.name));
  HWND h = item->handle;
  switch (row.kind) {
    // A limit of 0 lifts the edit's default length limit; memos keep theirs.
    case TControlKind::Edit: ::SendMessageA(h, EM_SETLIMITTEXT, 0, 0); break;
    case TControlKind::CheckBox:
      ::SendMessageA(h, BM_SETCHECK, (row.settings & kChecked) ? BST_CHECKED : BST_UNCHECKED, 0);
      break;
    case TControlKind::ProgressBar:
      ::SendMessageA(h, PBM_SETRANGE32, 0, 100);
      ::SendMessageA(h, PBM_SETPOS, 0, 0);
      break;
    case TControlKind::FileList:
      // The file list keeps the caption as its mask and the row's event as its change handler.
      item->fileList = std::make_unique<TFileListBox>(h, row.caption, row.event);
      break;
    default: break;
  }
  // TControl::SetText sees only the window, so this mark in its user data is how it knows to
  // resize the label.
  if (row.kind == TControlKind::Label && (row.settings & kAutoSize))
    ::SetWindowLongPtrA(h, GWLP_USERDATA, kAutoSizeMark);
  // Kept in the item so that PlaceControls can apply it again at every DPI.
  if (row.picture) {
    item->source.reset(static_cast<HBITMAP>(::LoadImageA(instance, MAKEINTRESOURCEA(row.picture),
                                                         IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION)));
  }
  // The form pointer is the subclass data ButtonFocusProc reads to move the default frame.
  if (IsButton(row.kind))
    ::SetWindowSubclass(h, ButtonFocusProc, 0, reinterpret_cast<DWORD_PTR>(this));
  // bind runs once the control and its file list exist, so the form's member is set before
  // placement, filling and FormCreate.
  if (row.bind) row.bind(h, item->fileList.get());
  // The row is moved only after its last use above, bind included.
  item->row = std::move(row);
  items_.push_back(std::move(item));
}

namespace {

// The font of every form and dialog: Verdana, ANSI, height pixels high.
TFontHandle CreateFormFont(int height, bool underline) {
  // A negative height asks for a character height of that many pixels, not a cell height.
  return TFontHandle(::CreateFontA(-height, 0, 0, 0, FW_NORMAL, FALSE, underline, FALSE,
                                   ANSI_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                                   DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, kFontName));
}

}  // namespace

// The link font differs only by its underline. Controls keep the old fonts until PlaceControls
// sends these, so every call here is followed by it.
void TForm::MakeFonts() {
  int height = ScaleToDpi(desc_.fontHeight, dpi_);
  font_ = CreateFormFont(height, false);
  linkFont_ = CreateFormFont(height, true);
}

// The one function that sizes the form and places every control at the DPI.
void TForm::PlaceControls() {
  // FormLayout runs first, so the bounds and client size it sets through SetBounds and
  // SetClientSize are the ones placed.
  FormLayout();
  // The client size is scaled to the DPI, then grown by the frame of the form's styles to a window
  // size.
  RECT frame{0, 0, ScaleToDpi(desc_.clientWidth, dpi_), ScaleToDpi(desc_.clientHeight, dpi_)};
  ::AdjustWindowRectEx(&frame, FormStyle(desc_), FALSE, FormExStyle(desc_));
  ::SetWindowPos(handle_, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  for (auto& item : items_) {
    HWND h = item->handle;
    const TRow& row = item->row;
    HFONT font = row.kind == TControlKind::LinkLabel ? linkFont_.get() : font_.get();
    ::SendMessageA(h, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    ::SetWindowPos(h, nullptr, ScaleToDpi(item->left, dpi_), ScaleToDpi(item->top, dpi_),
                   ScaleToDpi(row.width, dpi_), ScaleToDpi(row.height, dpi_),
                   SWP_NOZORDER | SWP_NOACTIVATE);
    if (row.kind == TControlKind::FileList)
      ::SendMessageA(h, LB_SETITEMHEIGHT, 0, ScaleToDpi(kFileListItemHeight, dpi_));
    // Auto-size labels are measured again in the new font, overriding the table's width and
    // height.
    if (row.kind == TControlKind::Label && (row.settings & kAutoSize))
      AutoSize(h, TControl(h).Text());
    // Pictures are applied again so they follow the DPI.
    if (item->source) ApplyPicture(*item, item->source.get());
  }
  ::InvalidateRect(handle_, nullptr, TRUE);
}

// A linear search in table order; a name used by two rows finds the first.
TForm::TItem& TForm::ItemByName(std::string_view name) const {
  for (auto& item : items_)
    if (item->row.name == name) return *item;
  throw std::out_of_range(Fmt(kNoControlNamed, name, className_));
}

// Null for a window that is not one of this form's controls.
TForm::TItem* TForm::ItemByHandle(HWND control) {
  for (auto& item : items_)
    if (item->handle == control) return item.get();
  return nullptr;
}

// Null for an id no control of this form has.
TForm::TItem* TForm::ItemById(int id) {
  for (auto& item : items_)
    if (item->id == id) return item.get();
  return nullptr;
}

TControl TForm::Control(std::string_view name) const { return TControl(ItemByName(name).handle); }

// Throws std::out_of_range both for an unknown name and for a control that is not a file list.
TFileListBox& TForm::FileList(std::string_view name) const {
  TItem& item = ItemByName(name);
  if (!item.fileList) throw std::out_of_range(Fmt(kNotAFileList, name));
  return *item.fileList;
}

void TForm::ClickItem(TItem& item) {
  // One command of a form at a time: a click that reaches the form while a
  // handler of it runs (one that pumps messages, or a modal run it opened)
  // is dropped rather than started inside it.
  if (clicking_) return;
  // The destructor clears the flag even when the event throws, so a failed handler does not block
  // later clicks.
  struct TClicking {
    bool& flag;
    explicit TClicking(bool& f) : flag(f) { flag = true; }
    ~TClicking() { flag = false; }
  } clicking(clicking_);
  if (item.row.event) item.row.event();
  // Set after the event, so kModalOk or kModalCancel overrides a result the event set itself; with
  // both flags, Cancel wins.
  if (item.row.settings & kModalOk) modalResult_ = TModalResult::Ok;
  if (item.row.settings & kModalCancel) modalResult_ = TModalResult::Cancel;
}

// The wrap width is scaled to the DPI before measuring and the result scaled back, rounding up.
// With wrapWidth 0 the rectangle starts 0 wide and one line is measured; DT_NOPREFIX counts "&" as
// drawn.
SIZE TForm::TextRoom(const std::string& text, int wrapWidth) const {
  TWindowDC dc(handle_);
  TSelection font(dc.get(), font_.get());
  RECT rect{0, 0, ScaleToDpi(wrapWidth, dpi_), 0};
  UINT format =
      DT_CALCRECT | DT_NOPREFIX | DT_EXPANDTABS | (wrapWidth > 0 ? DT_WORDBREAK : DT_SINGLELINE);
  ::DrawTextA(dc.get(), text.c_str(), static_cast<int>(text.size()), &rect, format);
  return {ScaleFromDpiUp(rect.right, dpi_), ScaleFromDpiUp(rect.bottom, dpi_)};
}

// Only records the bounds, in 96-DPI pixels relative to the form rather than to a group box;
// nothing moves until the next PlaceControls.
void TForm::SetBounds(std::string_view name, int left, int top, int width, int height) {
  TItem& item = ItemByName(name);
  item.left = left;
  item.top = top;
  item.row.width = width;
  item.row.height = height;
}

// Takes effect at the next PlaceControls, which turns it into a window size.
void TForm::SetClientSize(int width, int height) {
  desc_.clientWidth = width;
  desc_.clientHeight = height;
}

// A command without control window and with id IDOK or IDCANCEL is the dialog manager's Enter or
// Esc; every other command is looked up by control id.
void TForm::CommandFrom(WORD id, WORD code, HWND control) {
  if (!control && (id == IDOK || id == IDCANCEL)) {
    // Enter or Esc from the dialog manager: the default or cancel button.
    unsigned wanted = id == IDOK ? kDefault : kCancel;
    bool modalRole = false;
    // The first enabled button with the wanted setting, in table order, is clicked; a disabled
    // default or cancel button is passed over.
    for (auto& item : items_) {
      if (!IsButton(item->row.kind)) continue;
      modalRole = modalRole || (item->row.settings & (kModalOk | kModalCancel));
      if ((item->row.settings & wanted) && ::IsWindowEnabled(item->handle)) {
        ClickItem(*item);
        return;
      }
    }
    // Esc leaves a box that only has an OK button as its close box does, as
    // the platform's boxes let Esc close them, without running OK's event.
    if (id == IDCANCEL && modalRole) CloseRequested();
    return;
  }
  TItem* item = ItemById(id);
  // Commands from ids this form did not give are ignored.
  if (!item) return;
  switch (item->row.kind) {
    case TControlKind::FileList:
      // A selection change goes to the list, not to ClickItem, so modal settings on a file list
      // row have no effect.
      if (code == LBN_SELCHANGE) item->fileList->SelectionChanged();
      break;
    case TControlKind::LinkLabel:
      if (code == STN_CLICKED) ClickItem(*item);
      break;
    case TControlKind::Button:
    case TControlKind::BitButton:
    case TControlKind::CheckBox:
      if (code == BN_CLICKED) ClickItem(*item);
      break;
    default: break;
  }
}

// Only file lists of this form are drawn here; any other WM_DRAWITEM returns false and goes to the
// default procedure.
bool TForm::DrawFileListItem(const DRAWITEMSTRUCT& item) {
  TItem* control = item.CtlType == ODT_LISTBOX ? ItemById(static_cast<int>(item.CtlID)) : nullptr;
  if (!control || !control->fileList) return false;
  control->fileList->DrawItem(item, dpi_);
  return true;
}

LRESULT TForm::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // FormMessage sees every message first; when it returns true the message ends with 0 and the
  // default procedure never sees it.
  if (FormMessage(message, wParam, lParam)) return 0;
  switch (message) {
    case WM_COMMAND:
      CommandFrom(LOWORD(wParam), HIWORD(wParam), reinterpret_cast<HWND>(lParam));
      return 0;
    case WM_CLOSE: CloseRequested(); return 0;
    case WM_SYSCOMMAND:
      // A window without system menu offers no way to close it, Alt+F4 included.
      if ((wParam & 0xFFF0) == SC_CLOSE && !(desc_.borderIcons & kSystemMenu)) return 0;
      break;
    case WM_SETCURSOR:
      // TRUE tells the system the cursor is set, so the class's arrow does not replace the hand.
      if (SetLinkCursor(reinterpret_cast<HWND>(wParam))) return TRUE;
      break;
    case WM_CTLCOLORDLG:
      if (brush_) return reinterpret_cast<LRESULT>(brush_.get());
      break;
    case WM_DRAWITEM:
      if (DrawFileListItem(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam))) return TRUE;
      break;
    case WM_CTLCOLORSTATIC:
      // Always answered here; StaticColours itself falls back to the default procedure.
      return StaticColours(reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam));
    case WM_DPICHANGED:
      // HIWORD of wParam is the new vertical DPI, lParam the window rectangle the system suggests.
      DpiChanged(HIWORD(wParam), *reinterpret_cast<const RECT*>(lParam));
      return 0;
    case WM_NEXTDLGCTL: {
      // The dialog manager moves the default frame by its own rule; ours wins.
      LRESULT result = ::DefDlgProcA(handle_, message, wParam, lParam);
      ShowDefaultFrame(::GetFocus());
      return result;
    }
    default: break;
  }
  return ::DefDlgProcA(handle_, message, wParam, lParam);
}

// A modal run is only given Cancel here and ends in ShowModal. The main form hides and ends the
// application; any other form is hidden, never destroyed, so it can be shown again.
void TForm::CloseRequested() {
  if (modal_) {
    modalResult_ = TModalResult::Cancel;
  } else if (this == Application().MainForm()) {
    Hide();
    Application().Terminate();
  } else {
    Hide();
  }
}

// False leaves WM_SETCURSOR to the default procedure and its arrow.
bool TForm::SetLinkCursor(HWND control) {
  TItem* item = ItemByHandle(control);
  if (!item || item->row.kind != TControlKind::LinkLabel) return false;
  ::SetCursor(::LoadCursorA(nullptr, IDC_HAND));
  return true;
}

// Read-only edits and memos send WM_CTLCOLORSTATIC too and get the window colours. Other statics
// take the default procedure's brush first, then their text colour: aqua for links, else the
// form's font colour when set. A form colour replaces the default background and brush.
LRESULT TForm::StaticColours(HDC dc, HWND control) {
  TItem* item = ItemByHandle(control);
  if (item && (item->row.kind == TControlKind::Memo || item->row.kind == TControlKind::Edit)) {
    // Read-only edits keep the colour of edits, as the user knows them.
    ::SetBkColor(dc, ::GetSysColor(COLOR_WINDOW));
    ::SetTextColor(dc, ::GetSysColor(COLOR_WINDOWTEXT));
    return reinterpret_cast<LRESULT>(::GetSysColorBrush(COLOR_WINDOW));
  }
  LRESULT brush = ::DefDlgProcA(handle_, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                                reinterpret_cast<LPARAM>(control));
  if (item && item->row.kind == TControlKind::LinkLabel)
    ::SetTextColor(dc, kAqua);
  else if (desc_.fontColor != kDefaultColor)
    ::SetTextColor(dc, desc_.fontColor);
  if (!brush_) return brush;
  ::SetBkColor(dc, desc_.color);
  return reinterpret_cast<LRESULT>(brush_.get());
}

// dpi_ is updated first, since both MakeFonts and PlaceControls scale by it.
void TForm::DpiChanged(int dpi, const RECT& suggested) {
  dpi_ = dpi;
  MakeFonts();
  PlaceControls();
  // The size is the one just placed from the table; only the place is the system's.
  ::SetWindowPos(handle_, nullptr, suggested.left, suggested.top, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Centres on the whole primary monitor, the one holding point (0, 0), whatever monitor the form is
// on: a 400-pixel-wide window on a 1920-pixel-wide screen goes to left 760.
void TForm::Centre() {
  RECT window{};
  ::GetWindowRect(handle_, &window);
  MONITORINFO monitor{};
  monitor.cbSize = sizeof(monitor);
  ::GetMonitorInfoA(::MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &monitor);
  const RECT& screen = monitor.rcMonitor;
  int width = window.right - window.left, height = window.bottom - window.top;
  ::SetWindowPos(handle_, nullptr, screen.left + (screen.right - screen.left - width) / 2,
                 screen.top + (screen.bottom - screen.top - height) / 2, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// A form already visible is left as it is. Only the first Show centres it; later ones keep its
// place. If FormShow shows the form itself, the rest is skipped, the focus included.
void TForm::Show(int showCommand) {
  if (Visible()) return;
  if (!placed_) {
    Centre();
    placed_ = true;
  }
  Application().Guard([&] { FormShow(); });
  if (Visible()) return;
  ::ShowWindow(handle_, showCommand);
  if (activeControl_) TControl(activeControl_).SetFocus();
}

// Stores the window, so a later call replaces it; an unknown name throws std::out_of_range.
void TForm::SetActiveControl(std::string_view name) { activeControl_ = ItemByName(name).handle; }

void TForm::Hide() { ::ShowWindow(handle_, SW_HIDE); }

// False before the window exists and after it is destroyed.
bool TForm::Visible() const { return handle_ && ::IsWindowVisible(handle_); }

void TForm::BringToFront() {
  ::SetWindowPos(handle_, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  ::SetForegroundWindow(handle_);
}

// Sent, not posted: CloseRequested has run by the time Close returns.
void TForm::Close() { ::SendMessageA(handle_, WM_CLOSE, 0, 0); }

// Paints synchronously, children included, so changes show while a long handler keeps the message
// loop from running.
void TForm::PaintNow() {
  ::RedrawWindow(handle_, nullptr, nullptr,
                 RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
}

// The buffer holds the length plus the terminating zero; it is then cut to what GetWindowTextA
// copied, which may be shorter.
std::string TControl::Text() const {
  int length = ::GetWindowTextLengthA(handle_);
  std::string text(static_cast<size_t>(length) + 1, '\0');
  length = ::GetWindowTextA(handle_, text.data(), length + 1);
  text.resize(static_cast<size_t>(length));
  return text;
}

void TControl::SetText(std::string_view text) const {
  // The copy gives the API the zero-terminated string a string_view cannot promise.
  std::string copy(text);
  ::SetWindowTextA(handle_, copy.c_str());
  // Only labels carrying the auto-size mark are resized.
  if (::GetWindowLongPtrA(handle_, GWLP_USERDATA) == kAutoSizeMark) AutoSize(handle_, copy);
}

// UpdateWindow paints at once instead of waiting for the message loop.
void TControl::SetTextNow(std::string_view text) const {
  SetText(text);
  ::InvalidateRect(handle_, nullptr, TRUE);
  ::UpdateWindow(handle_);
}

bool TControl::Enabled() const { return ::IsWindowEnabled(handle_); }
void TControl::SetEnabled(bool enabled) const { ::EnableWindow(handle_, enabled); }
bool TControl::Visible() const { return ::IsWindowVisible(handle_); }
// An indeterminate state counts as unchecked.
bool TControl::Checked() const { return ::SendMessageA(handle_, BM_GETCHECK, 0, 0) == BST_CHECKED; }
void TControl::SetChecked(bool checked) const {
  ::SendMessageA(handle_, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}
bool TControl::Focused() const { return ::GetFocus() == handle_; }
void TControl::SetFocus() const {
  // Through the dialog manager, so that a focused button becomes the one Enter clicks.
  HWND form = ::GetParent(handle_);
  // A nonzero lParam makes wParam the control's handle, not a direction.
  if (FormFromHandle(form))
    ::SendMessageA(form, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(handle_), TRUE);
  else
    ::SetFocus(handle_);
}

// A disabled control is never clicked. Buttons and check boxes get BM_CLICK; any other control
// sends its parent the STN_CLICKED command a link label sends, which CommandFrom acts on only for
// link labels.
void TControl::Click() const {
  if (!::IsWindowEnabled(handle_)) return;
  // A class name longer than 15 characters is cut, and a cut name cannot equal "Button".
  char name[16] = "";
  ::GetClassNameA(handle_, name, sizeof(name));
  if (::lstrcmpiA(name, WC_BUTTONA) == 0) {
    // Pressed and released as by the mouse: a check box changes its state too.
    ::SendMessageA(handle_, BM_CLICK, 0, 0);
    return;
  }
  ::SendMessageA(::GetParent(handle_), WM_COMMAND, MAKEWPARAM(::GetDlgCtrlID(handle_), STN_CLICKED),
                 reinterpret_cast<LPARAM>(handle_));
}

// Both corners are mapped, as two points, from screen coordinates to the parent's client area.
RECT TControl::Bounds() const {
  RECT rect{};
  ::GetWindowRect(handle_, &rect);
  ::MapWindowPoints(nullptr, ::GetParent(handle_), reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}
