#include "cli/MorviCli.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <istream>
#include <optional>
#include <ostream>
#include <string_view>

#include "engine/Backup.h"
#include "engine/BytePatch.h"
#include "engine/Check.h"
#include "engine/PatchFile.h"
#include "engine/RegistryEdit.h"
#include "platform/Error.h"
#include "platform/Files.h"
#include "platform/Folder.h"
#include "platform/IniFile.h"
#include "platform/Messages.h"
#include "platform/Text.h"

namespace {

// The separators a typed folder may end with; the first is the one added.
#ifdef _WIN32
constexpr std::string_view kFolderSeparators = "\\/";
#else
constexpr std::string_view kFolderSeparators = "/";
#endif

constexpr char kUsage[] =
    "usage: morvi-cli <command> [arguments]\n"
    "\n"
    "commands:\n"
    "  check PATCHFILE --game DIR   what each byte patch would do to DIR's FF7.EXE; writes nothing\n"
    "  apply PATCHFILE --game DIR   back up FF7.EXE if there is no backup, apply the patch, report\n"
    "  restore --game DIR           put the backup FF7.MORVIBACKUP back in place of FF7.EXE\n"
    "  list PATCHDIR                the patch files of a folder with their descriptions\n"
    "\n"
    "morvi-cli <command> --help describes one command; morvi-cli --version tells the version.\n"
    "exit codes: 0 done / all will apply, 2 already applied, 3 does not fit,\n"
    "            4 file access error, 5 bad patch file, 1 anything else\n";

constexpr char kCheckUsage[] =
    "usage: morvi-cli check PATCHFILE --game DIR\n"
    "\n"
    "Works out, without writing anything, what each byte patch of PATCHFILE would\n"
    "do to DIR's FF7.EXE: one line per patch with its number, offset, status and\n"
    "name, then a verdict. Statuses: will apply, already applied, does not match\n"
    "(with the bytes found and the bytes expected), out of range, bad pattern.\n"
    "exit codes: 0 all will apply (or some are already applied), 2 already applied,\n"
    "            3 does not fit, 4 FF7.EXE or PATCHFILE cannot be read, 5 bad patch file\n";

constexpr char kApplyUsage[] =
    "usage: morvi-cli apply PATCHFILE --game DIR [--no-registry]\n"
    "\n"
    "Backs FF7.EXE up to FF7.MORVIBACKUP if there is no backup yet, applies the\n"
    "patch's registry edits (Windows only) and its byte patches, then reports as\n"
    "check does, on FF7.EXE as written.\n"
    "  --no-registry   leave the registry alone\n"
    "exit codes: 0 done, 2 already applied (nothing changed), 3 does not fit,\n"
    "            4 FF7.EXE or PATCHFILE cannot be read or written, 5 bad patch file\n";

constexpr char kRestoreUsage[] =
    "usage: morvi-cli restore --game DIR [--yes]\n"
    "\n"
    "Copies DIR's FF7.MORVIBACKUP over FF7.EXE, undoing every patch applied since\n"
    "the backup was made. The backup stays.\n"
    "  --yes   do not ask first\n"
    "exit codes: 0 done, 4 no backup or FF7.EXE cannot be written, 1 not confirmed\n";

constexpr char kListUsage[] =
    "usage: morvi-cli list PATCHDIR\n"
    "\n"
    "Lists the *.morvi files of PATCHDIR, sorted without regard to case, each with\n"
    "its description.\n";

constexpr char kVersionLine[] = "morvi-cli ";
constexpr char kRegistrySkippedByOption[] = "Registry edits skipped: --no-registry";
constexpr char kRegistrySkippedHere[] =
    "Registry edits skipped: there is no Windows registry here (they are made only on Windows)";
constexpr char kBackupMade[] = "Backup made: %s";
constexpr char kRestoreAsk[] = " [y/N] ";
constexpr char kRestored[] = "Restored %s from the backup";
constexpr char kRestoreRefused[] = "Nothing restored";
constexpr char kNotReached[] = "not reached: Apply stops before it";
constexpr char kReportHeader[] = "  #  offset      status           name";
constexpr char kFolderNotFound[] = "File not found";

constexpr char kUnknownCommand[] = "unknown command: %s";
constexpr char kUnknownOption[] = "unknown option: %s";
constexpr char kMissingValue[] = "%s needs a value";
constexpr char kMissingArgument[] = "missing argument: %s";
constexpr char kExtraArgument[] = "unexpected argument: %s";

// One command's arguments: the positional ones and the options it knows.
struct TArguments {
  std::vector<std::string> positional;
  std::optional<std::string> game;
  bool noRegistry = false;
  bool yes = false;
  bool help = false;
};

struct TUsageError {
  std::string message;
};

TArguments ParseArguments(const std::vector<std::string>& args, bool takesGame, bool takesNoRegistry,
                          bool takesYes) {
  TArguments parsed;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--help" || arg == "-h") {
      parsed.help = true;
    } else if (takesGame && arg == "--game") {
      if (i + 1 == args.size()) throw TUsageError{Fmt(kMissingValue, arg)};
      parsed.game = args[++i];
    } else if (takesGame && arg.starts_with("--game=")) {
      parsed.game = arg.substr(7);
    } else if (takesNoRegistry && arg == "--no-registry") {
      parsed.noRegistry = true;
    } else if (takesYes && (arg == "--yes" || arg == "-y")) {
      parsed.yes = true;
    } else if (arg.size() > 1 && arg[0] == '-') {
      throw TUsageError{Fmt(kUnknownOption, arg)};
    } else {
      parsed.positional.push_back(arg);
    }
  }
  return parsed;
}

void ExpectPositional(const TArguments& parsed, const char* name) {
  if (parsed.positional.empty()) throw TUsageError{Fmt(kMissingArgument, name)};
  if (parsed.positional.size() > 1) throw TUsageError{Fmt(kExtraArgument, parsed.positional[1])};
}

// The engine takes a folder text followed directly by a file name; the user
// may or may not have typed the separator. An empty text stays empty: the
// engine then means the current folder, as the windowed program does.
std::string FolderText(const std::string& folder) {
  if (folder.empty() || kFolderSeparators.find(folder.back()) != std::string_view::npos) return folder;
  return folder + kFolderSeparators[0];
}

std::string GameFolderText(const TArguments& parsed) {
  if (!parsed.game) throw TUsageError{Fmt(kMissingArgument, "--game DIR")};
  return FolderText(*parsed.game);
}

std::string Hex(const std::vector<uint8_t>& bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (uint8_t b : bytes) {
    text += kDigits[b >> 4];
    text += kDigits[b & 15];
  }
  return text.empty() ? "nothing" : text;
}

std::string ReportLine(const TPatchCheck& check, int32_t stopsAt) {
  char head[64];
  std::snprintf(head, sizeof head, "%3d  0x%08X  %-15s  ", static_cast<int>(check.Number),
                static_cast<unsigned>(check.Offset), StatusText(check.Status));
  std::string line = head + FileTextToActive(check.Name);
  std::vector<std::string> notes;
  if (check.Status == TCheckStatus::DoesNotMatch && !check.Expected.empty())
    notes.push_back("found " + Hex(check.Found) + ", expected " + Hex(check.Expected));
  if (!check.Message.empty()) notes.push_back(check.Message);
  if (stopsAt && check.Number > stopsAt) notes.push_back(kNotReached);
  for (size_t i = 0; i < notes.size(); ++i) line += (i ? "; " : "  (") + notes[i];
  if (!notes.empty()) line += ")";
  return line;
}

void PrintReport(const TCheckReport& report, std::ostream& out) {
  if (!report.Patches.empty()) out << kReportHeader << '\n';
  for (const TPatchCheck& check : report.Patches) out << ReportLine(check, report.StopsAt) << '\n';
  for (const std::string& line : VerdictLines(report)) out << line << '\n';
}

int ExitCodeOf(TCheckVerdict verdict) {
  switch (verdict) {
    case TCheckVerdict::NoPatches:
    case TCheckVerdict::AllWillApply:
    case TCheckVerdict::PartlyApplied:
      return kExitDone;
    case TCheckVerdict::AlreadyApplied:
      return kExitAlreadyApplied;
    case TCheckVerdict::DoesNotFit:
      return kExitDoesNotFit;
    case TCheckVerdict::BadPatchFile:
      return kExitBadPatchFile;
  }
  return kExitOther;
}

bool StartsWith(std::string_view text, std::string_view templateText) {
  return text.starts_with(templateText.substr(0, templateText.find('%')));
}

// The exit code of an engine failure, told by its message.
int ExitCodeOf(const EMorviError& e) {
  const std::string& message = e.Message();
  if (StartsWith(message, kSFOpenError) || StartsWith(message, kSFCreateError) || message == kSReadError ||
      message == kSWriteError || message == kFolderNotFound)
    return kExitFileAccess;
  const std::string_view invalidTail = std::string_view(kSInvalidInteger).substr(3);
  if (message == kSPatternTooLong || (message.starts_with("'") && message.ends_with(invalidTail)))
    return kExitBadPatchFile;
  return kExitOther;
}

// A patch file that cannot be read would read as one without keys and pass
// for an empty patch; a command line names it on purpose, so that is an error.
void RequireReadable(const std::string& path) {
  std::string content;
  if (!ReadSharedFile(path, content)) Raise(Fmt(kSFOpenError, path));
}

int Check(const TArguments& parsed, std::ostream& out) {
  ExpectPositional(parsed, "PATCHFILE");
  const std::string folder = GameFolderText(parsed);
  RequireReadable(parsed.positional[0]);
  TIniFile patchFile(parsed.positional[0]);
  const TCheckReport report = CheckBytePatches(patchFile, folder);
  PrintReport(report, out);
  return ExitCodeOf(VerdictOf(report));
}

int Apply(const TArguments& parsed, std::ostream& out, std::ostream& err) {
  ExpectPositional(parsed, "PATCHFILE");
  const std::string folder = GameFolderText(parsed);
  RequireReadable(parsed.positional[0]);
  TIniFile patchFile(parsed.positional[0]);

  const std::string backup = folder + kBackupName;
  const bool hadBackup = IsPlainFile(backup);
  CreateBackup(folder);
  if (!hadBackup && IsPlainFile(backup)) out << Fmt(kBackupMade, backup) << '\n';

  // What the run will meet, worked out before anything is written: it tells
  // an already applied or unfitting patch, and why a run stopped.
  std::optional<TCheckReport> before;
  try {
    before = CheckBytePatches(patchFile, folder);
  } catch (const EMorviError&) {
    // ApplyBytePatches meets the same failure and reports it.
  }

  out << kUpdateRegistry << '\n';
  if (parsed.noRegistry) {
    out << kRegistrySkippedByOption << '\n';
  } else {
#ifdef MORVI_CLI_REGISTRY
    ApplyRegistryEdits(patchFile);
#else
    out << kRegistrySkippedHere << '\n';
#endif
  }

  try {
    ApplyBytePatches(patchFile, folder, [&out](const std::string& text) {
      out << FileTextToActive(text) << '\n' << std::flush;
    });
  } catch (const EMorviError& e) {
    if (!before || !before->StopsAt) throw;
    // A patch stopped the run: its report says which, and how to tell it.
    out << std::flush;
    err << e.Message() << '\n';
    PrintReport(*before, out);
    return ExitCodeOf(VerdictOf(*before));
  }
  PrintReport(CheckBytePatches(patchFile, folder), out);
  return before ? ExitCodeOf(VerdictOf(*before)) : kExitDone;
}

// The restore question is a plain function the engine calls; what it needs
// lives here for the one restore of a run.
struct TPrompt {
  std::ostream* out;
  std::istream* in;
  bool yes;
  bool confirmed;
};
TPrompt gPrompt{};

std::string LowerCase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

bool AskOnTerminal() {
  *gPrompt.out << kRestoreQuestion << kRestoreAsk << std::flush;
  std::string answer;
  if (!std::getline(*gPrompt.in, answer)) return false;
  if (!answer.empty() && answer.back() == '\r') answer.pop_back();
  answer = LowerCase(answer);
  return answer == "y" || answer == "yes";
}

bool ConfirmRestore() {
  gPrompt.confirmed = gPrompt.yes || AskOnTerminal();
  return gPrompt.confirmed;
}

int Restore(const TArguments& parsed, std::ostream& out, std::istream& in) {
  if (!parsed.positional.empty()) throw TUsageError{Fmt(kExtraArgument, parsed.positional[0])};
  const std::string folder = GameFolderText(parsed);
  const std::string exe = folder + kExeName;
  const std::string backup = folder + kBackupName;
  std::string backupContent;
  if (!ReadSharedFile(backup, backupContent)) Raise(Fmt(kSFOpenError, backup));

  gPrompt = {&out, &in, parsed.yes, false};
  SetRestoreConfirmation(ConfirmRestore);
  RestoreBackup(folder);
  SetRestoreConfirmation(nullptr);
  if (!gPrompt.confirmed) {
    out << kRestoreRefused << '\n';
    return kExitOther;
  }
  // RestoreBackup reports nothing, as the windowed program's does; a script
  // must learn whether FF7.EXE is now the backup.
  std::string exeContent;
  if (!ReadSharedFile(exe, exeContent) || exeContent != backupContent) Raise(Fmt(kSFCreateError, exe));
  out << Fmt(kRestored, exe) << '\n';
  return kExitDone;
}

bool LessIgnoringCase(const std::string& a, const std::string& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](unsigned char x, unsigned char y) {
    return std::tolower(x) < std::tolower(y);
  });
}

// A name that is the extension alone is not a patch file.
bool IsPatchFileName(const std::string& name) {
  constexpr std::string_view kExtension = std::string_view(kPatchMask).substr(1);
  return name.size() > kExtension.size() && LowerCase(name).ends_with(kExtension);
}

// The columns a name takes: its characters, where it is UTF-8.
size_t Width(const std::string& name) {
  if (!IsValidUtf8(name)) return name.size();
  return static_cast<size_t>(
      std::count_if(name.begin(), name.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

int List(const TArguments& parsed, std::ostream& out) {
  ExpectPositional(parsed, "PATCHDIR");
  // Names and paths stay in the program's own code page throughout: a
  // conversion through another text form would lose the letters it lacks.
  const std::string& typed = parsed.positional[0];
  const std::string folder = typed.empty() ? std::string(".") + kFolderSeparators[0] : FolderText(typed);
  std::vector<std::string> names;
  if (!ReadFolderFileNames(folder, names)) Raise(kFolderNotFound);
  names.erase(std::remove_if(names.begin(), names.end(), [](const std::string& name) { return !IsPatchFileName(name); }),
              names.end());
  std::sort(names.begin(), names.end(), LessIgnoringCase);
  size_t width = 0;
  for (const std::string& name : names) width = std::max(width, Width(name));
  for (const std::string& name : names) {
    TIniFile patchFile(folder + name);
    out << name << std::string(width - Width(name) + 2, ' ')
        << FileTextToActive(patchFile.ReadString(kPatchSection, kDescriptionKey, kNoDescription)) << '\n';
  }
  return kExitDone;
}

}  // namespace

int RunMorviCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, std::istream& in) {
  if (args.empty()) {
    err << kUsage;
    return kExitOther;
  }
  const std::string& command = args[0];
  if (command == "--help" || command == "-h" || command == "help") {
    out << kUsage;
    return kExitDone;
  }
  if (command == "--version" || command == "-V") {
    out << kVersionLine << MORVI_VERSION << '\n';
    return kExitDone;
  }
  struct TCommand {
    const char* name;
    const char* usage;
    bool takesGame, takesNoRegistry, takesYes;
  };
  static constexpr TCommand kCommands[] = {
      {"check", kCheckUsage, true, false, false},
      {"apply", kApplyUsage, true, true, false},
      {"restore", kRestoreUsage, true, false, true},
      {"list", kListUsage, false, false, false},
  };
  const auto found = std::find_if(std::begin(kCommands), std::end(kCommands),
                                  [&](const TCommand& c) { return command == c.name; });
  if (found == std::end(kCommands)) {
    err << Fmt(kUnknownCommand, command) << '\n' << kUsage;
    return kExitOther;
  }
  try {
    const TArguments parsed = ParseArguments(args, found->takesGame, found->takesNoRegistry, found->takesYes);
    if (parsed.help) {
      out << found->usage;
      return kExitDone;
    }
    if (command == "check") return Check(parsed, out);
    if (command == "apply") return Apply(parsed, out, err);
    if (command == "restore") return Restore(parsed, out, in);
    return List(parsed, out);
  } catch (const TUsageError& e) {
    err << e.message << '\n' << found->usage;
    return kExitOther;
  } catch (const EMorviError& e) {
    out << std::flush;
    err << e.Message() << '\n';
    return ExitCodeOf(e);
  }
}
