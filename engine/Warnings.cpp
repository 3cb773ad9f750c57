#include "engine/Warnings.h"

#include <algorithm>
#include <cstring>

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
  size_t Size() const { return list_.size(); }
  // Puts each warning in at its place in the list as it was (places
  // ascending; those at one place in their order), all in one pass.
  void Insert(std::vector<std::pair<size_t, TPatchWarning>> later) {
    if (later.empty()) return;
    std::vector<TPatchWarning> merged;
    merged.reserve(list_.size() + later.size());
    size_t next = 0;
    for (size_t i = 0; i <= list_.size(); ++i) {
      for (; next < later.size() && later[next].first == i; ++next)
        merged.push_back(std::move(later[next].second));
      if (i < list_.size()) merged.push_back(std::move(list_[i]));
    }
    list_ = std::move(merged);
  }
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

// A byte patch that reaches its offset: where its Search and Replace bytes
// stand, each in the one block of all of them, and where its own warnings
// end in the list, where one that it can never match goes.
struct TPlacedPatch {
  int32_t number;
  int32_t offset;
  uint32_t bytes;  // its Search bytes here, its Replace bytes after them
  uint8_t searchCount, replaceCount;
  size_t warningsEnd;
  // The bytes a patch meets or changes, from its offset.
  int64_t End() const { return int64_t{offset} + std::max(searchCount, replaceCount); }
};

// For each placed patch, the number of the earlier patch after which it can
// never match, or 0: a byte of its Search that an earlier patch changed last
// to another value, when that patch's written bytes overlap its own. Only
// patches whose bytes overlap those of others can meet: they are found by
// sorting the patches by offset, and each run of overlapping patches is
// worked out alone, its bytes in one small table, so memory and time go
// with the patches and the bytes they share, not with every byte written.
std::vector<int32_t> NeverMatchesAfter(const std::vector<TPlacedPatch>& patches,
                                       const std::vector<uint8_t>& bytes) {
  std::vector<int32_t> after(patches.size(), 0);
  std::vector<uint32_t> byOffset(patches.size());
  for (uint32_t i = 0; i < byOffset.size(); ++i) byOffset[i] = i;
  std::sort(byOffset.begin(), byOffset.end(), [&](uint32_t a, uint32_t b) {
    return patches[a].offset != patches[b].offset ? patches[a].offset < patches[b].offset : a < b;
  });
  // The last writer of each byte of a run, as an index into patches plus one,
  // and the value it wrote.
  std::vector<uint32_t> writer;
  std::vector<uint8_t> value;
  for (size_t first = 0; first < byOffset.size();) {
    const int64_t begin = patches[byOffset[first]].offset;
    int64_t end = patches[byOffset[first]].End();
    size_t last = first + 1;
    for (; last < byOffset.size() && patches[byOffset[last]].offset < end; ++last)
      end = std::max(end, patches[byOffset[last]].End());
    if (last - first > 1) {
      // The run's patches in file order, each meeting what the earlier ones wrote.
      std::sort(byOffset.begin() + first, byOffset.begin() + last);
      writer.assign(end - begin, 0);
      value.assign(end - begin, 0);
      for (size_t k = first; k < last; ++k) {
        const TPlacedPatch& p = patches[byOffset[k]];
        const uint8_t* search = bytes.data() + p.bytes;
        const uint8_t* replace = search + p.searchCount;
        const int64_t at = p.offset - begin;
        for (int64_t i = 0; i < p.searchCount; ++i) {
          const uint32_t w = writer[at + i];
          if (!w || value[at + i] == search[i]) continue;
          const TPlacedPatch& earlier = patches[w - 1];
          // The earlier patch's written bytes overlap this one's.
          if (!(earlier.offset < p.offset + int64_t{p.replaceCount} &&
                p.offset < earlier.offset + int64_t{earlier.replaceCount}))
            continue;
          after[byOffset[k]] = earlier.number;
          break;
        }
        for (int64_t i = 0; i < p.replaceCount; ++i) {
          writer[at + i] = byOffset[k] + 1;
          value[at + i] = replace[i];
        }
      }
    }
    first = last;
  }
  return after;
}

void WarnBytePatches(const TIniFile& patchFile, TWarningList& warnings) {
  std::vector<TPlacedPatch> placed;
  std::vector<uint8_t> bytes;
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

    const int32_t offset = patchFile.ReadInteger(section, kSuggestKey, 0);
    if (offset < 0) continue;  // Apply stops there: the check says so
    placed.push_back(TPlacedPatch{n, offset, static_cast<uint32_t>(bytes.size()), search.Count,
                                  replace.Count, warnings.Size()});
    bytes.insert(bytes.end(), search.Data, search.Data + search.Count);
    bytes.insert(bytes.end(), replace.Data, replace.Data + replace.Count);
  }
  // Each one last among its patch's warnings.
  const std::vector<int32_t> after = NeverMatchesAfter(placed, bytes);
  std::vector<std::pair<size_t, TPatchWarning>> neverMatch;
  for (size_t i = 0; i < placed.size(); ++i)
    if (after[i])
      neverMatch.emplace_back(
          placed[i].warningsEnd,
          TPatchWarning{TWarningKind::NeverMatchesAfter,
                        Fmt(kWarnNeverMatchesAfter, Number(placed[i].number), Number(after[i]))});
  warnings.Insert(std::move(neverMatch));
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
