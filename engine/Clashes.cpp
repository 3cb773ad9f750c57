#include "engine/Clashes.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <unordered_map>

#include "engine/Backup.h"
#include "engine/BytePatch.h"
#include "engine/PatchFile.h"
#include "engine/Record.h"
#include "platform/Error.h"
#include "platform/FilePrimitives.h"
#include "platform/Files.h"
#include "platform/Folder.h"
#include "platform/IniFile.h"
#include "platform/MemoryImage.h"
#include "platform/PathText.h"

namespace {

// The original's byte at offset, -1 past its end (bytes a patch grows).
int OriginalByte(const TMemoryImage& original, uint32_t offset) {
  return offset < original.Size() ? original.Data()[offset] : -1;
}

// How two files' places at one offset meet; nothing when they do not clash.
// A want of what the other writes is a chain only where the original lacks
// it: where the original has it too, either order fits.
std::optional<TClashKind> ByteClash(const TBytePlace& a, const TBytePlace& b, int original) {
  if (a.Writes >= 0 && b.Wants == a.Writes && a.Writes != original)
    return TClashKind::FirstBeforeSecond;
  if (b.Writes >= 0 && a.Wants == b.Writes && b.Writes != original)
    return TClashKind::SecondBeforeFirst;
  if (a.Writes >= 0 && b.Writes >= 0 && a.Writes != b.Writes) return TClashKind::BothWrite;
  if (a.Writes >= 0 && a.Writes == b.Writes && a.Writer == b.Writer && a.WriterWants &&
      b.WriterWants)
    return std::nullopt;
  // Where both write alike, a Search that wants another byte there is broken
  // all the same: its byte patch no longer applies, whatever else it writes.
  if (a.Writes >= 0 && b.Wants >= 0 && a.Writes != b.Wants) return TClashKind::FirstBreaksSecond;
  if (b.Writes >= 0 && a.Wants >= 0 && b.Writes != a.Wants) return TClashKind::SecondBreaksFirst;
  return std::nullopt;
}

// Adds one clashing byte to runs, joining it to the last run when it goes on
// from it with the same kind.
void AddClashByte(std::vector<TClashRun>& runs, uint32_t offset, TClashKind kind) {
  if (!runs.empty()) {
    TClashRun& last = runs.back();
    if (last.Kind == kind && last.Offset + last.Length == offset) {
      ++last.Length;
      return;
    }
  }
  runs.push_back({.Offset = offset, .Length = 1, .Kind = kind});
}

// FNV-1a over a byte patch's offset, Search and Replace with their lengths.
uint64_t PatchHash(const TPatchBytes& patch) {
  uint64_t hash = 14695981039346656037ull;
  const auto add = [&](uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) {
      hash ^= (value >> shift) & 0xFF;
      hash *= 1099511628211ull;
    }
  };
  add(static_cast<uint32_t>(patch.Offset));
  for (const std::vector<uint8_t>* bytes : {&patch.Search, &patch.Replace}) {
    add(static_cast<uint32_t>(bytes->size()));
    for (uint8_t b : *bytes) add(b);
  }
  return hash;
}

bool LessIgnoringCase(const std::string& a, const std::string& b) {
  return std::lexicographical_compare(
      a.begin(), a.end(), b.begin(), b.end(),
      [](unsigned char x, unsigned char y) { return std::tolower(x) < std::tolower(y); });
}

// The place of a file at offset, or null.
const TBytePlace* PlaceAt(const std::vector<TBytePlace>& places, uint32_t offset) {
  const auto at = std::lower_bound(places.begin(), places.end(), offset,
                                   [](const TBytePlace& p, uint32_t o) { return p.Offset < o; });
  return at != places.end() && at->Offset == offset ? &*at : nullptr;
}

// The byte an entry wrote at offset, or -1 where it wrote none.
int EntryByte(const TRecordEntry& entry, uint32_t offset) {
  const auto after =
      std::upper_bound(entry.Runs.begin(), entry.Runs.end(), offset,
                       [](uint32_t o, const TRecordRun& run) { return o < run.Offset; });
  if (after != entry.Runs.begin()) {
    const TRecordRun& run = *std::prev(after);
    if (offset - run.Offset < run.After.size()) return run.After[offset - run.Offset];
  }
  if (offset >= entry.SizeBefore && offset - entry.SizeBefore < entry.Grown.size())
    return entry.Grown[offset - entry.SizeBefore];
  return -1;
}

bool IsRecorded(const TRecord* record, const std::string& name) {
  return record && std::any_of(record->Entries.begin(), record->Entries.end(),
                               [&](const TRecordEntry& e) { return e.Patch == name; });
}

// A byte of a row that differs from its Search: where, and what stands there
// (-1 past the end of FF7.EXE).
struct TMismatch {
  uint32_t Offset;
  int Found;
};

// A row that does not match, from either kind of report: its offset, the
// bytes found there (fewer past the end of FF7.EXE) and its Search bytes.
TMisfit MisfitOfRow(int32_t offset, const uint8_t* found, size_t foundCount,
                    const uint8_t* expected, size_t expectedCount, const TMisfitSources& sources) {
  std::vector<TMismatch> mismatches;
  for (size_t k = 0; k < expectedCount; ++k) {
    const int at = k < foundCount ? found[k] : -1;
    if (at != expected[k])
      mismatches.push_back({static_cast<uint32_t>(offset) + static_cast<uint32_t>(k), at});
  }
  if (sources.Record) {
    const std::vector<TRecordEntry>& entries = sources.Record->Entries;
    for (const TMismatch& m : mismatches)
      for (auto e = entries.rbegin(); e != entries.rend(); ++e)
        if (m.Found >= 0 && EntryByte(*e, m.Offset) == m.Found)
          return {TMisfitCause::HeldByRecorded, e->Patch};
  }
  if (sources.Folder) {
    for (const TMismatch& m : mismatches)
      for (const TFolderFile& file : *sources.Folder) {
        if (m.Found < 0 || file.Name == sources.Self || IsRecorded(sources.Record, file.Name))
          continue;
        const TBytePlace* place = PlaceAt(file.Replaces, m.Offset);
        if (place && place->Writes == m.Found) return {TMisfitCause::FolderFileBytes, file.Name};
      }
  }
  if (sources.Original) {
    TBytePattern search;
    search.Count = static_cast<uint8_t>(expectedCount);
    std::copy(expected, expected + expectedCount, search.Data);
    if (!BytesStandAt(*sources.Original, offset, search)) return {TMisfitCause::OtherRelease, {}};
  }
  return {TMisfitCause::ChangedElsewhere, {}};
}

}  // namespace

std::vector<TPatchBytes> ReadPatchBytes(const TIniFile& patchFile) {
  std::vector<TPatchBytes> patches;
  for (int32_t n : BytePatchNumbers(patchFile)) {
    const std::string section = kPatchSection + std::to_string(n);
    TBytePattern search, replace;
    std::string message;
    if (!TryHexToPattern(patchFile.ReadStringView(section, kSearchKey, ""), search, message) ||
        !TryHexToPattern(patchFile.ReadStringView(section, kReplaceKey, ""), replace, message) ||
        search.Count == 0)
      continue;
    const int32_t offset = patchFile.ReadInteger(section, kSuggestKey, 0);
    if (offset < 0) continue;
    patches.push_back({.Offset = offset,
                       .Search = {search.Data, search.Data + search.Count},
                       .Replace = {replace.Data, replace.Data + replace.Count}});
  }
  return patches;
}

namespace {

// The bytes a patch covers, from its offset: its Search or its Replace.
size_t SpanOf(const TPatchBytes& p) { return std::max(p.Search.size(), p.Replace.size()); }

// PlacesOf for a file whose byte patches cover bytes apart from each other's,
// as nearly all do: none sees another's bytes, so each fits the original or
// not on its own, and its places come straight in offset order. False, with
// places untouched, when two patches share a byte.
bool PlacesOfApartPatches(const std::vector<TPatchBytes>& patches, const TMemoryImage& original,
                          std::vector<TBytePlace>& places) {
  std::vector<size_t> order(patches.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(),
            [&](size_t a, size_t b) { return patches[a].Offset < patches[b].Offset; });
  for (size_t i = 1; i < order.size(); ++i) {
    const TPatchBytes& before = patches[order[i - 1]];
    if (static_cast<uint64_t>(before.Offset) + SpanOf(before) >
        static_cast<uint64_t>(patches[order[i]].Offset))
      return false;
  }
  const bool known = original.Size() > 0;
  std::vector<TBytePlace> apart;
  for (size_t i : order) {
    const TPatchBytes& p = patches[i];
    const auto offset = static_cast<uint32_t>(p.Offset);
    bool fits = true;
    for (size_t k = 0; k < p.Search.size() && fits && known; ++k)
      fits = OriginalByte(original, offset + static_cast<uint32_t>(k)) == p.Search[k];
    const uint64_t writer = fits ? PatchHash(p) : 0;
    for (size_t k = 0; k < SpanOf(p); ++k) {
      TBytePlace place{.Offset = offset + static_cast<uint32_t>(k)};
      if (k < p.Search.size()) place.Wants = p.Search[k];
      if (fits && k < p.Replace.size()) {
        place.Writes = p.Replace[k];
        place.Writer = writer;
      }
      if (place.Wants >= 0 || place.Writes >= 0) apart.push_back(place);
    }
  }
  places = std::move(apart);
  return true;
}

}  // namespace

std::vector<TBytePlace> PlacesOf(const std::vector<TPatchBytes>& patches,
                                 const TMemoryImage& original) {
  if (std::vector<TBytePlace> places; PlacesOfApartPatches(patches, original, places))
    return places;
  // The file's byte patches in file order, each on what the earlier ones
  // left of the original, as Apply tries them on it. One that does not fit
  // there writes nothing, but its Search still wants its bytes: another file
  // may put them there first.
  std::unordered_map<uint32_t, TBytePlace> byOffset;
  // Which byte patch set each place's want, while they are worked out.
  std::unordered_map<uint32_t, size_t> wantedBy;
  const bool known = original.Size() > 0;
  const auto standing = [&](uint32_t offset, uint8_t wanted) {
    const auto at = byOffset.find(offset);
    if (at != byOffset.end() && at->second.Writes >= 0) return static_cast<int>(at->second.Writes);
    return known ? OriginalByte(original, offset) : wanted;
  };
  for (size_t index = 0; index < patches.size(); ++index) {
    const TPatchBytes& p = patches[index];
    const auto offset = static_cast<uint32_t>(p.Offset);
    bool fits = true;
    for (size_t k = 0; k < p.Search.size() && fits; ++k)
      fits = standing(offset + static_cast<uint32_t>(k), p.Search[k]) == p.Search[k];
    for (size_t k = 0; k < p.Search.size(); ++k) {
      TBytePlace& place = byOffset[offset + static_cast<uint32_t>(k)];
      if (place.Wants >= 0 || place.Writes >= 0) continue;
      place.Wants = p.Search[k];
      wantedBy[offset + static_cast<uint32_t>(k)] = index;
    }
    if (!fits) continue;
    const uint64_t writer = PatchHash(p);
    for (size_t k = 0; k < p.Replace.size(); ++k) {
      TBytePlace& place = byOffset[offset + static_cast<uint32_t>(k)];
      place.Writes = p.Replace[k];
      place.Writer = writer;
      const auto want = wantedBy.find(offset + static_cast<uint32_t>(k));
      place.WriterWants = want == wantedBy.end() || want->second == index;
    }
  }
  std::vector<TBytePlace> places;
  places.reserve(byOffset.size());
  for (auto& [offset, place] : byOffset) {
    place.Offset = offset;
    places.push_back(place);
  }
  std::sort(places.begin(), places.end(),
            [](const TBytePlace& a, const TBytePlace& b) { return a.Offset < b.Offset; });
  return places;
}

std::vector<TClashRun> ClashesBetween(const std::vector<TBytePlace>& first,
                                      const std::vector<TBytePlace>& second,
                                      const TMemoryImage& original) {
  std::vector<TClashRun> runs;
  auto a = first.begin(), b = second.begin();
  while (a != first.end() && b != second.end()) {
    if (a->Offset < b->Offset) {
      ++a;
    } else if (b->Offset < a->Offset) {
      ++b;
    } else {
      if (const auto kind = ByteClash(*a, *b, OriginalByte(original, a->Offset)))
        AddClashByte(runs, a->Offset, *kind);
      ++a;
      ++b;
    }
  }
  return runs;
}

std::vector<TClash> FolderClashes(const std::vector<std::vector<TBytePlace>>& files,
                                  const TMemoryImage& original, const TClashCancelled& cancelled) {
  struct TSweep {
    uint32_t Offset;
    uint32_t File;
    TBytePlace Place;
  };
  std::vector<TSweep> sweep;
  size_t total = 0;
  for (const auto& places : files) total += places.size();
  sweep.reserve(total);
  for (size_t f = 0; f < files.size(); ++f)
    for (const TBytePlace& place : files[f])
      sweep.push_back({place.Offset, static_cast<uint32_t>(f), place});
  std::sort(sweep.begin(), sweep.end(), [](const TSweep& a, const TSweep& b) {
    return a.Offset != b.Offset ? a.Offset < b.Offset : a.File < b.File;
  });

  struct THit {
    uint32_t First, Second, Offset;
    TClashKind Kind;
  };
  std::vector<THit> hits;
  constexpr size_t kAskEvery = 1 << 16;
  size_t groups = 0;
  for (size_t begin = 0, end = 0; begin < sweep.size(); begin = end) {
    if (cancelled && groups++ % kAskEvery == 0 && cancelled()) break;
    const uint32_t offset = sweep[begin].Offset;
    for (end = begin + 1; end < sweep.size() && sweep[end].Offset == offset;) ++end;
    if (end - begin < 2) continue;
    const int byte = OriginalByte(original, offset);
    for (size_t i = begin; i < end; ++i)
      for (size_t j = i + 1; j < end; ++j)
        if (const auto kind = ByteClash(sweep[i].Place, sweep[j].Place, byte))
          hits.push_back({sweep[i].File, sweep[j].File, offset, *kind});
  }
  // Hits came in offset order; a stable sort by pair keeps it within each pair.
  std::stable_sort(hits.begin(), hits.end(), [](const THit& a, const THit& b) {
    return a.First != b.First ? a.First < b.First : a.Second < b.Second;
  });
  std::vector<TClash> clashes;
  for (const THit& hit : hits) {
    if (clashes.empty() || clashes.back().First != hit.First || clashes.back().Second != hit.Second)
      clashes.push_back({.First = hit.First, .Second = hit.Second, .Runs = {}});
    AddClashByte(clashes.back().Runs, hit.Offset, hit.Kind);
  }
  return clashes;
}

bool ReadFolderFiles(const std::string& folder, const TMemoryImage& original,
                     std::vector<TFolderFile>& files) {
  std::vector<std::string> names;
  if (!ReadFolderFileNames(folder, names)) return false;
  std::erase_if(names, [](const std::string& name) { return !IsPatchFileName(name); });
  std::sort(names.begin(), names.end(), LessIgnoringCase);
  files.clear();
  files.reserve(names.size());
  const TMemoryImage unknown;
  for (std::string& name : names) {
    const TIniFile patchFile(folder + name);
    const std::vector<TPatchBytes> patches = ReadPatchBytes(patchFile);
    files.push_back({.Name = std::move(name),
                     .Places = PlacesOf(patches, original),
                     .Replaces = PlacesOf(patches, unknown)});
  }
  return true;
}

std::vector<TMisfit> MisfitsOf(const TCheckReport& report, const TMisfitSources& sources) {
  std::vector<TMisfit> misfits;
  misfits.reserve(report.Patches.size());
  for (const TPatchCheck& row : report.Patches) {
    if (row.Status != TCheckStatus::DoesNotMatch || row.Expected.empty())
      misfits.emplace_back();
    else
      misfits.push_back(MisfitOfRow(row.Offset, row.Found.data(), row.Found.size(),
                                    row.Expected.data(), row.Expected.size(), sources));
  }
  return misfits;
}

std::vector<TMisfit> MisfitsOf(const TCheckRows& rows, const TMisfitSources& sources) {
  std::vector<TMisfit> misfits;
  misfits.reserve(rows.Rows.size());
  for (const TPatchRow& row : rows.Rows) {
    if (row.Status != TCheckStatus::DoesNotMatch || row.MismatchCount == 0) {
      misfits.emplace_back();
    } else {
      const uint8_t* found = rows.Bytes.data() + row.Mismatch;
      misfits.push_back(MisfitOfRow(row.Offset, found, row.MismatchCount, found + row.MismatchCount,
                                    row.MismatchCount, sources));
    }
  }
  return misfits;
}

TMainMisfit MainMisfitOf(const std::vector<TMisfit>& misfits) {
  TMainMisfit main;
  for (const TMisfit& m : misfits) {
    if (m.Cause == TMisfitCause::None) continue;
    const auto count = static_cast<size_t>(std::count_if(
        misfits.begin(), misfits.end(),
        [&](const TMisfit& other) { return other.Cause == m.Cause && other.By == m.By; }));
    if (count > main.Count) main = {m, count};
  }
  return main;
}

std::string MisfitText(const TMisfit& misfit) {
  switch (misfit.Cause) {
    case TMisfitCause::None: return {};
    case TMisfitCause::HeldByRecorded: return Fmt(kCauseHeldBy, misfit.By);
    case TMisfitCause::FolderFileBytes: return Fmt(kCauseBytesThere, misfit.By);
    case TMisfitCause::OtherRelease: return kCauseOtherRelease;
    case TMisfitCause::ChangedElsewhere: return kCauseChangedElsewhere;
  }
  return {};
}

const char* MisfitCode(TMisfitCause cause) {
  switch (cause) {
    case TMisfitCause::None: return "";
    case TMisfitCause::HeldByRecorded: return "held by recorded patch";
    case TMisfitCause::FolderFileBytes: return "folder patch bytes";
    case TMisfitCause::OtherRelease: return "other release";
    case TMisfitCause::ChangedElsewhere: return "changed elsewhere";
  }
  return "";
}

std::string ClashText(TClashKind kind, const std::string& first, const std::string& second) {
  switch (kind) {
    case TClashKind::BothWrite: return kClashBothWrite;
    case TClashKind::FirstBreaksSecond: return Fmt(kClashBreaks, first, second);
    case TClashKind::SecondBreaksFirst: return Fmt(kClashBreaks, second, first);
    case TClashKind::FirstBeforeSecond: return Fmt(kClashBefore, first, second);
    case TClashKind::SecondBeforeFirst: return Fmt(kClashBefore, second, first);
  }
  return {};
}

const char* ClashCode(TClashKind kind) {
  switch (kind) {
    case TClashKind::BothWrite: return "both write";
    case TClashKind::FirstBreaksSecond:
    case TClashKind::SecondBreaksFirst: return "breaks search";
    case TClashKind::FirstBeforeSecond:
    case TClashKind::SecondBeforeFirst: return "order";
  }
  return "";
}

const TRecord* TClashSources::RecordInUse() const {
  return Record.Verdict == TRecordVerdict::InUse ? &Record.Record : nullptr;
}

TMisfitSources TClashSources::MisfitSourcesFor(const std::string& self) const {
  return {.Original = &Original(), .Record = RecordInUse(), .Folder = &Folder, .Self = self};
}

bool ReadClashSources(const std::string& gameFolder, const std::string& patchFolder,
                      TClashSources& sources) {
  if (!gameFolder.empty()) {
    LoadFileImage(InFolder(gameFolder, kExeName), sources.Exe);
    sources.HasBackup = FileInfoOf(InFolder(gameFolder, kBackupName)).Kind == TFileKind::Regular;
    if (sources.HasBackup) LoadFileImage(InFolder(gameFolder, kBackupName), sources.Backup);
    sources.Record = LoadRecord(gameFolder, sources.Exe);
  }
  return ReadFolderFiles(patchFolder, sources.Original(), sources.Folder);
}

std::vector<size_t> ClashingWith(const std::vector<TClash>& clashes, size_t index) {
  std::vector<size_t> others;
  for (const TClash& c : clashes) {
    if (c.First == index) others.push_back(c.Second);
    if (c.Second == index) others.push_back(c.First);
  }
  std::sort(others.begin(), others.end());
  return others;
}
