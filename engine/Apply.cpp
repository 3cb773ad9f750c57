#include "engine/Apply.h"

#include <algorithm>
#include <new>
#include <string_view>

#include "engine/Backup.h"
#include "engine/GameFolderLock.h"
#include "engine/Preflight.h"
#include "engine/Record.h"
#include "engine/RegistryEdit.h"
#include "platform/Error.h"
#include "platform/Files.h"
#include "platform/IniFile.h"
#include "platform/MemoryImage.h"
#include "platform/Messages.h"
#include "platform/PathText.h"

bool ApplyWritesNothing(const TCheckReport& before) { return WritesNothing(CountsOf(before)); }

std::vector<std::string> ApplyNotes(const TApplyResult& result, const std::string& gameFolder,
                                    TApplyNotes which) {
  std::vector<std::string> notes;
  const std::string aside = InFolder(gameFolder, kRecordAsideName);
  if (result.recorded && result.recordBefore == TRecordVerdict::SetAside)
    notes.push_back(Fmt(kApplyRecordSetAside, aside, result.recordWhy));
  if (result.recorded && result.recordBefore == TRecordVerdict::Damaged)
    notes.push_back(Fmt(kApplyRecordDamaged, result.recordWhy, aside));
  const bool earlier = which == TApplyNotes::All;
  if (earlier && result.earlierPlaces == 1)
    notes.push_back(Fmt(kApplyEarlierChangesOne, InFolder(gameFolder, kBackupName)));
  else if (earlier && result.earlierPlaces > 1)
    notes.push_back(Fmt(kApplyEarlierChanges, InFolder(gameFolder, kBackupName),
                        std::to_string(result.earlierPlaces)));
  if (result.backupOfOtherRelease)
    notes.push_back(Fmt(kApplyOtherRelease, InFolder(gameFolder, kBackupName)));
  return notes;
}

TApplyResult ApplyPatchFile(const TIniFile& patchFile, const std::string& gameFolder,
                            const TApplyOptions& options, const TProgressSink& progress) try {
  TGameFolderLock lock(gameFolder, TGameFolderLock::TWait::Bounded, options.lockTakenOver);
  TApplyResult result;
  // FF7.EXE is read once: under the lock no other run changes it, and the
  // backup and the registry phase only read it.
  const std::string exePath = InFolder(gameFolder, kExeName);
  TMemoryImage image;
  TApplyPreflight preflight = PreflightApply(patchFile, gameFolder, image);
  result.before = std::move(preflight.Report);
  if (options.checkFirst && ApplyWritesNothing(*result.before)) {
    result.stoppedAfterCheck = true;
    return result;
  }
  // Where none exists and none can be made, the run stops here, before
  // anything is written.
  result.backupMade = EnsureBackup(gameFolder);
  if (result.backupMade && options.backupMade)
    options.backupMade(InFolder(gameFolder, kBackupName));

  TRecordState record = LoadRecord(gameFolder, image);
  result.recordBefore = record.Verdict;
  result.recordWhy = record.Why;
  if (record.Verdict == TRecordVerdict::InUse)
    DropStaleEntries(record.Record, record.Checks, image);
  // Without any record, FF7.EXE of the backup's size that differs from it
  // holds changes made before the record began (patches of a Morvi that kept
  // none): kept in the record that starts now, so that they are not taken
  // for another release. A record set aside or damaged does not count: its
  // FF7.EXE may be another release indeed.
  std::vector<TEarlierPlace> earlier;
  if (!result.backupMade) {
    const std::string backup = InFolder(gameFolder, kBackupName);
    // One look along the file either way.
    if (record.Verdict == TRecordVerdict::None) {
      auto places = EarlierPlaces(image, backup);
      result.backupOfOtherRelease = !places;
      if (places) earlier = std::move(*places);
    } else {
      result.backupOfOtherRelease = DiffersFromBackup(
          image, backup, record.Verdict == TRecordVerdict::InUse ? &record.Record : nullptr);
    }
  }

  progress(TProgress{.Step = TProgressStep::UpdateRegistry});
  // A byte patch that stops the Apply leaves the registry alone too: the
  // run then writes nothing at all.
  std::vector<TRegistryEdit> edits;
  const bool registryPhase =
      options.registry.Edits == TRegistryEditsSwitch::On && preflight.RegistryPhase;
  if (registryPhase) edits = PlanRegistryEdits(patchFile, options.registry);
  // The byte patches are worked out first, so that the record can hold what
  // they write before anything is written; their progress is told after the
  // registry phase, in the order the phases have always been told. Each patch
  // tried is held as the events told of it: its name is a view of the patch
  // file's text, which the run never writes, so no copy of it is made.
  struct TTried {
    std::string_view name;
    size_t index;
    int32_t number;
    bool matched;  // its Matched event followed
  };
  std::vector<TTried> tried;
  tried.reserve(result.before->Patches.size());
  size_t patchCount = 0;
  bool bytesTold = false;
  const auto tellBytes = [&] {
    if (bytesTold) return;
    bytesTold = true;
    progress(TProgress{.Step = TProgressStep::TryDataPatches});
    for (const TTried& patch : tried) {
      TProgress event{.Step = TProgressStep::PatchStarted,
                      .Number = patch.number,
                      .Index = patch.index,
                      .Count = patchCount,
                      .Name = patch.name};
      progress(event);
      if (!patch.matched) continue;
      event.Step = TProgressStep::Matched;
      event.Name = {};
      progress(event);
    }
  };
  TEntryBuilder entry(image);
  TBytePatchCount count;
  try {
    count = ApplyBytePatchesToImage(
        patchFile, image,
        [&](const TProgress& event) {
          if (event.Step == TProgressStep::Matched) {
            tried.back().matched = true;
            return;
          }
          patchCount = event.Count;
          tried.push_back({event.Name, event.Index, event.Number, false});
        },
        [&entry](const TMemoryImage& at, int32_t offset, size_t length) {
          entry.BeforeWrite(at, offset, length);
        });
  } catch (const EMorviError&) {
    tellBytes();
    throw;
  }
  // Raises a bad number before anything is written.
  for (const TRegistryEdit& edit : edits)
    if (edit.Outcome == TRegistryEditOutcome::Failure) WritePlannedRegistryEdits(edits);
  TRecordEntry made = entry.Finish(image, NameOf(patchFile.FileName(), "\\/"),
                                   PatchFileHash(patchFile.FileName()), edits);
  if (!made.Runs.empty() || !made.Grown.empty() || !made.Values.empty()) {
    if (record.Verdict == TRecordVerdict::SetAside || record.Verdict == TRecordVerdict::Damaged) {
      SetRecordAside(gameFolder);
      record.Record = {};
    }
    if (record.Verdict == TRecordVerdict::None) {
      result.earlierPlaces = earlier.size();
      record.Record.Earlier = std::move(earlier);
    }
    record.Record.Entries.push_back(std::move(made));
    WriteRecord(gameFolder, record.Record);
    result.recorded = true;
  }
  if (registryPhase) {
    WritePlannedRegistryEdits(edits);
    result.registryEdits = edits;
    if (options.registryDone) options.registryDone(result.registryEdits);
  }
  tellBytes();
  try {
    result.bytePatches = count.applied;
    if (count.changed)
      RaiseOnWriteFailure(WriteFileReplacing(exePath, image.Data(), image.Size()), exePath);
    result.exeWritten = count.changed;
  } catch (const EMorviError& failure) {
    throw WithRegistryWrites(failure, result.registryEdits);
  }
  if (options.bytePatchesDone) options.bytePatchesDone(image);
  return result;
} catch (const std::bad_alloc&) {
  // FF7.EXE and the backup are written whole or not at all, so nothing is
  // left half done.
  Raise(kSOutOfMemory);
}
