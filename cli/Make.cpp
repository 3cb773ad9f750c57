#include "cli/Make.h"

#include <optional>
#include <ostream>

#include "cli/Json.h"
#include "cli/MorviCli.h"
#include "engine/Backup.h"
#include "engine/BytePatch.h"
#include "engine/MakePatch.h"
#include "platform/Error.h"
#include "platform/Files.h"

namespace {

constexpr char kMakeUsage[] =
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
    "            1 refused (the same bytes, a shorter MODIFIED, PATCHFILE exists)\n";

constexpr char kMade[] = "Wrote %s: %s byte patches";
constexpr char kMadeOne[] = "Wrote %s: %s byte patch";
constexpr char kOutputArgument[] = "-o PATCHFILE";
constexpr char kOriginalArgument[] = "ORIGINAL";
constexpr char kModifiedArgument[] = "MODIFIED";

struct TMakeArguments {
  std::vector<std::string> positional;
  std::optional<std::string> game, output, description;
  TMakeOptions options;
  bool force = false, json = false, help = false;
};

struct TUsageError {
  std::string message;
};

TMakeArguments ParseMakeArguments(const std::vector<std::string>& args) {
  TMakeArguments parsed;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // An option with a value: "--game DIR" or "--game=DIR".
    const auto value = [&](const char* name, const char* shortName = nullptr) {
      const std::string prefix = std::string(name) + "=";
      if (arg.starts_with(prefix)) return std::optional<std::string>(arg.substr(prefix.size()));
      if (arg != name && (!shortName || arg != shortName)) return std::optional<std::string>();
      if (i + 1 == args.size()) throw TUsageError{Fmt(kMissingValue, arg)};
      return std::optional<std::string>(args[++i]);
    };
    if (arg == "--help" || arg == "-h") {
      parsed.help = true;
    } else if (auto game = value("--game")) {
      parsed.game = *game;
    } else if (auto output = value("--output", "-o")) {
      parsed.output = *output;
    } else if (auto description = value("--description")) {
      parsed.description = *description;
    } else if (auto name = value("--name")) {
      parsed.options.Name = *name;
    } else if (arg == "--force") {
      parsed.force = true;
    } else if (arg == "--json") {
      parsed.json = true;
    } else if (arg.size() > 1 && arg[0] == '-') {
      throw TUsageError{Fmt(kUnknownOption, arg)};
    } else {
      parsed.positional.push_back(arg);
    }
  }
  if (parsed.help) return parsed;
  if (!parsed.output) throw TUsageError{Fmt(kMissingArgument, kOutputArgument)};
  const size_t wanted = parsed.game ? 0 : 2;
  if (parsed.positional.size() > wanted)
    throw TUsageError{Fmt(kExtraArgument, parsed.positional[wanted])};
  if (parsed.positional.size() < wanted)
    throw TUsageError{
        Fmt(kMissingArgument, parsed.positional.empty() ? kOriginalArgument : kModifiedArgument)};
  return parsed;
}

// The patch file's name without its folder and extension: a description
// that says at least which patch it is.
std::string NameOf(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = name.find_last_of('.');
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

}  // namespace

int RunMake(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  TMakeArguments parsed;
  try {
    parsed = ParseMakeArguments(args);
  } catch (const TUsageError& e) {
    err << e.message << '\n' << kMakeUsage;
    return kExitOther;
  }
  if (parsed.help) {
    out << kMakeUsage;
    return kExitDone;
  }
  TJsonWriter jsonWriter;
  TJsonWriter* json = parsed.json ? &jsonWriter : nullptr;
  if (json) json->BeginObject().Add("command", kMakeCommand).Add("version", MORVI_VERSION);
  try {
    std::string original, modified;
    if (parsed.game) {
      const std::string folder = FolderArgument(*parsed.game);
      original = folder + kBackupName;
      modified = folder + kExeName;
    } else {
      original = parsed.positional[0];
      modified = parsed.positional[1];
    }
    const std::string patchFile = AbsolutePath(*parsed.output);
    parsed.options.Description = parsed.description ? *parsed.description : NameOf(patchFile);
    if (json) json->Add("original", original).Add("modified", modified).Add("patchFile", patchFile);
    const size_t count = MakePatchFile(original, modified, patchFile, parsed.options, parsed.force);
    if (!json) {
      out << Fmt(ByCount(count, kMadeOne, kMade), patchFile, std::to_string(count)) << '\n';
      return kExitDone;
    }
    json->Add("numPatches", static_cast<int64_t>(count));
    return EndJsonDocument(*json, kExitDone, out);
  } catch (const EMorviError& e) {
    return ReportFailure(e, json, out, err);
  }
}
