/*
 * Turns the check made before an Apply, plus its registry phase's edits, into one TApplyOutcome.
 * The report overloads reduce the report to counts through CountsOf. PredictApply feeds
 * OutcomeOfApply the plan only when the registry phase would run, so a prediction and the outcome
 * of a real Apply come out of the same code. ApplyEndCode gives each end its --json name.
 */
#include "engine/Outcome.h"

TApplyOutcome OutcomeOfApply(const TCheckReport& before,
                             const std::vector<TRegistryEdit>& registryEdits) {
  return OutcomeOfApply(CountsOf(before), registryEdits);
}

TApplyOutcome OutcomeOfApply(const TCheckCounts& before,
                             const std::vector<TRegistryEdit>& registryEdits) {
  TApplyOutcome outcome;
  outcome.Check = before;
  const TCheckCounts& counts = outcome.Check;
  // When the counts write nothing, the registry edits are not looked at and the verdict alone
  // picks the end: any verdict other than BadPatchFile or AlreadyApplied ends as NothingWritten.
  if (WritesNothing(counts)) {
    switch (counts.Verdict) {
      case TCheckVerdict::BadPatchFile: outcome.End = TApplyEnd::BadPatchFile; break;
      case TCheckVerdict::AlreadyApplied: outcome.End = TApplyEnd::AlreadyApplied; break;
      default: outcome.End = TApplyEnd::NothingWritten; break;
    }
    return outcome;
  }
  // A value that cannot be made stops the Apply before it writes anything.
  for (const TRegistryEdit& edit : registryEdits)
    if (edit.Outcome == TRegistryEditOutcome::Failure) {
      outcome.End = TApplyEnd::BadPatchFile;
      return outcome;
    }
  outcome.RegistryPhase = !registryEdits.empty();
  outcome.BytePatches = counts.WillApply;
  outcome.NotMatching = counts.NotMatching;
  for (const TRegistryEdit& edit : registryEdits) {
    // Each edit is counted once, so a Write or Refuse edit counts as such even when NotAllowed or
    // NotShown is set on it.
    if (edit.Outcome == TRegistryEditOutcome::Write)
      ++outcome.ValuesSet;
    else if (edit.Outcome == TRegistryEditOutcome::Refuse)
      ++outcome.Refused;
    else if (edit.NotAllowed || edit.NotShown)
      ++outcome.NotAllowed;
    else
      ++outcome.Skipped;
  }
  // For example, 3 byte patches that apply, none left out, and one edit Skipped give
  // RegistryLeftOut() of 1, so the end is InPart.
  outcome.End = outcome.NotMatching > 0 || outcome.RegistryLeftOut() > 0 ? TApplyEnd::InPart
                                                                         : TApplyEnd::Done;
  return outcome;
}

TApplyOutcome PredictApply(const TCheckReport& report, const std::vector<TRegistryEdit>& plan,
                           TRegistryEditsSwitch edits) {
  return PredictApply(CountsOf(report), plan, edits);
}

TApplyOutcome PredictApply(const TCheckCounts& counts, const std::vector<TRegistryEdit>& plan,
                           TRegistryEditsSwitch edits) {
  // Passing an empty edit list when the phase would not run leaves RegistryPhase false and every
  // registry count at zero.
  const bool phase = edits == TRegistryEditsSwitch::On && !WritesNothing(counts);
  return OutcomeOfApply(counts, phase ? plan : std::vector<TRegistryEdit>());
}

const char* ApplyEndCode(TApplyEnd end) {
  switch (end) {
    case TApplyEnd::Done: return "done";
    case TApplyEnd::AlreadyApplied: return "already-applied";
    case TApplyEnd::NothingWritten: return "nothing-written";
    case TApplyEnd::InPart: return "in-part";
    case TApplyEnd::BadPatchFile: return "bad-patch-file";
  }
  // Reached only for a value outside the listed enumerators.
  return "";
}
