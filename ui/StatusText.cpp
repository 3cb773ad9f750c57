/*
 * Turns the engine's reports into the status line's wording, built from the header's templates.
 * ByCount chooses a template's singular or plural form by a count, and Fmt fills its %s in order.
 * The check line follows the single verdict, the Apply note is built from the outcome and the
 * registry edits as made, the Restore note follows the write result, and the Remove note joins its
 * parts with kNotePartSeparator under a head chosen by the verdict. No state is kept between
 * calls.
 */
#include "ui/StatusText.h"

#include <algorithm>
#include <utility>

#include "engine/Backup.h"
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
    // Out of range shares the DoesNotFit mark, and only its line names the byte patch.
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
      // A count of zero or less gives the line that the file has no byte patches.
      return registryValues > 0 ? Fmt(ByCount(static_cast<size_t>(registryValues),
                                              kLineOnlyRegistryOne, kLineOnlyRegistry),
                                      Count(static_cast<size_t>(registryValues)))
                                : kLineNoBytePatches;
    case TCheckVerdict::AllWillApply:
      // A single byte patch gets its own wording, with no number.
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
    // StopsAt is the number of the byte patch the check stopped at.
    case TCheckVerdict::OutOfRange: return Fmt(kLineOutOfRange, std::to_string(counts.StopsAt));
    case TCheckVerdict::BadPatchFile: return Fmt(kLineBadPatchFile, std::to_string(counts.StopsAt));
    case TCheckVerdict::DoesNotFit: break;
  }
  // A single byte patch that does not match is told without numbers.
  if (total == 1) return kLineItDoesNotFit;
  return Fmt(ByCount(notMatching, kLineOneDoesNotFit, kLineDoesNotFit), Count(notMatching),
             Count(total));
}

std::string StatusOfCheck(const TCheckReport& report, const std::vector<TRegistryEdit>& plan) {
  // A file with no byte patches whose plan leaves edits out says so: 3 writes out of 5 edits gives
  // "sets 3 of its 5". Otherwise the count of writes goes to the other overload.
  const size_t set = CountOutcome(plan, TRegistryEditOutcome::Write);
  if (VerdictOf(report) == TCheckVerdict::NoPatches && set < plan.size())
    return Fmt(kLineOnlyRegistrySome, Count(set), Count(plan.size()));
  return StatusOfCheck(report, static_cast<int32_t>(set));
}

std::string AppliedNote(size_t bytePatches, int32_t registryValues) {
  // A negative count is shown as 0.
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
  // When nothing was left out, the plain "Applied" wording is used.
  if (refused + notMade + skipped == 0) return AppliedNote(bytePatches, static_cast<int32_t>(set));
  // The byte-patch part here says nothing of "written", because the templates below add the edits
  // left out after it.
  const std::string bytes =
      Fmt(ByCount(bytePatches, kBytePatchOne, kBytePatchesMany), Count(bytePatches));
  const std::string values = Fmt(ByCount(set, kRegistryValueSet, kRegistryValuesSet), Count(set));
  std::string note;
  // Refused edits are named apart: a file that asks to start a program is
  // not one of a user's No.
  if (refused > 0) {
    // The refused count fills the template's last %s, and edits that were not made come after it
    // as their own clause.
    note = Fmt(Fmt(kNoteAppliedRefused, bytes, values), Fmt(kNoteRefused, Count(refused)));
    if (notMade > 0) note += Fmt(kNoteAlsoNotMade, Count(notMade));
  } else if (notMade > 0) {
    // The third %s gets the count of edits not made.
    note = Fmt(Fmt(kNoteAppliedLeftOut, bytes, values), Count(notMade));
  } else {
    note = Fmt(kNoteApplied, bytes, values);
  }
  // The skipped count follows whichever form was built.
  if (skipped > 0) note += Fmt(kNoteAlsoSkipped, Count(skipped));
  return note;
}

std::string NoteOfApply(const TApplyOutcome& outcome, const std::vector<TRegistryEdit>& edits) {
  switch (outcome.End) {
    case TApplyEnd::AlreadyApplied: return kNoteNothingAlreadyApplied;
    case TApplyEnd::BadPatchFile: return kNoteNothingBadPatchFile;
    case TApplyEnd::NothingWritten:
      // A stop that has a byte patch number names the patch past the end of FF7.EXE; otherwise no
      // patch matched.
      if (outcome.Check.StopsAt)
        return Fmt(kNoteNothingOutOfRange, std::to_string(outcome.Check.StopsAt));
      return kNoteNothingDoesNotFit;
    case TApplyEnd::Done:
    case TApplyEnd::InPart: break;
  }
  if (outcome.WroteNothing()) {
    // Nothing written and nothing left out: the file had nothing to write.
    if (outcome.RegistryLeftOut() == 0) return kNoteNothingToWrite;
    // "Applied: ..." would say something was: the same counts, after the why.
    const std::string applied = AppliedNote(0, edits);
    // The counts after the first ": " of the note go after the "Nothing written" head. For
    // "Applied: X, Y, 1 not made" that is "X, Y, 1 not made".
    return Fmt(kNoteNothingLeftOut, applied.substr(applied.find(": ") + 2));
  }
  std::string note = AppliedNote(outcome.BytePatches, edits);
  // Byte patches left out because they do not match are added at the end, with the verb agreeing
  // with their count.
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
    // CannotCreate gets the note that nothing was restored or changed.
    case TWriteResult::CannotCreate: break;
  }
  return kNoteNotRestored;
}

std::string RestoreNote(const TRestoreResult& result) {
  const size_t values = result.RegistryValuesPutBack;
  // A failed write, or a Restore with no values put back, gets the note for the write result
  // alone.
  if (result.Write != TWriteResult::Ok || values == 0) return RestoreNote(result.Write);
  return Fmt(ByCount(values, kNoteRestoredOneValue, kNoteRestoredValues), Count(values));
}

std::string NoteOfRemove(const TRemoveReport& report) {
  std::vector<std::string> parts;
  const auto places = [&report](TStretchState state) {
    return static_cast<size_t>(
        std::count_if(report.Stretches.begin(), report.Stretches.end(),
                      [state](const TStretch& s) { return s.State == state; }));
  };
  const auto values = [&report](TStretchState state) {
    return static_cast<size_t>(
        std::count_if(report.Values.begin(), report.Values.end(),
                      [state](const TValueUndo& v) { return v.State == state; }));
  };
  if (const size_t n = places(TStretchState::PutBack); n > 0)
    parts.push_back(Fmt(ByCount(n, kNotePlacePutBack, kNotePlacesPutBack), Count(n)));
  if (const size_t n = values(TStretchState::PutBack); n > 0)
    parts.push_back(Fmt(ByCount(n, kNoteValuePutBack, kNoteValuesPutBack), Count(n)));
  // With no record, nothing tells which registry values to put back, so the note says they stay.
  if (!report.Recorded && report.RegistryEdits > 0) parts.push_back(kNoteValuesStay);
  if (const size_t n = report.Count(TStretchState::ChangedSince); n > 0)
    parts.push_back(Fmt(kNoteKeptChanged, Count(n)));
  // Places and values a later patch holds, counted by that patch in the
  // order they come; the names last, where a line too long for the window
  // loses its end.
  std::vector<std::pair<std::string, size_t>> keptBy;
  // Names are grouped by linear search, keeping the order each is first met. A place and a value
  // held by the same patch add to one count.
  const auto keep = [&keptBy](const std::string& by) {
    const auto at = std::find_if(keptBy.begin(), keptBy.end(),
                                 [&by](const auto& counted) { return counted.first == by; });
    if (at == keptBy.end())
      keptBy.emplace_back(by, 1);
    else
      ++at->second;
  };
  for (const TStretch& stretch : report.Stretches)
    if (stretch.State == TStretchState::WrittenBy) keep(stretch.By);
  for (const TValueUndo& value : report.Values)
    if (value.State == TStretchState::WrittenBy) keep(value.By);
  // Each holding patch gets "n kept for name", after the counts.
  for (const auto& [by, n] : keptBy) parts.push_back(Fmt(kNoteKeptWrittenBy, Count(n), by));
  // A record that was set aside or damaged is reported as not used.
  if (report.Record == TRecordVerdict::SetAside || report.Record == TRecordVerdict::Damaged)
    parts.push_back(kNoteRecordNotUsed);
  std::string joined;
  for (const std::string& part : parts) joined += (joined.empty() ? "" : kNotePartSeparator) + part;
  // The verdict picks the head, and the joined parts follow it.
  switch (VerdictOf(report)) {
    case TRemoveVerdict::Removed: return Fmt(kNoteRemoved, joined);
    case TRemoveVerdict::RemovedInPart: return Fmt(kNoteRemovedInPart, joined);
    case TRemoveVerdict::NotThere: break;
  }
  // Nothing there and nothing kept: the patch is not in FF7.EXE.
  if (report.Count(TStretchState::ChangedSince) + report.Count(TStretchState::WrittenBy) == 0)
    return joined.empty() ? std::string(kNoteNotRemoved)
                          : std::string(kNoteNotRemoved) + kNotePartSeparator + joined;
  // Nothing was removed, but some places were kept: the parts say why.
  return Fmt(kNoteNotRemovedParts, joined);
}

std::string AppliedByMorviLine(const std::string& recordedTime) {
  if (recordedTime.empty()) return {};
  // "2026-12-17T01:30:00Z": the date and the minute, which is what a reader
  // looks for; any other form is shown as the record holds it.
  std::string time = recordedTime;
  // Only the length and the 'T' and 'Z' are checked. The line keeps the first ten characters and
  // the five from index 11, and the seconds are dropped.
  if (time.size() == 20 && time[10] == 'T' && time[19] == 'Z')
    time = Fmt(kTimeUtc, time.substr(0, 10) + " " + time.substr(11, 5));
  return Fmt(kAppliedByMorvi, time);
}
