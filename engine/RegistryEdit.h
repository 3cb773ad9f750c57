#pragma once
// morviutil: the registry edits a patch file carries in its section "Patch",
// RegEdit1 to RegEdit<NumReg>, each "<root code><key path><name>:<type>:<data>",
// for instance HKCU\Software\Example\Sound\Volume:DWORD:100.
//
// Patch files come from strangers, so every edit is planned before anything
// is written: what it would write, where, and whether it may. A patch may set
// the settings of programs (application settings); anything else is a system
// edit, made only when the caller allows it; and the places through which
// Windows starts or loads a program are refused always.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Error.h"
#include "platform/Registry.h"

class TIniFile;

// Where an edit's key falls.
enum class TRegistryEditClass {
  AppSetting,  // under Software\<vendor> of HKCU or HKLM, outside what decides what runs
  SystemEdit,  // anything else: made only when allowed
  Refused,     // where Windows finds programs to start or load: never made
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

struct TRegistryPolicy {
  TRegistryEditsSwitch Edits = TRegistryEditsSwitch::On;
  bool AllowSystemEdits = false;
};

inline constexpr char kClassAppSetting[] = "application setting";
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
inline constexpr char kWhyRefused[] = "Windows starts or loads programs named in %s";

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
  std::vector<uint8_t> Bytes;  // Write: the bytes a DWORD or BINARY value gets
};

// The code of a root as entries write it ("HKCU"), and the root of a code.
const char* RootCode(TRegistryRoot root);
bool RootOfCode(std::string_view code, TRegistryRoot& root);

// The value an edit planned Write puts in the registry, type and bytes, as
// TRegistry::ReadValue reads it back.
TRegistryValue WrittenValue(const TRegistryEdit& edit);

// "HKCU\Software\Example\Sound": the root and key as the user reads them.
std::string KeyText(const TRegistryEdit& edit);
// "HKCU\Software\Example\Sound: Volume = 100 (DWORD)".
std::string EditText(const TRegistryEdit& edit);

// The class of a value under root\key (a key path as an entry opens it),
// matched without regard to case, through Wow6432Node, with the key as
// Windows resolves it (empty parts dropped; "." and ".." taken both as names
// and as steps, the stricter class winning).
TRegistryEditClass ClassifyRegistryValue(TRegistryRoot root, std::string_view key,
                                         std::string_view name);

// The entries an Apply tries, in order: RegEdit1 to RegEdit<NumReg> of the
// section "Patch", those the file holds.
int32_t RegistryEditCount(const TIniFile& patchFile);

// Whether Apply writes a value of this (upper-cased) type: DWORD, STRING or
// BINARY; an edit of any other type writes nothing.
bool IsRegistryValueType(const std::string& type);

// Plans every entry as the registry phase would run it, writing nothing: the
// entry split exactly as it is applied, its class, and the outcome under the
// policy. Looks into the registry only to open keys for reading, and only
// when the switch is On.
std::vector<TRegistryEdit> PlanRegistryEdits(const TIniFile& patchFile,
                                             const TRegistryPolicy& policy);

// How many planned edits have this outcome; how many system edits the policy left out.
size_t CountOutcome(const std::vector<TRegistryEdit>& edits, TRegistryEditOutcome outcome);
size_t CountNotAllowed(const std::vector<TRegistryEdit>& edits);
// How many an Apply leaves out: system edits not allowed, and refused edits.
size_t CountLeftOut(const std::vector<TRegistryEdit>& edits);

// The registry phase of an Apply: plans the entries, raises the first
// entry's failure (a bad number) before anything is written, then writes the
// edits planned Write, in order, and never one of another outcome or a
// refused key. Returns the plan, whose Write edits were written. A failure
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
