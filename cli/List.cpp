// morvi-cli list: the patch files of a folder with their descriptions.

#include <algorithm>
#include <cctype>
#include <ostream>

#include "cli/CommandLine.h"
#include "cli/Commands.h"
#include "cli/ExitCodes.h"
#include "cli/Printable.h"
#include "engine/PatchFile.h"
#include "platform/Error.h"
#include "platform/Folder.h"
#include "platform/IniFile.h"
#include "platform/Text.h"

const char kListUsage[] =
    "usage: morvi-cli list PATCHDIR [--json]\n"
    "\n"
    "Lists the *.morvi files of PATCHDIR, sorted without regard to case, each with\n"
    "its description.\n"
    "  --json   the list as one JSON document on standard output\n";

namespace {

constexpr char kFolderNotFound[] = "File not found";

bool LessIgnoringCase(const std::string& a, const std::string& b) {
  return std::lexicographical_compare(
      a.begin(), a.end(), b.begin(), b.end(),
      [](unsigned char x, unsigned char y) { return std::tolower(x) < std::tolower(y); });
}

// The columns a name takes: its characters, where it is UTF-8.
size_t Width(const std::string& name) {
  if (!IsValidUtf8(name)) return name.size();
  return static_cast<size_t>(std::count_if(name.begin(), name.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

}  // namespace

int RunList(const TArguments& parsed, const TConsole& console, TJson* json) {
  ExpectPositional(parsed, "PATCHDIR");
  // Names and paths stay in the program's own code page throughout: a
  // conversion through another text form would lose the letters it lacks.
  const std::string& typed = parsed.positional[0];
  const std::string folder =
      typed.empty() ? std::string(".") + kFolderSeparators[0] : FolderText(typed);
  std::vector<std::string> names;
  if (!ReadFolderFileNames(folder, names)) Raise(kFolderNotFound, TErrorKind::FileAccess);
  std::erase_if(names, [](const std::string& name) { return !IsPatchFileName(name); });
  std::sort(names.begin(), names.end(), LessIgnoringCase);
  size_t width = 0;
  for (const std::string& name : names) width = std::max(width, Width(name));
  TJson* files = nullptr;
  if (json) {
    (*json)["folder"] = parsed.positional[0];
    files = &((*json)["patchFiles"] = TJson::array());
  }
  for (const std::string& name : names) {
    TIniFile patchFile(folder + name);
    const std::string description =
        FileTextToActive(patchFile.ReadString(kPatchSection, kDescriptionKey, kNoDescription));
    if (files) {
      files->push_back({{"name", name}, {"description", description}});
      continue;
    }
    console.out << Printable(name) << std::string(width - Width(name) + 2, ' ')
                << Printable(description) << '\n';
  }
  if (json) return EndJson(*json, kExitDone, console.out);
  return kExitDone;
}
