/*
 * Maps how apply ends, and the kinds of engine errors, onto the process exit codes, and names each
 * code for a --json document. Any value that the switches do not name falls to kExitOther (1), and
 * its meaning is "other error".
 */
#include "cli/ExitCodes.h"

int ExitCodeOf(TApplyEnd end) {
  switch (end) {
    case TApplyEnd::Done: return kExitDone;
    case TApplyEnd::AlreadyApplied: return kExitAlreadyApplied;
    // Nothing written shares code 3 with does not fit.
    case TApplyEnd::NothingWritten: return kExitDoesNotFit;
    case TApplyEnd::InPart: return kExitAppliedInPart;
    case TApplyEnd::BadPatchFile: return kExitBadPatchFile;
  }
  return kExitOther;
}

int ExitCodeOf(const EMorviError& e) {
  switch (e.Kind()) {
    case TErrorKind::FileAccess: return kExitFileAccess;
    case TErrorKind::BadPatchFile: return kExitBadPatchFile;
    case TErrorKind::DoesNotFit: return kExitDoesNotFit;
    // Other breaks out of the switch to the shared fallback of 1.
    case TErrorKind::Other: break;
  }
  return kExitOther;
}

const char* ExitMeaning(int exitCode) {
  switch (exitCode) {
    case kExitDone: return "done";
    case kExitAlreadyApplied: return "already applied";
    case kExitDoesNotFit: return "does not fit";
    case kExitFileAccess: return "file access error";
    case kExitBadPatchFile: return "bad patch file";
    case kExitAppliedInPart: return "applied in part";
    case kExitClashes: return "patch files clash";
  }
  return "other error";
}
