#include "engine/Remove.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <new>

#include "engine/Backup.h"
#include "engine/BytePatch.h"
#include "engine/Check.h"
#include "engine/GameFolderLock.h"
#include "engine/Record.h"
#include "engine/RegistryEdit.h"
#include "platform/Error.h"
#include "platform/Files.h"
#include "platform/IniFile.h"
#include "platform/MemoryImage.h"
#include "platform/Messages.h"
#include "platform/PathText.h"
#include "platform/Sha256.h"

namespace {

void CopyImage(const TMemoryImage& from, TMemoryImage& to) {
  to.SetSize(from.Size());
  if (from.Size()) std::memcpy(to.Data(), from.Data(), from.Size());
}

// The stretches where withPatch differs from original, in offset order, then
// the bytes it has past original's end. Apply's writes never shorten an image.
std::vector<TStretch> ChangedStretches(const TMemoryImage& original,
                                       const TMemoryImage& withPatch) {
  std::vector<TStretch> stretches;
  const uint8_t* const first = original.Data();
  const uint8_t* const last = first + original.Size();
  const uint8_t* other = withPatch.Data();
  for (const uint8_t* at = first; at != last;) {
    const auto differs = std::mismatch(at, last, other + (at - first));
    if (differs.first == last) break;
    const auto same = std::mismatch(differs.first, last, differs.second, std::not_equal_to<>());
    stretches.push_back({static_cast<uint32_t>(differs.first - first),
                         static_cast<uint32_t>(same.first - differs.first),
                         false,
                         TStretchState::NotThere,
                         {}});
    at = same.first;
  }
  if (withPatch.Size() > original.Size())
    stretches.push_back({static_cast<uint32_t>(original.Size()),
                         static_cast<uint32_t>(withPatch.Size() - original.Size()),
                         true,
                         TStretchState::NotThere,
                         {}});
  return stretches;
}

bool Holds(const TMemoryImage& exe, const TMemoryImage& source, const TStretch& stretch) {
  return std::memcmp(exe.Data() + stretch.Offset, source.Data() + stretch.Offset, stretch.Length) ==
         0;
}

// What FF7.EXE holds where the patch changes the original. Bytes past the
// original's end are the patch's only while FF7.EXE still ends with them.
TStretchState StateIn(const TMemoryImage& exe, const TStretch& stretch,
                      const TMemoryImage& original, const TMemoryImage& withPatch) {
  if (stretch.PastEnd) {
    if (exe.Size() <= original.Size()) return TStretchState::NotThere;
    return exe.Size() == withPatch.Size() && Holds(exe, withPatch, stretch)
               ? TStretchState::PutBack
               : TStretchState::ChangedSince;
  }
  if (static_cast<size_t>(stretch.Offset) + stretch.Length > exe.Size())
    return TStretchState::ChangedSince;
  if (Holds(exe, withPatch, stretch)) return TStretchState::PutBack;
  if (Holds(exe, original, stretch)) return TStretchState::NotThere;
  return TStretchState::ChangedSince;
}

TStretchState StateOfPlace(TPlaceState state) {
  switch (state) {
    case TPlaceState::There: return TStretchState::PutBack;
    case TPlaceState::NotThere: return TStretchState::NotThere;
    case TPlaceState::ChangedSince: return TStretchState::ChangedSince;
    case TPlaceState::WrittenSince: return TStretchState::WrittenBy;
  }
  return TStretchState::NotThere;
}

// Takes the record's entries of the patch out, the latest first, and reports
// each place and value.
void RemoveRecorded(TRecordState& state, std::vector<size_t> entries, TMemoryImage& exe,
                    TRemoveReport& report) {
  TRecord& record = state.Record;
  while (!entries.empty()) {
    const size_t index = entries.back();
    entries.pop_back();
    std::vector<std::string> names;
    for (const TRecordEntry& entry : record.Entries) names.push_back(entry.Patch);
    const TRecordEntry entry = record.Entries[index];
    const TDropped dropped = DropEntry(record, state.Checks, index, exe);
    // The entries after it moved one place up, unless dropped as empty too.
    for (const TPlace& place : dropped.Places)
      report.Stretches.push_back({place.Offset, place.Length, place.Grown,
                                  StateOfPlace(place.State),
                                  place.State == TPlaceState::WrittenSince ? names[place.By] : ""});
    for (size_t v = 0; v < dropped.Values.size(); ++v) {
      const TValueCheck& value = dropped.Values[v];
      report.Values.push_back({ValueText(entry.Values[v]), StateOfPlace(value.State),
                               value.State == TPlaceState::There && !entry.Values[v].Before,
                               value.State == TPlaceState::WrittenSince ? names[value.By] : ""});
    }
    report.Written |= dropped.ExeChanged;
    // The indices of the earlier entries still stand; the record is confirmed anew.
    state.Checks = ConfirmRecord(record, exe);
  }
}

// The patch whose recorded places overlap [start, end), the latest; empty
// when none does.
std::string RecordedWriter(const TRecord& record, uint64_t start, uint64_t end) {
  for (size_t i = record.Entries.size(); i-- > 0;) {
    const TRecordEntry& entry = record.Entries[i];
    for (const TRecordRun& run : entry.Runs)
      if (run.Offset < end && start < run.Offset + run.After.size()) return entry.Patch;
    if (!entry.Grown.empty() && entry.SizeBefore < end && start < entry.SizeAfter)
      return entry.Patch;
  }
  return {};
}

// The rule for a patch the record does not hold: the patch applied to the
// backup tells which stretches it changes; each is put back in exe where exe
// holds the patch's bytes, unless a recorded patch wrote there.
void RemoveThroughBackup(const TIniFile& patchFile, const std::string& gameFolder,
                         const TRecord* record, TMemoryImage& exe, TRemoveReport& report) {
  const std::string backup = InFolder(gameFolder, kBackupName);
  TMemoryImage original;
  LoadFileImage(backup, original);

  // The original with the patch, by Apply's own loop: chains and growth
  // come out exactly as an Apply on the original would have written them.
  TMemoryImage withPatch;
  CopyImage(original, withPatch);
  try {
    ApplyBytePatchesToImage(patchFile, withPatch, [](const TProgress&) {});
  } catch (const EMorviError&) {
    // The check tells a patch that stops Apply apart from a lack of
    // memory, which goes on as it is.
    const TCheckReport check = CheckBytePatches(patchFile, original);
    if (!check.StopsAt) throw;
    const TPatchCheck& stop = check.StopPatch();
    Raise(Fmt(kSRemoveStops, std::to_string(stop.Number), stop.Message), TErrorKind::BadPatchFile);
  }

  report.Stretches = ChangedStretches(original, withPatch);
  if (report.Stretches.empty()) Raise(Fmt(kSRemoveChangesNothing, backup), TErrorKind::DoesNotFit);
  report.RegistryEdits = RegistryEditCount(patchFile);

  for (TStretch& stretch : report.Stretches) {
    stretch.State = StateIn(exe, stretch, original, withPatch);
    if (stretch.State == TStretchState::NotThere || !record) continue;
    // Recorded entries past the original's end stand on the bytes it added.
    const uint64_t end = stretch.PastEnd ? UINT32_MAX : uint64_t{stretch.Offset} + stretch.Length;
    stretch.By = RecordedWriter(*record, stretch.Offset, end);
    if (stretch.PastEnd && stretch.By.empty())
      for (const TRecordEntry& entry : record->Entries)
        if (entry.SizeBefore > original.Size()) {
          stretch.By = entry.Patch;
          break;
        }
    if (!stretch.By.empty()) stretch.State = TStretchState::WrittenBy;
  }
  for (const TStretch& stretch : report.Stretches)
    if (stretch.State == TStretchState::PutBack && !stretch.PastEnd)
      std::memcpy(exe.Data() + stretch.Offset, original.Data() + stretch.Offset, stretch.Length);
  if (report.Count(TStretchState::PutBack) == 0) return;
  // Bytes the patch added, still at FF7.EXE's end, go with the original's size.
  if (report.Stretches.back().PastEnd && report.Stretches.back().State == TStretchState::PutBack)
    exe.SetSize(original.Size());
  report.Written = true;
}

}  // namespace

std::string StretchStateText(TStretchState state, const std::string& by, bool value) {
  if (state == TStretchState::WrittenBy)
    return Fmt(value ? kStateValueWrittenBy : kStateWrittenBy, by);
  return StretchStateText(state);
}

std::string ValueUndoText(const TValueUndo& value) {
  if (value.State == TStretchState::PutBack && value.Deleted) return kStateDeleted;
  return StretchStateText(value.State, value.By, true);
}

const char* StretchStateText(TStretchState state) {
  switch (state) {
    case TStretchState::PutBack: return kStatePutBack;
    case TStretchState::NotThere: return kStateNotThere;
    case TStretchState::ChangedSince: return kStateChangedSince;
    case TStretchState::WrittenBy: return kStateWrittenBy;
  }
  return kStateNotThere;
}

size_t TRemoveReport::Count(TStretchState state) const {
  return static_cast<size_t>(
      std::count_if(Stretches.begin(), Stretches.end(),
                    [state](const TStretch& s) { return s.State == state; }) +
      std::count_if(Values.begin(), Values.end(),
                    [state](const TValueUndo& v) { return v.State == state; }));
}

TRemoveVerdict VerdictOf(const TRemoveReport& report) {
  if (report.Count(TStretchState::PutBack) == 0) return TRemoveVerdict::NotThere;
  if (report.Count(TStretchState::ChangedSince) + report.Count(TStretchState::WrittenBy) == 0)
    return TRemoveVerdict::Removed;
  return TRemoveVerdict::RemovedInPart;
}

std::vector<std::string> VerdictLines(const TRemoveReport& report) {
  const std::string kept = std::to_string(report.Count(TStretchState::ChangedSince) +
                                          report.Count(TStretchState::WrittenBy));
  const std::string total = std::to_string(report.Places());
  std::vector<std::string> lines;
  switch (VerdictOf(report)) {
    case TRemoveVerdict::Removed: lines.push_back(kRemoveVerdictRemoved); break;
    case TRemoveVerdict::RemovedInPart:
      lines.push_back(Fmt(kRemoveVerdictInPart, kept, total));
      break;
    case TRemoveVerdict::NotThere: lines.push_back(kRemoveVerdictNotThere); break;
  }
  if (report.RegistryEdits > 0)
    lines.push_back(Fmt(kRemoveRegistryStays, std::to_string(report.RegistryEdits)));
  if (report.Record == TRecordVerdict::SetAside)
    lines.push_back(Fmt(kRemoveRecordSetAside, report.RecordWhy));
  else if (report.Record == TRecordVerdict::Damaged)
    lines.push_back(report.RecordWhy);
  return lines;
}

TRemovePlan PlanRemove(const TIniFile& patchFile, const std::string& gameFolder) {
  TRemovePlan plan;
  plan.RegistryEdits = RegistryEditCount(patchFile);
  const std::string exePath = InFolder(gameFolder, kExeName);
  if (FileInfoOf(exePath).Kind != TFileKind::Regular) return plan;
  TMemoryImage exe;
  LoadFileImage(exePath, exe);
  const TRecordState state = LoadRecord(gameFolder, exe);
  if (state.Verdict != TRecordVerdict::InUse) return plan;
  for (size_t index : EntriesOfPatch(state.Record, patchFile.FileName())) {
    plan.Recorded = true;
    plan.RecordedValues += state.Record.Entries[index].Values.size();
  }
  return plan;
}

std::string RemoveQuestion(const std::string& name, const TRemovePlan& plan) {
  std::string question = Fmt(kRemoveQuestion, name);
  if (plan.Recorded && plan.RecordedValues > 0)
    question += "\n" + (plan.RecordedValues == 1
                            ? std::string(kRemoveQuestionOneValue)
                            : Fmt(kRemoveQuestionValues, std::to_string(plan.RecordedValues)));
  else if (!plan.Recorded && plan.RegistryEdits > 0)
    question += std::string("\n") + kRemoveQuestionValuesStay;
  return question;
}

void RefuseRemove(const std::string& gameFolder) {
  RefuseRestore(gameFolder);
  const std::string backup = InFolder(gameFolder, kBackupName);
  if (FileInfoOf(backup).Kind == TFileKind::Missing)
    Raise(Fmt(kSRemoveNoBackup, backup), TErrorKind::FileAccess);
  const std::string exe = InFolder(gameFolder, kExeName);
  if (FileInfoOf(exe).Kind == TFileKind::Missing)
    Raise(Fmt(kSFOpenError, exe), TErrorKind::FileAccess);
}

TRemoveReport RemovePatch(const TIniFile& patchFile, const std::string& gameFolder,
                          const TLockTakenOver& lockTakenOver) try {
  const std::string exePath = InFolder(gameFolder, kExeName);
  const std::string backup = InFolder(gameFolder, kBackupName);
  // From the first read to the write: no other run changes FF7.EXE between.
  TGameFolderLock lock(gameFolder, TGameFolderLock::TWait::Bounded, lockTakenOver);
  RefuseRemove(gameFolder);
  TMemoryImage exe;
  LoadFileImage(exePath, exe);
  TRemoveReport report;
  TRecordState state = LoadRecord(gameFolder, exe);
  report.Record = state.Verdict;
  report.RecordWhy = state.Why;
  const bool inUse = state.Verdict == TRecordVerdict::InUse;
  bool recordChanged = inUse && DropStaleEntries(state.Record, state.Checks, exe);
  const std::vector<size_t> entries =
      inUse ? EntriesOfPatch(state.Record, patchFile.FileName()) : std::vector<size_t>{};
  if (!entries.empty()) {
    report.Recorded = true;
    RemoveRecorded(state, entries, exe, report);
    recordChanged = true;
  } else {
    RemoveThroughBackup(patchFile, gameFolder, inUse ? &state.Record : nullptr, exe, report);
  }
  // FF7.EXE first, then the record: a run killed between leaves entries
  // whose places hold what stood before them, dropped at the next write.
  if (report.Written)
    RaiseOnWriteFailure(WriteFileReplacing(exePath, exe.Data(), exe.Size()), exePath);
  if (recordChanged) WriteRecord(gameFolder, state.Record);
  return report;
} catch (const std::bad_alloc&) {
  // FF7.EXE is written whole or not at all, so nothing is left half done.
  Raise(kSOutOfMemory);
}
