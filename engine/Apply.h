#pragma once
// Apply: one patch file's registry edits and byte patches, the one run that
// the main window's Apply button and morvi-cli apply both make.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "engine/BytePatch.h"
#include "engine/Check.h"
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
};

// Holds the game folder's lock for the whole run (raising kSGameFolderBusy
// when another run holds it). First PreflightApply: what can be known before
// writing (FF7.EXE that cannot be read or written) stops the run with nothing
// written. Makes the backup when there is none, stopping with EnsureBackup's
// refusals when there is no way back; tells UpdateRegistry and makes
// the registry edits the policy allows, unless a byte patch stops the Apply;
// then ApplyBytePatches, whose write of FF7.EXE is the run's last step. The
// first failure ends the run; what the registry phase wrote stays, and a
// later failure's message names it (WithRegistryWrites); FF7.EXE stays
// whole. Memory that runs out raises "Out of memory while expanding memory
// stream" (the image) or "Out of memory", with FF7.EXE and the backup as
// they were.
TApplyResult ApplyPatchFile(const TIniFile& patchFile, const std::string& gameFolder,
                            const TApplyOptions& options, const TProgressSink& progress);

// Whether a report made before an Apply says the Apply writes nothing.
bool ApplyWritesNothing(const TCheckReport& before);
