#include "ui/progress.h"

TfrmProgress* frmProgress = nullptr;

namespace {

// clang-format off
constexpr TFormDesc kForm{"TfrmProgress", "Progress", 258, 51, TBorderStyle::Single, kNoBorderIcons, 11};

constexpr TControlDef<TfrmProgress> kControls[] = {
    {"lblMsg", TControlKind::Label, nullptr, 0, 0, 258, 33, "", kWordWrap, 0, nullptr},
    {"ProgressBar1", TControlKind::ProgressBar, nullptr, 0, 38, 258, 13, "", kNoSettings, 0, nullptr},
};
// clang-format on

}  // namespace

TfrmProgress::TfrmProgress() { Create(kForm, kControls); }

void TfrmProgress::SetProgressText(const std::string& text) { Control("lblMsg").SetTextNow(text); }
