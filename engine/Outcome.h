#pragma once
// What an Apply did, or will do, worked out from the check made before it
// and its registry phase's edits: the one outcome from which both front ends
// take their lines and morvi-cli its exit code, so that a check predicts an
// Apply exactly.

#include <cstddef>
#include <vector>

#include "engine/Check.h"
#include "engine/RegistryEdit.h"

// How an Apply ends, as far as what it writes goes.
enum class TApplyEnd {
  Done,            // all the file asks for is written (or there is nothing to write)
  AlreadyApplied,  // nothing written: every byte patch is already applied
  NothingWritten,  // nothing written: no byte patch will apply, or one is out of range
  InPart,          // written, with byte patches or registry edits left out
  BadPatchFile,    // nothing written: Apply stops at a bad pattern
};

struct TApplyOutcome {
  TCheckCounts Check;  // the check made before anything was written
  TApplyEnd End = TApplyEnd::Done;
  bool RegistryPhase = false;  // whether the registry edits were (will be) made
  size_t BytePatches = 0;      // written
  size_t NotMatching = 0;      // byte patches left out: they do not match
  size_t ValuesSet = 0;        // registry values written
  size_t NotAllowed = 0;       // system edits left out: not allowed, or not shown
  size_t Refused = 0;          // registry edits refused, never made
  size_t Skipped = 0;          // registry edits skipped for another reason (the Why)

  size_t RegistryLeftOut() const { return NotAllowed + Refused + Skipped; }
  bool WroteNothing() const { return BytePatches == 0 && ValuesSet == 0; }
};

// From the check made before the Apply and the edits of its registry phase as
// made (empty when the phase did not run).
TApplyOutcome OutcomeOfApply(const TCheckReport& before,
                             const std::vector<TRegistryEdit>& registryEdits);
// The same from the check's counts, all of it the outcome needs.
TApplyOutcome OutcomeOfApply(const TCheckCounts& before,
                             const std::vector<TRegistryEdit>& registryEdits);
// What an Apply will do: its registry phase runs only when the edits are on
// and the Apply writes something; plan is PlanRegistryEdits with its policy.
TApplyOutcome PredictApply(const TCheckReport& report, const std::vector<TRegistryEdit>& plan,
                           TRegistryEditsSwitch edits);
TApplyOutcome PredictApply(const TCheckCounts& counts, const std::vector<TRegistryEdit>& plan,
                           TRegistryEditsSwitch edits);

// The machine name of an end, as --json gives it.
const char* ApplyEndCode(TApplyEnd end);
