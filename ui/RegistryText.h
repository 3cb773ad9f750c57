#pragma once
// A patch's registry edits put into words for the main window: the list of
// its system edits that an Apply asks for, and the description pane's list
// of every edit with what an Apply makes of it. Plain text work.

#include <cstddef>
#include <string>
#include <vector>

struct TRegistryEdit;

// Asked before an Apply writes anything when the patch holds system edits,
// in the form that agrees with their count (%s); the box under it lists every
// one of them whole (SystemEditsList), then the refused ones after
// kRefusedEditsHeading. The default is "&No", which applies the patch
// without them. A patch with refused edits and no system edit gets
// RefusedNotice (engine) with the same box, before anything is written.
inline constexpr char kSystemEditsQuestionOne[] =
    "This patch also changes %s Windows setting that is not the game's own (below). Make this "
    "change too? No applies the patch without it.";
inline constexpr char kSystemEditsQuestionMany[] =
    "This patch also changes %s Windows settings that are not the game's own (below). Make these "
    "changes too? No applies the patch without them.";
inline constexpr char kRefusedEditsHeading[] = "Refused, never written:";

// The description pane lists the registry edits after the description.
inline constexpr char kInfoRegistryEdits[] = "Registry edits:";
inline constexpr char kInfoAskedFirst[] = "system edit, asked first";
inline constexpr char kInfoNotMade[] = "not made: %s";
inline constexpr char kInfoRefused[] = "refused: %s";

// The question's list of the edits an Apply would make only on a Yes (the
// system edits it would write), every one whole, one a line, or empty when
// there are none.
std::string SystemEditsList(const std::vector<TRegistryEdit>& edits);
// The refused edits, every one whole, one a line, or empty.
std::string RefusedEditsList(const std::vector<TRegistryEdit>& edits);

// The pane's text after the description: each edit of the plan, and what an
// Apply makes of it; empty without edits.
std::string RegistryEditsInfo(const std::vector<TRegistryEdit>& edits);
