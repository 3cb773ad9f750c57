#pragma once
// The main window's questions, each a modal message dialog that returns what
// the user answered.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/RegistryEdit.h"

struct TMorviSettings;

// Whether a patch file of that name with other content may be replaced.
bool ConfirmReplacePatch(const std::string& name);
bool ConfirmRestore();
// Whether the patch may be taken out; with a word that registry values stay
// when it has registry edits.
bool ConfirmRemove(const std::string& name, int32_t registryEdits);

TRegistryEditsSwitch RegistrySwitch(const TMorviSettings& settings);

// The registry policy of one Apply, asked before anything is written from
// the plan made of the reading the Apply writes from: the patch's system
// edits are made only when the user says Yes to them as listed, and refused
// edits are called out. The policy binds the Apply to that plan.
TRegistryPolicy AskRegistryPolicy(const std::vector<TRegistryEdit>& plan,
                                  const TMorviSettings& settings);
