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
