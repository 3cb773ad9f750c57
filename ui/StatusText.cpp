#include "ui/StatusText.h"

#include <algorithm>

#include "engine/Check.h"
#include "engine/RegistryEdit.h"
#include "engine/Remove.h"
#include "platform/Error.h"

namespace {

std::string Count(size_t count) { return std::to_string(count); }

}  // namespace

TPatchState StateOfCheck(const TCheckReport& report) {
  const auto [willApply, applied] = CountStatuses(report);
  switch (VerdictOf(report)) {
    case TCheckVerdict::NoPatches: return TPatchState::NoBytePatches;
    case TCheckVerdict::AllWillApply: return TPatchState::Fits;
    case TCheckVerdict::PartlyApplied: return TPatchState::AppliedInPart;
    case TCheckVerdict::AlreadyApplied: return TPatchState::Applied;
    case TCheckVerdict::BadPatchFile: return TPatchState::BadPatchFile;
    case TCheckVerdict::DoesNotFit: break;
  }
  // As the status line words it: out of range does not fit at all.
  if (report.StopsAt) return TPatchState::DoesNotFit;
  if (applied > 0) return TPatchState::AppliedInPart;
  if (willApply > 0) return TPatchState::FitsInPart;
  return TPatchState::DoesNotFit;
}

std::string StatusOfCheck(const TCheckReport& report, int32_t registryValues) {
  const size_t total = report.Patches.size();
  const auto [willApply, applied] = CountStatuses(report);
  const size_t notMatching = total - willApply - applied;
  switch (VerdictOf(report)) {
    case TCheckVerdict::NoPatches:
      return registryValues > 0 ? Fmt(ByCount(static_cast<size_t>(registryValues),
                                              kLineOnlyRegistryOne, kLineOnlyRegistry),
                                      Count(static_cast<size_t>(registryValues)))
                                : kLineNoBytePatches;
    case TCheckVerdict::AllWillApply:
      return total == 1 ? kLineOneWillApply : Fmt(kLineAllWillApply, Count(total));
    case TCheckVerdict::PartlyApplied:
      return Fmt(ByCount(willApply, kLineOneStillToApply, kLineStillToApply), Count(willApply),
                 Count(total));
    case TCheckVerdict::AlreadyApplied: return kLineAlreadyApplied;
    case TCheckVerdict::BadPatchFile: return Fmt(kLineBadPatchFile, std::to_string(report.StopsAt));
    case TCheckVerdict::DoesNotFit: break;
  }
  if (report.StopsAt) return Fmt(kLineOutOfRange, std::to_string(report.StopsAt));
  // The verb agrees with the patches that do not match.
  if (applied > 0)
    return Fmt(ByCount(notMatching, kLineOneAppliedInPart, kLineAppliedInPart), Count(notMatching),
               Count(total));
  if (willApply > 0)
    return Fmt(ByCount(notMatching, kLineOneFitsInPart, kLineFitsInPart), Count(notMatching),
               Count(total));
  if (total == 1) return kLineItDoesNotFit;
  return Fmt(ByCount(notMatching, kLineOneDoesNotFit, kLineDoesNotFit), Count(notMatching),
             Count(total));
}

std::string AppliedNote(size_t bytePatches, int32_t registryValues) {
  const size_t values = static_cast<size_t>(std::max(registryValues, 0));
  return Fmt(kNoteApplied,
             Fmt(ByCount(bytePatches, kBytePatchWritten, kBytePatchesWritten), Count(bytePatches)),
             Fmt(ByCount(values, kRegistryValueSet, kRegistryValuesSet), Count(values)));
}

std::string AppliedNote(size_t bytePatches, const std::vector<TRegistryEdit>& edits) {
  const size_t set = CountOutcome(edits, TRegistryEditOutcome::Write);
  const size_t leftOut = CountLeftOut(edits);
  if (leftOut == 0) return AppliedNote(bytePatches, static_cast<int32_t>(set));
  const std::string bytes =
      Fmt(ByCount(bytePatches, kBytePatchOne, kBytePatchesMany), Count(bytePatches));
  const std::string values = Fmt(ByCount(set, kRegistryValueSet, kRegistryValuesSet), Count(set));
  const size_t refused = CountOutcome(edits, TRegistryEditOutcome::Refuse);
  const size_t notMade = leftOut - refused;
  if (refused == 0) return Fmt(Fmt(kNoteAppliedLeftOut, bytes, values), Count(notMade));
  // Refused edits are named apart: a file that asks to start a program is
  // not one of a user's No.
  std::string note =
      Fmt(Fmt(kNoteAppliedRefused, bytes, values), Fmt(kNoteRefused, Count(refused)));
  if (notMade > 0) note += Fmt(kNoteAlsoNotMade, Count(notMade));
  return note;
}

std::string WrittenBeforeFailure(const std::vector<TRegistryEdit>& edits) {
  std::string written;
  for (const TRegistryEdit& edit : edits)
    if (edit.Outcome == TRegistryEditOutcome::Write)
      written += (written.empty() ? "" : "; ") + KeyText(edit) + ": " + edit.Name;
  return written.empty() ? written : Fmt(kNoteWrittenBeforeFailure, written);
}

const char* RestoreNote(TWriteResult result) {
  switch (result) {
    case TWriteResult::Ok: return kNoteRestored;
    case TWriteResult::SourceUnreadable: return kNoteNotRestoredBackupUnreadable;
    case TWriteResult::WriteFailed: return kNoteNotRestoredWriteFailed;
    case TWriteResult::CannotCreate: break;
  }
  return kNoteNotRestored;
}

std::string NoteOfRemove(const TRemoveReport& report) {
  const size_t kept = report.Count(TStretchState::ChangedSince);
  const size_t total = report.Stretches.size();
  // The line counts the places in FF7.EXE, not the registry values.
  const size_t putBack = static_cast<size_t>(
      std::count_if(report.Stretches.begin(), report.Stretches.end(),
                    [](const TStretch& s) { return s.State == TStretchState::PutBack; }));
  switch (VerdictOf(report)) {
    case TRemoveVerdict::Removed: return Fmt(kNoteRemoved, Count(putBack));
    case TRemoveVerdict::RemovedInPart: return Fmt(kNoteRemovedInPart, Count(kept), Count(total));
    case TRemoveVerdict::NotThere: break;
  }
  return kept > 0 ? Fmt(kNoteNotRemovedChanged, Count(kept), Count(total)) : kNoteNotRemoved;
}
