#pragma once
// aboutmorvi: the About box with the version line and the maker's links.

#include "platform/win32/Form.h"

// The maker's addresses behind the two links.
inline constexpr char kMakerMail[] = "morvi@halvenor.example";
inline constexpr char kMakerWebSite[] = "https://halvenor.example/morvi/";

inline constexpr char kVersionPrefix[] = "Morvi ";
inline constexpr char kVersionSuffix[] = " by";

class TfrmAboutMorvi : public TForm {
 public:
  TfrmAboutMorvi();

  void Label11Click();
  void Label12Click();

 protected:
  void FormCreate() override;

 private:
  static const TControlDef<TfrmAboutMorvi> kControls[];

  TControl LabelVersion_;  // bound by the table
};

extern TfrmAboutMorvi* frmAboutMorvi;
