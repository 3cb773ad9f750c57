#include "engine/RegistryEdit.h"

#include <algorithm>

#include "engine/PatchFile.h"
#include "platform/Convert.h"
#include "platform/Error.h"
#include "platform/IniFile.h"
#include "platform/Text.h"
#include "platform/Tokenizer.h"

namespace {

constexpr size_t kRootCodeLength = 4;
// A key path runs on from one backslash to the next only within this reach.
constexpr size_t kKeyPartReach = 255;

struct TRootCode {
  const char* code;
  TRegistryRoot root;
};
constexpr TRootCode kRootCodes[] = {
    {"HKCR", TRegistryRoot::ClassesRoot},   {"HKCU", TRegistryRoot::CurrentUser},
    {"HKLM", TRegistryRoot::LocalMachine},  {"HKUS", TRegistryRoot::Users},
    {"HKCC", TRegistryRoot::CurrentConfig}, {"HKDD", TRegistryRoot::DynData},
};

constexpr char kDwordType[] = "DWORD";
constexpr char kStringType[] = "STRING";
constexpr char kBinaryType[] = "BINARY";

// Which hive a key lies in, once its root and its ".." steps are taken.
enum class THive {
  None,         // the registry's top, or a root this system lacks: no hive's key
  Machine,      // HKLM (HKCR and HKCC are keys in it)
  CurrentUser,  // HKCU
  OtherUser,    // HKUS\<user>, .DEFAULT included
};

// Where a refused place is looked for in a key, as Windows resolves it.
enum class TPlace {
  Anywhere,   // its parts in a row anywhere in the key, in any hive
  AnyHive,    // the key begins with it, in the machine's hive or a user's
  Machine,    // the key of the machine's hive begins with it
  UserHives,  // the key of a user's hive begins with it
};

struct TRefusedPlace {
  TPlace place;
  const char* path;  // the key and everything below it
};

// The places through which Windows or another program starts or loads code,
// refused to every patch with or without the user's word: no game patch
// needs them, and a downloaded patch file must not be able to make the
// machine run anything. Each is matched as a key prefix, the whole subtree,
// through Wow6432Node; HKCR, HKUS\<user>_Classes and HKCC are taken as the
// keys they stand for.
// clang-format off
constexpr TRefusedPlace kRefusedPlaces[] = {
    // Programs started at every logon, or once at the next.
    {TPlace::Anywhere, "Microsoft\\Windows\\CurrentVersion\\Run"},
    {TPlace::Anywhere, "Microsoft\\Windows\\CurrentVersion\\RunOnce"},
    {TPlace::Anywhere, "Microsoft\\Windows\\CurrentVersion\\RunOnceEx"},
    {TPlace::Anywhere, "Microsoft\\Windows\\CurrentVersion\\RunServices"},
    {TPlace::Anywhere, "Microsoft\\Windows\\CurrentVersion\\RunServicesOnce"},
    // Policies: programs run at logon (Explorer\Run), the shell a user gets
    // instead of Explorer (System\Shell), logon scripts.
    {TPlace::Anywhere, "Microsoft\\Windows\\CurrentVersion\\Policies"},
    // Policies of Windows and of other programs: logon scripts, software
    // restrictions, browser extensions installed by force.
    {TPlace::AnyHive, "Software\\Policies"},
    // Explorer: where the Startup folder is (Shell Folders, User Shell
    // Folders), startup approvals of Run entries (StartupApproved), the
    // handlers it runs for file types and AutoPlay (FileExts,
    // AutoplayHandlers), and the hooks, overlays, browser helpers, shell
    // service objects and namespaces it loads.
    {TPlace::Anywhere, "Microsoft\\Windows\\CurrentVersion\\Explorer"},
    // Shell service objects loaded when Explorer starts.
    {TPlace::Anywhere, "Microsoft\\Windows\\CurrentVersion\\ShellServiceObjectDelayLoad"},
    // Shell extensions Explorer loads (Approved, Blocked).
    {TPlace::Anywhere, "Microsoft\\Windows\\CurrentVersion\\Shell Extensions"},
    // Which file a program started by its name runs.
    {TPlace::Anywhere, "Microsoft\\Windows\\CurrentVersion\\App Paths"},
    // Credential providers and filters loaded into the logon screen.
    {TPlace::Anywhere, "Microsoft\\Windows\\CurrentVersion\\Authentication"},
    // Logon and startup scripts, and the policy extensions' DLLs.
    {TPlace::Anywhere, "Microsoft\\Windows\\CurrentVersion\\Group Policy"},
    // Control Panel applets (DLLs) the Control Panel loads.
    {TPlace::Anywhere, "Microsoft\\Windows\\CurrentVersion\\Control Panel"},
    {TPlace::UserHives, "Control Panel\\Cpls"},
    // The screen saver (SCRNSAVE.EXE), a program started when the user is idle.
    {TPlace::UserHives, "Control Panel\\Desktop"},
    // The debugger started when a program hangs or crashes, and the DLLs
    // loaded to report it.
    {TPlace::Anywhere, "Microsoft\\Windows\\Windows Error Reporting"},
    // Shell, Userinit, the notification packages and GP extensions run at logon.
    {TPlace::Anywhere, "Microsoft\\Windows NT\\CurrentVersion\\Winlogon"},
    // AppInit_DLLs, loaded into every program that loads user32; Load and
    // Run, programs started at logon; the icon service's DLL.
    {TPlace::Anywhere, "Microsoft\\Windows NT\\CurrentVersion\\Windows"},
    // A "debugger" started in place of any program, or when one ends or crashes.
    {TPlace::Anywhere, "Microsoft\\Windows NT\\CurrentVersion\\Image File Execution Options"},
    {TPlace::Anywhere, "Microsoft\\Windows NT\\CurrentVersion\\SilentProcessExit"},
    {TPlace::Anywhere, "Microsoft\\Windows NT\\CurrentVersion\\AeDebug"},
    {TPlace::Anywhere, "Microsoft\\Windows NT\\CurrentVersion\\AeDebugProtected"},
    // The managed debugger (DbgManagedDebugger) and where the .NET runtime is
    // loaded from (InstallRoot).
    {TPlace::Anywhere, "Microsoft\\.NETFramework"},
    // Scheduled tasks: programs started at times and events (TaskCache).
    {TPlace::Anywhere, "Microsoft\\Windows NT\\CurrentVersion\\Schedule"},
    // Programs run at the logon of every remote session (Install\...\Run).
    {TPlace::Anywhere, "Microsoft\\Windows NT\\CurrentVersion\\Terminal Server"},
    // Codecs loaded into every program that plays sound or video.
    {TPlace::Anywhere, "Microsoft\\Windows NT\\CurrentVersion\\Drivers32"},
    // The services each shared service host starts.
    {TPlace::Anywhere, "Microsoft\\Windows NT\\CurrentVersion\\Svchost"},
    // Assistive programs started at logon, or from the logon screen.
    {TPlace::Anywhere, "Microsoft\\Windows NT\\CurrentVersion\\Accessibility"},
    // Shim databases of one's own, which can load a DLL into any program.
    {TPlace::Anywhere, "Microsoft\\Windows NT\\CurrentVersion\\AppCompatFlags\\Custom"},
    {TPlace::Anywhere, "Microsoft\\Windows NT\\CurrentVersion\\AppCompatFlags\\InstalledSDB"},
    // StubPath commands run once for every user at logon.
    {TPlace::Anywhere, "Microsoft\\Active Setup"},
    // AutoRun: a command run with every command prompt.
    {TPlace::Anywhere, "Microsoft\\Command Processor"},
    // Whether scripts run at all, and what PowerShell loads.
    {TPlace::Anywhere, "Microsoft\\PowerShell"},
    {TPlace::Anywhere, "Microsoft\\Windows Script Host"},
    // Add-in loaders: Internet Explorer's toolbars, bars, extensions and
    // search hooks; Office's add-ins and where its macros are trusted.
    {TPlace::Anywhere, "Microsoft\\Internet Explorer"},
    {TPlace::Anywhere, "Microsoft\\Office"},
    // Text services loaded into every program that takes text input.
    {TPlace::Anywhere, "Microsoft\\Ctf"},
    // Providers and handlers loaded to check signatures and certificates.
    {TPlace::Anywhere, "Microsoft\\Cryptography"},
    // Helper DLLs the netsh command loads.
    {TPlace::Anywhere, "Microsoft\\Netsh"},
    // File types and protocols with their open commands, COM classes with the
    // DLLs and programs they start, shell extensions (HKCR is these keys).
    {TPlace::AnyHive, "Software\\Classes"},
    // The programs Windows opens for mail, the web and media, with their commands.
    {TPlace::AnyHive, "Software\\Clients"},
    // ODBC's driver and trace DLLs, loaded into every program that opens a database.
    {TPlace::AnyHive, "Software\\ODBC"},
    // Vulkan's layers and drivers, and the OpenCL and OpenXR runtimes, loaded
    // into every program that uses them.
    {TPlace::AnyHive, "Software\\Khronos"},
    // Where the Python launcher finds the python.exe it runs.
    {TPlace::AnyHive, "Software\\Python"},
    // SteamClientDll, loaded into every Steam game.
    {TPlace::AnyHive, "Software\\Valve\\Steam\\ActiveProcess"},
    // A user's environment: PATH and PATHEXT decide which file a command runs.
    {TPlace::UserHives, "Environment"},
    {TPlace::UserHives, "Volatile Environment"},
    // The machine's hive SYSTEM: the drivers and services Windows starts
    // (Services), the DLLs its boot, security (Lsa), print spooler, network,
    // language and session parts load, BootExecute and the system's PATH
    // (Control), the command line run at boot (Setup), and which control set
    // boots (Select). HKCC is a key in it.
    {TPlace::Machine, "SYSTEM"},
    // Which system, boot loader and options start.
    {TPlace::Machine, "BCD00000000"},
};
// clang-format on

struct TGameKey {
  THive hive;
  const char* path;  // the key and everything below it
};

// The game's own keys, the only ones a patch writes without a question.
// clang-format off
constexpr TGameKey kGameKeys[] = {
    // The game's settings for the user who plays it.
    {THive::CurrentUser, "Software\\Square Soft, Inc.\\Final Fantasy VII"},
    // The same, named through the 32-bit view's key.
    {THive::CurrentUser, "Software\\Wow6432Node\\Square Soft, Inc.\\Final Fantasy VII"},
    // The game's installation for every user (its folders, sound and video);
    // Morvi writes the 32-bit view, where the game reads it.
    {THive::Machine, "Software\\Square Soft, Inc.\\Final Fantasy VII"},
    // The same key as a 64-bit program names it.
    {THive::Machine, "Software\\Wow6432Node\\Square Soft, Inc.\\Final Fantasy VII"},
};
// clang-format on

std::string UpperAToZ(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return text;
}

// A name as the registry compares it: upper case. The two letters whose
// upper case is an ASCII letter (dotless i, long s) become that letter, so
// that "Serviceſ" cannot pass for another key than the one it opens.
std::u16string Folded(std::string_view text) {
  std::u16string folded = ActiveToUtf16(text);
  for (char16_t& c : folded) {
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
    if (c == 0x0131) c = u'I';
    if (c == 0x017F) c = u'S';
  }
  return folded;
}

using TParts = std::vector<std::u16string>;

// Empty parts are dropped, as the registry skips doubled backslashes.
TParts Split(const std::u16string& key) {
  TParts parts;
  size_t start = 0;
  for (size_t at; start <= key.size(); start = at + 1) {
    at = std::min(key.find(u'\\', start), key.size());
    if (at > start) parts.push_back(key.substr(start, at - start));
  }
  return parts;
}

TParts PartsOf(std::string_view path) { return Split(Folded(path)); }

// The current user's hive under the registry's top: no key is named so, as
// no name holds a backslash.
const std::u16string kCurrentUserPart = u"\\CURRENT";

// Where each root lies from the registry's top (\REGISTRY): the machine's
// hive, the users' hives, and the keys HKCR and HKCC stand for.
TParts RootParts(TRegistryRoot root) {
  switch (root) {
    case TRegistryRoot::LocalMachine: return {u"MACHINE"};
    case TRegistryRoot::CurrentUser: return {u"USER", kCurrentUserPart};
    case TRegistryRoot::Users: return {u"USER"};
    case TRegistryRoot::ClassesRoot: return {u"MACHINE", u"SOFTWARE", u"CLASSES"};
    case TRegistryRoot::CurrentConfig:
      return {u"MACHINE", u"SYSTEM", u"CURRENTCONTROLSET", u"HARDWARE PROFILES", u"CURRENT"};
    case TRegistryRoot::DynData: break;
  }
  return {u"DYNDATA"};
}

// "." and ".." taken as steps, as a path resolver would take them, from the
// registry's top: the root is mapped first, so that ".." leaves HKCC or
// HKCU as a resolver would leave the keys they stand for.
TParts Resolved(const TParts& parts) {
  TParts resolved;
  for (const std::u16string& part : parts) {
    if (part == u".") continue;
    if (part == u"..") {
      if (!resolved.empty()) resolved.pop_back();
      continue;
    }
    resolved.push_back(part);
  }
  return resolved;
}

struct THiveKey {
  THive hive = THive::None;
  TParts parts;  // the key within its hive
};

// A key from the registry's top as a key of its hive; a user's classes
// (HKUS\<user>_Classes) are that user's Software\Classes.
THiveKey InHive(const TParts& full) {
  if (!full.empty() && full[0] == u"MACHINE")
    return {THive::Machine, {full.begin() + 1, full.end()}};
  if (full.size() < 2 || full[0] != u"USER") return {};
  THiveKey key{full[1] == kCurrentUserPart ? THive::CurrentUser : THive::OtherUser,
               {full.begin() + 2, full.end()}};
  if (full[1].ends_with(u"_CLASSES"))
    key.parts.insert(key.parts.begin(), {u"SOFTWARE", u"CLASSES"});
  return key;
}

bool PartsAt(const TParts& key, size_t at, const TParts& place) {
  return at + place.size() <= key.size() &&
         std::equal(place.begin(), place.end(), key.begin() + static_cast<ptrdiff_t>(at));
}

bool Matches(const TRefusedPlace& refused, THive hive, const TParts& key) {
  const TParts place = PartsOf(refused.path);
  const bool user = hive == THive::CurrentUser || hive == THive::OtherUser;
  switch (refused.place) {
    case TPlace::Anywhere:
      for (size_t at = 0; at + place.size() <= key.size(); ++at)
        if (PartsAt(key, at, place)) return true;
      return false;
    case TPlace::AnyHive: return hive != THive::None && PartsAt(key, 0, place);
    case TPlace::Machine: return hive == THive::Machine && PartsAt(key, 0, place);
    case TPlace::UserHives: return user && PartsAt(key, 0, place);
  }
  return false;
}

TRegistryEditClass ClassOf(const THiveKey& key) {
  // The 32-bit view's Wow6432Node mirrors the key it stands in.
  TParts mirrored = key.parts;
  std::erase(mirrored, u"WOW6432NODE");
  for (const TRefusedPlace& refused : kRefusedPlaces)
    if (Matches(refused, key.hive, mirrored)) return TRegistryEditClass::Refused;
  for (const TGameKey& game : kGameKeys)
    if (key.hive == game.hive && PartsAt(key.parts, 0, PartsOf(game.path)))
      return TRegistryEditClass::GameKey;
  return TRegistryEditClass::SystemEdit;
}

// Where the key path ends (the count of its characters): at the last
// backslash of a chain in which each lies within 255 characters of the one
// before; 0 when the text holds no backslash.
size_t KeyPathLength(const std::string& rest) {
  size_t last = rest.find('\\');
  if (last == std::string::npos) return 0;
  for (size_t next;
       (next = rest.find('\\', last + 1)) != std::string::npos && next - last <= kKeyPartReach;)
    last = next;
  return last + 1;
}

// An entry the file lacks is empty and writes nothing, so only the entries it
// holds are walked: a hostile count costs no more than those.
std::vector<int32_t> RegistryEditNumbers(const TIniFile& patchFile) {
  const int32_t count = patchFile.ReadInteger(kPatchSection, kNumRegKey, 0);
  std::vector<int32_t> numbers = patchFile.NumberedKeys(kPatchSection, kRegEditStem);
  numbers.erase(std::upper_bound(numbers.begin(), numbers.end(), count), numbers.end());
  return numbers;
}

// The entry taken apart exactly as it is applied: the root code, the key
// path by the 255-character rule, and the value part by the splitter.
TRegistryEdit Parse(std::string entry) {
  TRegistryEdit edit;
  const std::string code = UpperAToZ(entry.substr(0, kRootCodeLength));
  entry.erase(0, kRootCodeLength);
  edit.RootName = "HKCU";
  for (const TRootCode& root : kRootCodes) {
    if (code != root.code) continue;
    edit.Root = root.root;
    edit.RootName = root.code;
  }
  const size_t keyLength = KeyPathLength(entry);
  edit.Key = entry.substr(0, keyLength);
  if (!edit.Key.empty() && edit.Key.front() == '\\') edit.Key.erase(0, 1);
  std::string fields[3];
  StrTokenize(entry.substr(keyLength), fields, 2, CharSetOf(":"));
  edit.Name = std::move(fields[0]);
  edit.Type = UpperAToZ(fields[1]);
  edit.Data = std::move(fields[2]);
  return edit;
}

bool KnownType(const std::string& type) {
  return type == kDwordType || type == kStringType || type == kBinaryType;
}

// The value's bytes by the type's rules; raises the bad number's message.
std::vector<uint8_t> ValueBytes(const TRegistryEdit& edit) {
  if (edit.Type == kDwordType) {
    const uint32_t bits = static_cast<uint32_t>(StrToInt(edit.Data));
    return {uint8_t(bits), uint8_t(bits >> 8), uint8_t(bits >> 16), uint8_t(bits >> 24)};
  }
  if (edit.Type == kStringType) return {edit.Data.begin(), edit.Data.end()};
  std::vector<uint8_t> bytes(edit.Data.size() / 2);
  for (size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<uint8_t>(StrToInt("$" + edit.Data.substr(2 * i, 2)));
  return bytes;
}

bool KeyExists(TRegistryRoot root, const std::string& key) {
  TRegistry registry;
  registry.SetRootKey(root);
  return registry.OpenKey(key, TRegistryAccess::Read);
}

void SetOutcome(TRegistryEdit& edit, TRegistryEditOutcome outcome, std::string why) {
  edit.Outcome = outcome;
  edit.Why = std::move(why);
}

TRegistryEdit Plan(std::string entry, const TRegistryPolicy& policy) {
  TRegistryEdit edit = Parse(std::move(entry));
  edit.Class = ClassifyRegistryValue(edit.Root, edit.Key);
  if (edit.Class == TRegistryEditClass::Refused) {
    const std::string place = edit.Name.empty() ? KeyText(edit) : KeyText(edit) + ": " + edit.Name;
    SetOutcome(edit, TRegistryEditOutcome::Refuse, Fmt(kWhyRefused, place));
  } else if (policy.Edits == TRegistryEditsSwitch::Off) {
    SetOutcome(edit, TRegistryEditOutcome::Skip, kWhyEditsOff);
  } else if (policy.Edits == TRegistryEditsSwitch::NoRegistry) {
    SetOutcome(edit, TRegistryEditOutcome::Skip, kWhyNoRegistry);
  } else if (!KnownType(edit.Type)) {
    SetOutcome(edit, TRegistryEditOutcome::Skip, kWhyUnknownType);
  } else if (!KeyExists(edit.Root, edit.Key)) {
    // The data is converted only once the key is there, as the write does.
    SetOutcome(edit, TRegistryEditOutcome::Skip, kWhyNoKey);
  } else if (edit.Class == TRegistryEditClass::SystemEdit && !policy.AllowSystemEdits) {
    SetOutcome(edit, TRegistryEditOutcome::Skip, kWhySystemEdit);
    edit.NotAllowed = true;
  } else {
    try {
      edit.Bytes = ValueBytes(edit);
      SetOutcome(edit, TRegistryEditOutcome::Write, "");
    } catch (const EMorviError& e) {
      SetOutcome(edit, TRegistryEditOutcome::Failure, e.Message());
    }
  }
  return edit;
}

// An edit planned Write now that the question before the Apply did not show
// as written is left out: its key appeared since, or the file changed.
void HoldToShown(TRegistryEdit& edit, const std::vector<TRegistryEdit>& shown) {
  if (edit.Outcome != TRegistryEditOutcome::Write) return;
  const auto same = std::find_if(shown.begin(), shown.end(),
                                 [&edit](const TRegistryEdit& s) { return SameEdit(s, edit); });
  if (same != shown.end() && same->Outcome == TRegistryEditOutcome::Write) return;
  SetOutcome(edit, TRegistryEditOutcome::Skip,
             same == shown.end() ? kWhyChangedSince : kWhyKeyAppeared);
  edit.NotShown = true;
  edit.Bytes.clear();
}

// Writes one edit planned Write into its existing key: full access first,
// then reading only, whose write the registry refuses with the error. A key
// gone since the plan writes nothing. False when nothing was written.
bool Write(TRegistryEdit& edit) {
  // Checked again here, so that no path to a write passes the table by.
  if (edit.Outcome != TRegistryEditOutcome::Write ||
      ClassifyRegistryValue(edit.Root, edit.Key) == TRegistryEditClass::Refused)
    return false;
  TRegistry registry;
  registry.SetRootKey(edit.Root);
  if (!registry.OpenKey(edit.Key, TRegistryAccess::Full) &&
      !registry.OpenKey(edit.Key, TRegistryAccess::Read)) {
    SetOutcome(edit, TRegistryEditOutcome::Skip, kWhyNoKey);
    return false;
  }
  if (edit.Type == kDwordType) {
    const auto& b = edit.Bytes;
    registry.WriteInteger(edit.Name,
                          static_cast<int32_t>(uint32_t(b[0]) | uint32_t(b[1]) << 8 |
                                               uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24));
  } else if (edit.Type == kStringType) {
    registry.WriteString(edit.Name, edit.Data);
  } else {
    registry.WriteBinaryData(edit.Name, edit.Bytes.data(), edit.Bytes.size());
  }
  return true;
}

// The conversion runs again, to raise its error as it stands.
void RaiseFirstFailure(const std::vector<TRegistryEdit>& edits) {
  for (const TRegistryEdit& edit : edits)
    if (edit.Outcome == TRegistryEditOutcome::Failure) ValueBytes(edit);
}

}  // namespace

bool IsRegistryValueType(const std::string& type) { return KnownType(type); }

const char* RootCode(TRegistryRoot root) {
  for (const TRootCode& code : kRootCodes)
    if (code.root == root) return code.code;
  return "HKCU";
}

bool RootOfCode(std::string_view code, TRegistryRoot& root) {
  for (const TRootCode& known : kRootCodes) {
    if (code != known.code) continue;
    root = known.root;
    return true;
  }
  return false;
}

TRegistryValue WrittenValue(const TRegistryEdit& edit) {
  if (edit.Type == kDwordType) return {kRegDword, edit.Bytes};
  if (edit.Type == kStringType) {
    std::vector<uint8_t> data(edit.Data.begin(), edit.Data.end());
    data.push_back(0);
    return {kRegString, std::move(data)};
  }
  return {kRegBinary, edit.Bytes};
}

const char* ClassText(TRegistryEditClass editClass) {
  switch (editClass) {
    case TRegistryEditClass::GameKey: return kClassGameKey;
    case TRegistryEditClass::SystemEdit: return kClassSystemEdit;
    case TRegistryEditClass::Refused: return kClassRefused;
  }
  return kClassSystemEdit;
}

const char* OutcomeText(TRegistryEditOutcome outcome, bool written) {
  switch (outcome) {
    case TRegistryEditOutcome::Write: return written ? kOutcomeWritten : kOutcomeWillBeWritten;
    case TRegistryEditOutcome::Skip: return kOutcomeSkipped;
    case TRegistryEditOutcome::Refuse: return kOutcomeRefused;
    case TRegistryEditOutcome::Failure: return kOutcomeFailure;
  }
  return kOutcomeSkipped;
}

std::string RefusedNotice(size_t count) {
  return Fmt(ByCount(count, kRefusedNoticeOne, kRefusedNoticeMany), std::to_string(count));
}

bool SameEdit(const TRegistryEdit& a, const TRegistryEdit& b) {
  return a.Number == b.Number && a.Root == b.Root && a.RootName == b.RootName && a.Key == b.Key &&
         a.Name == b.Name && a.Type == b.Type && a.Data == b.Data;
}

std::string KeyText(const TRegistryEdit& edit) {
  std::string text = edit.RootName;
  for (size_t at = 0; at < edit.Key.size();) {
    const size_t end = std::min(edit.Key.find('\\', at), edit.Key.size());
    if (end > at) text.append("\\").append(edit.Key, at, end - at);
    at = end + 1;
  }
  return text;
}

std::string EditText(const TRegistryEdit& edit) {
  return KeyText(edit) + ": " + (edit.Name.empty() ? kDefaultValueName : edit.Name) + " = " +
         edit.Data + " (" + edit.Type + ")";
}

TRegistryEditClass ClassifyRegistryValue(TRegistryRoot root, std::string_view key) {
  TParts full = RootParts(root);
  for (std::u16string& part : PartsOf(key)) full.push_back(std::move(part));
  return std::max(ClassOf(InHive(full)), ClassOf(InHive(Resolved(full))));
}

int32_t RegistryEditCount(const TIniFile& patchFile) {
  return static_cast<int32_t>(RegistryEditNumbers(patchFile).size());
}

std::vector<TRegistryEdit> PlanRegistryEdits(const TIniFile& patchFile,
                                             const TRegistryPolicy& policy) {
  std::vector<TRegistryEdit> edits;
  for (int32_t n : RegistryEditNumbers(patchFile)) {
    edits.push_back(Plan(
        FileTextToActive(patchFile.ReadString(kPatchSection, kRegEditStem + std::to_string(n), "")),
        policy));
    edits.back().Number = n;
  }
  if (policy.Shown)
    for (TRegistryEdit& edit : edits) HoldToShown(edit, *policy.Shown);
  return edits;
}

size_t CountOutcome(const std::vector<TRegistryEdit>& edits, TRegistryEditOutcome outcome) {
  return static_cast<size_t>(std::count_if(
      edits.begin(), edits.end(), [outcome](const auto& e) { return e.Outcome == outcome; }));
}

size_t CountNotAllowed(const std::vector<TRegistryEdit>& edits) {
  return static_cast<size_t>(
      std::count_if(edits.begin(), edits.end(), [](const auto& e) { return e.NotAllowed; }));
}

size_t CountNotShown(const std::vector<TRegistryEdit>& edits) {
  return static_cast<size_t>(
      std::count_if(edits.begin(), edits.end(), [](const auto& e) { return e.NotShown; }));
}

size_t CountLeftOut(const std::vector<TRegistryEdit>& edits) {
  return CountNotAllowed(edits) + CountNotShown(edits) +
         CountOutcome(edits, TRegistryEditOutcome::Refuse);
}

std::vector<TRegistryEdit> SystemEditsToAsk(const std::vector<TRegistryEdit>& plan) {
  std::vector<TRegistryEdit> asked;
  for (const TRegistryEdit& edit : plan)
    if (edit.Class == TRegistryEditClass::SystemEdit && edit.Outcome == TRegistryEditOutcome::Write)
      asked.push_back(edit);
  return asked;
}

std::vector<TRegistryEdit> RefusedEdits(const std::vector<TRegistryEdit>& plan) {
  std::vector<TRegistryEdit> refused;
  for (const TRegistryEdit& edit : plan)
    if (edit.Outcome == TRegistryEditOutcome::Refuse) refused.push_back(edit);
  return refused;
}

std::vector<TRegistryEdit> ApplyRegistryEdits(const TIniFile& patchFile,
                                              const TRegistryPolicy& policy) {
  std::vector<TRegistryEdit> edits = PlanRegistryEdits(patchFile, policy);
  WritePlannedRegistryEdits(edits);
  return edits;
}

void WritePlannedRegistryEdits(std::vector<TRegistryEdit>& edits) {
  RaiseFirstFailure(edits);
  size_t done = 0;
  try {
    for (; done < edits.size(); ++done) Write(edits[done]);
  } catch (const EMorviError& e) {
    // The edit that failed and those after it were not written.
    for (size_t i = done; i < edits.size(); ++i)
      if (edits[i].Outcome == TRegistryEditOutcome::Write)
        edits[i].Outcome = TRegistryEditOutcome::Skip;
    throw WithRegistryWrites(e, edits);
  }
}

TRegistryEdit ApplyRegistryEdit(std::string entry, const TRegistryPolicy& policy) {
  TRegistryEdit edit = Plan(std::move(entry), policy);
  if (policy.Shown) HoldToShown(edit, *policy.Shown);
  RaiseFirstFailure({edit});
  Write(edit);
  return edit;
}

EMorviError WithRegistryWrites(const EMorviError& failure,
                               const std::vector<TRegistryEdit>& edits) {
  std::string written;
  for (const TRegistryEdit& edit : edits) {
    if (edit.Outcome != TRegistryEditOutcome::Write) continue;
    if (!written.empty()) written += "; ";
    written += EditText(edit);
  }
  if (written.empty()) return failure;
  std::string message = failure.Message();
  while (!message.empty() && message.back() == '.') message.pop_back();
  return EMorviError(Fmt(kSRegistryAlreadyWritten, message, written), failure.Kind());
}
