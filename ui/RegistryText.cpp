/*
 * Turns a registry edit plan into plain text for two places: the question's list, which holds only
 * the system edits an Apply would write, capped in number and in length, and the description
 * pane's list of every edit with a note on what an Apply makes of it.
 */
#include "ui/RegistryText.h"

#include "engine/RegistryEdit.h"
#include "platform/Error.h"

namespace {

std::string Shortened(const std::string& text) {
  // A 95-character edit is cut to its first 87 characters plus "...", 90 in all.
  return text.size() <= kShownEditLength ? text : text.substr(0, kShownEditLength - 3) + "...";
}

}  // namespace

std::string SystemEditsList(const std::vector<TRegistryEdit>& edits) {
  std::string list;
  size_t count = 0;
  for (const TRegistryEdit& edit : edits) {
    if (edit.Class != TRegistryEditClass::SystemEdit || edit.Outcome != TRegistryEditOutcome::Write)
      continue;
    // Counting goes on past the cap: 11 such edits give 8 lines, then "and 3 more".
    if (++count <= kShownSystemEdits)
      list += (list.empty() ? "" : "\r\n") + Shortened(EditText(edit));
  }
  if (count > kShownSystemEdits)
    list += "\r\n" + Fmt(kSystemEditsMore, std::to_string(count - kShownSystemEdits));
  return list;
}

std::string RegistryEditsInfo(const std::vector<TRegistryEdit>& edits) {
  std::string info;
  for (const TRegistryEdit& edit : edits) {
    info += "\r\n" + EditText(edit);
    // Refused comes first, then any other outcome that is not a write, with its reason. A system
    // edit that is written is marked as asked first, and other writes get no note.
    if (edit.Outcome == TRegistryEditOutcome::Refuse) {
      info += " - " + Fmt(kInfoRefused, edit.Why);
    } else if (edit.Outcome != TRegistryEditOutcome::Write) {
      info += " - " + Fmt(kInfoNotMade, edit.Why);
    } else if (edit.Class == TRegistryEditClass::SystemEdit) {
      info += std::string(" - ") + kInfoAskedFirst;
    }
  }
  // With no edits the result stays empty. Otherwise a blank line and the heading go before the
  // lines.
  return info.empty() ? info : std::string("\r\n\r\n") + kInfoRegistryEdits + info;
}
