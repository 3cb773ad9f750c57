#pragma once
// progress: the small window shown while a patch is applied.

#include <cstdint>
#include <string>

#include "engine/Progress.h"
#include "platform/win32/Form.h"

class TfrmProgress : public TForm {
 public:
  TfrmProgress();

  // The progress sink of an Apply: each event in the words ProgressText
  // gives it, through SetProgressText.
  void ShowProgress(const TProgress& progress);

  // Each text replaces the one before, in
  // order; the newest is painted at once when a frame has passed since the
  // last painting, and the waiting messages of the program are answered
  // then, so that neither a patch file of many patches nor the screen holds
  // the other up. The last text is painted before the window hides. While
  // the window is hidden the label takes each text at once.
  void SetProgressText(const std::string& text);

 protected:
  bool FormMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  static const TControlDef<TfrmProgress> kControls[];

  void PaintPending();

  TControl lblMsg_;  // bound by the table

  std::string pending_;
  bool hasPending_ = false;
  uint64_t lastPaint_ = 0;  // GetTickCount64 of the last painting; 0: none since shown
};

extern TfrmProgress* frmProgress;
