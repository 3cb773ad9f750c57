#include "engine/Preflight.h"

#include <algorithm>

#include "engine/BytePatch.h"
#include "platform/Error.h"
#include "platform/Files.h"
#include "platform/MemoryImage.h"
#include "platform/Messages.h"

namespace {

TApplyPreflight Preflight(TCheckReport checked, const std::string& gameFolder) {
  TApplyPreflight preflight{std::move(checked), true};
  const TCheckReport& report = preflight.Report;
  if (report.StopsAt) {
    preflight.RegistryPhase = false;
    return preflight;
  }
  const bool writes =
      std::any_of(report.Patches.begin(), report.Patches.end(),
                  [](const TPatchCheck& c) { return c.Status == TCheckStatus::WillApply; });
  const std::string exe = gameFolder + kExeName;
  if (writes && CheckReplaceable(exe) != TWriteResult::Ok)
    Raise(Fmt(kSFCreateError, exe), TErrorKind::FileAccess);
  return preflight;
}

}  // namespace

TApplyPreflight PreflightApply(const TIniFile& patchFile, const std::string& gameFolder) {
  return Preflight(CheckBytePatches(patchFile, gameFolder), gameFolder);
}

TApplyPreflight PreflightApply(const TIniFile& patchFile, const std::string& gameFolder,
                               TMemoryImage& exe) {
  return Preflight(CheckBytePatches(patchFile, exe), gameFolder);
}
