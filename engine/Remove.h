#pragma once
// Taking one patch file back out of FF7.EXE, exactly. A patch the record
// holds is undone through it: the bytes and registry values that stood before
// its Apply are put back. Any other patch through the backup: the backup
// holds the original bytes, and the patch applied to them tells which bytes
// it changes; bytes a recorded patch wrote are never written over.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/GameFolderLock.h"
#include "engine/Record.h"

class TIniFile;

// The refusals, each with nothing written. The first %s is the backup's
// path; in kSRemoveStops the patch's number and the message Apply stops with.
inline constexpr char kSRemoveNoBackup[] =
    "Cannot remove a patch without the backup %s, which holds the original bytes. Nothing was "
    "changed";
inline constexpr char kSRemoveStops[] =
    "On the original FF7.EXE, Apply stops at patch %s (%s): there is nothing it could have "
    "written. Nothing was changed";
inline constexpr char kSRemoveChangesNothing[] =
    "This patch changes no byte of the original FF7.EXE (its backup %s), so there is nothing to "
    "remove. Nothing was changed";

enum class TStretchState {
  PutBack,       // FF7.EXE held the patch's bytes: the backup's are back
  NotThere,      // FF7.EXE held the backup's bytes already
  ChangedSince,  // FF7.EXE held other bytes: kept as they are
  WrittenBy,     // a patch in the record wrote these bytes (or set the value) since: kept
};

inline constexpr char kStatePutBack[] = "put back";
inline constexpr char kStateNotThere[] = "not there";
inline constexpr char kStateChangedSince[] = "changed since, kept";
inline constexpr char kStateWrittenBy[] = "kept: these bytes were written by %s";
// A registry value put back that did not exist before the patch.
inline constexpr char kStateDeleted[] = "deleted (it did not exist before)";
inline constexpr char kStateValueWrittenBy[] = "kept: this value was set since by %s";

const char* StretchStateText(TStretchState state);
// The state with the patch that holds the place named.
std::string StretchStateText(TStretchState state, const std::string& by, bool value = false);

// One run of bytes the patch changes in the original. PastEnd: the bytes it
// adds past the original's end (Offset is then the backup's size); put back
// means cut off again.
struct TStretch {
  uint32_t Offset = 0;
  uint32_t Length = 0;
  bool PastEnd = false;
  TStretchState State = TStretchState::NotThere;
  std::string By;  // WrittenBy: the patch file that wrote the bytes
};

// One registry value the record holds for the patch, and what became of it.
struct TValueUndo {
  std::string Text;  // "HKCU\Software\Example: Volume"
  TStretchState State = TStretchState::NotThere;
  bool Deleted = false;  // PutBack: the value did not exist before, and is gone again
  std::string By;
};
// A registry value's state: kStateDeleted for a value put back by deleting it.
std::string ValueUndoText(const TValueUndo& value);

enum class TRemoveVerdict {
  Removed,        // every stretch that was there is put back
  RemovedInPart,  // some put back, others changed since and kept
  NotThere,       // nothing put back: nothing to remove
};

inline constexpr char kRemoveVerdictRemoved[] = "removed";
inline constexpr char kRemoveVerdictInPart[] =
    "removed in part: %s of %s places were changed since and kept";
inline constexpr char kRemoveVerdictNotThere[] = "not there: nothing to remove";
// Told when the record does not hold the patch and the patch file has
// registry edits: what stood before them was never kept.
inline constexpr char kRemoveRegistryStays[] =
    "Registry values are not undone: Morvi has no record of this patch's %s registry edits";

// Why Remove did not use the record; %s is LoadRecord's reason.
inline constexpr char kRemoveRecordSetAside[] = "The record of applied patches was not used: %s";

// The question the windows and morvi-cli ask first; %s is the patch file's name.
inline constexpr char kRemoveQuestion[] = "Remove the patch %s from FF7.EXE?";
// Added to the question: what becomes of the patch's registry values.
inline constexpr char kRemoveQuestionValues[] =
    "The %s registry values it set are put back as they were.";
inline constexpr char kRemoveQuestionOneValue[] =
    "The registry value it set is put back as it was.";
inline constexpr char kRemoveQuestionValuesStay[] =
    "The registry values it set stay as they are: Morvi has no record of what stood before.";

// What Remove will go by, worked out before the question, writing nothing.
struct TRemovePlan {
  bool Recorded = false;      // the record in use holds the patch
  size_t RecordedValues = 0;  // Recorded: the registry values its entries set
  int32_t RegistryEdits = 0;  // the patch file's registry edits
};
TRemovePlan PlanRemove(const TIniFile& patchFile, const std::string& gameFolder);
// The question for the patch file's name and the plan; lines apart by "\n".
std::string RemoveQuestion(const std::string& name, const TRemovePlan& plan);

struct TRemoveReport {
  std::vector<TStretch> Stretches;  // in offset order, the one past the end last
  std::vector<TValueUndo> Values;   // Recorded: the registry values it set
  int32_t RegistryEdits = 0;        // not Recorded: the patch file's registry edits, which stay
  bool Written = false;             // FF7.EXE was written (something was put back)
  bool Recorded = false;            // undone through the record
  // The record as Remove found it: SetAside and Damaged are not used, and
  // RecordWhy is LoadRecord's reason (VerdictLines words it).
  TRecordVerdict Record = TRecordVerdict::None;
  std::string RecordWhy;

  // Stretches and values in that state.
  size_t Count(TStretchState state) const;
  size_t Places() const { return Stretches.size() + Values.size(); }
};

TRemoveVerdict VerdictOf(const TRemoveReport& report);
// The verdict line, and a second line about the registry when the patch has
// registry edits.
std::vector<std::string> VerdictLines(const TRemoveReport& report);

// What can be refused before the question is asked: Restore's refusals
// (RefuseRestore), no backup (kSRemoveNoBackup) and no FF7.EXE ("Cannot open
// file <path>"), with kind FileAccess.
void RefuseRemove(const std::string& gameFolder);

// Removes patchFile from GameFolder + "FF7.EXE". When the record holds it
// (by the hash of its content, else by its name), each of its entries is
// taken out, the latest first, by DropEntry: the bytes and registry values
// that stood before its Apply are put back where FF7.EXE and the registry
// still hold what it wrote; what a later recorded patch wrote since is kept
// and named; what changed otherwise is kept. The registry values are put
// back first, then FF7.EXE is written, then the record. Otherwise what
// the patch changes is worked out on the backup: its byte patches applied to
// the backup's bytes as Apply applies them; the stretches where that differs
// from the backup, and the bytes past its end, are what it changes. Each
// stretch is put back where FF7.EXE holds the patch's bytes, left where it
// holds the backup's, and kept where it holds anything else or where a
// recorded patch wrote (WrittenBy). FF7.EXE is
// written once, through the crash-safe replace, and only when something is
// put back. Raises, nothing written: RefuseRemove's refusals and
// LoadFileImage's for the backup and FF7.EXE (kind FileAccess);
// kSRemoveStops (BadPatchFile) when the patch would stop Apply on the
// original; kSRemoveChangesNothing (DoesNotFit); a failed write (FileAccess).
// Holds the game folder's lock for the whole run (kSGameFolderBusy when
// another run holds it); memory that runs out raises "Out of memory".
// Without the record, registry values are not undone. Time and memory linear
// in the file's size and the record's. lockTakenOver hears when the lock was
// had by taking over an ended run's.
TRemoveReport RemovePatch(const TIniFile& patchFile, const std::string& gameFolder,
                          const TLockTakenOver& lockTakenOver = {});
