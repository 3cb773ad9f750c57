// morvi-cli conflicts: the pairs of patch files of a folder that are in each
// other's way, with the places where they meet.

#include <algorithm>
#include <cstdio>
#include <ostream>

#include "cli/CommandLine.h"
#include "cli/Commands.h"
#include "cli/ExitCodes.h"
#include "cli/Printable.h"
#include "engine/Clashes.h"
#include "platform/Error.h"
#include "platform/Text.h"

// Usage text for conflicts; exit code 7 comes from a non-empty clash list, and 4 comes from a
// folder that cannot be read.
const char kConflictsUsage[] =
    "usage: morvi-cli conflicts PATCHDIR [--game DIR] [--json]\n"
    "\n"
    "Finds the *.morvi files of PATCHDIR that are in each other's way: each byte\n"
    "patch at its offset, against the original FF7.EXE (DIR's backup, or its FF7.EXE\n"
    "when there is no backup). Two files clash where both write a byte with\n"
    "different values, where one writes a byte that the other's Search wants\n"
    "otherwise, or where one's Search wants what the other writes (they fit only in\n"
    "that order, which is named). The same bytes written alike are no clash. One\n"
    "line per pair of files, then one per place: offset, length and how they meet.\n"
    "Without --game each byte patch is taken to fit.\n"
    "  --game DIR   the game folder whose original the files are read against\n"
    "  --json       the pairs as one JSON document on standard output\n"
    "exit codes: 0 no files clash, 7 some files clash, 4 PATCHDIR or FF7.EXE cannot\n"
    "            be read\n";

namespace {

// Raised with kind FileAccess, which ExitCodeOf turns into exit 4.
constexpr char kFolderNotFound[] = "File not found";
// %s are the two files' names and the number of places.
constexpr char kPairLine[] = "%s and %s clash in %s places:";
// ByCount chooses between each singular and plural pair from the count.
constexpr char kPairLineOne[] = "%s and %s clash in %s place:";
constexpr char kNoClashes[] = "No patch files clash";
constexpr char kClashesCount[] = "%s pairs of patch files clash";
constexpr char kClashesCountOne[] = "%s pair of patch files clashes";
constexpr char kBytes[] = "%s bytes";
constexpr char kByte[] = "%s byte";

// Three placeholders replaced in order; one inside an argument stays.
std::string Fmt3(std::string_view text, std::string_view a, std::string_view b,
                 std::string_view c) {
  // The placeholder is two characters long, so the rest of the text starts at at + 2. Text with no
  // placeholder comes back unchanged.
  const size_t at = FirstPlaceholder(text);
  if (at == std::string_view::npos) return std::string(text);
  // a is appended without being scanned, so a "%s" inside a file name is kept. With "%s and %s
  // clash in %s places:" and a = "x.morvi", this gives "x.morvi" followed by Fmt(" and %s clash in
  // %s places:", b, c).
  return std::string(text.substr(0, at)).append(a) + Fmt(text.substr(at + 2), b, c);
}

std::string PlaceLine(const TClashRun& run, const std::string& first, const std::string& second) {
  char head[32];
  // The offset is printed as 8 hexadecimal digits: offset 0x1A2B gives "  0x00001A2B  ", well
  // inside the 32-byte buffer.
  std::snprintf(head, sizeof head, "  0x%08X  ", static_cast<unsigned>(run.Offset));
  std::string length = Fmt(ByCount(run.Length, kByte, kBytes), std::to_string(run.Length));
  // The length is padded to at least 9 characters so that the clash texts line up: "1 byte"
  // becomes "1 byte   ", while "1000 bytes" stays as it is.
  length.resize(std::max<size_t>(length.size(), 9), ' ');
  return head + length + "  " + Printable(ClashText(run.Kind, first, second));
}

}  // namespace

int RunConflicts(const TArguments& parsed, const TConsole& console, TJson* json) {
  ExpectPositional(parsed, "PATCHDIR");
  const std::string& typed = parsed.positional[0];
  // An empty PATCHDIR becomes the current folder written out, ".\" on Windows or "./" elsewhere,
  // instead of the empty text that FolderText would keep.
  const std::string folder =
      typed.empty() ? std::string(".") + kFolderSeparators[0] : FolderText(typed);
  // Without --game the game text stays empty; as the usage says, each byte patch is then taken to
  // fit.
  const std::string game = parsed.game ? GameFolderText(parsed) : std::string();
  TClashSources sources;
  if (!ReadClashSources(game, folder, sources)) Raise(kFolderNotFound, TErrorKind::FileAccess);
  // The places are built in sources.Folder's order, so a clash's First and Second index back into
  // sources.Folder for the file names.
  std::vector<std::vector<TBytePlace>> places;
  places.reserve(sources.Folder.size());
  for (const TFolderFile& file : sources.Folder) places.push_back(file.Places);
  const std::vector<TClash> clashes = FolderClashes(places, sources.Original());
  const int exitCode = clashes.empty() ? kExitDone : kExitClashes;
  if (json) {
    (*json)["folder"] = typed;
    TJson& pairs = (*json)["clashes"] = TJson::array();
    for (const TClash& clash : clashes) {
      const std::string& first = sources.Folder[clash.First].Name;
      const std::string& second = sources.Folder[clash.Second].Name;
      TJson runs = TJson::array();
      for (const TClashRun& run : clash.Runs)
        runs.push_back({{"offset", run.Offset},
                        {"length", run.Length},
                        {"kind", ClashCode(run.Kind)},
                        {"text", ClashText(run.Kind, first, second)}});
      pairs.push_back({{"first", first}, {"second", second}, {"places", std::move(runs)}});
    }
    return EndJson(*json, exitCode, console.out);
  }
  for (const TClash& clash : clashes) {
    // The names are converted for the console only; the JSON above keeps them as they were read.
    const std::string first = FileTextToActive(sources.Folder[clash.First].Name);
    const std::string second = FileTextToActive(sources.Folder[clash.Second].Name);
    console.out << Fmt3(ByCount(clash.Runs.size(), kPairLineOne, kPairLine), Printable(first),
                        Printable(second), std::to_string(clash.Runs.size()))
                << '\n';
    for (const TClashRun& run : clash.Runs) console.out << PlaceLine(run, first, second) << '\n';
  }
  // The summary line comes after every pair and counts the pairs, not the places.
  if (clashes.empty())
    console.out << kNoClashes << '\n';
  else
    console.out << Fmt(ByCount(clashes.size(), kClashesCountOne, kClashesCount),
                       std::to_string(clashes.size()))
                << '\n';
  return exitCode;
}
