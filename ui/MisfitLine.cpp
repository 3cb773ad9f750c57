#include "ui/MisfitLine.h"

#include <algorithm>

#include "platform/Error.h"
#include "platform/PathText.h"

namespace {

// Every placeholder replaced in order; one inside an argument stays.
std::string FmtAll(std::string_view text, const std::vector<std::string>& args) {
  std::string line;
  for (const std::string& arg : args) {
    const size_t at = FirstPlaceholder(text);
    if (at == std::string_view::npos) break;
    line.append(text.substr(0, at)).append(arg);
    text.remove_prefix(at + 2);
  }
  return line.append(text);
}

const char* HeadOf(TPatchState state) {
  switch (state) {
    case TPatchState::DoesNotFit: return kHeadDoesNotFit;
    case TPatchState::FitsInPart: return kHeadFitsInPart;
    case TPatchState::AppliedInPart: return kHeadAppliedInPart;
    default: return nullptr;
  }
}

}  // namespace

std::string MisfitLine(const TCheckReport& report, TPatchState state,
                       const std::vector<TMisfit>& misfits) {
  const char* head = HeadOf(state);
  const TMainMisfit main = MainMisfitOf(misfits);
  if (!head || main.Count == 0 || report.StopsAt) return {};
  const size_t total = report.Patches.size();
  const std::string count = std::to_string(main.Count), of = std::to_string(total);
  switch (main.Misfit.Cause) {
    case TMisfitCause::None: return {};
    case TMisfitCause::HeldByRecorded:
      if (total == 1) return FmtAll(kLineHoldsIts, {head, main.Misfit.By});
      return FmtAll(kLineHolds, {head, main.Misfit.By, count, of});
    case TMisfitCause::FolderFileBytes:
      if (total == 1) return FmtAll(kLineBytesThereIts, {head, main.Misfit.By});
      return FmtAll(kLineBytesThere, {head, main.Misfit.By, count, of});
    case TMisfitCause::OtherRelease: return FmtAll(kLineOtherRelease, {head});
    case TMisfitCause::ChangedElsewhere: return FmtAll(kLineChangedElsewhere, {head});
  }
  return {};
}

std::vector<TMisfit> MisfitsOfPatch(const TCheckReport& report, const std::string& gameFolder,
                                    const std::string& patchPath) {
  if (std::none_of(report.Patches.begin(), report.Patches.end(),
                   [](const TPatchCheck& row) { return row.Status == TCheckStatus::DoesNotMatch; }))
    return {};
  const std::string patchFolder = FolderOf(patchPath, "\\/");
  TClashSources sources;
  ReadClashSources(gameFolder, patchFolder, sources);
  return MisfitsOf(report, sources.MisfitSourcesFor(patchPath.substr(patchFolder.size())));
}
