#pragma once
// What a parsed command line names: the folders typed, the patch file, and
// what the registry options ask for.

#include <iosfwd>
#include <string>
#include <string_view>

#include "cli/Arguments.h"
#include "cli/Json.h"
#include "engine/GameFolderLock.h"
#include "engine/RegistryEdit.h"
#include "platform/IniFile.h"

// The separators a typed folder may end with; the first is the one added.
#ifdef _WIN32
inline constexpr std::string_view kFolderSeparators = "\\/";
#else
inline constexpr std::string_view kFolderSeparators = "/";
#endif

// The engine takes a folder text followed directly by a file name; the user
// may or may not have typed the separator, which is added when it is not
// there. An empty text stays empty: the engine then means the current
// folder, as the windowed program does.
std::string FolderText(const std::string& typed);

// The folder of --game DIR, as FolderText gives it. Throws TUsageError
// when the command line has none.
std::string GameFolderText(const TArguments& parsed);

// Exactly one positional argument, named name in the usage. Throws TUsageError.
void ExpectPositional(const TArguments& parsed, const char* name);

// What the options ask of the registry on this platform.
TRegistryPolicy RegistryPolicyOf(const TArguments& parsed);

// The PATCHFILE and --game DIR of check, apply and remove: the patch file
// read once, refused when it cannot be read, and named in the document.
struct TPatchArguments {
  TPatchArguments(const TArguments& parsed, TJson* json);
  const std::string folder, path;
  const TIniFile patchFile;
};

// What apply, remove and restore tell when their run had the game folder's
// lock by taking over the holder file of a run that had ended: that text on
// err, and in the --json document (json, when not null) as "lockTakenOver",
// its process id and the text.
TLockTakenOver SayLockTakenOver(std::ostream& err, TJson* json);
