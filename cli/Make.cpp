// morvi-cli make: a patch file from two executables.

#include <ostream>

#include "cli/CommandLine.h"
#include "cli/Commands.h"
#include "cli/ExitCodes.h"
#include "engine/Backup.h"
#include "engine/BytePatch.h"
#include "engine/MakePatch.h"
#include "platform/Error.h"
#include "platform/Files.h"
#include "platform/PathText.h"

const char kMakeUsage[] =
    "usage: morvi-cli make ORIGINAL MODIFIED -o PATCHFILE [--description TEXT] [--name TEXT]\n"
    "                      [--force] [--json]\n"
    "       morvi-cli make --game DIR -o PATCHFILE [...]\n"
    "\n"
    "Writes a patch file that turns ORIGINAL into MODIFIED: the changed bytes as\n"
    "byte patches of at most 255 bytes (Search from ORIGINAL, Replace from\n"
    "MODIFIED), stretches a few equal bytes apart joined into one. Bytes added at\n"
    "the end come through patches chained from the last bytes already there. A\n"
    "MODIFIED shorter than ORIGINAL is refused: a patch file cannot shorten FF7.EXE.\n"
    "With --game, ORIGINAL is DIR's backup FF7.MORVIBACKUP and MODIFIED its\n"
    "FF7.EXE: what you changed, as a patch to share.\n"
    "  -o PATCHFILE         the patch file to write\n"
    "  --description TEXT   its one-line description (default: PATCHFILE's name)\n"
    "  --name TEXT          name the byte patches TEXT 1, TEXT 2, ... (default:\n"
    "                       each by its offset)\n"
    "  --force              replace PATCHFILE when it exists\n"
    "  --json               the result as one JSON document on standard output\n"
    "exit codes: 0 written, 4 a file cannot be read or PATCHFILE cannot be written,\n"
    "            1 refused (the same bytes, a shorter MODIFIED, PATCHFILE exists,\n"
    "            PATCHFILE is ORIGINAL or MODIFIED, even with --force)\n";

namespace {

// ByCount chooses between this and kMadeOne by count: a count of 1 gives "Wrote X: 1 byte patch".
constexpr char kMade[] = "Wrote %s: %s byte patches";
constexpr char kMadeOne[] = "Wrote %s: %s byte patch";
// Named in the missing-argument usage messages below.
constexpr char kOutputArgument[] = "-o PATCHFILE";
constexpr char kOriginalArgument[] = "ORIGINAL";
constexpr char kModifiedArgument[] = "MODIFIED";

// The patch file's name without its folder and extension: a description
// that says at least which patch it is.
std::string NameWithoutExtension(const std::string& path) {
  // Both separators split the path on every platform, so a name typed with either one loses its
  // folder.
  const std::string name = NameOf(path, "/\\");
  const size_t dot = name.find_last_of('.');
  // A dot at position 0 keeps the whole name, so ".morvi" stays ".morvi"; "fix.v2.morvi" becomes
  // "fix.v2".
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

}  // namespace

int RunMake(const TArguments& parsed, const TConsole& console, TJson* json) {
  // -o is checked first, before the count of positional arguments.
  if (!parsed.output) throw TUsageError{Fmt(kMissingArgument, kOutputArgument)};
  // With --game the backup and FF7.EXE stand in for both files, so no positional argument is
  // allowed; without it, exactly two. With --game and one name, that name is reported as extra.
  const size_t wanted = parsed.game ? 0 : 2;
  if (parsed.positional.size() > wanted)
    throw TUsageError{Fmt(kExtraArgument, parsed.positional[wanted])};
  if (parsed.positional.size() < wanted)
    throw TUsageError{
        // With no names the missing one is ORIGINAL; with one name it is MODIFIED.
        Fmt(kMissingArgument, parsed.positional.empty() ? kOriginalArgument : kModifiedArgument)};
  std::string original, modified;
  if (parsed.game) {
    const std::string folder = FolderText(*parsed.game);
    original = InFolder(folder, kBackupName);
    modified = InFolder(folder, kExeName);
  } else {
    original = parsed.positional[0];
    modified = parsed.positional[1];
  }
  // The absolute path is what the default description, the document and the report line all show.
  const std::string patchFile = AbsolutePath(*parsed.output);
  TMakeOptions options;
  if (parsed.name) options.Name = *parsed.name;
  options.Description = parsed.description ? *parsed.description : NameWithoutExtension(patchFile);
  // The paths go into the document before MakePatchFile runs, so a failure ended through Main's
  // error handling still leaves them in it.
  if (json) {
    (*json)["original"] = original;
    (*json)["modified"] = modified;
    (*json)["patchFile"] = patchFile;
  }
  // This function returns only kExitDone, so every refusal and every failure of the write reaches
  // the caller as an exception.
  const size_t count = MakePatchFile(original, modified, patchFile, options, parsed.force);
  if (!json) {
    console.out << Fmt(ByCount(count, kMadeOne, kMade), patchFile, std::to_string(count)) << '\n';
    return kExitDone;
  }
  (*json)["numPatches"] = count;
  return EndJson(*json, kExitDone, console.out);
}
