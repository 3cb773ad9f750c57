#include "engine/Remove.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <new>

#include "engine/Backup.h"
#include "engine/BytePatch.h"
#include "engine/Check.h"
#include "engine/GameFolderLock.h"
#include "engine/RegistryEdit.h"
#include "platform/Error.h"
#include "platform/Files.h"
#include "platform/IniFile.h"
#include "platform/MemoryImage.h"
#include "platform/Messages.h"
#include "platform/PathText.h"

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
                         static_cast<uint32_t>(same.first - differs.first), false,
                         TStretchState::NotThere});
    at = same.first;
  }
  if (withPatch.Size() > original.Size())
    stretches.push_back({static_cast<uint32_t>(original.Size()),
                         static_cast<uint32_t>(withPatch.Size() - original.Size()), true,
                         TStretchState::NotThere});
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

}  // namespace

const char* StretchStateText(TStretchState state) {
  switch (state) {
    case TStretchState::PutBack: return kStatePutBack;
    case TStretchState::NotThere: return kStateNotThere;
    case TStretchState::ChangedSince: return kStateChangedSince;
  }
  return kStateNotThere;
}

size_t TRemoveReport::Count(TStretchState state) const {
  return static_cast<size_t>(std::count_if(
      Stretches.begin(), Stretches.end(), [state](const TStretch& s) { return s.State == state; }));
}

TRemoveVerdict VerdictOf(const TRemoveReport& report) {
  if (report.Count(TStretchState::PutBack) == 0) return TRemoveVerdict::NotThere;
  if (report.Count(TStretchState::ChangedSince) == 0) return TRemoveVerdict::Removed;
  return TRemoveVerdict::RemovedInPart;
}

std::vector<std::string> VerdictLines(const TRemoveReport& report) {
  const std::string kept = std::to_string(report.Count(TStretchState::ChangedSince));
  const std::string total = std::to_string(report.Stretches.size());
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
  return lines;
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

TRemoveReport RemovePatch(const TIniFile& patchFile, const std::string& gameFolder) try {
  const std::string exePath = InFolder(gameFolder, kExeName);
  const std::string backup = InFolder(gameFolder, kBackupName);
  // From the first read to the write: no other run changes FF7.EXE between.
  TGameFolderLock lock(gameFolder);
  RefuseRemove(gameFolder);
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

  TRemoveReport report;
  report.Stretches = ChangedStretches(original, withPatch);
  if (report.Stretches.empty()) Raise(Fmt(kSRemoveChangesNothing, backup), TErrorKind::DoesNotFit);
  report.RegistryEdits = RegistryEditCount(patchFile);

  TMemoryImage exe;
  LoadFileImage(exePath, exe);
  for (TStretch& stretch : report.Stretches) {
    stretch.State = StateIn(exe, stretch, original, withPatch);
    if (stretch.State != TStretchState::PutBack || stretch.PastEnd) continue;
    std::memcpy(exe.Data() + stretch.Offset, original.Data() + stretch.Offset, stretch.Length);
  }
  if (report.Count(TStretchState::PutBack) == 0) return report;
  // Bytes the patch added, still at FF7.EXE's end, go with the original's size.
  if (report.Stretches.back().PastEnd && report.Stretches.back().State == TStretchState::PutBack)
    exe.SetSize(original.Size());
  RaiseOnWriteFailure(WriteFileReplacing(exePath, exe.Data(), exe.Size()), exePath);
  report.Written = true;
  return report;
} catch (const std::bad_alloc&) {
  // FF7.EXE is written whole or not at all, so nothing is left half done.
  Raise(kSOutOfMemory);
}
