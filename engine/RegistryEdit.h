#pragma once
// morviutil: the registry edits a patch file carries in its section "Patch",
// RegEdit1 to RegEdit<NumReg>, each "<root code><key path><name>:<type>:<data>",
// for instance HKCU\Software\Example\Sound\Volume:DWORD:100.
//
// Patch files come from strangers, so every edit is planned before anything
// is written: what it would write, where, and whether it may. A patch may
// write the game's own keys without a question; any other key is a system
// edit, made only when the user agrees to it as shown; and the places through
// which Windows or another program starts or loads code are refused always.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Error.h"
#include "platform/Registry.h"

class TIniFile;

// Where an edit's key falls.
enum class TRegistryEditClass {
  GameKey,     // in the game's own keys (HKCU or HKLM Software\Square Soft, Inc.\Final Fantasy VII)
  SystemEdit,  // any other key: made only when allowed
  Refused,     // where Windows or another program finds code to start or load: never made
};

enum class TRegistryEditOutcome {
  Write,    // will be written (after the phase: was written)
  Skip,     // writes nothing: the Why says why
  Refuse,   // never written
  Failure,  // Apply stops at it before writing anything: Why is the error
};

// Whether an Apply makes registry edits at all.
enum class TRegistryEditsSwitch {
  On,
  Off,         // the settings' RegEdit option off, or morvi-cli --no-registry
  NoRegistry,  // a platform without the Windows registry
};

struct TRegistryEdit;

struct TRegistryPolicy {
  TRegistryEditsSwitch Edits = TRegistryEditsSwitch::On;
  bool AllowSystemEdits = false;
  // The plan the user was shown and answered (PlanRegistryEdits with system
  // edits allowed), when there was a question: then only an edit of that plan,
  // planned Write there, is written. Not owned; outlives the Apply.
  const std::vector<TRegistryEdit>* Shown = nullptr;
};

inline constexpr char kClassGameKey[] = "game setting";
inline constexpr char kClassSystemEdit[] = "system edit";
inline constexpr char kClassRefused[] = "refused";
const char* ClassText(TRegistryEditClass editClass);

inline constexpr char kOutcomeWillBeWritten[] = "will be written";
inline constexpr char kOutcomeWritten[] = "written";
inline constexpr char kOutcomeSkipped[] = "skipped";
inline constexpr char kOutcomeRefused[] = "refused";
inline constexpr char kOutcomeFailure[] = "stops Apply";
// written: the text after the registry phase has run.
const char* OutcomeText(TRegistryEditOutcome outcome, bool written = false);

// Why an edit is not written. kWhyRefused names the key (and value).
inline constexpr char kWhyEditsOff[] = "registry edits are off";
inline constexpr char kWhyNoRegistry[] = "there is no Windows registry here";
inline constexpr char kWhyUnknownType[] = "the type is not DWORD, STRING or BINARY";
inline constexpr char kWhyNoKey[] = "the key does not exist";
inline constexpr char kWhySystemEdit[] = "a system edit, not allowed";
inline constexpr char kWhyRefused[] = "Windows or another program starts or loads code named in %s";
// An edit that the question before the Apply did not show as written.
inline constexpr char kWhyKeyAppeared[] = "not shown before Apply: its key did not exist then";
inline constexpr char kWhyChangedSince[] = "not shown before Apply: the patch file changed since";

// Told before anything is written, and after the Apply, when a patch file
// asks for refused edits (%s: how many), in the form that agrees with it.
inline constexpr char kRefusedNoticeOne[] =
    "This patch file asks Windows to start or load a program through %s registry edit; Morvi "
    "refuses it";
inline constexpr char kRefusedNoticeMany[] =
    "This patch file asks Windows to start or load a program through %s registry edits; Morvi "
    "refuses them";
std::string RefusedNotice(size_t count);

// The name shown for a key's unnamed default value.
inline constexpr char kDefaultValueName[] = "(Default)";

struct TRegistryEdit {
  int32_t Number = 0;  // n of RegEdit<n>; 0 for an entry given alone
  TRegistryRoot Root = TRegistryRoot::CurrentUser;
  std::string RootName;  // "HKCU", "HKLM", ...: the root the entry gets
  std::string Key;       // the sub-key path as it is opened (no leading backslash)
  std::string Name;      // the value name; empty: the key's default value
  std::string Type;      // upper-cased
  std::string Data;      // as the entry writes it
  TRegistryEditClass Class = TRegistryEditClass::SystemEdit;
  TRegistryEditOutcome Outcome = TRegistryEditOutcome::Skip;
  std::string Why;             // empty for Write
  bool NotAllowed = false;     // Skip: a system edit that the policy did not allow
  bool NotShown = false;       // Skip: not shown as written by the question before the Apply
  std::vector<uint8_t> Bytes;  // Write: the bytes a DWORD or BINARY value gets
};

// Whether two edits write the same value in the same place: the entry's
// number and its root, key, name, type and data as read.
bool SameEdit(const TRegistryEdit& a, const TRegistryEdit& b);

// The code of a root as entries write it ("HKCU"), and the root of a code.
const char* RootCode(TRegistryRoot root);
bool RootOfCode(std::string_view code, TRegistryRoot& root);

// The value an edit planned Write puts in the registry, type and bytes, as
// TRegistry::ReadValue reads it back.
TRegistryValue WrittenValue(const TRegistryEdit& edit);

// "HKCU\Software\Example\Sound": the root and the key as Windows opens it, every
// run of backslashes one (Windows skips the empty names between them), none
// at the end.
std::string KeyText(const TRegistryEdit& edit);
// "HKCU\Software\Example\Sound: Volume = 100 (DWORD)": the key by KeyText,
// the name ("(Default)" for the unnamed value), the data and the type, whole.
std::string EditText(const TRegistryEdit& edit);

// The class of a value under root\key (a key path as an entry opens it),
// matched without regard to case, with the key as Windows resolves it:
// empty parts dropped; HKCR, HKCC and HKUS taken as the keys they stand for,
// then "." and ".." taken both as names and as steps, the stricter class
// winning; Wow6432Node and the numbered control sets as the keys they mirror.
TRegistryEditClass ClassifyRegistryValue(TRegistryRoot root, std::string_view key);

// The entries an Apply tries, in order: RegEdit1 to RegEdit<NumReg> of the
// section "Patch", those the file holds.
int32_t RegistryEditCount(const TIniFile& patchFile);

// Whether Apply writes a value of this (upper-cased) type: DWORD, STRING or
// BINARY; an edit of any other type writes nothing.
bool IsRegistryValueType(const std::string& type);

// Plans every entry as the registry phase would run it, writing nothing: the
// entry split exactly as it is applied, its class, and the outcome under the
// policy. Looks into the registry only to open keys for reading, and only
// when the switch is On. With policy.Shown, an edit planned Write now is
// planned Write only when the shown plan holds the same edit planned Write:
// one whose key appeared since, or one of a file that changed since, is
// skipped with NotShown. The file is read once, where the caller read it:
// the plan a front end shows and the Apply it then runs come from one
// reading when they are given one TIniFile.
std::vector<TRegistryEdit> PlanRegistryEdits(const TIniFile& patchFile,
                                             const TRegistryPolicy& policy);

// The edits of a plan made with system edits allowed that the user must
// agree to before they are written: the system edits planned Write. All of
// them, in order, each to be shown whole (EditText).
std::vector<TRegistryEdit> SystemEditsToAsk(const std::vector<TRegistryEdit>& plan);
// The edits of a plan that are refused, in order.
std::vector<TRegistryEdit> RefusedEdits(const std::vector<TRegistryEdit>& plan);

// How many planned edits have this outcome; how many system edits the policy
// left out; how many were left out because the question had not shown them.
size_t CountOutcome(const std::vector<TRegistryEdit>& edits, TRegistryEditOutcome outcome);
size_t CountNotAllowed(const std::vector<TRegistryEdit>& edits);
size_t CountNotShown(const std::vector<TRegistryEdit>& edits);
// How many an Apply leaves out: system edits not allowed, edits not shown,
// and refused edits.
size_t CountLeftOut(const std::vector<TRegistryEdit>& edits);

// The registry phase of an Apply: plans the entries, raises the first
// entry's failure (a bad number) before anything is written, then writes the
// edits planned Write, in order, and never one of another outcome or a
// refused key. With policy.Shown, an edit planned Write now is written only
// when the shown plan holds the same edit planned Write: one whose key
// appeared since, or one of a file that changed since, is skipped with
// NotShown and kWhyKeyAppeared or kWhyChangedSince. Returns the plan, whose
// Write edits were written. A failure
// part way (a refused write) is raised with the values written before it
// named (WithRegistryWrites).
std::vector<TRegistryEdit> ApplyRegistryEdits(const TIniFile& patchFile,
                                              const TRegistryPolicy& policy);
// The write half of ApplyRegistryEdits, for edits planned already: raises the
// first entry's failure before anything is written, then writes the edits
// planned Write, as ApplyRegistryEdits does.
void WritePlannedRegistryEdits(std::vector<TRegistryEdit>& edits);
// The same for one entry text.
TRegistryEdit ApplyRegistryEdit(std::string entry, const TRegistryPolicy& policy);

// A failure that comes after registry values were written, with its kind
// and the message naming those values, so that no one is left thinking
// nothing changed; the failure as it is when none were written.
inline constexpr char kSRegistryAlreadyWritten[] = "%s. These registry values were written: %s";
EMorviError WithRegistryWrites(const EMorviError& failure, const std::vector<TRegistryEdit>& edits);
