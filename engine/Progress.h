#pragma once
// The progress of an Apply, told as events. The progress window and
// morvi-cli put each one into words through ProgressText, so both show the
// same texts and neither has to tell the steps apart by their words.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

enum class TProgressStep {
  UpdateRegistry,  // the registry phase begins, whether or not edits follow
  TryDataPatches,  // the byte patches begin
  PatchStarted,    // one byte patch is tried
  Matched,         // the byte patch tried last matched: its Replace bytes are written
};

struct TProgress {
  TProgressStep Step;
  // PatchStarted and Matched: the byte patch's number n (its section
  // "Patch<n>"), and its place among the file's byte patches, 1 to Count.
  int32_t Number = 0;
  size_t Index = 0;
  size_t Count = 0;
  // PatchStarted: its Name as the patch file gives it; valid during the call only.
  std::string_view Name{};
};

// Told each event as it happens; shows it and paints it before it returns.
using TProgressSink = std::function<void(const TProgress& progress)>;

inline constexpr char kUpdateRegistry[] = "Update registry...";
inline constexpr char kTryDataPatches[] = "Try data patches...";
inline constexpr char kPatchPrefix[] = "Patch ";  // followed by the patch's name
inline constexpr char kMatchedApplying[] = "Matched! Applying...";

// The text shown for an event, in the active code page (a name from the patch
// file is read by FileTextToActive's rule).
std::string ProgressText(const TProgress& progress);
