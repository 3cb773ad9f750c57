#pragma once
// Forms built from one control table each, and the non-owning view of their
// controls. Every form shares one window procedure whose errors go to the
// application's error presenter.

#include <windows.h>

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win32/Application.h"
#include "platform/win32/Handle.h"

class TFileListBox;
class TControl;

// The standard Windows control each kind is made of, so screen readers and
// test drivers see it for what it is.
enum class TControlKind {
  GroupBox,     // BUTTON, BS_GROUPBOX
  Edit,         // EDIT, one line, no length limit
  Memo,         // EDIT, multi-line, vertical scroll bar, wraps
  CheckBox,     // BUTTON, BS_AUTOCHECKBOX
  Label,        // STATIC; "&" underlines the next character, "&&" is one "&"
  LinkLabel,    // STATIC with SS_NOTIFY: aqua, underlined, hand cursor; click event
  Picture,      // STATIC, SS_BITMAP; takes the picture's size (scaled)
  ProgressBar,  // msctls_progress32, range 0 to 100
  BitButton,    // BUTTON with caption and a 16x16 picture beside it
  Button,       // BUTTON, caption only
  FileList,     // LISTBOX filled by TFileListBox; caption is the mask
};

// Settings of a table row; combine with |.
enum TControlSetting : unsigned {
  kNoSettings = 0,
  kDisabled = 1u << 0,  // created disabled
  kDefault = 1u << 1,   // the form's default button: Enter clicks it unless a button has the focus
  kCancel = 1u << 2,    // the form's cancel button: Esc clicks it
  kModalOk = 1u << 3,   // a click, after its event, ends a modal run with OK
  kModalCancel = 1u << 4,  // a click, after its event, ends a modal run with Cancel
  kReadOnly = 1u << 5,     // edits and memos
  kWordWrap = 1u << 6,     // labels: wrap at word boundaries, cut what does not fit
  kAutoSize = 1u << 7,     // labels: size to the text, now and whenever it changes
  kChecked = 1u << 8,      // check boxes
  kNoPrefix = 1u << 9,     // labels: "&" is drawn as it stands
};

// The member of its form a table row's control is bound to as it is made: a
// TControl, or for a file list a TFileListBox pointer; or none.
template <typename TOwner>
struct TBind {
  constexpr TBind() = default;
  constexpr TBind(TControl TOwner::*member) : control(member) {}
  constexpr TBind(TFileListBox* TOwner::*member) : fileList(member) {}
  TControl TOwner::*control = nullptr;
  TFileListBox* TOwner::*fileList = nullptr;
};

// One control of a form, in 96-DPI pixels relative to its parent's client
// area. Rows are created in table order, which is the tab order. parent
// names an earlier group box, or is nullptr for the form itself. picture is
// a bitmap resource id of the program (0 = none); for buttons the pixel at
// the bottom-left corner is the transparent colour. event is the click (or,
// for a file list, change) handler, or nullptr. bind is the member the form
// reaches the control through, set before anything of the form runs.
template <typename TOwner>
struct TControlDef {
  const char* name;
  TControlKind kind;
  const char* parent;
  int left, top, width, height;
  const char* caption;
  unsigned settings;
  int picture;
  void (TOwner::*event)();
  TBind<TOwner> bind = {};
};

enum class TBorderStyle {
  Single,  // fixed size, thin frame, the icon in the title bar
  Dialog,  // fixed size, dialog frame, no icon
};

enum TBorderIcon : unsigned {
  kNoBorderIcons = 0,     // a title bar without system menu or buttons
  kSystemMenu = 1u << 0,  // the system menu and the close box
  kMinimize = 1u << 1,
};

inline constexpr COLORREF kDefaultColor = CLR_INVALID;
inline constexpr COLORREF kAqua = RGB(0, 255, 255);

// A form's own settings, sizes at 96 DPI.
struct TFormDesc {
  const char* className;  // the window class: drivers find the form by it
  const char* caption;
  int clientWidth, clientHeight;
  TBorderStyle border;
  unsigned borderIcons;
  int fontHeight;                      // Verdana, ANSI: 11 pixels is 8 points, 13 is 10 points
  COLORREF color = kDefaultColor;      // background
  COLORREF fontColor = kDefaultColor;  // text of labels and check boxes
  int icon = 0;                        // icon resource id, 0 = none
};

enum class TModalResult { None, Ok, Cancel };

// A non-owning view of one control's window; the form owns the window.
class TControl {
 public:
  TControl() = default;
  explicit TControl(HWND handle) : handle_(handle) {}
  HWND Handle() const { return handle_; }

  std::string Text() const;
  // Auto-sized labels take the size of their new text.
  void SetText(std::string_view text) const;
  // Sets the text and paints the control at once, without the main loop.
  void SetTextNow(std::string_view text) const;
  bool Enabled() const;
  void SetEnabled(bool enabled) const;
  bool Visible() const;
  bool Checked() const;
  void SetChecked(bool checked) const;
  bool Focused() const;
  void SetFocus() const;
  // As a user's click: the event runs (and a modal result is set) before it returns.
  void Click() const;
  // Bounds in the form's client area, in pixels of the current DPI.
  RECT Bounds() const;

 private:
  HWND handle_ = nullptr;
};

// Base of non-visual components: they belong to a form and live as long as it.
class TComponent {
 public:
  explicit TComponent(class TForm& owner) : owner_(owner) {}
  virtual ~TComponent() = default;
  TForm& Owner() const { return owner_; }

 private:
  TForm& owner_;
};

class TForm : public TAppWindow {
 public:
  TForm(const TForm&) = delete;
  TForm& operator=(const TForm&) = delete;
  ~TForm() override;  // destroys the window and its controls

  HWND Handle() const override { return handle_; }
  const std::string& ClassName() const { return className_; }
  int Dpi() const { return dpi_; }

  // Makes the form visible: FormShow runs first, before anything is drawn;
  // an error in it goes to the presenter and the form is shown all the same.
  // Centred on the screen the first time; later it keeps its place.
  void Show(int showCommand = SW_SHOWNORMAL);
  void Hide();
  bool Visible() const;
  void BringToFront();
  // Runs the form modally: the application's other visible windows are
  // disabled until it ends, keyboard navigation works, and its result is
  // returned. The close box and Alt+F4 end it with Cancel. Hidden afterwards.
  TModalResult ShowModal();
  TModalResult ModalResult() const { return modalResult_; }
  void SetModalResult(TModalResult result) { modalResult_ = result; }
  // As the close box: a modal run ends with Cancel; the main window ends
  // the application; any other form is hidden.
  void Close();
  // Paints the whole form and its controls at once, without the main loop.
  void PaintNow();
  // The control that gets the focus each time the form is shown; without
  // one, the first control of the tab order that takes the focus.
  void SetActiveControl(std::string_view name);

  // The keys every form answers ahead of the dialog manager; true when msg
  // was one of them and has been acted on.
  // - An access letter (Alt+letter, or the letter alone where the focused
  //   control does not take characters) that one enabled control's caption
  //   carries acts on it, wherever the focus is: a button or check box is
  //   clicked, a label gives the focus to the next control that takes it.
  //   A letter that several enabled controls carry clicks nothing: it moves
  //   the focus to the next of them after the focused control, in creation
  //   order and round again, and Enter or Space then presses it.
  // - Esc clicks the cancel button; a form without one that has an OK or
  //   Cancel role (a button that ends a modal run) closes as by its close box.
  // - Enter clicks the focused button, however it got the focus; elsewhere
  //   the default button, unless the focused control takes Enter itself.
  // - Any other key goes to FormKeyDown first.
  bool DialogKey(const MSG& msg) override;

  // The control of that table name; an unknown name is a programming error
  // (std::out_of_range).
  TControl Control(std::string_view name) const;
  TFileListBox& FileList(std::string_view name) const;
  // Gives a picture or a button with picture its bitmap, owned by the form
  // from now on (for pictures not taken from the program's resources).
  void SetPicture(std::string_view name, TBitmapHandle bitmap);

 protected:
  TForm();

  // Builds the window and its controls from the table, scaled to the DPI of
  // the screen, fills its file lists, then runs FormCreate (an error in it
  // goes to the presenter; the form exists all the same). Call it at the
  // end of the most-derived form's constructor.
  template <typename TOwner, size_t N>
  void Create(const TFormDesc& form, const TControlDef<TOwner> (&table)[N]) {
    std::vector<TRow> rows;
    rows.reserve(N);
    for (const auto& def : table) {
      auto* self = static_cast<TOwner*>(this);
      std::function<void()> event;
      if (def.event) {
        auto handler = def.event;
        event = [self, handler] { (self->*handler)(); };
      }
      std::function<void(HWND, TFileListBox*)> bind;
      if (auto member = def.bind.control)
        bind = [self, member](HWND control, TFileListBox*) { self->*member = TControl(control); };
      if (auto member = def.bind.fileList)
        bind = [self, member](HWND, TFileListBox* list) { self->*member = list; };
      rows.push_back({def.name, def.kind, def.parent ? def.parent : "", def.left, def.top,
                      def.width, def.height, def.caption ? def.caption : "", def.settings,
                      def.picture, std::move(event), std::move(bind)});
    }
    CreateWindowAndControls(form, std::move(rows), DefaultOwner());
  }

  virtual void FormCreate() {}
  virtual void FormShow() {}
  // Sees every message of the form's window before the platform does (the
  // messages a form posts itself, activation); true when it has dealt with it
  // completely, so the platform passes it over.
  virtual bool FormMessage(UINT, WPARAM, LPARAM) { return false; }
  // A key pressed anywhere in the form, before Enter and the dialog manager;
  // true when the form acted on it.
  virtual bool FormKeyDown(WPARAM) { return false; }
  // Runs before the controls are placed, at creation and at every change of
  // DPI: a form whose layout follows its texts sets its bounds here.
  virtual void FormLayout() {}

  // The room a text needs, drawn with the form's font at its DPI, wrapped at
  // wrapWidth (0: one line), in 96-DPI pixels rounded up so that the room
  // scaled back holds the text.
  SIZE TextRoom(const std::string& text, int wrapWidth) const;
  // The form's font at its DPI, made once per DPI, for text the form measures.
  HFONT Font() const { return font_.get(); }
  // In 96-DPI pixels, as a table row.
  void SetBounds(std::string_view name, int left, int top, int width, int height);
  void SetClientSize(int width, int height);

  // A row of the table with its event bound to this form.
  struct TRow {
    std::string name;
    TControlKind kind;
    std::string parent;
    int left, top, width, height;
    std::string caption;
    unsigned settings;
    int picture;
    std::function<void()> event;
    // Given the control, and its file list for a FileList row, once made.
    std::function<void(HWND, TFileListBox*)> bind = {};
  };
  // For forms whose rows are made at run time (the message dialog).
  void CreateWindowAndControls(const TFormDesc& form, std::vector<TRow> rows, HWND owner);
  static HWND DefaultOwner();

 private:
  struct TItem;
  friend LRESULT CALLBACK FormWindowProc(HWND, UINT, WPARAM, LPARAM);
  friend LRESULT CALLBACK ButtonFocusProc(HWND, UINT, WPARAM, LPARAM, UINT_PTR, DWORD_PTR);

  // Creation steps, in order.
  void SetIcons(int icon);
  void AddControl(TRow row);
  // One handler per window message the platform answers.
  void ShowMain(int showCommand) override { Show(showCommand); }
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  void CloseRequested();
  bool SetLinkCursor(HWND control);
  LRESULT StaticColours(HDC dc, HWND control);
  void DpiChanged(int dpi, const RECT& suggested);
  bool DrawFileListItem(const DRAWITEMSTRUCT& item);
  void PlaceControls();
  void MakeFonts();
  void CommandFrom(WORD id, WORD code, HWND control);
  void ClickItem(TItem& item);
  bool AccessKey(char letter);
  size_t IndexOf(const TItem& item) const;
  // The control an access letter of this row puts the focus on, or nullptr.
  HWND FocusTargetOf(size_t index) const;
  bool EnterKey(const MSG& msg);
  TItem* DefaultButton();
  // Only the focused button, or without one the default button, carries the
  // default frame.
  void ShowDefaultFrame(HWND focus);
  TItem* ItemByHandle(HWND control);
  TItem* ItemById(int id);
  TItem& ItemByName(std::string_view name) const;
  void ApplyPicture(TItem& item, HBITMAP bitmap);
  void Centre();

  HWND handle_ = nullptr;
  std::string className_;
  TFormDesc desc_{};
  std::vector<std::unique_ptr<TItem>> items_;
  int dpi_ = 96;
  TFontHandle font_;
  TFontHandle linkFont_;
  TBrushHandle brush_;
  HWND activeControl_ = nullptr;
  bool placed_ = false;
  bool modal_ = false;
  bool clicking_ = false;
  TModalResult modalResult_ = TModalResult::None;
};

// The form that owns the window, or nullptr when it is not one of ours.
TForm* FormFromHandle(HWND window);
