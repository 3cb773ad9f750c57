#pragma once
// The main window's questions, each a modal message dialog that returns what
// the user answered.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/RegistryEdit.h"

struct TMorviSettings;
struct TRestorePlan;

// Whether a patch file of that name with other content may be replaced.
bool ConfirmReplacePatch(const std::string& name);
// The engine's question for the plan; No is the default when FF7.EXE is not
// the file the backup belongs to, else Yes.
bool ConfirmRestore(const TRestorePlan& plan);
// Whether the patch may be taken out, asked in the engine's words (which say
// what becomes of its registry values).
bool ConfirmRemove(const std::string& question);

TRegistryEditsSwitch RegistrySwitch(const TMorviSettings& settings);

// The registry policy of one Apply, asked before anything is written from
// the plan made of the reading the Apply writes from: the patch's system
// edits are made only when the user says Yes to them as listed, and refused
// edits are called out. The policy binds the Apply to that plan.
TRegistryPolicy AskRegistryPolicy(const std::vector<TRegistryEdit>& plan,
                                  const TMorviSettings& settings);
