/*
 * Maps each progress step to its shown text; only PatchStarted adds the patch's name, converted by
 * FileTextToActive.
 */
#include "engine/Progress.h"

#include "platform/Text.h"

std::string ProgressText(const TProgress& progress) {
  switch (progress.Step) {
    case TProgressStep::UpdateRegistry: return kUpdateRegistry;
    case TProgressStep::TryDataPatches: return kTryDataPatches;
    case TProgressStep::PatchStarted: return kPatchPrefix + FileTextToActive(progress.Name);
    case TProgressStep::Matched: return kMatchedApplying;
  }
  // Reached only for a step outside the listed enumerators.
  return {};
}
