#pragma once
// Apply: one patch file's registry edits and byte patches, the one run that
// the main window's Apply button and morvi-cli apply both make.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "engine/BytePatch.h"
#include "engine/Check.h"
#include "engine/GameFolderLock.h"
#include "engine/Record.h"
#include "engine/RegistryEdit.h"

class TIniFile;
class TMemoryImage;

struct TApplyOptions {
  // Whether the patch's registry edits are made (the RegEdit setting, or
  // morvi-cli on Windows without --no-registry), and its system edits too.
  TRegistryPolicy registry{TRegistryEditsSwitch::Off, false};
  // morvi-cli: works the byte patches out first; where that report says nothing is to be written
  // (every patch already applied, none that fits) or Apply would stop (bad pattern, out of range),
  // nothing at all is written: no backup, no registry edit, no byte.
  bool checkFirst = false;
  // Told once the backup has been made, before anything else is written.
  std::function<void(const std::string& backupPath)> backupMade;
  // Told what the registry phase did, when it ran, before the byte patches.
  std::function<void(const std::vector<TRegistryEdit>& edits)> registryDone;
  // Told when the run had the game folder's lock by taking over an ended run's.
  TLockTakenOver lockTakenOver;
  // Given FF7.EXE as the byte patches left it, once written, so that what
  // was written can be worked out again without reading it back; the image
  // is to be left as it is given.
  std::function<void(TMemoryImage& written)> bytePatchesDone;
};

struct TApplyResult {
  bool backupMade = false;
  // The registry phase's edits, each with what became of it; empty when the
  // phase did not run (switched off, or a byte patch stops the Apply).
  std::vector<TRegistryEdit> registryEdits;
  size_t bytePatches = 0;  // the byte patches that matched and were written
  bool exeWritten = false;
  // The report made before anything was written.
  std::optional<TCheckReport> before;
  // Whether the run stopped after its check, having written nothing.
  bool stoppedAfterCheck = false;
  // The record as this Apply found it. SetAside and Damaged (recordWhy says
  // why): it was copied to kRecordAsideName and this Apply started a new one.
  TRecordVerdict recordBefore = TRecordVerdict::None;
  std::string recordWhy;
  // An entry for this Apply was written to the record.
  bool recorded = false;
  // FF7.EXE differed from the backup outside every recorded place, or in
  // size: the backup is of another release, which Restore would bring back.
  bool backupOfOtherRelease = false;
  // This Apply began the record on a FF7.EXE that already differed from the
  // backup, of its size, in so many stretches: kept in the record as changes
  // made before it, and told once.
  size_t earlierPlaces = 0;
};

// What an Apply tells about the record and the backup, beside its report.
inline constexpr char kApplyRecordSetAside[] =
    "The record of applied patches was set aside (kept as %s): %s. A new record starts with this "
    "patch";
inline constexpr char kApplyRecordDamaged[] =
    "%s. It was kept as %s; a new record starts with this patch";
// The first %s is the backup, the second the number of stretches.
inline constexpr char kApplyEarlierChanges[] =
    "FF7.EXE already differed from the backup %s in %s places when Morvi began its record of "
    "applied patches: they are kept in the record as changes made before it";
inline constexpr char kApplyEarlierChangesOne[] =
    "FF7.EXE already differed from the backup %s in 1 place when Morvi began its record of "
    "applied patches: it is kept in the record as a change made before it";
inline constexpr char kApplyOtherRelease[] =
    "FF7.EXE differs from the backup %s outside what Morvi recorded: the backup is of another "
    "release of FF7.EXE, and Restore would bring that one back";

// Holds the game folder's lock for the whole run (raising kSGameFolderBusy
// when another run holds it). Loads FF7.EXE once; first PreflightApply: what can be known before
// writing (FF7.EXE that cannot be read or written) stops the run with nothing
// written. Makes the backup when there is none, stopping with EnsureBackup's
// refusals when there is no way back; tells UpdateRegistry and makes
// the registry edits the policy allows, unless a byte patch stops the Apply;
// then the byte patches, in memory. What the Apply changes (bytes, growth,
// registry values with what stood before) becomes an entry of the record,
// written before the registry values and FF7.EXE, whose write is the run's
// last step: a run killed in between leaves an entry that reads as not
// there and is dropped at the next write. A record set aside or damaged is
// kept beside and a new one started; entries that read as not there are
// dropped. The
// first failure ends the run; what the registry phase wrote stays, and a
// later failure's message names it (WithRegistryWrites); FF7.EXE stays
// whole. Memory that runs out raises "Out of memory while expanding memory
// stream" (the image) or "Out of memory", with FF7.EXE and the backup as
// they were.
TApplyResult ApplyPatchFile(const TIniFile& patchFile, const std::string& gameFolder,
                            const TApplyOptions& options, const TProgressSink& progress);

// The lines both front ends add to an Apply's report: the record set aside
// or damaged and a new one started, changes found before the record began,
// and a backup of another release. Warnings leaves out the changes found
// before the record: they are kept, and ask nothing of the user.
enum class TApplyNotes { All, Warnings };
std::vector<std::string> ApplyNotes(const TApplyResult& result, const std::string& gameFolder,
                                    TApplyNotes which = TApplyNotes::All);

// Whether a report made before an Apply says the Apply writes nothing.
bool ApplyWritesNothing(const TCheckReport& before);
