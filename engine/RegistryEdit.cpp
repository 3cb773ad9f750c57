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

// Where a refused place is looked for in a key, as Windows resolves it.
enum class TPlace {
  Anywhere,  // its parts in a row anywhere in the key (also under HKUS\<user>, Terminal Server,
             // ...)
  HiveRoot,  // the key begins with it (a user's or the machine's hive)
  Classes,   // one part, anywhere below Software\Classes (HKCR)
};

struct TRefusedPlace {
  TPlace place;
  const char* path;
  const char* value;  // only this value of the key itself; nullptr: the key and all below it
};

// The places through which Windows starts or loads a program, refused to
// every patch: no game patch needs them, and a downloaded patch file must
// not be able to make the machine run anything. Keys match through
// Wow6432Node and ControlSet00n, and HKCR, HKUS\<user>_Classes and
// HKCC are taken as the keys they stand for.
// clang-format off
constexpr TRefusedPlace kRefusedPlaces[] = {
    // Programs started at every logon, or once at the next.
    {TPlace::Anywhere, "Microsoft\\Windows\\CurrentVersion\\Run", nullptr},
    {TPlace::Anywhere, "Microsoft\\Windows\\CurrentVersion\\RunOnce", nullptr},
    {TPlace::Anywhere, "Microsoft\\Windows\\CurrentVersion\\RunOnceEx", nullptr},
    {TPlace::Anywhere, "Microsoft\\Windows\\CurrentVersion\\RunServices", nullptr},
    {TPlace::Anywhere, "Microsoft\\Windows\\CurrentVersion\\RunServicesOnce", nullptr},
    // The same, set as a policy.
    {TPlace::Anywhere, "Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer\\Run", nullptr},
    // The shell a user gets instead of Explorer.
    {TPlace::Anywhere, "Microsoft\\Windows\\CurrentVersion\\Policies\\System", "Shell"},
    // Shell, Userinit and the notification packages run at logon.
    {TPlace::Anywhere, "Microsoft\\Windows NT\\CurrentVersion\\Winlogon", nullptr},
    // DLLs loaded into every program that loads user32, and programs run at logon.
    {TPlace::Anywhere, "Microsoft\\Windows NT\\CurrentVersion\\Windows", "AppInit_DLLs"},
    {TPlace::Anywhere, "Microsoft\\Windows NT\\CurrentVersion\\Windows", "LoadAppInit_DLLs"},
    {TPlace::Anywhere, "Microsoft\\Windows NT\\CurrentVersion\\Windows", "Load"},
    {TPlace::Anywhere, "Microsoft\\Windows NT\\CurrentVersion\\Windows", "Run"},
    // StubPath commands run once for every user at logon.
    {TPlace::Anywhere, "Microsoft\\Active Setup", nullptr},
    // A "debugger" started in place of any program, or when one ends or crashes.
    {TPlace::Anywhere, "Microsoft\\Windows NT\\CurrentVersion\\Image File Execution Options", nullptr},
    {TPlace::Anywhere, "Microsoft\\Windows NT\\CurrentVersion\\SilentProcessExit", nullptr},
    {TPlace::Anywhere, "Microsoft\\Windows NT\\CurrentVersion\\AeDebug", nullptr},
    {TPlace::Anywhere, "Microsoft\\.NETFramework", "DbgManagedDebugger"},
    // Which file a program name started by name runs.
    {TPlace::Anywhere, "Microsoft\\Windows\\CurrentVersion\\App Paths", nullptr},
    // AutoRun: a command run with every command prompt.
    {TPlace::Anywhere, "Microsoft\\Command Processor", nullptr},
    // Where the Startup folder is: moved, it starts what another folder holds.
    {TPlace::Anywhere, "Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders", nullptr},
    {TPlace::Anywhere, "Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders", nullptr},
    // Components Explorer and the browser load: hooks, helpers, overlays, extensions.
    {TPlace::Anywhere, "Microsoft\\Windows\\CurrentVersion\\Explorer\\Browser Helper Objects", nullptr},
    {TPlace::Anywhere, "Microsoft\\Windows\\CurrentVersion\\Explorer\\ShellExecuteHooks", nullptr},
    {TPlace::Anywhere, "Microsoft\\Windows\\CurrentVersion\\Explorer\\ShellIconOverlayIdentifiers", nullptr},
    {TPlace::Anywhere, "Microsoft\\Windows\\CurrentVersion\\ShellServiceObjectDelayLoad", nullptr},
    {TPlace::Anywhere, "Microsoft\\Windows\\CurrentVersion\\Shell Extensions", nullptr},
    // Codecs loaded into every program that plays sound or video.
    {TPlace::Anywhere, "Microsoft\\Windows NT\\CurrentVersion\\Drivers32", nullptr},
    // Drivers and services Windows starts.
    {TPlace::Anywhere, "CurrentControlSet\\Services", nullptr},
    // BootExecute, KnownDLLs, AppCertDlls and the system's Environment (PATH, PATHEXT).
    {TPlace::Anywhere, "CurrentControlSet\\Control\\Session Manager", nullptr},
    // Packages loaded into the security service, the print spooler and the network logon.
    {TPlace::Anywhere, "CurrentControlSet\\Control\\Lsa", nullptr},
    {TPlace::Anywhere, "CurrentControlSet\\Control\\SecurityProviders", nullptr},
    {TPlace::Anywhere, "CurrentControlSet\\Control\\Print", nullptr},
    {TPlace::Anywhere, "CurrentControlSet\\Control\\NetworkProvider", nullptr},
    // A user's environment: PATH and PATHEXT decide which file a command runs.
    {TPlace::HiveRoot, "Environment", nullptr},
    {TPlace::HiveRoot, "Volatile Environment", nullptr},
    // The programs Windows opens for mail, the web and media, with their commands.
    {TPlace::HiveRoot, "Software\\Clients", nullptr},
    // Shell commands (open\command, ddeexec) of file types and protocols, and the
    // shell extensions, COM classes, interfaces and protocol handlers that load DLLs.
    {TPlace::Classes, "shell", nullptr},
    {TPlace::Classes, "shellex", nullptr},
    {TPlace::Classes, "CLSID", nullptr},
    {TPlace::Classes, "Interface", nullptr},
    {TPlace::Classes, "Protocols", nullptr},
};
// clang-format on

// The parts under Software that decide what runs or opens: a patch's edit
// there is a system edit.
constexpr const char* kSystemSoftwareParts[] = {"Microsoft", "Classes", "Policies"};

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

// "." and ".." taken as steps, as a path resolver would take them.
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

bool IsControlSet(const std::u16string& part) {
  constexpr std::u16string_view kStem = u"CONTROLSET";
  return part.size() == kStem.size() + 3 && part.starts_with(kStem) &&
         std::all_of(part.begin() + kStem.size(), part.end(),
                     [](char16_t c) { return c >= u'0' && c <= u'9'; });
}

// The key as the parts of a hive: the 32-bit view's Wow6432Node and the
// numbered control sets fall away, and roots that are views of other keys
// become those keys.
TParts Canonical(TRegistryRoot root, TParts parts) {
  std::erase(parts, u"WOW6432NODE");
  for (std::u16string& part : parts)
    if (IsControlSet(part)) part = u"CURRENTCONTROLSET";
  const auto prefix = [&parts](std::initializer_list<const char16_t*> front) {
    parts.insert(parts.begin(), front.begin(), front.end());
  };
  switch (root) {
    case TRegistryRoot::ClassesRoot: prefix({u"SOFTWARE", u"CLASSES"}); break;
    case TRegistryRoot::Users:
      if (!parts.empty()) {
        const bool classes = parts.front().ends_with(u"_CLASSES");
        parts.erase(parts.begin());
        if (classes) prefix({u"SOFTWARE", u"CLASSES"});
      }
      break;
    case TRegistryRoot::CurrentConfig:
      prefix({u"SYSTEM", u"CURRENTCONTROLSET", u"HARDWARE PROFILES", u"CURRENT"});
      break;
    default: break;
  }
  return parts;
}

bool PartsAt(const TParts& key, size_t at, const TParts& place) {
  return at + place.size() <= key.size() &&
         std::equal(place.begin(), place.end(), key.begin() + static_cast<ptrdiff_t>(at));
}

bool Matches(const TRefusedPlace& refused, const TParts& key, const std::u16string& name) {
  const TParts place = PartsOf(refused.path);
  // A value place: the key is the place itself, and the value is that one.
  const auto ends = [&](size_t at) {
    return !refused.value || (at + place.size() == key.size() && name == Folded(refused.value));
  };
  switch (refused.place) {
    case TPlace::Anywhere:
      for (size_t at = 0; at + place.size() <= key.size(); ++at)
        if (PartsAt(key, at, place) && ends(at)) return true;
      return false;
    case TPlace::HiveRoot: return PartsAt(key, 0, place) && ends(0);
    case TPlace::Classes:
      return key.size() > 2 && PartsAt(key, 0, {u"SOFTWARE", u"CLASSES"}) &&
             std::find(key.begin() + 2, key.end(), place.front()) != key.end();
  }
  return false;
}

TRegistryEditClass ClassOf(TRegistryRoot root, const TParts& parts, const std::u16string& name) {
  const TParts key = Canonical(root, parts);
  for (const TRefusedPlace& refused : kRefusedPlaces)
    if (Matches(refused, key, name)) return TRegistryEditClass::Refused;
  if (root != TRegistryRoot::CurrentUser && root != TRegistryRoot::LocalMachine)
    return TRegistryEditClass::SystemEdit;
  if (key.size() < 2 || key[0] != u"SOFTWARE") return TRegistryEditClass::SystemEdit;
  for (const char* part : kSystemSoftwareParts)
    if (key[1] == Folded(part)) return TRegistryEditClass::SystemEdit;
  return TRegistryEditClass::AppSetting;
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
  edit.Class = ClassifyRegistryValue(edit.Root, edit.Key, edit.Name);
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

// Writes one edit planned Write into its existing key: full access first,
// then reading only, whose write the registry refuses with the error. A key
// gone since the plan writes nothing. False when nothing was written.
bool Write(TRegistryEdit& edit) {
  // Checked again here, so that no path to a write passes the table by.
  if (edit.Outcome != TRegistryEditOutcome::Write ||
      ClassifyRegistryValue(edit.Root, edit.Key, edit.Name) == TRegistryEditClass::Refused)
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
    case TRegistryEditClass::AppSetting: return kClassAppSetting;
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

std::string KeyText(const TRegistryEdit& edit) {
  std::string key = edit.Key;
  if (!key.empty() && key.back() == '\\') key.pop_back();
  return key.empty() ? edit.RootName : edit.RootName + "\\" + key;
}

std::string EditText(const TRegistryEdit& edit) {
  return KeyText(edit) + ": " + (edit.Name.empty() ? kDefaultValueName : edit.Name) + " = " +
         edit.Data + " (" + edit.Type + ")";
}

TRegistryEditClass ClassifyRegistryValue(TRegistryRoot root, std::string_view key,
                                         std::string_view name) {
  const TParts literal = PartsOf(key);
  const std::u16string folded = Folded(name);
  return std::max(ClassOf(root, literal, folded), ClassOf(root, Resolved(literal), folded));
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

size_t CountLeftOut(const std::vector<TRegistryEdit>& edits) {
  return CountNotAllowed(edits) + CountOutcome(edits, TRegistryEditOutcome::Refuse);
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
