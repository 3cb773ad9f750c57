#pragma once
// Taking one patch file back out of FF7.EXE, exactly, through the backup:
// the backup holds the original bytes, and the patch applied to them tells
// which bytes it changes.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/GameFolderLock.h"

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
};

inline constexpr char kStatePutBack[] = "put back";
inline constexpr char kStateNotThere[] = "not there";
inline constexpr char kStateChangedSince[] = "changed since, kept";

const char* StretchStateText(TStretchState state);

// One run of bytes the patch changes in the original. PastEnd: the bytes it
// adds past the original's end (Offset is then the backup's size); put back
// means cut off again.
struct TStretch {
  uint32_t Offset = 0;
  uint32_t Length = 0;
  bool PastEnd = false;
  TStretchState State = TStretchState::NotThere;
};

enum class TRemoveVerdict {
  Removed,        // every stretch that was there is put back
  RemovedInPart,  // some put back, others changed since and kept
  NotThere,       // nothing put back: nothing to remove
};

inline constexpr char kRemoveVerdictRemoved[] = "removed";
inline constexpr char kRemoveVerdictInPart[] =
    "removed in part: %s of %s stretches were changed since and kept";
inline constexpr char kRemoveVerdictNotThere[] = "not there: nothing to remove";
// Told when the patch file has registry edits: their old values were never kept.
inline constexpr char kRemoveRegistryStays[] =
    "Registry values are not undone: this patch has %s registry edits";

// The question the windows and morvi-cli ask first; %s is the patch file's name.
inline constexpr char kRemoveQuestion[] = "Remove the patch %s from FF7.EXE?";

struct TRemoveReport {
  std::vector<TStretch> Stretches;  // in offset order, the one past the end last
  int32_t RegistryEdits = 0;        // the patch file's registry edits, which stay
  bool Written = false;             // FF7.EXE was written (something was put back)

  size_t Count(TStretchState state) const;
};

TRemoveVerdict VerdictOf(const TRemoveReport& report);
// The verdict line, and a second line about the registry when the patch has
// registry edits.
std::vector<std::string> VerdictLines(const TRemoveReport& report);

// What can be refused before the question is asked: Restore's refusals
// (RefuseRestore), no backup (kSRemoveNoBackup) and no FF7.EXE ("Cannot open
// file <path>"), with kind FileAccess.
void RefuseRemove(const std::string& gameFolder);

// Removes the byte patches of patchFile from GameFolder + "FF7.EXE". What
// the patch changes is worked out on the backup: its byte patches applied to
// the backup's bytes as Apply applies them; the stretches where that differs
// from the backup, and the bytes past its end, are what it changes. Each
// stretch is put back where FF7.EXE holds the patch's bytes, left where it
// holds the backup's, and kept where it holds anything else. FF7.EXE is
// written once, through the crash-safe replace, and only when something is
// put back. Raises, nothing written: RefuseRemove's refusals and
// LoadFileImage's for the backup and FF7.EXE (kind FileAccess);
// kSRemoveStops (BadPatchFile) when the patch would stop Apply on the
// original; kSRemoveChangesNothing (DoesNotFit); a failed write (FileAccess).
// Holds the game folder's lock for the whole run (kSGameFolderBusy when
// another run holds it); memory that runs out raises "Out of memory".
// Registry values are not undone. Time and memory linear in the file's size.
// lockTakenOver hears when the lock was had by taking over an ended run's.
TRemoveReport RemovePatch(const TIniFile& patchFile, const std::string& gameFolder,
                          const TLockTakenOver& lockTakenOver = {});
