/*
 * Each question is a modal MessageDlg whose buttons come as {Yes, No} or {OK}, so a Confirm
 * function is true only when the dialog returns index 0, Yes. Texts worded by the engine break
 * lines with "\n" and go through DialogLines before they are shown. AskRegistryPolicy is the only
 * one that builds a result beyond a yes or no: it counts the plan's system edits to ask and its
 * refused edits, and returns a policy that carries the plan's address, so the vector must outlive
 * any use of that policy.
 */
#include "ui/Questions.h"

#include <windows.h>

#include "engine/Backup.h"
#include "engine/Check.h"
#include "engine/Remove.h"
#include "platform/Error.h"
#include "platform/Text.h"
#include "platform/win32/Application.h"
#include "platform/win32/MessageDialog.h"
#include "settings/MorviSetup.h"
#include "ui/RegistryText.h"
#include "ui/mainwin.h"

// No (index 1) is the default, so a stray Enter keeps the file that is there.
bool ConfirmReplacePatch(const std::string& name) {
  return MessageDlg(kConfirmCaption, Fmt(kReplacePatchQuestion, name), TMsgDlgIcon::Question,
                    {kYesButton, kNoButton}, 1, 1) == 0;
}

namespace {

// The engine's lines apart by "\n"; a dialog's text breaks at "\r\n".
std::string DialogLines(const std::string& text) {
  // Each "\n" gets a "\r" put in before it: "a\nb" becomes "a\r\nb".
  std::string lines;
  for (char c : text) {
    if (c == '\n') lines += '\r';
    lines += c;
  }
  return lines;
}

}  // namespace

void TellApplyNotes(const std::vector<std::string>& notes) {
  if (notes.empty()) return;
  std::string text;
  // A blank line between notes; the first note gets nothing before it.
  for (const std::string& note : notes) text += (text.empty() ? "" : "\n\n") + note;
  MessageDlg(Application().Title(), DialogLines(text), TMsgDlgIcon::Information, {kOkButton}, 0, 0);
}

bool ConfirmRestore(const TRestorePlan& plan) {
  // Restoring over another release would lose it: only a deliberate Yes does.
  const int defaultButton = plan.OtherRelease ? 1 : 0;
  return MessageDlg(kConfirmCaption, DialogLines(RestoreQuestion(plan)), TMsgDlgIcon::Question,
                    {kYesButton, kNoButton}, defaultButton, 1) == 0;
}

bool ConfirmRemove(const std::string& question) {
  return MessageDlg(kConfirmCaption, DialogLines(question), TMsgDlgIcon::Question,
                    {kYesButton, kNoButton}, 0, 1) == 0;
}

bool ConfirmApplyInPart(const std::string& name, const TCheckReport& report) {
  // An Apply that stops writes nothing at all.
  if (report.StopsAt) return true;
  // With 10 byte patches, 6 to apply and 1 already applied, notWritten is 3 and the question is
  // asked.
  const auto [willApply, applied] = CountStatuses(report);
  const size_t total = report.Patches.size();
  const size_t notWritten = total - willApply - applied;
  // Nothing to apply means nothing is written, and nothing unwritten means the whole patch goes
  // in; neither case needs the question.
  if (willApply == 0 || notWritten == 0) return true;
  // The name first, then the counts: a "%s" in the name stays as it is.
  const std::string_view text = ByCount(notWritten, kApplyInPartQuestionOne, kApplyInPartQuestion);
  // The text up to the first placeholder, then the name as it is, then the rest after the two
  // placeholder characters, filled with the two counts.
  const size_t at = FirstPlaceholder(text);
  const std::string question =
      std::string(text.substr(0, at)) + name +
      Fmt(text.substr(at + 2), std::to_string(notWritten), std::to_string(total));
  // A warning with No as the default: the user has to choose to apply in part.
  return MessageDlg(kConfirmCaption, question, TMsgDlgIcon::Warning, {kYesButton, kNoButton}, 1,
                    1) == 0;
}

TRegistryEditsSwitch RegistrySwitch(const TMorviSettings& settings) {
  return settings.RegEdit ? TRegistryEditsSwitch::On : TRegistryEditsSwitch::Off;
}

TRegistryPolicy AskRegistryPolicy(const std::vector<TRegistryEdit>& plan,
                                  const TMorviSettings& settings) {
  // With registry edits off, the plan is not used and nothing is asked.
  if (!settings.RegEdit) return {TRegistryEditsSwitch::Off, false};
  const size_t asked = SystemEditsToAsk(plan).size();
  const size_t refused = RefusedEdits(plan).size();
  std::string refusedList;
  if (refused > 0)
    refusedList = std::string(kRefusedEditsHeading) + "\r\n" + RefusedEditsList(plan);
  // With no system edits to ask about, refused edits are only reported in an OK notice, and the
  // plan's other edits go ahead.
  if (asked == 0) {
    if (refused > 0)
      MessageDlg(kConfirmCaption, RefusedNotice(refused), refusedList, TMsgDlgIcon::Warning,
                 {kOkButton}, 0, 0);
    return {TRegistryEditsSwitch::On, false, &plan};
  }
  // The question and the details each get the refused part added, so a single dialog covers both.
  std::string question =
      Fmt(ByCount(asked, kSystemEditsQuestionOne, kSystemEditsQuestionMany), std::to_string(asked));
  std::string details = SystemEditsList(plan);
  if (refused > 0) {
    question += "\r\n\r\n" + RefusedNotice(refused);
    details += "\r\n\r\n" + refusedList;
  }
  // No is the default, and a No still applies the patch, without its system edits.
  const bool yes = MessageDlg(kConfirmCaption, question, details, TMsgDlgIcon::Warning,
                              {kYesButton, kNoButton}, 1, 1) == 0;
  return {TRegistryEditsSwitch::On, yes, &plan};
}
