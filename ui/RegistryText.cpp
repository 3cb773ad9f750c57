#include "ui/RegistryText.h"

#include "engine/RegistryEdit.h"
#include "platform/Error.h"

namespace {

// Each edit whole: a key padded with backslashes or a long data text cannot
// push the rest out of sight.
std::string Lines(const std::vector<TRegistryEdit>& edits) {
  std::string list;
  for (const TRegistryEdit& edit : edits) list += (list.empty() ? "" : "\r\n") + EditText(edit);
  return list;
}

}  // namespace

std::string SystemEditsList(const std::vector<TRegistryEdit>& edits) {
  return Lines(SystemEditsToAsk(edits));
}

std::string RefusedEditsList(const std::vector<TRegistryEdit>& edits) {
  return Lines(RefusedEdits(edits));
}

std::string RegistryEditsInfo(const std::vector<TRegistryEdit>& edits) {
  std::string info;
  for (const TRegistryEdit& edit : edits) {
    info += "\r\n" + EditText(edit);
    if (edit.Outcome == TRegistryEditOutcome::Refuse) {
      info += " - " + Fmt(kInfoRefused, edit.Why);
    } else if (edit.Outcome != TRegistryEditOutcome::Write) {
      info += " - " + Fmt(kInfoNotMade, edit.Why);
    } else if (edit.Class == TRegistryEditClass::SystemEdit) {
      info += std::string(" - ") + kInfoAskedFirst;
    }
  }
  return info.empty() ? info : std::string("\r\n\r\n") + kInfoRegistryEdits + info;
}
