#pragma once
// The main window's questions, each a modal message dialog that returns what
// the user answered.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/RegistryEdit.h"

struct TMorviSettings;
struct TCheckReport;
struct TRestorePlan;

// Before an Apply that would write some byte patches and leave others that
// do not match: %s are the patch's name, how many will not be written, and
// how many it has. Each in the form that agrees with its count.
inline constexpr char kApplyInPartQuestion[] =
    "Apply the patch %s in part? %s of %s byte patches do not match your FF7.EXE and will not be "
    "written. A patch applied in part can leave the game worse off than none.";
inline constexpr char kApplyInPartQuestionOne[] =
    "Apply the patch %s in part? %s of %s byte patches does not match your FF7.EXE and will not "
    "be written. A patch applied in part can leave the game worse off than none.";

// Whether a patch file of that name with other content may be replaced.
bool ConfirmReplacePatch(const std::string& name);
// The engine's question for the plan; No is the default when FF7.EXE is not
// the file the backup belongs to, else Yes.
bool ConfirmRestore(const TRestorePlan& plan);
// Whether the patch may be taken out, asked in the engine's words (which say
// what becomes of its registry values).
bool ConfirmRemove(const std::string& question);
// Whether an Apply may go on that the report shows writing only part of the
// patch, No by default; true without a question where it writes all that
// is not there yet, or nothing at all.
bool ConfirmApplyInPart(const std::string& name, const TCheckReport& report);

// After an Apply, what the engine tells beside what was written (a record
// set aside, changes made before the record, a backup of another release
// that Restore would bring back), in one notice; nothing without notes.
void TellApplyNotes(const std::vector<std::string>& notes);

TRegistryEditsSwitch RegistrySwitch(const TMorviSettings& settings);

// The registry policy of one Apply, asked before anything is written from
// the plan made of the reading the Apply writes from: the patch's system
// edits are made only when the user says Yes to them as listed, and refused
// edits are called out. The policy binds the Apply to that plan.
TRegistryPolicy AskRegistryPolicy(const std::vector<TRegistryEdit>& plan,
                                  const TMorviSettings& settings);
