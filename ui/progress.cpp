#include "ui/progress.h"

#include "platform/win32/Application.h"

TfrmProgress* frmProgress = nullptr;

namespace {

// About one frame of the screen: painting more often shows nothing more.
constexpr uint64_t kFrameMs = 16;

// clang-format off
constexpr TFormDesc kForm{"TfrmProgress", "Progress", 258, 51, TBorderStyle::Single, kNoBorderIcons, 11};
// clang-format on

}  // namespace

// clang-format off
const TControlDef<TfrmProgress> TfrmProgress::kControls[] = {
    {"lblMsg", TControlKind::Label, nullptr, 0, 0, 258, 33, "", kWordWrap, 0, nullptr, &TfrmProgress::lblMsg_},
    {"ProgressBar1", TControlKind::ProgressBar, nullptr, 0, 38, 258, 13, "", kNoSettings, 0, nullptr},
};
// clang-format on

TfrmProgress::TfrmProgress() { Create(kForm, kControls); }

void TfrmProgress::ShowProgress(const TProgress& progress) {
  SetProgressText(ProgressText(progress));
}

void TfrmProgress::SetProgressText(const std::string& text) {
  pending_.assign(text);
  hasPending_ = true;
  if (!Visible()) {
    PaintPending();
    return;
  }
  const uint64_t now = ::GetTickCount64();
  if (lastPaint_ != 0 && now - lastPaint_ < kFrameMs) return;
  lastPaint_ = now;
  PaintPending();
  // The caller runs on the program's one thread and fetches no message
  // meanwhile: the system and other programs get their answers here. A
  // click that reaches a window now starts no second command (TForm runs
  // one handler of a form at a time), and the main window is hidden.
  Application().ProcessMessages();
}

void TfrmProgress::PaintPending() {
  if (!hasPending_) return;
  hasPending_ = false;
  lblMsg_.SetTextNow(pending_);
}

bool TfrmProgress::FormMessage(UINT message, WPARAM wParam, LPARAM) {
  if (message != WM_SHOWWINDOW) return false;
  if (wParam) {
    // The first text of each showing is painted at once.
    lastPaint_ = 0;
  } else {
    PaintPending();
  }
  return false;
}
