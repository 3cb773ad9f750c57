#pragma once
// The status line of a patch that does not fit, or fits in part, naming the
// cause of most of its byte patches that do not match, in plain words.

#include <string>
#include <vector>

#include "engine/Clashes.h"
#include "ui/StatusText.h"

// The line's head, by the patch's state.
inline constexpr char kHeadDoesNotFit[] = "Does not fit";
inline constexpr char kHeadFitsInPart[] = "Fits in part";
inline constexpr char kHeadAppliedInPart[] = "Applied in part";
// %s are the head, a patch file's name, a count and the number of byte
// patches (the file's places); each in the form that agrees with its count.
inline constexpr char kLineHolds[] = "%s: %s holds %s of its %s places";
inline constexpr char kLineHoldsIts[] = "%s: %s holds its place";
inline constexpr char kLineBytesThere[] = "%s: %s's bytes are in %s of its %s places";
inline constexpr char kLineBytesThereIts[] = "%s: %s's bytes are in its place";
inline constexpr char kLineOtherRelease[] = "%s: written for another release of FF7.EXE";
inline constexpr char kLineChangedElsewhere[] = "%s: changed by something other than Morvi";

// The line for a report in this state with these misfits (one per row);
// empty when the state is not one that does not match, or no cause is known.
std::string MisfitLine(const TCheckReport& report, TPatchState state,
                       const std::vector<TMisfit>& misfits);

// The misfits of a check of the patch file at patchPath, from the game
// folder's backup and record and the patch file's own folder; exe is
// FF7.EXE as the check read it. Empty when no row does not match.
std::vector<TMisfit> MisfitsOfPatch(const TCheckReport& report, const std::string& gameFolder,
                                    const std::string& patchPath);

// A clash of one patch file with another of the folder, as the description
// pane lists it: the other file, the places where they meet, and whether
// the other is applied (in whole or in part).
struct TFileClash {
  std::string other;
  size_t places = 0;
  bool applied = false;
};

// The pane's line for each, under the description; %s are the other file's
// name and the number of places, each in the form that agrees with its count.
inline constexpr char kPaneClashApplied[] = "Clashes with %s (applied): %s places";
inline constexpr char kPaneClashAppliedOne[] = "Clashes with %s (applied): %s place";
inline constexpr char kPaneClashNotApplied[] = "Clashes with %s (not applied): %s places";
inline constexpr char kPaneClashNotAppliedOne[] = "Clashes with %s (not applied): %s place";

// The lines for these clashes, one a line ("\r\n" between them); empty for none.
std::string ClashPaneLines(const std::vector<TFileClash>& clashes);

// Whether any of these clashes is with an applied patch: the list marks its entry.
bool ClashesWithApplied(const std::vector<TFileClash>& clashes);

// The clashes of each of names (files of patchFolder, whose text ends with a
// separator) with the others of that folder, in the order of names, each
// file's in the folder's order; states are the names' states, which tell
// the applied ones. sources holds the original (the backup, or FF7.EXE);
// the patch files are read here. Each list is empty when the folder cannot
// be read; cancelled, as far as the work got.
std::vector<std::vector<TFileClash>> ClashesOfNames(const std::vector<std::string>& names,
                                                    const std::vector<TPatchState>& states,
                                                    TClashSources& sources,
                                                    const std::string& patchFolder,
                                                    const TClashCancelled& cancelled);
