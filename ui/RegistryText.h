#pragma once
// A patch's registry edits put into words for the main window: the list of
// its system edits that an Apply asks for, and the description pane's list
// of every edit with what an Apply makes of it. Plain text work.

#include <cstddef>
#include <string>
#include <vector>

struct TRegistryEdit;

// Asked before an Apply writes anything when the patch holds system edits:
// %s is the list, one edit a line, at most kShownSystemEdits of them, each
// cut to kShownEditLength characters. The default is "&No", which applies
// the patch without them.
inline constexpr char kSystemEditsQuestion[] =
    "This patch also changes Windows settings that are not the game's own:\r\n\r\n%s\r\n\r\n"
    "Make these changes too? No applies the patch without them.";
inline constexpr char kSystemEditsMore[] = "and %s more";
inline constexpr size_t kShownSystemEdits = 8;
inline constexpr size_t kShownEditLength = 90;

// The description pane lists the registry edits after the description.
inline constexpr char kInfoRegistryEdits[] = "Registry edits:";
inline constexpr char kInfoAskedFirst[] = "system edit, asked first";
inline constexpr char kInfoNotMade[] = "not made: %s";
inline constexpr char kInfoRefused[] = "refused: %s";

// The question's list of the edits an Apply would make only on a Yes (the
// system edits it would write), or empty when there are none.
std::string SystemEditsList(const std::vector<TRegistryEdit>& edits);

// The pane's text after the description: each edit of the plan, and what an
// Apply makes of it; empty without edits.
std::string RegistryEditsInfo(const std::vector<TRegistryEdit>& edits);
