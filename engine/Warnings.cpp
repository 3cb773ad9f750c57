#include "engine/Warnings.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "engine/BytePatch.h"
#include "engine/PatchFile.h"
#include "engine/RegistryEdit.h"
#include "platform/Error.h"
#include "platform/IniFile.h"

namespace {

std::string Number(int64_t n) { return std::to_string(n); }

// The first number from 1 up that numbers lacks, and how many of 1 to count
// it lacks; numbers ascending.
struct TMissing {
  int64_t count = 0;
  int32_t first = 0;
};
TMissing MissingUpTo(const std::vector<int32_t>& numbers, int32_t count) {
  TMissing missing;
  int64_t expected = 1, present = 0;
  for (int32_t n : numbers) {
    if (n > count) break;
    if (!missing.first && n != expected) missing.first = static_cast<int32_t>(expected);
    expected = int64_t{n} + 1;
    ++present;
  }
  missing.count = std::max<int64_t>(count, 0) - present;
  if (missing.count > 0 && !missing.first) missing.first = static_cast<int32_t>(expected);
  return missing;
}

// A key that is read, or a comment line: ";" begins an author's note, which
// no one reads on purpose.
bool IsOneOf(std::string_view name, std::initializer_list<const char*> known) {
  if (name.starts_with(';')) return true;
  return std::any_of(known.begin(), known.end(),
                     [name](const char* key) { return SameName(name, key); });
}

// The warnings found so far, in the order they are found.
class TWarningList {
 public:
  void Add(TWarningKind kind, std::string text) { list_.push_back({kind, std::move(text)}); }
  std::vector<TPatchWarning> Take() { return std::move(list_); }

 private:
  std::vector<TPatchWarning> list_;
};

void WarnRepeatedKeys(const TIniFile& patchFile, const std::string& section,
                      TWarningList& warnings) {
  for (std::string_view key : patchFile.RepeatedKeys(section))
    warnings.Add(TWarningKind::RepeatedKey, Fmt(kWarnRepeatedKey, section, key));
}

void WarnFileLevel(const TIniFile& patchFile, TWarningList& warnings) {
  for (std::string_view section : patchFile.RepeatedSections())
    if (SameName(section, kPatchSection) || NumberAfterStem(section, kPatchSection))
      warnings.Add(TWarningKind::RepeatedSection, Fmt(kWarnRepeatedSection, section));

  const int32_t numReg = patchFile.ReadInteger(kPatchSection, kNumRegKey, 0);
  std::vector<int32_t> regEdits;
  for (std::string_view key : patchFile.KeyNames(kPatchSection)) {
    if (const int32_t n = NumberAfterStem(key, kRegEditStem)) {
      regEdits.push_back(n);
      if (n > numReg)
        warnings.Add(TWarningKind::PastNumReg, Fmt(kWarnPastNumReg, Number(n), Number(numReg)));
    } else if (!IsOneOf(key, {kDescriptionKey, kNumPatchesKey, kNumRegKey})) {
      warnings.Add(TWarningKind::UnknownKey, Fmt(kWarnUnknownKey, kPatchSection, key));
    }
  }
  WarnRepeatedKeys(patchFile, kPatchSection, warnings);
  std::sort(regEdits.begin(), regEdits.end());
  if (const TMissing missing = MissingUpTo(regEdits, numReg); missing.count > 0)
    warnings.Add(TWarningKind::MissingRegEdits,
                 Fmt(kWarnMissingRegEdits, Number(missing.count), Number(missing.first)));

  const int32_t numPatches = patchFile.ReadInteger(kPatchSection, kNumPatchesKey, 0);
  const std::vector<int32_t> sections = patchFile.NumberedSections(kPatchSection);
  for (int32_t n : sections)
    if (n > numPatches)
      warnings.Add(TWarningKind::PastNumPatches,
                   Fmt(kWarnPastNumPatches, Number(n), Number(numPatches)));
  if (const TMissing missing = MissingUpTo(sections, numPatches); missing.count > 0)
    warnings.Add(TWarningKind::MissingPatches,
                 Fmt(kWarnMissingPatches, Number(missing.count), Number(missing.first)));
}

// What Apply would leave out of the registry edits wherever it runs: where
// the key stands on this machine is no fault of the file, so the registry
// itself is not asked.
void WarnRegistryEdits(const TIniFile& patchFile, TWarningList& warnings) {
  for (const TRegistryEdit& edit :
       PlanRegistryEdits(patchFile, {TRegistryEditsSwitch::NoRegistry, false})) {
    // A system edit of a type Apply does not write is never asked for: its
    // type is the fault to tell.
    if (edit.Class == TRegistryEditClass::Refused)
      warnings.Add(TWarningKind::RegEditRefused,
                   Fmt(kWarnRegEditRefused, Number(edit.Number), edit.Why));
    else if (!IsRegistryValueType(edit.Type))
      warnings.Add(TWarningKind::RegEditSkipped,
                   Fmt(kWarnRegEditSkipped, Number(edit.Number), kWhyUnknownType));
    else if (edit.Class == TRegistryEditClass::SystemEdit)
      warnings.Add(TWarningKind::RegEditSystem,
                   Fmt(kWarnRegEditSystem, Number(edit.Number), KeyText(edit)));
  }
  // An entry that spells its root out (HKEY_LOCAL_MACHINE) is read as HKCU
  // with the rest for its key, as the format says; its author should know.
  for (const TRegistryEdit& edit :
       PlanRegistryEdits(patchFile, {TRegistryEditsSwitch::NoRegistry, false})) {
    const int32_t n = edit.Number;
    std::string code =
        patchFile.ReadString(kPatchSection, kRegEditStem + std::to_string(n), "").substr(0, 4);
    std::string upper = code;
    for (char& c : upper)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    TRegistryRoot root;
    if (!RootOfCode(upper, root))
      warnings.Add(TWarningKind::UnknownRoot, Fmt(kWarnUnknownRoot, Number(n), code));
  }
}

// The byte each earlier patch wrote last, by offset, with the patch that
// wrote it: what a later patch's Search meets once the earlier ones applied.
struct TWrite {
  int32_t patch;  // its number
  uint8_t value;
};
struct TSpan {
  int64_t begin, end;
};

bool Overlap(TSpan a, TSpan b) { return a.begin < b.end && b.begin < a.end; }

void WarnBytePatches(const TIniFile& patchFile, TWarningList& warnings) {
  std::unordered_map<int64_t, TWrite> written;
  std::unordered_map<int32_t, TSpan> writes;  // each patch's written bytes
  for (int32_t n : BytePatchNumbers(patchFile)) {
    const std::string section = kPatchSection + std::to_string(n);
    for (std::string_view key : patchFile.KeyNames(section))
      if (!IsOneOf(key, {kNameKey, kSuggestKey, kSearchKey, kReplaceKey}))
        warnings.Add(TWarningKind::UnknownKey, Fmt(kWarnUnknownKey, section, key));
    WarnRepeatedKeys(patchFile, section, warnings);

    const std::string_view searchText = patchFile.ReadStringView(section, kSearchKey, "");
    const std::string_view replaceText = patchFile.ReadStringView(section, kReplaceKey, "");
    for (const auto& [key, text] : {std::pair{kSearchKey, searchText}, {kReplaceKey, replaceText}})
      if (text.size() % 2)
        warnings.Add(TWarningKind::OddDigits, Fmt(kWarnOddDigits, Number(n), key));

    TBytePattern search, replace;
    std::string ignored;  // the check reports a bad pattern
    if (!TryHexToPattern(searchText, search, ignored) ||
        !TryHexToPattern(replaceText, replace, ignored) || search.Count == 0)
      continue;
    if (PatternsEqual(search, replace))
      warnings.Add(TWarningKind::SearchEqualsReplace, Fmt(kWarnSearchEqualsReplace, Number(n)));

    const int64_t offset = patchFile.ReadInteger(section, kSuggestKey, 0);
    if (offset < 0) continue;  // Apply stops there: the check says so
    const TSpan span{offset, offset + replace.Count};
    for (int64_t i = 0; i < search.Count; ++i) {
      const auto at = written.find(offset + i);
      if (at == written.end() || at->second.value == search.Data[i]) continue;
      if (!Overlap(writes.at(at->second.patch), span)) continue;
      warnings.Add(TWarningKind::NeverMatchesAfter,
                   Fmt(kWarnNeverMatchesAfter, Number(n), Number(at->second.patch)));
      break;
    }
    writes[n] = span;
    for (int64_t i = 0; i < replace.Count; ++i) written[offset + i] = TWrite{n, replace.Data[i]};
  }
}

}  // namespace

const char* WarningCode(TWarningKind kind) {
  switch (kind) {
    case TWarningKind::PastNumPatches: return "past-numpatches";
    case TWarningKind::MissingPatches: return "missing-patches";
    case TWarningKind::SearchEqualsReplace: return "search-equals-replace";
    case TWarningKind::OddDigits: return "odd-digits";
    case TWarningKind::NeverMatchesAfter: return "never-matches-after";
    case TWarningKind::UnknownKey: return "unknown-key";
    case TWarningKind::PastNumReg: return "past-numreg";
    case TWarningKind::MissingRegEdits: return "missing-regedits";
    case TWarningKind::RegEditRefused: return "regedit-refused";
    case TWarningKind::RegEditSystem: return "regedit-system";
    case TWarningKind::RegEditSkipped: return "regedit-skipped";
    case TWarningKind::RepeatedSection: return "repeated-section";
    case TWarningKind::RepeatedKey: return "repeated-key";
    case TWarningKind::UnknownRoot: return "unknown-root";
  }
  return "";
}

std::vector<TPatchWarning> PatchFileWarnings(const TIniFile& patchFile) {
  TWarningList warnings;
  WarnFileLevel(patchFile, warnings);
  WarnRegistryEdits(patchFile, warnings);
  WarnBytePatches(patchFile, warnings);
  return warnings.Take();
}
