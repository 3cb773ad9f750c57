#include "engine/Clashes.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <optional>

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

// Where a byte patch begins, as its places count it.
uint32_t StartOf(const TPatchBytes& p) { return static_cast<uint32_t>(p.Offset); }

// The bytes a patch covers, from its offset: its Search or its Replace.
size_t SpanOf(const TPatchBytes& p) { return std::max(p.Search.size(), p.Replace.size()); }

// Where a byte patch's Search stands in the original: compared in one go
// where all its bytes are there.
bool SearchStands(const TPatchBytes& p, const TMemoryImage& original) {
  const size_t size = original.Size(), offset = StartOf(p);
  return offset <= size && p.Search.size() <= size - offset &&
         std::equal(p.Search.begin(), p.Search.end(), original.Data() + offset);
}

// The places of a byte patch whose bytes no other patch of its file covers,
// as nearly all are: it fits the original or not on its own.
void AddApartPlaces(const TPatchBytes& p, const TMemoryImage& original,
                    std::vector<TBytePlace>& places) {
  const uint32_t offset = StartOf(p);
  const bool fits = original.Size() == 0 || SearchStands(p, original);
  const uint64_t writer = fits ? PatchHash(p) : 0;
  const size_t span = SpanOf(p);
  for (size_t k = 0; k < span; ++k) {
    TBytePlace place{.Offset = offset + static_cast<uint32_t>(k)};
    if (k < p.Search.size()) place.Wants = p.Search[k];
    if (fits && k < p.Replace.size()) {
      place.Writes = p.Replace[k];
      place.Writer = writer;
    }
    // Past its Search and, unfitting, its Replace: a byte it neither wants nor writes.
    if (place.Wants >= 0 || place.Writes >= 0) places.push_back(place);
  }
}

// The places of byte patches of one file that share bytes, given in file
// order over the bytes from begin to end: each on what the earlier ones
// left of the original, as Apply tries them on it. One that does not fit
// there writes nothing, but its Search still wants its bytes: another file
// may put them there first. work and wantedBy are room kept between groups.
void AddSharingPlaces(const std::vector<const TPatchBytes*>& group, uint32_t begin, uint32_t end,
                      const TMemoryImage& original, std::vector<TBytePlace>& places,
                      std::vector<TBytePlace>& work, std::vector<size_t>& wantedBy) {
  constexpr size_t kNobody = static_cast<size_t>(-1);
  work.assign(end - begin, TBytePlace{});
  // Which byte patch set each place's want, while they are worked out.
  wantedBy.assign(end - begin, kNobody);
  const bool known = original.Size() > 0;
  const auto standing = [&](uint32_t at, uint8_t wanted) {
    if (work[at].Writes >= 0) return static_cast<int>(work[at].Writes);
    return known ? OriginalByte(original, begin + at) : wanted;
  };
  for (size_t index = 0; index < group.size(); ++index) {
    const TPatchBytes& p = *group[index];
    const uint32_t at = StartOf(p) - begin;
    bool fits = true;
    for (size_t k = 0; k < p.Search.size() && fits; ++k)
      fits = standing(at + static_cast<uint32_t>(k), p.Search[k]) == p.Search[k];
    for (size_t k = 0; k < p.Search.size(); ++k) {
      TBytePlace& place = work[at + k];
      if (place.Wants >= 0 || place.Writes >= 0) continue;
      place.Wants = p.Search[k];
      wantedBy[at + k] = index;
    }
    if (!fits) continue;
    const uint64_t writer = PatchHash(p);
    for (size_t k = 0; k < p.Replace.size(); ++k) {
      TBytePlace& place = work[at + k];
      place.Writes = p.Replace[k];
      place.Writer = writer;
      place.WriterWants = wantedBy[at + k] == kNobody || wantedBy[at + k] == index;
    }
  }
  for (uint32_t at = 0; at < end - begin; ++at) {
    TBytePlace& place = work[at];
    if (place.Wants < 0 && place.Writes < 0) continue;
    place.Offset = begin + at;
    places.push_back(place);
  }
}

}  // namespace

std::vector<TBytePlace> PlacesOf(const std::vector<TPatchBytes>& patches,
                                 const TMemoryImage& original) {
  // In offset order, file order kept among patches at one offset: bytes
  // shared are worked out in the order Apply writes them.
  std::vector<const TPatchBytes*> order(patches.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = &patches[i];
  std::stable_sort(order.begin(), order.end(), [](const TPatchBytes* a, const TPatchBytes* b) {
    return StartOf(*a) < StartOf(*b);
  });
  size_t room = 0;
  for (const TPatchBytes& p : patches) room += SpanOf(p);
  std::vector<TBytePlace> places;
  places.reserve(room);
  std::vector<const TPatchBytes*> group;
  std::vector<TBytePlace> work;
  std::vector<size_t> wantedBy;
  // The original's bytes of a patch a few ahead are asked for while this one is worked out.
  constexpr size_t kAhead = 8;
  for (size_t i = 0; i < order.size();) {
    if (i + kAhead < order.size()) original.Prefetch(order[i + kAhead]->Offset);
    // The patches whose bytes meet, one after another, as one group.
    const uint32_t begin = StartOf(*order[i]);
    uint64_t end = begin + static_cast<uint64_t>(SpanOf(*order[i]));
    size_t next = i + 1;
    for (; next < order.size() && StartOf(*order[next]) < end; ++next)
      end = std::max(end, StartOf(*order[next]) + static_cast<uint64_t>(SpanOf(*order[next])));
    if (next == i + 1) {
      AddApartPlaces(*order[i], original, places);
    } else {
      group.assign(order.begin() + static_cast<ptrdiff_t>(i),
                   order.begin() + static_cast<ptrdiff_t>(next));
      // Back in file order: the patches' addresses are in it.
      std::sort(group.begin(), group.end());
      AddSharingPlaces(group, begin, static_cast<uint32_t>(end), original, places, work, wantedBy);
    }
    i = next;
  }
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

namespace {

// Sorts items by the bits from fromBit of their 64-bit key, keeping the
// order of items with the same ones: a few counting passes, linear in their
// number; passes over digits all keys share are skipped. False when
// cancelled part way.
template <class T, class TKey>
bool StableSortByBits(std::vector<T>& items, TKey key, int fromBit,
                      const TClashCancelled& cancelled) {
  constexpr int kBits = 11;
  constexpr size_t kBuckets = size_t{1} << kBits;
  // Room for one pass's output, left unwritten until the pass writes it.
  const std::unique_ptr<T[]> room(new T[items.size()]);
  T* from = items.data();
  T* to = room.get();
  const auto digit = [&](const T& item, int shift) {
    return static_cast<size_t>((key(item) >> shift) & (kBuckets - 1));
  };
  for (int shift = fromBit; shift < 64; shift += kBits) {
    if (cancelled && cancelled()) return false;
    std::vector<size_t> count(kBuckets + 1, 0);
    for (size_t k = 0; k < items.size(); ++k) ++count[digit(from[k], shift) + 1];
    if (std::find(count.begin(), count.end(), items.size()) != count.end()) continue;
    for (size_t b = 1; b <= kBuckets; ++b) count[b] += count[b - 1];
    for (size_t k = 0; k < items.size(); ++k) to[count[digit(from[k], shift)]++] = from[k];
    std::swap(from, to);
  }
  if (from != items.data()) std::copy(from, from + items.size(), items.data());
  return true;
}

}  // namespace

std::vector<TClash> FolderClashes(const std::vector<std::vector<TBytePlace>>& files,
                                  const TMemoryImage& original, const TClashCancelled& cancelled) {
  // Each place as its offset above its number among all places, numbered
  // file after file: sorted by offset, file order kept, so that the places
  // of one offset come together in file order. Each file's places are
  // sorted already; merging them this way costs a few passes over 8 bytes
  // a place, against a sort of whole places.
  std::vector<size_t> firstOf(files.size() + 1, 0);
  for (size_t f = 0; f < files.size(); ++f) firstOf[f + 1] = firstOf[f] + files[f].size();
  std::vector<uint64_t> keys;
  keys.reserve(firstOf.back());
  for (size_t f = 0; f < files.size(); ++f)
    for (size_t k = 0; k < files[f].size(); ++k)
      keys.push_back(uint64_t{files[f][k].Offset} << 32 | (firstOf[f] + k));
  if (!StableSortByBits(
          keys, [](uint64_t key) { return key; }, 32, cancelled))
    return {};
  const auto placeOf = [&](uint64_t key, uint32_t& file) -> const TBytePlace& {
    const size_t number = key & 0xFFFFFFFFu;
    file = static_cast<uint32_t>(std::upper_bound(firstOf.begin(), firstOf.end(), number) -
                                 firstOf.begin() - 1);
    return files[file][number - firstOf[file]];
  };

  struct THit {
    uint32_t First, Second, Offset;
    TClashKind Kind;
  };
  std::vector<THit> hits;
  // The files and places of one offset.
  std::vector<std::pair<uint32_t, const TBytePlace*>> group;
  constexpr size_t kAskEvery = 1 << 16;
  size_t groups = 0;
  for (size_t begin = 0, end = 0; begin < keys.size(); begin = end) {
    if (cancelled && groups++ % kAskEvery == 0 && cancelled()) break;
    const uint32_t offset = static_cast<uint32_t>(keys[begin] >> 32);
    for (end = begin + 1; end < keys.size() && keys[end] >> 32 == offset;) ++end;
    if (end - begin < 2) continue;
    const int byte = OriginalByte(original, offset);
    group.clear();
    for (size_t i = begin; i < end; ++i) {
      uint32_t file = 0;
      const TBytePlace& place = placeOf(keys[i], file);
      group.emplace_back(file, &place);
    }
    for (size_t i = 0; i < group.size(); ++i)
      for (size_t j = i + 1; j < group.size(); ++j)
        if (const auto kind = ByteClash(*group[i].second, *group[j].second, byte))
          hits.push_back({group[i].first, group[j].first, offset, *kind});
  }
  // Hits came in offset order; a stable sort by pair keeps it within each pair.
  StableSortByBits(hits, [](const THit& hit) { return uint64_t{hit.First} << 32 | hit.Second; }, 0,
                   {});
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

namespace {

// Read shared, as the window's other checks read at the same time, so that
// none of them locks another out; where that fails, LoadFileImage says why.
void ReadImage(const std::string& path, TMemoryImage& image) {
  if (!ReadSharedFile(path, image)) LoadFileImage(path, image);
}

}  // namespace

bool ReadClashSources(const std::string& gameFolder, const std::string& patchFolder,
                      TClashSources& sources) {
  if (!gameFolder.empty()) {
    ReadImage(InFolder(gameFolder, kExeName), sources.Exe);
    sources.HasBackup = FileInfoOf(InFolder(gameFolder, kBackupName)).Kind == TFileKind::Regular;
    if (sources.HasBackup) ReadImage(InFolder(gameFolder, kBackupName), sources.Backup);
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
