#include "cli/MorviCli.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <istream>
#include <optional>
#include <ostream>
#include <sstream>
#include <string_view>

#include "cli/Json.h"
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
    "  check PATCHFILE --game DIR   what each byte patch would do to DIR's FF7.EXE; writes "
    "nothing\n"
    "  apply PATCHFILE --game DIR   back up FF7.EXE if there is no backup, apply the patch, "
    "report\n"
    "  restore --game DIR           put the backup FF7.MORVIBACKUP back in place of FF7.EXE\n"
    "  list PATCHDIR                the patch files of a folder with their descriptions\n"
    "\n"
    "morvi-cli <command> --help describes one command; morvi-cli --version tells the version.\n"
    "exit codes: 0 done / all will apply, 2 already applied, 3 does not fit,\n"
    "            4 file access error, 5 bad patch file, 6 applied in part, 1 anything else\n";

constexpr char kCheckUsage[] =
    "usage: morvi-cli check PATCHFILE --game DIR [--json]\n"
    "\n"
    "Works out, without writing anything, what each byte patch of PATCHFILE would\n"
    "do to DIR's FF7.EXE: one line per patch with its number, offset, status and\n"
    "name, then a verdict. Statuses: will apply, already applied, does not match\n"
    "(with the bytes found and the bytes expected), out of range, bad pattern.\n"
    "  --json   the report as one JSON document on standard output\n"
    "exit codes: 0 all will apply (or some are already applied), 2 already applied,\n"
    "            3 does not fit, 4 FF7.EXE or PATCHFILE cannot be read, 5 bad patch file\n";

constexpr char kApplyUsage[] =
    "usage: morvi-cli apply PATCHFILE --game DIR [--no-registry] [--json]\n"
    "\n"
    "Backs FF7.EXE up to FF7.MORVIBACKUP if there is no backup yet, applies the\n"
    "patch's registry edits (Windows only) and its byte patches, then reports as\n"
    "check does, on FF7.EXE as written. When there is no backup and none can be\n"
    "made, nothing at all is written.\n"
    "  --no-registry   leave the registry alone\n"
    "  --json          the progress and the report as one JSON document on standard output\n"
    "exit codes: 0 done, 2 already applied (nothing changed),\n"
    "            3 does not fit (nothing written), 6 applied in part (the patches\n"
    "            that matched were written, the others did not match),\n"
    "            4 FF7.EXE, the backup or PATCHFILE cannot be read or written,\n"
    "            5 bad patch file\n";

constexpr char kRestoreUsage[] =
    "usage: morvi-cli restore --game DIR [--yes]\n"
    "\n"
    "Copies DIR's FF7.MORVIBACKUP over FF7.EXE, undoing every patch applied since\n"
    "the backup was made. The backup stays.\n"
    "  --yes   do not ask first\n"
    "exit codes: 0 done, 4 no backup or FF7.EXE cannot be written (FF7.EXE stays\n"
    "            as it was), 1 not confirmed\n";

constexpr char kListUsage[] =
    "usage: morvi-cli list PATCHDIR [--json]\n"
    "\n"
    "Lists the *.morvi files of PATCHDIR, sorted without regard to case, each with\n"
    "its description.\n"
    "  --json   the list as one JSON document on standard output\n";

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
  bool json = false;
  bool help = false;
};

struct TUsageError {
  std::string message;
};

TArguments ParseArguments(const std::vector<std::string>& args, bool takesGame,
                          bool takesNoRegistry, bool takesYes, bool takesJson) {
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
    } else if (takesJson && arg == "--json") {
      parsed.json = true;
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
  if (folder.empty() || kFolderSeparators.find(folder.back()) != std::string_view::npos)
    return folder;
  return folder + kFolderSeparators[0];
}

std::string GameFolderText(const TArguments& parsed) {
  if (!parsed.game) throw TUsageError{Fmt(kMissingArgument, "--game DIR")};
  return FolderText(*parsed.game);
}

constexpr char kDigits[] = "0123456789ABCDEF";

// Text from a patch file as the terminal may show it: control characters
// (escape sequences among them) as \xNN, so that they cannot hide or rewrite
// the report.
std::string Printable(std::string_view text) {
  std::string result;
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7F) {
      result += "\\x";
      result += kDigits[c >> 4];
      result += kDigits[c & 15];
    } else {
      result += static_cast<char>(c);
    }
  }
  return result;
}

std::string Hex(const std::vector<uint8_t>& bytes) {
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
  std::string line = head + Printable(FileTextToActive(check.Name));
  std::vector<std::string> notes;
  if (check.Status == TCheckStatus::DoesNotMatch && !check.Expected.empty())
    notes.push_back("found " + Hex(check.Found) + ", expected " + Hex(check.Expected));
  if (!check.Message.empty()) notes.push_back(Printable(check.Message));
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

const char* VerdictCode(TCheckVerdict verdict) {
  switch (verdict) {
    case TCheckVerdict::NoPatches: return "no-patches";
    case TCheckVerdict::AllWillApply: return "all-will-apply";
    case TCheckVerdict::PartlyApplied: return "partly-applied";
    case TCheckVerdict::AlreadyApplied: return "already-applied";
    case TCheckVerdict::DoesNotFit: return "does-not-fit";
    case TCheckVerdict::BadPatchFile: return "bad-patch-file";
  }
  return "";
}

// The report's rows and verdict as members of the open JSON object.
void AddJsonReport(const TCheckReport& report, TJsonWriter& json) {
  json.BeginArray("patches");
  for (const TPatchCheck& check : report.Patches) {
    json.BeginObject()
        .Add("number", int64_t{check.Number})
        .Add("name", check.Name)
        .Add("offset", int64_t{static_cast<uint32_t>(check.Offset)})
        .Add("status", StatusText(check.Status));
    if (check.Status == TCheckStatus::DoesNotMatch && !check.Expected.empty())
      json.Add("found", Hex(check.Found)).Add("expected", Hex(check.Expected));
    json.Add("message", check.Message)
        .AddBool("reached", !report.StopsAt || check.Number <= report.StopsAt);
    json.EndObject();
  }
  json.EndArray();
  const std::vector<std::string> lines = VerdictLines(report);
  json.Add("verdict", VerdictCode(VerdictOf(report)))
      .Add("verdictText", lines.empty() ? "" : lines[0]);
  if (report.StopsAt) {
    json.Add("stopsAt", int64_t{report.StopsAt}).Add("stopsText", lines.size() > 1 ? lines[1] : "");
  } else {
    json.AddNull("stopsAt");
  }
}

const char* ExitMeaning(int exitCode) {
  switch (exitCode) {
    case kExitDone: return "done";
    case kExitAlreadyApplied: return "already applied";
    case kExitDoesNotFit: return "does not fit";
    case kExitFileAccess: return "file access error";
    case kExitBadPatchFile: return "bad patch file";
    case kExitAppliedInPart: return "applied in part";
  }
  return "other error";
}

// Ends the document of a --json run: its exit code, what that means, and the
// failure that ended it early, if any.
int EndJson(TJsonWriter& json, int exitCode, std::ostream& out, const std::string* error = nullptr,
            const char* errorKind = nullptr) {
  if (error) json.BeginObject("error").Add("message", *error).Add("kind", errorKind).EndObject();
  json.Add("exitCode", int64_t{exitCode}).Add("exitMeaning", ExitMeaning(exitCode)).EndObject();
  out << json.Text() << '\n';
  return exitCode;
}

const char* ErrorKindText(TErrorKind kind) {
  switch (kind) {
    case TErrorKind::FileAccess: return "file access";
    case TErrorKind::BadPatchFile: return "bad patch file";
    case TErrorKind::Other: break;
  }
  return "other";
}

int ExitCodeOf(TCheckVerdict verdict) {
  switch (verdict) {
    case TCheckVerdict::NoPatches:
    case TCheckVerdict::AllWillApply:
    case TCheckVerdict::PartlyApplied: return kExitDone;
    case TCheckVerdict::AlreadyApplied: return kExitAlreadyApplied;
    case TCheckVerdict::DoesNotFit: return kExitDoesNotFit;
    case TCheckVerdict::BadPatchFile: return kExitBadPatchFile;
  }
  return kExitOther;
}

// The exit code of an Apply that ran through, from the report made before it
// wrote: one that wrote the patches that matched while others did not match
// says so with its own code.
int ExitCodeOfApply(const TCheckReport& before) {
  const TCheckVerdict verdict = VerdictOf(before);
  const bool wroteSome =
      std::any_of(before.Patches.begin(), before.Patches.end(),
                  [](const TPatchCheck& check) { return check.Status == TCheckStatus::WillApply; });
  if (verdict == TCheckVerdict::DoesNotFit && !before.StopsAt && wroteSome)
    return kExitAppliedInPart;
  return ExitCodeOf(verdict);
}

int ExitCodeOf(const EMorviError& e) {
  switch (e.Kind()) {
    case TErrorKind::FileAccess: return kExitFileAccess;
    case TErrorKind::BadPatchFile: return kExitBadPatchFile;
    case TErrorKind::Other: break;
  }
  return kExitOther;
}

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

int Check(const TArguments& parsed, std::ostream& out, TJsonWriter* json) {
  ExpectPositional(parsed, "PATCHFILE");
  const std::string folder = GameFolderText(parsed);
  const std::string path = PatchFilePath(parsed.positional[0]);
  TIniFile patchFile(path);
  RefuseUnreadable(patchFile);
  if (json) json->Add("patchFile", path);
  const TCheckReport report = CheckBytePatches(patchFile, folder);
  const int exitCode = ExitCodeOf(VerdictOf(report));
  if (!json) {
    PrintReport(report, out);
    return exitCode;
  }
  AddJsonReport(report, *json);
  return EndJson(*json, exitCode, out);
}

// With --json the progress lines go into the document's "progress" array,
// so that standard output holds the document alone.
int Apply(const TArguments& parsed, std::ostream& realOut, std::ostream& err, TJsonWriter* json) {
  ExpectPositional(parsed, "PATCHFILE");
  const std::string folder = GameFolderText(parsed);
  const std::string path = PatchFilePath(parsed.positional[0]);
  TIniFile patchFile(path);
  RefuseUnreadable(patchFile);
  if (json) json->Add("patchFile", path);
  std::ostringstream progress;
  std::ostream& out = json ? progress : realOut;
  const auto addProgress = [&] {
    json->BeginArray("progress");
    std::istringstream lines(progress.str());
    for (std::string line; std::getline(lines, line);) json->Add({}, line);
    json->EndArray();
  };
  const auto endJson = [&](const TCheckReport& report, int exitCode,
                           const std::string* error = nullptr, const char* kind = nullptr) {
    addProgress();
    AddJsonReport(report, *json);
    return EndJson(*json, exitCode, realOut, error, kind);
  };

  // A failure part way still leaves the progress so far in the document.
  try {
    const std::string backup = folder + kBackupName;
    const bool made = EnsureBackup(folder);
    if (made) out << Fmt(kBackupMade, backup) << '\n';
    if (json) json->AddBool("backupMade", made).Add("backup", backup);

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
#ifdef _WIN32
      ApplyRegistryEdits(patchFile);
#else
      out << kRegistrySkippedHere << '\n';
#endif
    }

    try {
      ApplyBytePatches(patchFile, folder, [&out](const std::string& text) {
        out << Printable(FileTextToActive(text)) << '\n' << std::flush;
      });
    } catch (const EMorviError& e) {
      if (!before || !before->StopsAt) throw;
      // A patch stopped the run: its report says which, and how to tell it.
      out << std::flush;
      err << Printable(e.Message()) << '\n';
      if (json)
        return endJson(*before, ExitCodeOf(VerdictOf(*before)), &e.Message(),
                       ErrorKindText(e.Kind()));
      PrintReport(*before, out);
      return ExitCodeOf(VerdictOf(*before));
    }
    const TCheckReport after = CheckBytePatches(patchFile, folder);
    const int exitCode = before ? ExitCodeOfApply(*before) : kExitDone;
    if (json) return endJson(after, exitCode);
    PrintReport(after, out);
    return exitCode;
  } catch (const EMorviError&) {
    if (json) addProgress();
    throw;
  }
}

std::string LowerCase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

bool AskOnTerminal(std::ostream& out, std::istream& in) {
  out << kRestoreQuestion << kRestoreAsk << std::flush;
  std::string answer;
  if (!std::getline(in, answer)) return false;
  if (!answer.empty() && answer.back() == '\r') answer.pop_back();
  answer = LowerCase(answer);
  return answer == "y" || answer == "yes";
}

// The windowed program's restore stays silent about a copy that fails; a
// script must learn whether FF7.EXE is now the backup, so this one says.
int Restore(const TArguments& parsed, std::ostream& out, std::istream& in) {
  if (!parsed.positional.empty()) throw TUsageError{Fmt(kExtraArgument, parsed.positional[0])};
  const std::string folder = GameFolderText(parsed);
  const std::string exe = folder + kExeName;
  const std::string backup = folder + kBackupName;
  RefuseRestore(folder);
  if (FileInfoOf(backup).Kind == TFileKind::Missing)
    Raise(Fmt(kSFOpenError, backup), TErrorKind::FileAccess);
  if (!parsed.yes && !AskOnTerminal(out, in)) {
    out << kRestoreRefused << '\n';
    return kExitOther;
  }
  switch (CopyBackupBack(folder)) {
    case TWriteResult::Ok: break;
    case TWriteResult::SourceUnreadable: Raise(Fmt(kSFOpenError, backup), TErrorKind::FileAccess);
    case TWriteResult::CannotCreate: Raise(Fmt(kSFCreateError, exe), TErrorKind::FileAccess);
    case TWriteResult::WriteFailed: Raise(kSWriteError, TErrorKind::FileAccess);
  }
  out << Fmt(kRestored, exe) << '\n';
  return kExitDone;
}

bool LessIgnoringCase(const std::string& a, const std::string& b) {
  return std::lexicographical_compare(
      a.begin(), a.end(), b.begin(), b.end(),
      [](unsigned char x, unsigned char y) { return std::tolower(x) < std::tolower(y); });
}

// A name that is the extension alone is not a patch file.
bool IsPatchFileName(const std::string& name) {
  constexpr std::string_view kExtension = std::string_view(kPatchMask).substr(1);
  return name.size() > kExtension.size() && LowerCase(name).ends_with(kExtension);
}

// The columns a name takes: its characters, where it is UTF-8.
size_t Width(const std::string& name) {
  if (!IsValidUtf8(name)) return name.size();
  return static_cast<size_t>(std::count_if(name.begin(), name.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

int List(const TArguments& parsed, std::ostream& out, TJsonWriter* json) {
  ExpectPositional(parsed, "PATCHDIR");
  // Names and paths stay in the program's own code page throughout: a
  // conversion through another text form would lose the letters it lacks.
  const std::string& typed = parsed.positional[0];
  const std::string folder =
      typed.empty() ? std::string(".") + kFolderSeparators[0] : FolderText(typed);
  std::vector<std::string> names;
  if (!ReadFolderFileNames(folder, names)) Raise(kFolderNotFound, TErrorKind::FileAccess);
  names.erase(std::remove_if(names.begin(), names.end(),
                             [](const std::string& name) { return !IsPatchFileName(name); }),
              names.end());
  std::sort(names.begin(), names.end(), LessIgnoringCase);
  size_t width = 0;
  for (const std::string& name : names) width = std::max(width, Width(name));
  if (json) json->Add("folder", parsed.positional[0]).BeginArray("patchFiles");
  for (const std::string& name : names) {
    TIniFile patchFile(folder + name);
    const std::string description =
        FileTextToActive(patchFile.ReadString(kPatchSection, kDescriptionKey, kNoDescription));
    if (json) {
      json->BeginObject().Add("name", name).Add("description", description).EndObject();
      continue;
    }
    out << Printable(name) << std::string(width - Width(name) + 2, ' ') << Printable(description)
        << '\n';
  }
  if (json) return EndJson(json->EndArray(), kExitDone, out);
  return kExitDone;
}

}  // namespace

int RunMorviCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                std::istream& in) {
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
    bool takesGame, takesNoRegistry, takesYes, takesJson;
  };
  static constexpr TCommand kCommands[] = {
      {"check", kCheckUsage, true, false, false, true},
      {"apply", kApplyUsage, true, true, false, true},
      {"restore", kRestoreUsage, true, false, true, false},
      {"list", kListUsage, false, false, false, true},
  };
  const auto found = std::find_if(std::begin(kCommands), std::end(kCommands),
                                  [&](const TCommand& c) { return command == c.name; });
  if (found == std::end(kCommands)) {
    err << Fmt(kUnknownCommand, command) << '\n' << kUsage;
    return kExitOther;
  }
  TArguments parsed;
  try {
    parsed = ParseArguments(args, found->takesGame, found->takesNoRegistry, found->takesYes,
                            found->takesJson);
  } catch (const TUsageError& e) {
    err << e.message << '\n' << found->usage;
    return kExitOther;
  }
  if (parsed.help) {
    out << found->usage;
    return kExitDone;
  }
  // A --json run writes one document, the failures that end it included.
  TJsonWriter jsonWriter;
  TJsonWriter* json = parsed.json ? &jsonWriter : nullptr;
  if (json) json->BeginObject().Add("command", command).Add("version", MORVI_VERSION);
  try {
    if (command == "check") return Check(parsed, out, json);
    if (command == "apply") return Apply(parsed, out, err, json);
    if (command == "restore") return Restore(parsed, out, in);
    return List(parsed, out, json);
  } catch (const TUsageError& e) {
    err << e.message << '\n' << found->usage;
    return kExitOther;
  } catch (const EMorviError& e) {
    out << std::flush;
    err << Printable(e.Message()) << '\n';
    if (json) return EndJson(*json, ExitCodeOf(e), out, &e.Message(), ErrorKindText(e.Kind()));
    return ExitCodeOf(e);
  }
}
