#include "ui/StatusText.h"

#include <algorithm>

#include "engine/Check.h"
#include "engine/Outcome.h"
#include "engine/RegistryEdit.h"
#include "engine/Remove.h"
#include "platform/Error.h"

namespace {

std::string Count(size_t count) { return std::to_string(count); }

}  // namespace

// The mark and the line both follow the engine's one verdict.
TPatchState StateOfCheck(const TCheckReport& report) {
  switch (VerdictOf(report)) {
    case TCheckVerdict::NoPatches: return TPatchState::NoBytePatches;
    case TCheckVerdict::AllWillApply: return TPatchState::Fits;
    case TCheckVerdict::FitsInPart: return TPatchState::FitsInPart;
    case TCheckVerdict::AppliedInPart: return TPatchState::AppliedInPart;
    case TCheckVerdict::AlreadyApplied: return TPatchState::Applied;
    case TCheckVerdict::BadPatchFile: return TPatchState::BadPatchFile;
    case TCheckVerdict::OutOfRange:
    case TCheckVerdict::DoesNotFit: break;
  }
  return TPatchState::DoesNotFit;
}

std::string StatusOfCheck(const TCheckReport& report, int32_t registryValues) {
  const TCheckCounts counts = CountsOf(report);
  const size_t total = counts.Total;
  const size_t notMatching = counts.NotMatching;
  switch (counts.Verdict) {
    case TCheckVerdict::NoPatches:
      return registryValues > 0 ? Fmt(ByCount(static_cast<size_t>(registryValues),
                                              kLineOnlyRegistryOne, kLineOnlyRegistry),
                                      Count(static_cast<size_t>(registryValues)))
                                : kLineNoBytePatches;
    case TCheckVerdict::AllWillApply:
      return total == 1 ? kLineOneWillApply : Fmt(kLineAllWillApply, Count(total));
    case TCheckVerdict::FitsInPart:
      return Fmt(ByCount(notMatching, kLineOneFitsInPart, kLineFitsInPart), Count(notMatching),
                 Count(total));
    case TCheckVerdict::AppliedInPart:
      // The verb agrees with the patches still to apply, or with those that do not match.
      if (notMatching == 0)
        return Fmt(ByCount(counts.WillApply, kLineOneStillToApply, kLineStillToApply),
                   Count(counts.WillApply), Count(total));
      return Fmt(ByCount(notMatching, kLineOneAppliedInPart, kLineAppliedInPart),
                 Count(notMatching), Count(total));
    case TCheckVerdict::AlreadyApplied: return kLineAlreadyApplied;
    case TCheckVerdict::OutOfRange: return Fmt(kLineOutOfRange, std::to_string(counts.StopsAt));
    case TCheckVerdict::BadPatchFile: return Fmt(kLineBadPatchFile, std::to_string(counts.StopsAt));
    case TCheckVerdict::DoesNotFit: break;
  }
  if (total == 1) return kLineItDoesNotFit;
  return Fmt(ByCount(notMatching, kLineOneDoesNotFit, kLineDoesNotFit), Count(notMatching),
             Count(total));
}

std::string StatusOfCheck(const TCheckReport& report, const std::vector<TRegistryEdit>& plan) {
  const size_t set = CountOutcome(plan, TRegistryEditOutcome::Write);
  if (VerdictOf(report) == TCheckVerdict::NoPatches && set < plan.size())
    return Fmt(kLineOnlyRegistrySome, Count(set), Count(plan.size()));
  return StatusOfCheck(report, static_cast<int32_t>(set));
}

std::string AppliedNote(size_t bytePatches, int32_t registryValues) {
  const size_t values = static_cast<size_t>(std::max(registryValues, 0));
  return Fmt(kNoteApplied,
             Fmt(ByCount(bytePatches, kBytePatchWritten, kBytePatchesWritten), Count(bytePatches)),
             Fmt(ByCount(values, kRegistryValueSet, kRegistryValuesSet), Count(values)));
}

std::string AppliedNote(size_t bytePatches, const std::vector<TRegistryEdit>& edits) {
  const size_t set = CountOutcome(edits, TRegistryEditOutcome::Write);
  const size_t refused = CountOutcome(edits, TRegistryEditOutcome::Refuse);
  const size_t notMade = CountNotAllowed(edits) + CountNotShown(edits);
  // Every other edit not written was skipped for a reason of its own.
  const size_t skipped = edits.size() - set - refused - notMade;
  if (refused + notMade + skipped == 0) return AppliedNote(bytePatches, static_cast<int32_t>(set));
  const std::string bytes =
      Fmt(ByCount(bytePatches, kBytePatchOne, kBytePatchesMany), Count(bytePatches));
  const std::string values = Fmt(ByCount(set, kRegistryValueSet, kRegistryValuesSet), Count(set));
  std::string note;
  // Refused edits are named apart: a file that asks to start a program is
  // not one of a user's No.
  if (refused > 0) {
    note = Fmt(Fmt(kNoteAppliedRefused, bytes, values), Fmt(kNoteRefused, Count(refused)));
    if (notMade > 0) note += Fmt(kNoteAlsoNotMade, Count(notMade));
  } else if (notMade > 0) {
    note = Fmt(Fmt(kNoteAppliedLeftOut, bytes, values), Count(notMade));
  } else {
    note = Fmt(kNoteApplied, bytes, values);
  }
  if (skipped > 0) note += Fmt(kNoteAlsoSkipped, Count(skipped));
  return note;
}

std::string NoteOfApply(const TApplyOutcome& outcome, const std::vector<TRegistryEdit>& edits) {
  switch (outcome.End) {
    case TApplyEnd::AlreadyApplied: return kNoteNothingAlreadyApplied;
    case TApplyEnd::BadPatchFile: return kNoteNothingBadPatchFile;
    case TApplyEnd::NothingWritten:
      if (outcome.Check.StopsAt)
        return Fmt(kNoteNothingOutOfRange, std::to_string(outcome.Check.StopsAt));
      return kNoteNothingDoesNotFit;
    case TApplyEnd::Done:
    case TApplyEnd::InPart: break;
  }
  if (outcome.WroteNothing()) {
    if (outcome.RegistryLeftOut() == 0) return kNoteNothingToWrite;
    // "Applied: ..." would say something was: the same counts, after the why.
    const std::string applied = AppliedNote(0, edits);
    return Fmt(kNoteNothingLeftOut, applied.substr(applied.find(": ") + 2));
  }
  std::string note = AppliedNote(outcome.BytePatches, edits);
  if (outcome.NotMatching > 0)
    note += Fmt(ByCount(outcome.NotMatching, kNoteOneNotMatching, kNoteNotMatching),
                Fmt(ByCount(outcome.NotMatching, kBytePatchOne, kBytePatchesMany),
                    Count(outcome.NotMatching)));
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
    case TRemoveVerdict::Removed:
      return Fmt(ByCount(putBack, kNoteRemovedOne, kNoteRemoved), Count(putBack));
    case TRemoveVerdict::RemovedInPart: return Fmt(kNoteRemovedInPart, Count(kept), Count(total));
    case TRemoveVerdict::NotThere: break;
  }
  return kept > 0 ? Fmt(kNoteNotRemovedChanged, Count(kept), Count(total)) : kNoteNotRemoved;
}
