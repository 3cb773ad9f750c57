#pragma once
// What a morvi-cli run ends with, for scripts, and what each code means.

#include "engine/Outcome.h"
#include "platform/Error.h"

enum TExitCode : int {
  kExitDone = 0,  // done, or every byte patch will apply
  kExitOther = 1,
  kExitAlreadyApplied = 2,
  kExitDoesNotFit = 3,
  kExitFileAccess = 4,  // missing, read-only or in use
  kExitBadPatchFile = 5,
  // apply wrote part of the file: byte patches that do not match, or registry
  // edits skipped or refused, were left out
  kExitAppliedInPart = 6,
  kExitClashes = 7,  // conflicts: some patch files of the folder clash
};

// How an Apply ends (or, for check, will end) as a run's end.
int ExitCodeOf(TApplyEnd end);
// A failure that ended a run, by its kind.
int ExitCodeOf(const EMorviError& e);
// The code's meaning as a --json document gives it ("done", "does not fit", ...).
const char* ExitMeaning(int exitCode);
