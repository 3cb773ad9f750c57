// morvi-cli list: the patch files of a folder with their descriptions.

#include <algorithm>
#include <cctype>
#include <ostream>

#include "cli/CommandLine.h"
#include "cli/Commands.h"
#include "cli/ExitCodes.h"
#include "cli/Printable.h"
#include "engine/Check.h"
#include "engine/Clashes.h"
#include "engine/PatchFile.h"
#include "platform/Error.h"
#include "platform/Folder.h"
#include "platform/IniFile.h"
#include "platform/Text.h"

// Main's command table shows this text for --help on standard output, and after a usage error on
// standard error, below the error's message.
const char kListUsage[] =
    "usage: morvi-cli list PATCHDIR [--game DIR] [--json]\n"
    "\n"
    "Lists the *.morvi files of PATCHDIR, sorted without regard to case, each with\n"
    "its description. With --game, each file's state against DIR's FF7.EXE comes\n"
    "before its description (the window's marks in words: applied, applied in part,\n"
    "fits, fits in part, does not fit, bad patch file, no byte patches), and under\n"
    "it the files of PATCHDIR it clashes with (see conflicts), those applied said so.\n"
    "  --game DIR   the game folder whose FF7.EXE the files are checked against\n"
    "  --json       the list as one JSON document on standard output\n";

namespace {

// Both listings raise this as a file-access failure when the folder's names cannot be read.
constexpr char kFolderNotFound[] = "File not found";
// Under a file's line; %s are the names of the files it clashes with.
constexpr char kClashesWith[] = "  clashes with %s";
// Appended to a clash partner whose state is applied or applied in part, for example "a.morvi,
// b.morvi (applied)".
constexpr char kAppliedPartner[] = "%s (applied)";

// The window's marks in words.
constexpr char kStateApplied[] = "applied";
constexpr char kStateAppliedInPart[] = "applied in part";
constexpr char kStateFits[] = "fits";
constexpr char kStateFitsInPart[] = "fits in part";
constexpr char kStateDoesNotFit[] = "does not fit";
constexpr char kStateBadPatchFile[] = "bad patch file";
constexpr char kStateNoBytePatches[] = "no byte patches";

// A file's state as the window marks it, from the engine's verdict.
const char* StateWord(const TCheckReport& report) {
  // Both OutOfRange and DoesNotFit fall through to "does not fit", and so would any verdict
  // outside these cases.
  switch (VerdictOf(report)) {
    case TCheckVerdict::NoPatches: return kStateNoBytePatches;
    case TCheckVerdict::AllWillApply: return kStateFits;
    case TCheckVerdict::FitsInPart: return kStateFitsInPart;
    case TCheckVerdict::AppliedInPart: return kStateAppliedInPart;
    case TCheckVerdict::AlreadyApplied: return kStateApplied;
    case TCheckVerdict::BadPatchFile: return kStateBadPatchFile;
    case TCheckVerdict::OutOfRange:
    case TCheckVerdict::DoesNotFit: break;
  }
  return kStateDoesNotFit;
}

// Compares pointers, not letters: it holds only because states stores the very pointers StateWord
// returns, so an equal text held elsewhere would give false.
bool IsApplied(const char* state) { return state == kStateApplied || state == kStateAppliedInPart; }

// Casting to unsigned char keeps bytes above 0x7F from reaching tolower as negative values;
// "alpha.morvi" sorts before "Beta.morvi", and "ab" sorts before "ABC".
bool LessIgnoringCase(const std::string& a, const std::string& b) {
  return std::lexicographical_compare(
      a.begin(), a.end(), b.begin(), b.end(),
      [](unsigned char x, unsigned char y) { return std::tolower(x) < std::tolower(y); });
}

// The columns a name takes: its characters, where it is UTF-8.
size_t Width(const std::string& name) {
  // Counts every byte that is not a UTF-8 continuation byte (10xxxxxx): "é.morvi" is 8 bytes but 7
  // columns. Text that is not valid UTF-8 takes one column per byte.
  if (!IsValidUtf8(name)) return name.size();
  return static_cast<size_t>(std::count_if(name.begin(), name.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

// The list with each file's state against the game folder's FF7.EXE and the
// files it clashes with.
int ListWithGame(const TArguments& parsed, const std::string& folder, const TConsole& console,
                 TJson* json) {
  TClashSources sources;
  if (!ReadClashSources(GameFolderText(parsed), folder, sources))
    Raise(kFolderNotFound, TErrorKind::FileAccess);
  const std::vector<TFolderFile>& files = sources.Folder;
  // These vectors run parallel to files: entry i of each belongs to files[i], and the indices
  // FolderClashes and ClashingWith give refer to that same order.
  std::vector<const char*> states;
  std::vector<std::string> descriptions;
  std::vector<std::vector<TBytePlace>> places;
  size_t width = 0;
  for (const TFolderFile& file : files) {
    TIniFile patchFile(folder + file.Name);
    descriptions.push_back(
        FileTextToActive(patchFile.ReadString(kPatchSection, kDescriptionKey, kNoDescription)));
    // Stores the constant's own pointer, which IsApplied relies on later.
    states.push_back(StateWord(CheckBytePatches(patchFile, sources.Exe)));
    places.push_back(file.Places);
    width = std::max(width, Width(file.Name));
  }
  // The clashes are worked out once, over every file's places against the original, before any
  // line is written.
  const std::vector<TClash> clashes = FolderClashes(places, sources.Original());
  size_t stateWidth = 0;
  // Only the states that occur count: with "fits" and "does not fit" the state column is 12 wide.
  for (const char* state : states) stateWidth = std::max(stateWidth, std::string(state).size());
  TJson* items = nullptr;
  if (json) {
    (*json)["folder"] = parsed.positional[0];
    // The pointer is used only inside the loop below, before EndJson adds further members to the
    // document.
    items = &((*json)["patchFiles"] = TJson::array());
  }
  for (size_t i = 0; i < files.size(); ++i) {
    const std::vector<size_t> others = ClashingWith(clashes, i);
    if (items) {
      TJson with = TJson::array();
      for (size_t o : others)
        with.push_back({{"name", files[o].Name}, {"applied", IsApplied(states[o])}});
      items->push_back({{"name", files[i].Name},
                        {"description", descriptions[i]},
                        {"state", states[i]},
                        {"clashesWith", std::move(with)}});
      continue;
    }
    const std::string state = states[i];
    // Each column is padded to its widest entry plus two spaces: with a widest name of 10 columns,
    // a 7-column name gets 5 spaces.
    console.out << Printable(files[i].Name) << std::string(width - Width(files[i].Name) + 2, ' ')
                << state << std::string(stateWidth - state.size() + 2, ' ')
                << Printable(descriptions[i]) << '\n';
    // A file with no clashes gets no second line.
    if (others.empty()) continue;
    std::string names;
    for (size_t o : others) {
      const std::string name = Printable(FileTextToActive(files[o].Name));
      // Partners are joined with ", ", and an applied one gets its mark: "a.morvi, b.morvi
      // (applied)".
      names +=
          (names.empty() ? "" : ", ") + (IsApplied(states[o]) ? Fmt(kAppliedPartner, name) : name);
    }
    console.out << Fmt(kClashesWith, names) << '\n';
  }
  // Clashes do not change the exit code: a listing that runs through always ends with kExitDone.
  if (json) return EndJson(*json, kExitDone, console.out);
  return kExitDone;
}

}  // namespace

int RunList(const TArguments& parsed, const TConsole& console, TJson* json) {
  ExpectPositional(parsed, "PATCHDIR");
  // Names and paths stay in the program's own code page throughout: a
  // conversion through another text form would lose the letters it lacks.
  const std::string& typed = parsed.positional[0];
  // An empty PATCHDIR means the current folder, given as "." followed by the first separator; any
  // other text gets a separator only when it does not already end with one.
  const std::string folder =
      typed.empty() ? std::string(".") + kFolderSeparators[0] : FolderText(typed);
  // Without --game, the listing reads no FF7.EXE and works out no states and no clashes.
  if (parsed.game) return ListWithGame(parsed, folder, console, json);
  std::vector<std::string> names;
  if (!ReadFolderFileNames(folder, names)) Raise(kFolderNotFound, TErrorKind::FileAccess);
  std::erase_if(names, [](const std::string& name) { return !IsPatchFileName(name); });
  // This listing sorts by name; ListWithGame keeps the order in which ReadClashSources gives the
  // files.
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
      // In the document the name is the one read from the folder and the description has passed
      // through FileTextToActive; JsonText later makes both UTF-8.
      files->push_back({{"name", name}, {"description", description}});
      continue;
    }
    console.out << Printable(name) << std::string(width - Width(name) + 2, ' ')
                << Printable(description) << '\n';
  }
  if (json) return EndJson(*json, kExitDone, console.out);
  return kExitDone;
}
