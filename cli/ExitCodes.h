#pragma once
// What a morvi-cli run ends with, for scripts, and what each code means.

#include "engine/Check.h"
#include "platform/Error.h"

enum TExitCode : int {
  kExitDone = 0,  // done, or every byte patch will apply
  kExitOther = 1,
  kExitAlreadyApplied = 2,
  kExitDoesNotFit = 3,
  kExitFileAccess = 4,  // missing, read-only or in use
  kExitBadPatchFile = 5,
  kExitAppliedInPart = 6,  // apply wrote the patches that matched; some did not match
  kExitClashes = 7,        // conflicts: some patch files of the folder clash
};

// A check's verdict as a run's end.
int ExitCodeOf(TCheckVerdict verdict);
// A failure that ended a run, by its kind.
int ExitCodeOf(const EMorviError& e);
// The code's meaning as a --json document gives it ("done", "does not fit", ...).
const char* ExitMeaning(int exitCode);
