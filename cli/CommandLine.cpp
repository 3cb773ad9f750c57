#include "cli/CommandLine.h"

#include <ostream>

#include "engine/PatchFile.h"
#include "platform/Error.h"
#include "platform/Files.h"

namespace {

constexpr char kGameArgument[] = "--game DIR";
constexpr char kPatchFileArgument[] = "PATCHFILE";

// The patch file named on the command line, against the current folder: a
// bare name would otherwise be looked for in the settings folder, as the
// private-profile rules look for a file named without a folder. One that
// cannot be read would read as one without keys and pass for an empty patch;
// a command line names it on purpose, so that is an error.
std::string PatchFilePath(const std::string& name) {
  const std::string path = AbsolutePath(name);
  RefuseUnusableFile(path);
  return path;
}

// The patch file's argument is looked at before --game, as it comes first.
std::string PatchGameFolder(const TArguments& parsed) {
  ExpectPositional(parsed, kPatchFileArgument);
  return GameFolderText(parsed);
}

}  // namespace

std::string FolderText(const std::string& typed) {
  if (typed.empty() || kFolderSeparators.find(typed.back()) != std::string_view::npos) return typed;
  return typed + kFolderSeparators[0];
}

std::string GameFolderText(const TArguments& parsed) {
  if (!parsed.game) throw TUsageError{Fmt(kMissingArgument, kGameArgument)};
  return FolderText(*parsed.game);
}

void ExpectPositional(const TArguments& parsed, const char* name) {
  if (parsed.positional.empty()) throw TUsageError{Fmt(kMissingArgument, name)};
  if (parsed.positional.size() > 1) throw TUsageError{Fmt(kExtraArgument, parsed.positional[1])};
}

TRegistryPolicy RegistryPolicyOf(const TArguments& parsed) {
#ifdef _WIN32
  constexpr TRegistryEditsSwitch kHere = TRegistryEditsSwitch::On;
#else
  constexpr TRegistryEditsSwitch kHere = TRegistryEditsSwitch::NoRegistry;
#endif
  return {parsed.noRegistry ? TRegistryEditsSwitch::Off : kHere, parsed.allowSystemRegistry};
}

TPatchArguments::TPatchArguments(const TArguments& parsed, TJson* json)
    : folder(PatchGameFolder(parsed)), path(PatchFilePath(parsed.positional[0])), patchFile(path) {
  RefuseUnreadable(patchFile);
  if (json) (*json)["patchFile"] = path;
}

TLockTakenOver SayLockTakenOver(std::ostream& err, TJson* json) {
  return [&err, json](uint32_t pid) {
    const std::string said = Fmt(kSLockTakenOver, std::to_string(pid));
    err << said << '\n';
    if (json) (*json)["lockTakenOver"] = {{"pid", pid}, {"message", said}};
  };
}
