#pragma once
// progress: the small window shown while a patch is applied.

#include <string>

#include "platform/win32/Form.h"

class TfrmProgress : public TForm {
 public:
  TfrmProgress();

  // The progress sink of an Apply: replaces the message and paints it on the
  // screen before it returns, since the main loop does not run meanwhile.
  void SetProgressText(const std::string& text);
};

extern TfrmProgress* frmProgress;
