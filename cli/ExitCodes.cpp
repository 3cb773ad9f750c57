#include "cli/ExitCodes.h"

int ExitCodeOf(TCheckVerdict verdict) {
  switch (verdict) {
    case TCheckVerdict::NoPatches:
    case TCheckVerdict::AllWillApply:
    case TCheckVerdict::PartlyApplied: return kExitDone;
    case TCheckVerdict::AlreadyApplied: return kExitAlreadyApplied;
    case TCheckVerdict::DoesNotFit: return kExitDoesNotFit;
    case TCheckVerdict::BadPatchFile: return kExitBadPatchFile;
  }
  return kExitOther;
}

int ExitCodeOf(const EMorviError& e) {
  switch (e.Kind()) {
    case TErrorKind::FileAccess: return kExitFileAccess;
    case TErrorKind::BadPatchFile: return kExitBadPatchFile;
    case TErrorKind::DoesNotFit: return kExitDoesNotFit;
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
