/*
 * Builds the status line that names why a patch does not match, and the clash lists that the
 * description pane and the list marks read. MisfitsOfPatch gathers the misfits of a check, and
 * MisfitLine turns the main one into a single line. ClashesOfNames reads a folder's patch files,
 * finds where they meet over the original, and hands each listed name its clashes, which
 * ClashPaneLines and ClashesWithApplied then read. Every line is filled from the header's %s
 * templates by FmtAll.
 */
#include "ui/MisfitLine.h"

#include <algorithm>
#include <exception>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "platform/Error.h"
#include "platform/PathText.h"

namespace {

// Every placeholder replaced in order; one inside an argument stays.
std::string FmtAll(std::string_view text, const std::vector<std::string>& args) {
  std::string line;
  for (const std::string& arg : args) {
    // Each argument takes the next placeholder of what is left, so {"Fits in part", "a.ini"} in
    // "%s: %s holds its place" gives "Fits in part: a.ini holds its place"; extra arguments are
    // dropped, and placeholders beyond the arguments stay in the text.
    const size_t at = FirstPlaceholder(text);
    if (at == std::string_view::npos) break;
    line.append(text.substr(0, at)).append(arg);
    // Skips the two characters of the placeholder.
    text.remove_prefix(at + 2);
  }
  return line.append(text);
}

const char* HeadOf(TPatchState state) {
  switch (state) {
    case TPatchState::DoesNotFit: return kHeadDoesNotFit;
    case TPatchState::FitsInPart: return kHeadFitsInPart;
    case TPatchState::AppliedInPart: return kHeadAppliedInPart;
    // Any other state has no head, and MisfitLine then gives no line.
    default: return nullptr;
  }
}

}  // namespace

std::string MisfitLine(const TCheckReport& report, TPatchState state,
                       const std::vector<TMisfit>& misfits) {
  const char* head = HeadOf(state);
  const TMainMisfit main = MainMisfitOf(misfits);
  // A check that stopped part way, or misfits whose main cause covers no row, give no line.
  if (!head || main.Count == 0 || report.StopsAt) return {};
  const size_t total = report.Patches.size();
  const std::string count = std::to_string(main.Count), of = std::to_string(total);
  switch (main.Misfit.Cause) {
    case TMisfitCause::None: return {};
    // With a single byte patch a count would read "1 of its 1", so the form without counts is
    // used.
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
  // When every row matches, the backup, the record and the folder are not read at all.
  if (std::none_of(report.Patches.begin(), report.Patches.end(),
                   [](const TPatchCheck& row) { return row.Status == TCheckStatus::DoesNotMatch; }))
    return {};
  const std::string patchFolder = FolderOf(patchPath, "\\/");
  TClashSources sources;
  ReadClashSources(gameFolder, patchFolder, sources);
  // The folder text ends with a separator, so what follows it is the patch file's own name.
  return MisfitsOf(report, sources.MisfitSourcesFor(patchPath.substr(patchFolder.size())));
}

std::string ClashPaneLines(const std::vector<TFileClash>& clashes) {
  std::string lines;
  for (const TFileClash& clash : clashes) {
    const std::string_view text =
        clash.applied ? ByCount(clash.places, kPaneClashAppliedOne, kPaneClashApplied)
                      : ByCount(clash.places, kPaneClashNotAppliedOne, kPaneClashNotApplied);
    // The separator goes only between lines, so a single clash gives no line break.
    if (!lines.empty()) lines += "\r\n";
    lines += FmtAll(text, {clash.other, std::to_string(clash.places)});
  }
  return lines;
}

bool ClashesWithApplied(const std::vector<TFileClash>& clashes) {
  return std::any_of(clashes.begin(), clashes.end(),
                     [](const TFileClash& clash) { return clash.applied; });
}

std::vector<std::vector<TFileClash>> ClashesOfNames(const std::vector<std::string>& names,
                                                    const std::vector<TPatchState>& states,
                                                    TClashSources& sources,
                                                    const std::string& patchFolder,
                                                    const TClashCancelled& cancelled) {
  // Sized up front, so every early return still gives one list per name, empty.
  std::vector<std::vector<TFileClash>> clashesOf(names.size());
  try {
    if (!ReadFolderFiles(patchFolder, sources.Original(), sources.Folder)) return clashesOf;
  } catch (const std::exception&) {
    return clashesOf;
  }
  if (cancelled && cancelled()) return clashesOf;
  std::vector<std::vector<TBytePlace>> places;
  places.reserve(sources.Folder.size());
  // The places are moved out, so from here on sources.Folder is used only for its names.
  for (TFolderFile& file : sources.Folder) places.push_back(std::move(file.Places));
  const std::vector<TClash> clashes = FolderClashes(places, sources.Original(), cancelled);
  // Each file of the folder as one of names, where it is one.
  std::unordered_map<std::string_view, size_t> nameIndex;
  for (size_t k = 0; k < names.size(); ++k) nameIndex.emplace(names[k], k);
  // names.size() marks a folder file that is not one of names; with a duplicate name, emplace
  // keeps the first index.
  std::vector<size_t> indexOf(sources.Folder.size(), names.size());
  for (size_t f = 0; f < sources.Folder.size(); ++f)
    if (const auto at = nameIndex.find(sources.Folder[f].Name); at != nameIndex.end())
      indexOf[f] = at->second;
  const auto applied = [&](size_t f) {
    const size_t k = indexOf[f];
    return k < states.size() &&
           (states[k] == TPatchState::Applied || states[k] == TPatchState::AppliedInPart);
  };
  // By the other file's place in the folder.
  std::vector<std::vector<std::pair<size_t, TFileClash>>> found(names.size());
  for (const TClash& clash : clashes) {
    // Each clash is listed for both of its files: a clash of folder files 2 and 5 over 3 runs
    // gives file 2 an entry for file 5 with 3 places, and file 5 one for file 2.
    for (const auto& [self, other] :
         {std::pair(clash.First, clash.Second), std::pair(clash.Second, clash.First)}) {
      if (indexOf[self] == names.size()) continue;
      found[indexOf[self]].emplace_back(
          other, TFileClash{sources.Folder[other].Name, clash.Runs.size(), applied(other)});
    }
  }
  for (size_t k = 0; k < names.size(); ++k) {
    // Sorted by the other file's place in the folder, after which that index is dropped.
    std::sort(found[k].begin(), found[k].end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [other, clash] : found[k]) clashesOf[k].push_back(std::move(clash));
  }
  return clashesOf;
}
