#include "ui/aboutmorvi.h"

#include <shellapi.h>

#include <string>

#include "support/baseutil.h"
#include "ui/Resources.h"

TfrmAboutMorvi* frmAboutMorvi = nullptr;

namespace {

constexpr char kMailLinkPrefix[] = "mailto:";
constexpr char kOpenVerb[] = "open";
constexpr char kCredits[] =
    "Made with care for the players who keep an old game alive. Thanks to everyone who tested.";

// clang-format off
constexpr TFormDesc kForm{"TfrmAboutMorvi", "About Morvi", 424, 250, TBorderStyle::Single, kSystemMenu, 13, RGB(0, 0, 0), RGB(255, 255, 255), IDI_MORVI};
// clang-format on

// The shell's answer is not looked at: a link nobody can open does nothing.
void OpenLink(const std::string& link) {
  ShellExecuteA(nullptr, kOpenVerb, link.c_str(), "", "", SW_SHOW);
}

}  // namespace

// clang-format off
// The two links are wider than drawn at 96 DPI (54 and 120) so that their
// underlined names are not cut off: links do not size themselves to the text.
const TControlDef<TfrmAboutMorvi> TfrmAboutMorvi::kControls[] = {
    {"Image1", TControlKind::Picture, nullptr, 0, 0, 250, 250, "", kNoSettings, IDB_ABOUT_PICTURE, nullptr},
    {"Label12", TControlKind::LinkLabel, nullptr, 291, 81, 130, 16, "Halvenor's website", kNoSettings, 0, &TfrmAboutMorvi::Label12Click},
    {"LabelVersion", TControlKind::Label, nullptr, 256, 10, 57, 16, "Morvi by", kAutoSize, 0, nullptr, &TfrmAboutMorvi::LabelVersion_},
    {"Label11", TControlKind::LinkLabel, nullptr, 355, 26, 64, 16, "Halvenor", kNoSettings, 0, &TfrmAboutMorvi::Label11Click},
    {"Label13", TControlKind::Label, nullptr, 256, 65, 79, 16, "Updates at:", kNoSettings, 0, nullptr},
    {"Label2", TControlKind::Label, nullptr, 256, 144, 161, 65, kCredits, kWordWrap, 0, nullptr},
    {"BitBtn1", TControlKind::BitButton, nullptr, 344, 216, 75, 25, "OK", kDefault | kModalOk, IDB_OK, nullptr},
};
// clang-format on

TfrmAboutMorvi::TfrmAboutMorvi() { Create(kForm, kControls); }

void TfrmAboutMorvi::FormCreate() {
  LabelVersion_.SetText(kVersionPrefix + ReadVersionInfo() + kVersionSuffix);
}

void TfrmAboutMorvi::Label11Click() { OpenLink(std::string(kMailLinkPrefix) + kMakerMail); }

void TfrmAboutMorvi::Label12Click() { OpenLink(kMakerWebSite); }
