/*
 * Exercises the Win32 form layer through the sample forms and the local TfrmBusy: each test makes
 * its forms through App(), drives them with control calls, posted keys and window messages, and
 * checks the windows that result, such as classes, styles, placement, fonts, focus, modal results
 * and how errors are shown. Posted input only takes effect once App().ProcessMessages, ShowModal
 * or Run pumps the queue, so tests post first and pump after. TDialogWatcher is set up before the
 * action that raises a dialog, and its Seen() is read afterwards. The fixture's only own state is
 * the static TfrmSample::failInCreate flag, which SetUp resets.
 */
#include <windows.h>
#include <commctrl.h>

#include "platform/win32/Dpi.h"
#include "tests/platform/win32/SampleForms.h"
#include "tests/platform/win32/UiTest.h"

namespace {

// Asks the control for its font with WM_GETFONT and reads it back as a LOGFONTA; if GetObjectA
// fails, the zero-filled struct comes back, so the face-name check fails instead of reading junk.
LOGFONTA FontOf(HWND control) {
  LOGFONTA font{};
  ::GetObjectA(reinterpret_cast<HFONT>(::SendMessageA(control, WM_GETFONT, 0, 0)), sizeof(font),
               &font);
  return font;
}

// The client rectangle starts at 0,0, so right and bottom are the client width and height.
RECT ClientRect(HWND window) {
  RECT rect{};
  ::GetClientRect(window, &rect);
  return rect;
}

// Window styles are 32 bits, so narrowing the LONG_PTR to DWORD loses nothing.
DWORD StyleOf(HWND window) { return static_cast<DWORD>(::GetWindowLongPtrA(window, GWL_STYLE)); }

// Timer callback that posts WM_QUIT, so a Run loop that nothing else ends still returns and the
// test can report the failure.
void CALLBACK QuitLoop(HWND, UINT, UINT_PTR, DWORD) { ::PostQuitMessage(0); }

class FormTest : public TUiTest {
 protected:
  // failInCreate is static and shared by every TfrmSample, so it must be cleared before each test
  // or one test's failure setting would reach the next.
  void SetUp() override {
    TUiTest::SetUp();
    TfrmSample::failInCreate = false;
  }
};

}  // namespace

// typeMask picks out the exclusive type bits, which must equal type exactly, while flags lists
// bits that must each be set. A zero mask turns the type check into 0 == 0. For example,
// chkOption's style & BS_TYPEMASK must be BS_AUTOCHECKBOX, and it must also carry WS_TABSTOP.
TEST_F(FormTest, ControlsAreTheStandardWindowsControls) {
  auto& form = App().CreateForm<TfrmSample>();
  struct {
    const char* name;
    const char* windowClass;
    DWORD typeMask;
    DWORD type;
    DWORD flags;
  } cases[] = {
      {"GroupBox1", "Button", BS_TYPEMASK, BS_GROUPBOX, 0},
      {"lstFiles", "ListBox", 0, 0, LBS_NOTIFY | WS_TABSTOP},
      {"mmoInfo", "Edit", 0, 0, ES_MULTILINE | ES_READONLY | WS_VSCROLL | WS_TABSTOP},
      {"edtName", "Edit", 0, 0, ES_AUTOHSCROLL | WS_TABSTOP},
      {"chkOption", "Button", BS_TYPEMASK, BS_AUTOCHECKBOX, WS_TABSTOP},
      {"lblName", "Static", SS_TYPEMASK, SS_LEFTNOWORDWRAP, 0},
      {"lblWrap", "Static", SS_TYPEMASK, SS_LEFT, 0},
      {"lnkSite", "Static", 0, 0, SS_NOTIFY},
      {"imgPicture", "Static", SS_TYPEMASK, SS_BITMAP, 0},
      {"pbProgress", "msctls_progress32", 0, 0, 0},
      {"btnOK", "Button", BS_TYPEMASK, BS_DEFPUSHBUTTON, WS_TABSTOP},
      {"btnGo", "Button", BS_TYPEMASK, BS_PUSHBUTTON, WS_TABSTOP},
  };
  for (const auto& c : cases) {
    HWND control = form.Control(c.name).Handle();
    // The class name is compared without case, so a class reported as, say, "LISTBOX" still
    // matches "ListBox".
    EXPECT_EQ(::lstrcmpiA(ClassOf(control).c_str(), c.windowClass), 0)
        << c.name << " " << ClassOf(control);
    EXPECT_EQ(StyleOf(control) & c.typeMask, c.type) << c.name;
    EXPECT_EQ(StyleOf(control) & c.flags, c.flags) << c.name;
    // Every control, lstFiles included, is a direct child of the form; the group box draws around
    // lstFiles but is not its parent.
    EXPECT_EQ(::GetParent(control), form.Handle()) << c.name;
  }
  // lblName keeps '&' as an access letter, which AccessLetterClicksItsButton relies on, and the
  // link is left out of the Tab cycle.
  EXPECT_FALSE(StyleOf(form.Control("lblName").Handle()) & SS_NOPREFIX);
  EXPECT_FALSE(StyleOf(form.Control("lnkSite").Handle()) & WS_TABSTOP);
}

TEST_F(FormTest, FormTakesItsClassCaptionAndBorder) {
  auto& sample = App().CreateForm<TfrmSample>();
  auto& plain = App().CreateForm<TfrmPlain>();
  // Built on the stack rather than through App(), so it is not the first form created and does not
  // become the main window.
  TfrmOkOnly noMenu(kNoBorderIcons);
  EXPECT_EQ(ClassOf(sample.Handle()), "TfrmSample");
  EXPECT_EQ(::FindWindowA("TfrmSample", "Sample"), sample.Handle());
  EXPECT_EQ(WindowText(sample.Handle()), "Sample");
  struct {
    HWND window;
    DWORD present, absent;
    DWORD exPresent;
  } cases[] = {
      {sample.Handle(), WS_CAPTION | WS_SYSMENU, WS_THICKFRAME | WS_MAXIMIZEBOX | WS_MINIMIZEBOX,
       WS_EX_DLGMODALFRAME},
      {plain.Handle(), WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, WS_THICKFRAME | WS_MAXIMIZEBOX, 0},
      {noMenu.Handle(), WS_CAPTION, WS_SYSMENU | WS_THICKFRAME, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(StyleOf(c.window) & c.present, c.present) << ClassOf(c.window);
    EXPECT_EQ(StyleOf(c.window) & c.absent, 0u) << ClassOf(c.window);
    EXPECT_EQ(static_cast<DWORD>(::GetWindowLongPtrA(c.window, GWL_EXSTYLE)) & c.exPresent,
              c.exPresent);
  }
  // The first form created is the main window and owns the others.
  EXPECT_EQ(App().MainForm(), &sample);
  EXPECT_EQ(::GetWindow(plain.Handle(), GW_OWNER), sample.Handle());
}

// The rows that name a member bind their control to it as it is made, so
// that FormCreate already reaches it there.
TEST_F(FormTest, TheTableBindsControlsToTheFormsMembersBeforeFormCreate) {
  auto& form = App().CreateForm<TfrmSample>();
  // The member wrapper and the lookup by name reach the same window, and lstFiles_ is the very
  // object FileList returns, not a copy.
  EXPECT_EQ(form.mmoInfo_.Handle(), form.Control("mmoInfo").Handle());
  EXPECT_EQ(form.lstFiles_, &form.FileList("lstFiles"));
  // "created" is written by FormCreate through the member, so this shows the binding was in place
  // before FormCreate ran.
  EXPECT_EQ(form.Control("mmoInfo").Text(), "created");
}

// A main window made after the forms it is given is the main window, and
// owns the forms made after it.
TEST_F(FormTest, AMainFormMadeAfterOthersIsTheMainWindow) {
  // A form made first but not as the main form, so CreateMainForm has to take over the main-window
  // role from it.
  App().CreateForm<TfrmPlain>();
  auto& main = App().CreateMainForm<TfrmSample>();
  auto& after = App().CreateForm<TfrmPlain>();
  EXPECT_EQ(App().MainForm(), &main);
  EXPECT_EQ(::GetWindow(after.Handle(), GW_OWNER), main.Handle());
}

TEST_F(FormTest, ControlsArePlacedFromTheTableAtTheScreensDpi) {
  auto& form = App().CreateForm<TfrmSample>();
  int dpi = form.Dpi();
  EXPECT_EQ(dpi, MonitorDpi(nullptr));
  // Every design value goes through the same ScaleToDpi at the form's DPI, so the checks hold at
  // any screen DPI.
  auto s = [dpi](int v) { return ScaleToDpi(v, dpi); };
  RECT client = ClientRect(form.Handle());
  EXPECT_EQ(client.right, s(329));
  EXPECT_EQ(client.bottom, s(260));
  struct {
    const char* name;
    int left, top, width, height;
  } cases[] = {
      {"GroupBox1", 8, 8, 185, 121}, {"lstFiles", 16, 32, 169, 89},  // inside its group box
      {"mmoInfo", 208, 32, 105, 89}, {"edtName", 56, 136, 137, 21}, {"btnCancel", 280, 224, 41, 25},
  };
  for (const auto& c : cases) {
    RECT r = form.Control(c.name).Bounds();
    EXPECT_EQ(r.left, s(c.left)) << c.name;
    EXPECT_EQ(r.top, s(c.top)) << c.name;
    EXPECT_EQ(r.right - r.left, s(c.width)) << c.name;
    EXPECT_EQ(r.bottom - r.top, s(c.height)) << c.name;
  }
  // The list's item height is scaled by the same rule as the layout.
  EXPECT_EQ(::SendMessageA(form.Control("lstFiles").Handle(), LB_GETITEMHEIGHT, 0, 0), s(13));
}

TEST_F(FormTest, FontsAreVerdanaAtTheirDesignHeight) {
  auto& sample = App().CreateForm<TfrmSample>();
  TfrmOkOnly about;
  struct {
    TForm* form;
    const char* control;
    int height;
    bool underline;
  } cases[] = {
      {&sample, "edtName", 11, false},
      {&sample, "lnkSite", 11, true},
      {&about, "BitBtn1", 13, false},
      {&about, "lnkMail", 13, true},
  };
  for (const auto& c : cases) {
    LOGFONTA font = FontOf(c.form->Control(c.control).Handle());
    EXPECT_STREQ(font.lfFaceName, "Verdana") << c.control;
    // A negative lfHeight asks GDI for a character height rather than a cell height, so the design
    // height is negated after scaling.
    EXPECT_EQ(font.lfHeight, -ScaleToDpi(c.height, c.form->Dpi())) << c.control;
    EXPECT_EQ(font.lfCharSet, ANSI_CHARSET) << c.control;
    EXPECT_EQ(font.lfUnderline != 0, c.underline) << c.control;
  }
}

TEST_F(FormTest, ControlsStartAsTheTableSays) {
  auto& form = App().CreateForm<TfrmSample>();
  EXPECT_FALSE(form.Control("btnOff").Enabled());
  EXPECT_TRUE(form.Control("btnGo").Enabled());
  EXPECT_TRUE(form.Control("chkOption").Checked());
  EXPECT_EQ(form.Control("chkOption").Text(), "&Option");
  HWND bar = form.Control("pbProgress").Handle();
  // PBM_GETRANGE returns the low limit when wParam is TRUE and the high limit when it is FALSE, so
  // the range is 0 to 100 with the bar at 0.
  EXPECT_EQ(::SendMessageA(bar, PBM_GETRANGE, TRUE, 0), 0);
  EXPECT_EQ(::SendMessageA(bar, PBM_GETRANGE, FALSE, 0), 100);
  EXPECT_EQ(::SendMessageA(bar, PBM_GETPOS, 0, 0), 0);
  // Any limit at least this large passes, so the check only shows that the table put no small cap
  // on the edit.
  EXPECT_GE(
      static_cast<size_t>(::SendMessageA(form.Control("edtName").Handle(), EM_GETLIMITTEXT, 0, 0)),
      size_t{0x7FFFFFFE});
  EXPECT_EQ(form.Control("mmoInfo").Text(), "created");  // FormCreate ran
  EXPECT_EQ(form.creates, 1);
  EXPECT_FALSE(form.Visible());
  // An unknown control name throws std::out_of_range instead of returning an empty control.
  EXPECT_THROW(form.Control("nothing"), std::out_of_range);
}

TEST_F(FormTest, ButtonWithPictureCarriesA16PixelImage) {
  auto& form = App().CreateForm<TfrmSample>();
  HDC screen = ::GetDC(nullptr);
  // The screen DC is needed only to create a compatible bitmap and is released at once.
  // TBitmapHandle owns the bitmap and is moved into SetPicture.
  TBitmapHandle bitmap(::CreateCompatibleBitmap(screen, 16, 16));
  ::ReleaseDC(nullptr, screen);
  form.SetPicture("btnOK", std::move(bitmap));
  BUTTON_IMAGELIST list{};
  // BCM_GETIMAGELIST fills the struct with the button's image list; a nonzero result and a
  // non-null list show the picture was attached to the button.
  ASSERT_TRUE(::SendMessageA(form.Control("btnOK").Handle(), BCM_GETIMAGELIST, 0,
                             reinterpret_cast<LPARAM>(&list)));
  ASSERT_NE(list.himl, nullptr);
  int width = 0, height = 0;
  ::ImageList_GetIconSize(list.himl, &width, &height);
  EXPECT_EQ(width, ScaleToDpi(16, form.Dpi()));
  EXPECT_EQ(height, ScaleToDpi(16, form.Dpi()));
  // One image at the scaled 16-pixel size, with the caption kept, so the picture sits beside "OK"
  // instead of replacing it.
  EXPECT_EQ(::ImageList_GetImageCount(list.himl), 1);
  EXPECT_EQ(form.Control("btnOK").Text(), "OK");
}

TEST_F(FormTest, PictureTakesThePicturesSize) {
  auto& form = App().CreateForm<TfrmSample>();
  HDC screen = ::GetDC(nullptr);
  TBitmapHandle bitmap(::CreateCompatibleBitmap(screen, 30, 12));
  ::ReleaseDC(nullptr, screen);
  form.SetPicture("imgPicture", std::move(bitmap));
  RECT r = form.Control("imgPicture").Bounds();
  // The picture control is resized to the bitmap's 30x12, scaled to the form's DPI, rather than
  // keeping its table size.
  EXPECT_EQ(r.right - r.left, ScaleToDpi(30, form.Dpi()));
  EXPECT_EQ(r.bottom - r.top, ScaleToDpi(12, form.Dpi()));
  EXPECT_NE(::SendMessageA(form.Control("imgPicture").Handle(), STM_GETIMAGE, IMAGE_BITMAP, 0), 0);
}

TEST_F(FormTest, AutoSizedLabelFollowsItsText) {
  auto& form = App().CreateForm<TfrmSample>();
  TControl label = form.Control("lblName");
  RECT before = label.Bounds();
  label.SetText("&Name of a much longer kind");
  RECT after = label.Bounds();
  // An auto-sized label grows to the right only; its left and top stay put.
  EXPECT_GT(after.right - after.left, before.right - before.left);
  EXPECT_EQ(after.left, before.left);
  EXPECT_EQ(after.top, before.top);
  // A fixed-size label keeps its size.
  TControl wrap = form.Control("lblWrap");
  RECT fixed = wrap.Bounds();
  // 300 characters would widen an auto-sized label far past its place, so an unchanged right edge
  // shows this one is fixed.
  wrap.SetText(std::string(300, 'x'));
  EXPECT_EQ(wrap.Bounds().right, fixed.right);
}

TEST_F(FormTest, LinkLabelIsAquaWithAHandCursorAndClicks) {
  auto& form = App().CreateForm<TfrmSample>();
  HWND link = form.Control("lnkSite").Handle();
  HDC dc = ::GetDC(link);
  ::SendMessageA(form.Handle(), WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                 reinterpret_cast<LPARAM>(link));
  EXPECT_EQ(::GetTextColor(dc), kAqua);
  ::ReleaseDC(link, dc);
  // TRUE from WM_SETCURSOR means the form set the cursor itself, which must then be the system
  // hand.
  EXPECT_EQ(::SendMessageA(form.Handle(), WM_SETCURSOR, reinterpret_cast<WPARAM>(link), HTCLIENT),
            TRUE);
  EXPECT_EQ(::GetCursor(), ::LoadCursorA(nullptr, IDC_HAND));
  form.Control("lnkSite").Click();
  EXPECT_EQ(form.linkClicks, 1);
}

TEST_F(FormTest, FormColoursReachItsLabels) {
  TfrmOkOnly about;
  HWND label = about.Control("lblText").Handle();
  HDC dc = ::GetDC(label);
  // The form answers with a brush, which the static control paints its background with; that brush
  // must match the black background colour.
  auto brush = ::SendMessageA(about.Handle(), WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                              reinterpret_cast<LPARAM>(label));
  EXPECT_EQ(::GetTextColor(dc), RGB(255, 255, 255));
  EXPECT_EQ(::GetBkColor(dc), RGB(0, 0, 0));
  LOGBRUSH info{};
  ::GetObjectA(reinterpret_cast<HBRUSH>(brush), sizeof(info), &info);
  EXPECT_EQ(info.lbColor, RGB(0, 0, 0));
  ::ReleaseDC(label, dc);
}

// shows counts FormShow runs. visibleInShow records Visible() as seen inside FormShow, so false
// means FormShow ran before the window appeared.
TEST_F(FormTest, ShowRunsFormShowBeforeTheWindowIsVisibleEachTimeItAppears) {
  auto& form = App().CreateForm<TfrmSample>();
  form.Show();
  EXPECT_TRUE(form.Visible());
  EXPECT_EQ(form.shows, 1);
  EXPECT_FALSE(form.visibleInShow);
  form.Show();  // already visible: no second run
  EXPECT_EQ(form.shows, 1);
  form.Hide();
  EXPECT_FALSE(form.Visible());
  form.Show();
  EXPECT_EQ(form.shows, 2);
}

TEST_F(FormTest, AnErrorInFormShowIsPresentedAndTheFormShownAllTheSame) {
  auto& form = App().CreateForm<TfrmSample>();
  form.failInShow = true;
  // The watcher is in place before Show so that it catches the error dialog raised during it and
  // presses OK.
  TDialogWatcher watcher(kDialogClass, PressOk);
  form.Show();
  const TSeenWindow& seen = watcher.Seen();
  ASSERT_TRUE(seen.found);
  EXPECT_EQ(seen.texts, std::vector<std::string>{"Show failed."});
  EXPECT_TRUE(form.Visible());
}

TEST_F(FormTest, AnErrorInFormCreateIsPresentedAndTheFormExists) {
  // Set before creation, because FormCreate runs inside CreateForm.
  TfrmSample::failInCreate = true;
  TDialogWatcher watcher(kDialogClass, PressOk);
  auto& form = App().CreateForm<TfrmSample>();
  const TSeenWindow& seen = watcher.Seen();
  ASSERT_TRUE(seen.found);
  EXPECT_EQ(seen.texts, std::vector<std::string>{"Cannot read version."});
  EXPECT_EQ(seen.caption, App().Title());
  EXPECT_TRUE(::IsWindow(form.Handle()));
  // FormCreate threw before writing "created", so the memo keeps the empty text from the table.
  EXPECT_EQ(form.Control("mmoInfo").Text(), "");  // what the layout gave it
}

TEST_F(FormTest, AnErrorInAnEventHandlerIsPresentedAndTheLoopGoesOn) {
  auto& form = App().CreateForm<TfrmSample>();
  form.Show();
  TDialogWatcher watcher(kDialogClass, PressOk);
  form.Control("btnFail").Click();
  const TSeenWindow& seen = watcher.Seen();
  ASSERT_TRUE(seen.found);
  EXPECT_EQ(seen.caption, App().Title());
  EXPECT_EQ(seen.texts, std::vector<std::string>{"File not found."});
  // A normal click after the error still runs its handler, so the failure left the form working.
  form.Control("btnGo").Click();
  EXPECT_EQ(form.goClicks, 1);
}

// Enter on a focused button runs its handler from the keyboard routing, not
// from the window procedure; its error must reach the presenter all the same
// instead of leaving the message loop (which ended the program).
TEST_F(FormTest, AnErrorInAHandlerRunByAKeyIsPresentedAndTheLoopGoesOn) {
  auto& form = App().CreateForm<TfrmSample>();
  form.Show();
  form.Control("btnFail").SetFocus();
  TDialogWatcher watcher(kDialogClass, PressOk);
  // The key is posted to whatever holds the focus and only handled inside ProcessMessages, which
  // is why that call must not throw.
  PostKey(::GetFocus(), VK_RETURN);
  EXPECT_NO_THROW(App().ProcessMessages());
  const TSeenWindow& seen = watcher.Seen();
  ASSERT_TRUE(seen.found);
  EXPECT_EQ(seen.texts, std::vector<std::string>{"File not found."});
  EXPECT_TRUE(form.Visible());
  EXPECT_FALSE(App().Terminated());
  form.Control("btnGo").Click();
  EXPECT_EQ(form.goClicks, 1);
}

TEST_F(FormTest, CentredTheFirstTimeThenKeepsItsPlace) {
  auto& form = App().CreateForm<TfrmSample>();
  form.Show();
  RECT r{};
  ::GetWindowRect(form.Handle(), &r);
  int screenWidth = ::GetSystemMetrics(SM_CXSCREEN), screenHeight = ::GetSystemMetrics(SM_CYSCREEN);
  // Integer halving can differ by one pixel between window and screen, hence the tolerance of 1.
  EXPECT_NEAR((r.left + r.right) / 2, screenWidth / 2, 1);
  EXPECT_NEAR((r.top + r.bottom) / 2, screenHeight / 2, 1);
  ::SetWindowPos(form.Handle(), nullptr, 10, 20, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  form.Hide();
  form.Show();
  ::GetWindowRect(form.Handle(), &r);
  EXPECT_EQ(r.left, 10);
  EXPECT_EQ(r.top, 20);
}

TEST_F(FormTest, TabOrderIsTheTablesOrderOfFocusableControls) {
  auto& form = App().CreateForm<TfrmSample>();
  form.Show();
  // Only the focusable controls appear, in table order; btnOff, which starts disabled, is skipped.
  // The list ends with lstFiles again to check that Tab wraps round.
  const char* order[] = {"lstFiles", "mmoInfo", "edtName",   "chkOption", "btnOK",
                         "btnGo",    "btnFail", "btnCancel", "lstFiles"};
  form.Control(order[0]).SetFocus();
  for (size_t i = 1; i < std::size(order); ++i) {
    PostKey(::GetFocus(), VK_TAB);
    App().ProcessMessages();
    EXPECT_EQ(::GetFocus(), form.Control(order[i]).Handle()) << "after " << order[i - 1];
  }
}

TEST_F(FormTest, AccessLetterClicksItsButton) {
  auto& form = App().CreateForm<TfrmSample>();
  form.Show();
  form.Control("edtName").SetFocus();
  ::PostMessageA(::GetFocus(), WM_SYSCHAR, 'g', 0x20000000);
  App().ProcessMessages();
  EXPECT_EQ(form.goClicks, 1);
  // A label's letter gives the focus to the control after it.
  form.Control("lstFiles").SetFocus();
  ::PostMessageA(::GetFocus(), WM_SYSCHAR, 'n', 0x20000000);
  App().ProcessMessages();
  EXPECT_TRUE(form.Control("edtName").Focused());
}

// A letter that several enabled controls carry clicks none of them: each
// press moves the focus to the next of them after the focused control (a
// label's to the control after it), round again; Enter or Space then
// presses the focused one. A letter left to one control acts on it.
TEST_F(FormTest, ASharedAccessLetterMovesTheFocusInTurnAndClicksNothing) {
  auto& form = App().CreateForm<TfrmShared>();
  form.Show();
  // Posts Alt plus the letter to the focused control and pumps, so each press is handled before
  // the next.
  auto press = [&](char letter) {
    ::PostMessageA(::GetFocus(), WM_SYSCHAR, static_cast<WPARAM>(letter), 0x20000000);
    App().ProcessMessages();
  };
  struct {
    const char* focus;
    char letter;
    const char* focusAfter;
  } cases[] = {
      {"btnGo", 'f', "edtFind"},    {"edtFind", 'f', "chkFirst"}, {"chkFirst", 'F', "btnFetch"},
      {"btnFetch", 'f', "edtFind"}, {"btnOK", 'f', "edtFind"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("Alt+") + c.letter + " on " + c.focus);
    form.Control(c.focus).SetFocus();
    press(c.letter);
    EXPECT_TRUE(form.Control(c.focusAfter).Focused());
    EXPECT_EQ(form.fetchClicks, 0);
    EXPECT_FALSE(form.Control("chkFirst").Checked());
  }
  form.Control("btnGo").SetFocus();
  press('f');
  press('f');
  press('f');
  // From btnGo, three presses go edtFind, chkFirst, btnFetch.
  ASSERT_TRUE(form.Control("btnFetch").Focused());
  PostKey(::GetFocus(), VK_RETURN);
  App().ProcessMessages();
  EXPECT_EQ(form.fetchClicks, 1);
  // Two more presses wrap round past edtFind to chkFirst.
  press('f');
  press('f');
  ASSERT_TRUE(form.Control("chkFirst").Focused());
  PostKey(::GetFocus(), VK_SPACE);
  App().ProcessMessages();
  EXPECT_TRUE(form.Control("chkFirst").Checked());
  // Enter pressed only the focused btnFetch, and Space only toggled the check box; OK's event
  // never ran.
  EXPECT_EQ(form.okClicks, 0);

  // Alone on its letter, a button is clicked; with the others disabled, the
  // label's letter goes to its edit.
  press('g');
  EXPECT_EQ(form.goClicks, 1);
  // With the check box and Fetch disabled, the label's letter is left to one enabled target.
  form.Control("chkFirst").SetEnabled(false);
  form.Control("btnFetch").SetEnabled(false);
  form.Control("btnGo").SetFocus();
  press('f');
  EXPECT_TRUE(form.Control("edtFind").Focused());
  EXPECT_EQ(form.fetchClicks, 1);
}

// A form whose command answers the program's messages while it works, as a
// long command does, and meanwhile is clicked again, on itself and beside.
class TfrmBusy : public TForm {
 public:
  // Builds the window and its controls from the two static tables below.
  TfrmBusy() { Create(kDesc, kControls); }
  // Both clicks reach the form while this handler is still running: one is sent at once, and one
  // is posted and drained by the nested ProcessMessages.
  void btnWorkClick() {
    ++works;
    ::PostMessageA(Control("btnWork").Handle(), BM_CLICK, 0, 0);
    ::SendMessageA(Control("btnOther").Handle(), BM_CLICK, 0, 0);
    Application().ProcessMessages();
  }
  void btnOtherClick() { ++others; }
  int works = 0, others = 0;

  static constexpr TFormDesc kDesc{"TfrmBusy",           "Busy",      200, 40,
                                   TBorderStyle::Single, kSystemMenu, 11};
  // clang-format off
  static constexpr TControlDef<TfrmBusy> kControls[] = {
      {"btnWork", TControlKind::Button, nullptr, 8, 8, 80, 25, "&Work", 0, 0, &TfrmBusy::btnWorkClick},
      {"btnOther", TControlKind::Button, nullptr, 100, 8, 80, 25, "&Other", 0, 0, &TfrmBusy::btnOtherClick},
  };
  // clang-format on
};

// A click that reaches a form while one of its handlers runs starts no
// second command; once the handler has returned, clicks work again.
TEST_F(FormTest, AClickWhileAHandlerOfTheFormRunsStartsNothing) {
  auto& form = App().CreateForm<TfrmBusy>();
  form.Show();
  form.Control("btnWork").Click();
  App().ProcessMessages();
  // works stays 1 and others 0: neither the click on itself nor the click beside it started while
  // btnWorkClick ran.
  EXPECT_EQ(form.works, 1);
  EXPECT_EQ(form.others, 0);
  // After the handler has returned, the same kind of click runs normally.
  form.Control("btnOther").Click();
  EXPECT_EQ(form.others, 1);
}

TEST_F(FormTest, ShowModalAnswersEnterEscAndTheCloseBox) {
  auto& main = App().CreateForm<TfrmPlain>();
  main.Show();
  auto& form = App().CreateForm<TfrmSample>();
  // The main form's handle is handed to the sample form, whose OK handler records whether that
  // window was enabled (see ownerEnabledInClick below).
  form.mainHandle = main.Handle();
  struct {
    const char* focus;
    std::function<void(HWND)> act;
    TModalResult result;
    int okClicks;
  } cases[] = {
      {"edtName", [](HWND w) { PostKey(w, VK_RETURN); }, TModalResult::Ok, 1},
      {"edtName", [](HWND w) { PostKey(w, VK_ESCAPE); }, TModalResult::Cancel, 0},
      {"btnGo", [](HWND w) { PostKey(w, VK_RETURN); }, TModalResult::None, 0},  // clicks Go only
      {"btnCancel", [](HWND w) { PostKey(w, VK_RETURN); }, TModalResult::Cancel, 0},
      {"edtName", [](HWND w) { ::PostMessageA(::GetAncestor(w, GA_ROOT), WM_CLOSE, 0, 0); },
       TModalResult::Cancel, 0},
      {"edtName",
       [](HWND w) { ::PostMessageA(::GetAncestor(w, GA_ROOT), WM_SYSCOMMAND, SC_CLOSE, 0); },
       TModalResult::Cancel, 0},
  };
  for (const auto& c : cases) {
    // The click counters persist across rows, so they are cleared before each run.
    form.okClicks = 0;
    form.goClicks = 0;
    form.SetActiveControl(c.focus);
    HWND target = form.Control(c.focus).Handle();
    c.act(target);
    // Enter on Go does not end the modal run, so an Esc is queued after it. The row then expects
    // Cancel, with Go clicked once.
    if (c.result == TModalResult::None) PostKey(form.Handle(), VK_ESCAPE);  // ends the run
    TModalResult result = form.ShowModal();
    EXPECT_EQ(result, c.result == TModalResult::None ? TModalResult::Cancel : c.result) << c.focus;
    EXPECT_EQ(form.okClicks, c.okClicks) << c.focus;
    if (c.result == TModalResult::None) {
      EXPECT_EQ(form.goClicks, 1);
    }
    EXPECT_FALSE(form.Visible());
    // The owner is enabled again after every way out of ShowModal.
    EXPECT_TRUE(::IsWindowEnabled(main.Handle()));
  }
}

TEST_F(FormTest, ShowModalDisablesTheOtherWindowsWhileItRuns) {
  auto& main = App().CreateForm<TfrmPlain>();
  main.Show();
  auto& form = App().CreateForm<TfrmSample>();
  form.mainHandle = main.Handle();
  PostKey(form.Handle(), VK_RETURN);
  EXPECT_EQ(form.ShowModal(), TModalResult::Ok);
  // False means the main window was disabled while OK's handler ran inside the modal loop; it is
  // enabled again once ShowModal returns.
  EXPECT_FALSE(form.ownerEnabledInClick);
  EXPECT_TRUE(::IsWindowEnabled(main.Handle()));
  EXPECT_EQ(form.shows, 1);
}

TEST_F(FormTest, WithoutDefaultButtonEnterActsOnlyOnTheFocusedButtonAndEscOnNone) {
  auto& plain = App().CreateForm<TfrmPlain>();
  plain.Show();
  plain.Control("edtText").SetFocus();
  // Both keys are queued before the pump; neither clicks btnOne nor closes or ends the program,
  // because the plain form has no default or cancel button.
  PostKey(::GetFocus(), VK_RETURN);
  PostKey(::GetFocus(), VK_ESCAPE);
  App().ProcessMessages();
  EXPECT_EQ(plain.oneClicks, 0);
  EXPECT_TRUE(plain.Visible());
  EXPECT_FALSE(App().Terminated());
  plain.Control("btnOne").SetFocus();
  PostKey(::GetFocus(), VK_RETURN);
  App().ProcessMessages();
  EXPECT_EQ(plain.oneClicks, 1);
}

// Esc closes a box whose only button is OK as its close box does, without
// running OK's event; a window without OK or Cancel role keeps it open.
TEST_F(FormTest, WithoutCancelButtonEscClosesABoxThatHasAnOkButton) {
  auto& shared = App().CreateForm<TfrmShared>();
  TfrmOkOnly about;
  for (TForm* box : std::initializer_list<TForm*>{&about, &shared}) {
    SCOPED_TRACE(box->ClassName());
    PostKey(box->Handle(), VK_ESCAPE);
    // If Esc closed the box, this Enter is still queued when ShowModal returns and is drained
    // below, so it cannot reach the next box.
    PostKey(box->Handle(), VK_RETURN);  // reached only when Esc left the box open
    EXPECT_EQ(box->ShowModal(), TModalResult::Cancel);
    EXPECT_FALSE(box->Visible());
    MSG left;  // the Enter, left over: dropped, not pressed
    while (::PeekMessageA(&left, nullptr, 0, 0, PM_REMOVE)) {
    }
  }
  EXPECT_EQ(shared.okClicks, 0);
  ::PostMessageA(about.Handle(), WM_CLOSE, 0, 0);
  EXPECT_EQ(about.ShowModal(), TModalResult::Cancel);
}

TEST_F(FormTest, AWindowWithoutSystemMenuCannotBeClosedByTheUser) {
  // The plain form is created first and so is the main form, which makes the box below a secondary
  // window.
  App().CreateForm<TfrmPlain>();
  TfrmOkOnly progress(kNoBorderIcons);
  progress.Show();
  ::SendMessageA(progress.Handle(), WM_SYSCOMMAND, SC_CLOSE, 0);
  EXPECT_TRUE(progress.Visible());
}

TEST_F(FormTest, ClosingAnotherWindowHidesIt) {
  auto& main = App().CreateForm<TfrmPlain>();
  auto& other = App().CreateForm<TfrmSample>();
  main.Show();
  other.Show();
  other.Close();
  EXPECT_FALSE(other.Visible());
  // Closing a form that is not the main one hides it but keeps its window, and the application
  // keeps running.
  EXPECT_TRUE(::IsWindow(other.Handle()));
  EXPECT_FALSE(App().Terminated());
}

TEST_F(FormTest, ClosingTheMainWindowInAnyWayEndsTheMainLoop) {
  struct {
    const char* how;
    std::function<void(TfrmPlain&)> close;
  } cases[] = {
      {"Close button",
       [](TfrmPlain& f) { ::PostMessageA(f.Control("btnClose").Handle(), BM_CLICK, 0, 0); }},
      {"close box", [](TfrmPlain& f) { ::PostMessageA(f.Handle(), WM_SYSCOMMAND, SC_CLOSE, 0); }},
      {"Alt+F4",
       [](TfrmPlain& f) { ::PostMessageA(f.Handle(), WM_SYSKEYDOWN, VK_F4, 0x20000001); }},
  };
  for (const auto& c : cases) {
    // A fresh TApplication for each case, so the previous case's termination and forms do not
    // carry over.
    app_.reset();
    app_ = std::make_unique<TApplication>();
    auto& main = App().CreateForm<TfrmPlain>();
    App().CreateForm<TfrmSample>();
    c.close(main);
    // A loop that the close did not end stops after a while, with the window still shown.
    UINT_PTR timer = ::SetTimer(nullptr, 0, 10000, QuitLoop);
    App().Run(SW_SHOWNORMAL);
    ::KillTimer(nullptr, timer);
    EXPECT_TRUE(App().Terminated()) << c.how;
    EXPECT_FALSE(main.Visible()) << c.how;
  }
}

TEST_F(FormTest, SetTextNowPaintsWithoutTheMainLoop) {
  auto& form = App().CreateForm<TfrmSample>();
  form.Show();
  App().ProcessMessages();
  TControl label = form.Control("lblWrap");
  label.SetTextNow("Try data patches...");
  RECT pending{};
  // GetUpdateRect returns FALSE when no update region is pending, so SetTextNow must have painted
  // the label right away.
  EXPECT_FALSE(::GetUpdateRect(label.Handle(), &pending, FALSE));
  EXPECT_EQ(label.Text(), "Try data patches...");
  ::InvalidateRect(form.Handle(), nullptr, TRUE);
  // After the whole form is invalidated, PaintNow must clear the update region without the main
  // loop.
  form.PaintNow();
  EXPECT_FALSE(::GetUpdateRect(form.Handle(), &pending, FALSE));
}
