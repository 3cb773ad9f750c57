#include "cli/MorviCli.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <istream>
#include <new>
#include <ostream>
#include <sstream>
#include <string_view>

#include "cli/Arguments.h"
#include "cli/Json.h"
#include "cli/Make.h"
#include "engine/Apply.h"
#include "engine/Backup.h"
#include "engine/BytePatch.h"
#include "engine/Check.h"
#include "engine/PatchFile.h"
#include "engine/RegistryEdit.h"
#include "engine/Remove.h"
#include "engine/Warnings.h"
#include "platform/Error.h"
#include "platform/Files.h"
#include "platform/Folder.h"
#include "platform/IniFile.h"
#include "platform/Messages.h"
#include "platform/PathText.h"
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
    "  remove PATCHFILE --game DIR  take one patch back out of FF7.EXE, through the backup\n"
    "  list PATCHDIR                the patch files of a folder with their descriptions\n"
    "  make ORIGINAL MODIFIED -o PATCHFILE   a patch file that turns ORIGINAL into MODIFIED\n"
    "\n"
    "morvi-cli <command> --help describes one command; morvi-cli --version tells the version.\n"
    "exit codes: 0 done / all will apply, 2 already applied, 3 does not fit,\n"
    "            4 file access error, 5 bad patch file, 6 applied in part, 1 anything else\n"
    "            (remove: 2 nothing to remove, 6 removed in part)\n";

constexpr char kCheckUsage[] =
    "usage: morvi-cli check PATCHFILE --game DIR [--no-registry] [--allow-system-registry]\n"
    "                 [--json] [--strict]\n"
    "\n"
    "Works out, without writing anything, what apply would do. First each registry\n"
    "edit of PATCHFILE: its number, what becomes of it (will be written, skipped or\n"
    "refused, with why), its key, value name, type and data. Then what each byte\n"
    "patch would do to DIR's FF7.EXE: one line per patch with its number, offset,\n"
    "status and name, then a verdict. Statuses: will apply, already applied, does\n"
    "not match (with the bytes found and the bytes expected), out of range, bad\n"
    "pattern. Then the warnings, what is wrong with the file itself: keys nothing\n"
    "reads, counts that miss sections, patches that can never do what they seem to.\n"
    "  --no-registry             as apply with it: the registry edits are skipped\n"
    "  --allow-system-registry   as apply with it: system edits will be written\n"
    "  --json                    the report as one JSON document on standard output\n"
    "  --strict                  exit 5 when there is any warning\n"
    "exit codes: 0 all will apply (or some are already applied), 2 already applied,\n"
    "            3 does not fit, 4 FF7.EXE or PATCHFILE cannot be read, 5 bad patch file\n"
    "            (or, with --strict, a warning)\n";

constexpr char kApplyUsage[] =
    "usage: morvi-cli apply PATCHFILE --game DIR [--no-registry] [--allow-system-registry]\n"
    "                 [--json]\n"
    "\n"
    "Backs FF7.EXE up to FF7.MORVIBACKUP if there is no backup yet, applies the\n"
    "patch's registry edits (Windows only) and its byte patches, then reports as\n"
    "check does, on FF7.EXE as written. When there is no backup and none can be\n"
    "made, or FF7.EXE cannot be written, nothing at all is written.\n"
    "Registry edits: each one is listed with what became of it. A patch may set\n"
    "programs' own settings (keys under Software\\<vendor> of HKCU and HKLM);\n"
    "any other edit is a system edit, skipped unless --allow-system-registry.\n"
    "Edits of the keys through which Windows starts or loads programs (Run,\n"
    "Winlogon, Services, Image File Execution Options, AppInit_DLLs, shell\n"
    "open commands, COM classes, Environment and the like) are always refused.\n"
    "  --no-registry             leave the registry alone\n"
    "  --allow-system-registry   make the system edits too\n"
    "  --json                    the progress and the report as one JSON document on\n"
    "                            standard output\n"
    "exit codes: 0 done, 2 already applied (nothing changed),\n"
    "            3 does not fit (nothing written), 6 applied in part (the patches\n"
    "            that matched were written, the others did not match; or registry\n"
    "            edits were skipped as system edits or refused),\n"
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

constexpr char kRemoveUsage[] =
    "usage: morvi-cli remove PATCHFILE --game DIR [--yes] [--json]\n"
    "\n"
    "Takes the byte patches of PATCHFILE back out of DIR's FF7.EXE, exactly: the\n"
    "patch applied to the backup FF7.MORVIBACKUP in memory tells which stretches\n"
    "of bytes it changes. Each stretch where FF7.EXE holds the patch's bytes gets\n"
    "the backup's bytes back (bytes the patch added past the end are cut off);\n"
    "one where FF7.EXE holds other bytes was changed since, by another patch or\n"
    "program, and is kept. The other patches stay. FF7.EXE is written once, and\n"
    "only when something is put back. Registry values the patch set are not\n"
    "undone. One line per stretch (offset, length, state), then a verdict.\n"
    "  --yes    do not ask first\n"
    "  --json   the report as one JSON document on standard output (the question,\n"
    "           without --yes, goes to standard error)\n"
    "exit codes: 0 removed, 6 removed in part (some stretches were kept),\n"
    "            2 nothing to remove (the patch is not there), 3 the patch changes\n"
    "            nothing in the original FF7.EXE, 4 no backup, or FF7.EXE, the backup\n"
    "            or PATCHFILE cannot be read or written, 5 PATCHFILE would stop\n"
    "            Apply on the original, 1 not confirmed\n";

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
constexpr char kSystemEditsSkipped[] =
    "System edits skipped: %s (--allow-system-registry makes them)";
constexpr char kEditsRefused[] = "Registry edits refused: %s (never made)";
constexpr char kRegistryHeader[] = "reg  status           key, name, type, data";
constexpr char kBackupMade[] = "Backup made: %s";
constexpr char kRestoreAsk[] = " [y/N] ";
constexpr char kRestored[] = "Restored %s from the backup";
constexpr char kRestoreRefused[] = "Nothing restored";
constexpr char kRemoveRefused[] = "Nothing removed";
constexpr char kRemoveHeader[] = "  offset      length  state";
constexpr char kRemovePastEnd[] = " (added past the original's end)";
constexpr char kNotReached[] = "not reached: Apply stops before it";
constexpr char kReportHeader[] = "  #  offset      status           name";
constexpr char kWarningsHeader[] = "warnings:";
constexpr char kFolderNotFound[] = "File not found";

constexpr char kUnknownCommand[] = "unknown command: %s";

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

// Whether one character is a control: C0 and DEL; C1 (U+0080 to U+009F),
// which terminals take as the start of an escape sequence too, as UTF-8 and,
// outside Windows, where output goes out as its bytes, as a byte of its own.
// On Windows the bytes 0x80 to 0x9F of 8-bit text are letters of its code
// page, and are shown as such.
bool IsControl(std::string_view character) {
  const auto c = static_cast<unsigned char>(character[0]);
  if (character.size() == 2) return c == 0xC2 && static_cast<unsigned char>(character[1]) <= 0x9F;
  if (character.size() > 2) return false;
#ifndef _WIN32
  if (c >= 0x80 && c <= 0x9F) return true;
#endif
  return c < 0x20 || c == 0x7F;
}

// Text from a patch file as the terminal may show it: control characters
// (escape sequences among them) as \xNN for each of their bytes, so that they
// cannot hide or rewrite the report.
std::string Printable(std::string_view text) {
  std::string result;
  for (size_t at = 0; at < text.size();) {
    const std::string_view character =
        text.substr(at, std::max<size_t>(1, Utf8SequenceLength(text, at)));
    at += character.size();
    if (!IsControl(character)) {
      result += character;
      continue;
    }
    for (unsigned char c : character) {
      result += "\\x";
      result += kDigits[c >> 4];
      result += kDigits[c & 15];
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

// What the options ask of the registry on this platform.
TRegistryPolicy RegistryPolicyOf(const TArguments& parsed) {
#ifdef _WIN32
  constexpr TRegistryEditsSwitch kHere = TRegistryEditsSwitch::On;
#else
  constexpr TRegistryEditsSwitch kHere = TRegistryEditsSwitch::NoRegistry;
#endif
  return {parsed.noRegistry ? TRegistryEditsSwitch::Off : kHere, parsed.allowSystemRegistry};
}

std::string ValueName(const TRegistryEdit& edit) {
  return edit.Name.empty() ? kDefaultValueName : edit.Name;
}

// One line per edit: number, outcome, then key, name, type and data as the
// patch file gives them, and why it is not written.
void PrintRegistryEdits(const std::vector<TRegistryEdit>& edits, bool applied, std::ostream& out) {
  if (edits.empty()) return;
  out << kRegistryHeader << '\n';
  for (const TRegistryEdit& edit : edits) {
    char head[32];
    std::snprintf(head, sizeof head, "%3d  %-15s  ", static_cast<int>(edit.Number),
                  OutcomeText(edit.Outcome, applied));
    out << head << Printable(KeyText(edit)) << ", " << Printable(ValueName(edit)) << ", "
        << Printable(edit.Type) << ", " << Printable(edit.Data);
    if (!edit.Why.empty()) out << "  (" << Printable(edit.Why) << ")";
    out << '\n';
  }
}

// The lines that say what the policy left out, after the edits.
void PrintLeftOut(const std::vector<TRegistryEdit>& edits, std::ostream& out) {
  if (const size_t notAllowed = CountNotAllowed(edits))
    out << Fmt(kSystemEditsSkipped, std::to_string(notAllowed)) << '\n';
  if (const size_t refused = CountOutcome(edits, TRegistryEditOutcome::Refuse))
    out << Fmt(kEditsRefused, std::to_string(refused)) << '\n';
}

void AddJsonRegistryEdits(const std::vector<TRegistryEdit>& edits, bool applied, TJson& json) {
  TJson& items = json["registryEdits"] = TJson::array();
  for (const TRegistryEdit& edit : edits) {
    std::string key = edit.Key;
    if (!key.empty() && key.back() == '\\') key.pop_back();
    items.push_back({{"number", edit.Number},
                     {"root", edit.RootName},
                     {"key", key},
                     {"name", edit.Name},
                     {"type", edit.Type},
                     {"data", edit.Data},
                     {"class", ClassText(edit.Class)},
                     {"status", OutcomeText(edit.Outcome, applied)},
                     {"why", edit.Why}});
  }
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
void AddJsonReport(const TCheckReport& report, TJson& json) {
  TJson& patches = json["patches"] = TJson::array();
  for (const TPatchCheck& check : report.Patches) {
    TJson patch = {{"number", check.Number},
                   {"name", check.Name},
                   {"offset", static_cast<uint32_t>(check.Offset)},
                   {"status", StatusText(check.Status)}};
    if (check.Status == TCheckStatus::DoesNotMatch && !check.Expected.empty()) {
      patch["found"] = Hex(check.Found);
      patch["expected"] = Hex(check.Expected);
    }
    patch["message"] = check.Message;
    patch["reached"] = !report.StopsAt || check.Number <= report.StopsAt;
    patches.push_back(std::move(patch));
  }
  const std::vector<std::string> lines = VerdictLines(report);
  json["verdict"] = VerdictCode(VerdictOf(report));
  json["verdictText"] = lines.empty() ? "" : lines[0];
  if (report.StopsAt) {
    json["stopsAt"] = report.StopsAt;
    json["stopsText"] = lines.size() > 1 ? lines[1] : "";
  } else {
    json["stopsAt"] = nullptr;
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
int EndJson(TJson& json, int exitCode, std::ostream& out, const std::string* error = nullptr,
            const char* errorKind = nullptr, const char* meaning = nullptr) {
  if (error) json["error"] = {{"message", *error}, {"kind", errorKind}};
  json["exitCode"] = exitCode;
  json["exitMeaning"] = meaning ? meaning : ExitMeaning(exitCode);
  out << JsonText(json) << '\n';
  return exitCode;
}

const char* ErrorKindText(TErrorKind kind) {
  switch (kind) {
    case TErrorKind::FileAccess: return "file access";
    case TErrorKind::BadPatchFile: return "bad patch file";
    case TErrorKind::DoesNotFit: return "does not fit";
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
    case TErrorKind::DoesNotFit: return kExitDoesNotFit;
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

// The PATCHFILE and --game DIR of check, apply and remove: the patch file
// read once, refused when it cannot be read, and named in the document.
struct TPatchArguments {
  TPatchArguments(const TArguments& parsed, TJson* json)
      : folder(FolderOf(parsed)), path(PatchFilePath(parsed.positional[0])), patchFile(path) {
    RefuseUnreadable(patchFile);
    if (json) (*json)["patchFile"] = path;
  }
  static std::string FolderOf(const TArguments& parsed) {
    ExpectPositional(parsed, "PATCHFILE");
    return GameFolderText(parsed);
  }
  const std::string folder, path;
  const TIniFile patchFile;
};

int Check(const TArguments& parsed, std::ostream& out, TJson* json) {
  const auto& [folder, path, patchFile] = TPatchArguments(parsed, json);
  const std::vector<TRegistryEdit> edits = PlanRegistryEdits(patchFile, RegistryPolicyOf(parsed));
  const TCheckReport report = CheckBytePatches(patchFile, folder);
  const std::vector<TPatchWarning> warnings = PatchFileWarnings(patchFile);
  const int exitCode =
      parsed.strict && !warnings.empty() ? kExitBadPatchFile : ExitCodeOf(VerdictOf(report));
  if (!json) {
    PrintRegistryEdits(edits, false, out);
    PrintLeftOut(edits, out);
    PrintReport(report, out);
    if (!warnings.empty()) out << kWarningsHeader << '\n';
    for (const TPatchWarning& warning : warnings)
      out << "  " << Printable(FileTextToActive(warning.Text)) << '\n';
    return exitCode;
  }
  AddJsonRegistryEdits(edits, false, *json);
  AddJsonReport(report, *json);
  TJson& items = (*json)["warnings"] = TJson::array();
  for (const TPatchWarning& warning : warnings)
    items.push_back({{"code", WarningCode(warning.Kind)}, {"text", warning.Text}});
  return EndJson(*json, exitCode, out);
}

// With --json the progress lines go into the document's "progress" array,
// so that standard output holds the document alone.
int Apply(const TArguments& parsed, std::ostream& realOut, std::ostream& err, TJson* json) {
  const auto& [folder, path, patchFile] = TPatchArguments(parsed, json);
  std::ostringstream progress;
  std::ostream& out = json ? progress : realOut;
  const auto addProgress = [&] {
    TJson& items = (*json)["progress"] = TJson::array();
    std::istringstream lines(progress.str());
    for (std::string line; std::getline(lines, line);) items.push_back(line);
  };
  const auto endJson = [&](const TCheckReport& report, int exitCode,
                           const std::string* error = nullptr, const char* kind = nullptr) {
    addProgress();
    AddJsonReport(report, *json);
    return EndJson(*json, exitCode, realOut, error, kind);
  };

  // A failure part way still leaves the progress so far in the document.
  try {
    TApplyOptions options;
    options.checkFirst = true;
    options.registry = RegistryPolicyOf(parsed);
    options.backupMade = [&out](const std::string& backup) {
      out << Fmt(kBackupMade, backup) << '\n';
    };
    std::vector<TRegistryEdit> edits;
    options.registryDone = [&](const std::vector<TRegistryEdit>& made) {
      edits = made;
      PrintRegistryEdits(edits, true, out);
      PrintLeftOut(edits, out);
    };
    const TApplyResult result =
        ApplyPatchFile(patchFile, folder, options, [&](const std::string& text) {
          out << Printable(FileTextToActive(text)) << '\n';
          if (text == kUpdateRegistry) {
            if (options.registry.Edits == TRegistryEditsSwitch::Off)
              out << kRegistrySkippedByOption << '\n';
            else if (options.registry.Edits == TRegistryEditsSwitch::NoRegistry)
              out << kRegistrySkippedHere << '\n';
          }
          out << std::flush;
        });
    if (json) {
      (*json)["backupMade"] = result.backupMade;
      (*json)["backup"] = folder + kBackupName;
      AddJsonRegistryEdits(edits, true, *json);
    }
    const TCheckReport& before = *result.before;
    if (before.StopsAt) {
      // A patch would stop the run, so nothing was written: its report says
      // which, and the message is the one the run would have stopped with.
      const TPatchCheck& stop = before.StopPatch();
      const TErrorKind kind =
          stop.Status == TCheckStatus::BadPattern ? TErrorKind::BadPatchFile : TErrorKind::Other;
      err << Printable(stop.Message) << '\n';
      const int exitCode = ExitCodeOf(VerdictOf(before));
      if (json) return endJson(before, exitCode, &stop.Message, ErrorKindText(kind));
      PrintReport(before, out);
      return exitCode;
    }
    int exitCode = ExitCodeOfApply(before);
    // Edits left out make the run one applied in part, as unmatched patches do.
    if (CountLeftOut(edits) > 0 && (exitCode == kExitDone || exitCode == kExitAlreadyApplied))
      exitCode = kExitAppliedInPart;
    // The report on FF7.EXE as written; a check only reads.
    const TCheckReport after =
        result.stoppedAfterCheck ? before : CheckBytePatches(patchFile, folder);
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

bool AskOnTerminal(std::ostream& out, std::istream& in,
                   std::string_view question = kRestoreQuestion) {
  out << question << kRestoreAsk << std::flush;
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
  RaiseOnWriteFailure(CopyBackupBack(folder), exe, backup);
  out << Fmt(kRestored, exe) << '\n';
  return kExitDone;
}

// remove: the report of one patch taken back out.

const char* RemoveVerdictCode(TRemoveVerdict verdict) {
  switch (verdict) {
    case TRemoveVerdict::Removed: return "removed";
    case TRemoveVerdict::RemovedInPart: return "removed-in-part";
    case TRemoveVerdict::NotThere: return "not-there";
  }
  return "";
}

int ExitCodeOf(TRemoveVerdict verdict) {
  switch (verdict) {
    case TRemoveVerdict::Removed: return kExitDone;
    case TRemoveVerdict::RemovedInPart: return kExitAppliedInPart;
    case TRemoveVerdict::NotThere: return kExitAlreadyApplied;
  }
  return kExitOther;
}

// The exit codes 2 and 6 mean other things for remove than for apply.
const char* RemoveExitMeaning(int exitCode) {
  switch (exitCode) {
    case kExitAlreadyApplied: return "nothing to remove";
    case kExitAppliedInPart: return "removed in part";
  }
  return ExitMeaning(exitCode);
}

void PrintRemoveReport(const TRemoveReport& report, std::ostream& out) {
  out << kRemoveHeader << '\n';
  for (const TStretch& stretch : report.Stretches) {
    char line[64];
    std::snprintf(line, sizeof line, "  0x%08X  %6u  ", static_cast<unsigned>(stretch.Offset),
                  static_cast<unsigned>(stretch.Length));
    out << line << StretchStateText(stretch.State) << (stretch.PastEnd ? kRemovePastEnd : "")
        << '\n';
  }
  for (const std::string& line : VerdictLines(report)) out << line << '\n';
}

void AddJsonRemoveReport(const TRemoveReport& report, TJson& json) {
  TJson& stretches = json["stretches"] = TJson::array();
  for (const TStretch& stretch : report.Stretches)
    stretches.push_back({{"offset", stretch.Offset},
                         {"length", stretch.Length},
                         {"state", StretchStateText(stretch.State)},
                         {"pastEnd", stretch.PastEnd}});
  const std::vector<std::string> lines = VerdictLines(report);
  json["verdict"] = RemoveVerdictCode(VerdictOf(report));
  json["verdictText"] = lines[0];
  json["registryEdits"] = report.RegistryEdits;
  json["written"] = report.Written;
}

// Refuses what it can before asking, as restore does. With --json the
// question goes to standard error, so that standard output holds the
// document alone.
int Remove(const TArguments& parsed, std::ostream& out, std::ostream& err, std::istream& in,
           TJson* json) {
  const auto& [folder, path, patchFile] = TPatchArguments(parsed, json);
  RefuseRemove(folder);
  const std::string name = NameOf(path, kFolderSeparators);
  const bool confirmed =
      parsed.yes || AskOnTerminal(json ? err : out, in, Fmt(kRemoveQuestion, Printable(name)));
  if (json) (*json)["confirmed"] = confirmed;
  if (!confirmed) {
    if (json) return EndJson(*json, kExitOther, out);
    out << kRemoveRefused << '\n';
    return kExitOther;
  }
  const TRemoveReport report = RemovePatch(patchFile, folder);
  const int exitCode = ExitCodeOf(VerdictOf(report));
  if (!json) {
    PrintRemoveReport(report, out);
    return exitCode;
  }
  AddJsonRemoveReport(report, *json);
  return EndJson(*json, exitCode, out, nullptr, nullptr, RemoveExitMeaning(exitCode));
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

int List(const TArguments& parsed, std::ostream& out, TJson* json) {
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
    out << Printable(name) << std::string(width - Width(name) + 2, ' ') << Printable(description)
        << '\n';
  }
  if (json) return EndJson(*json, kExitDone, out);
  return kExitDone;
}

// Tells a failure that ended a run (on err, and in the --json document when
// there is one) and returns its exit code.
int ReportFailure(const EMorviError& e, TJson* json, std::ostream& out, std::ostream& err) {
  out << std::flush;
  err << Printable(e.Message()) << '\n';
  if (json) return EndJson(*json, ExitCodeOf(e), out, &e.Message(), ErrorKindText(e.Kind()));
  return ExitCodeOf(e);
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
    TCommandBit bit;
  };
  static constexpr TCommand kCommands[] = {
      {"check", kCheckUsage, kCheckBit},       {"apply", kApplyUsage, kApplyBit},
      {"restore", kRestoreUsage, kRestoreBit}, {"list", kListUsage, kListBit},
      {"remove", kRemoveUsage, kRemoveBit},    {kMakeCommand, kMakeUsage, kMakeBit},
  };
  const auto found = std::find_if(std::begin(kCommands), std::end(kCommands),
                                  [&](const TCommand& c) { return command == c.name; });
  if (found == std::end(kCommands)) {
    err << Fmt(kUnknownCommand, command) << '\n' << kUsage;
    return kExitOther;
  }
  TArguments parsed;
  try {
    parsed = ParseArguments(args, found->bit);
  } catch (const TUsageError& e) {
    err << e.message << '\n' << found->usage;
    return kExitOther;
  }
  if (parsed.help) {
    out << found->usage;
    return kExitDone;
  }
  // A --json run writes one document, the failures that end it included.
  TJson document;
  TJson* json = parsed.json ? &document : nullptr;
  if (json) {
    document["command"] = command;
    document["version"] = MORVI_VERSION;
  }
  try {
    switch (found->bit) {
      case kCheckBit: return Check(parsed, out, json);
      case kApplyBit: return Apply(parsed, out, err, json);
      case kRestoreBit: return Restore(parsed, out, in);
      case kRemoveBit: return Remove(parsed, out, err, in, json);
      case kListBit: return List(parsed, out, json);
      case kMakeBit: return RunMake(parsed, out, json);
    }
    return kExitOther;
  } catch (const TUsageError& e) {
    err << e.message << '\n' << found->usage;
    return kExitOther;
  } catch (const EMorviError& e) {
    return ReportFailure(e, json, out, err);
  } catch (const std::bad_alloc&) {
    // Memory ran out outside the engine, which reports its own as an error.
    out << std::flush;
    err << kSOutOfMemory << '\n';
    return kExitOther;
  }
}

std::string FolderArgument(const std::string& typed) { return FolderText(typed); }

int EndJsonDocument(TJson& json, int exitCode, std::ostream& out) {
  return EndJson(json, exitCode, out);
}
