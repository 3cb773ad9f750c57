/*
 * Loads the game folder's executable, checks the byte patches against it, and decides whether the
 * registry phase runs. When something would be written, it tests the replace of the executable and
 * raises first if that would fail. The shorter overload loads into an image of its own, which is
 * dropped on return.
 */
#include "engine/Preflight.h"

#include <algorithm>

#include "engine/BytePatch.h"
#include "platform/Error.h"
#include "platform/Files.h"
#include "platform/Messages.h"
#include "platform/PathText.h"

TApplyPreflight PreflightApply(const TIniFile& patchFile, const std::string& gameFolder) {
  TMemoryImage image;
  return PreflightApply(patchFile, gameFolder, image);
}

TApplyPreflight PreflightApply(const TIniFile& patchFile, const std::string& gameFolder,
                               TMemoryImage& image) {
  LoadFileImage(InFolder(gameFolder, kExeName), image);
  TApplyPreflight preflight{CheckBytePatches(patchFile, image), true};
  const TCheckReport& report = preflight.Report;
  // A byte patch that stops the Apply means nothing is written, so writability is not tested.
  if (report.StopsAt) {
    preflight.RegistryPhase = false;
    return preflight;
  }
  const bool writes =
      std::any_of(report.Patches.begin(), report.Patches.end(),
                  [](const TPatchCheck& c) { return c.Status == TCheckStatus::WillApply; });
  const std::string exe = InFolder(gameFolder, kExeName);
  // If no patch is WillApply, for instance because all are already applied, the executable need
  // not be writable.
  if (writes && CheckReplaceable(exe) != TWriteResult::Ok)
    Raise(Fmt(kSCannotWriteExe, exe), TErrorKind::FileAccess);
  return preflight;
}
