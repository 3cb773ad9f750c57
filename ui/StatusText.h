#pragma once
// The status line's wording: what the check of the selected patch found and
// what the last command did, put into words from the engine's reports. Plain
// text work, without a window, so that its table is tested natively.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Files.h"

struct TCheckReport;
struct TApplyOutcome;
struct TRemoveReport;
struct TRestoreResult;
struct TRegistryEdit;

// The status line's first line: the check of the selected patch against the
// FF7.EXE of the game folder, worded for a player. %s are numbers, a
// patch's number, or the game folder.
inline constexpr char kLineChecking[] = "Checking...";
inline constexpr char kLineAllWillApply[] = "Fits your FF7.EXE: all %s byte patches will apply";
inline constexpr char kLineOneWillApply[] = "Fits your FF7.EXE: its byte patch will apply";
inline constexpr char kLineStillToApply[] =
    "Applied in part: %s of %s byte patches are still to apply";
inline constexpr char kLineOneStillToApply[] =
    "Applied in part: %s of %s byte patches is still to apply";
inline constexpr char kLineAlreadyApplied[] = "Already applied";
inline constexpr char kLineDoesNotFit[] =
    "Does not fit your FF7.EXE: %s of %s byte patches do not match";
inline constexpr char kLineOneDoesNotFit[] =
    "Does not fit your FF7.EXE: %s of %s byte patches does not match";
inline constexpr char kLineItDoesNotFit[] =
    "Does not fit your FF7.EXE: its byte patch does not match";
inline constexpr char kLineFitsInPart[] = "Fits in part: %s of %s byte patches do not match";
inline constexpr char kLineOneFitsInPart[] = "Fits in part: %s of %s byte patches does not match";
inline constexpr char kLineAppliedInPart[] = "Applied in part: %s of %s byte patches do not match";
inline constexpr char kLineOneAppliedInPart[] =
    "Applied in part: %s of %s byte patches does not match";
inline constexpr char kLineOutOfRange[] =
    "Does not fit your FF7.EXE: byte patch %s is out of range";
inline constexpr char kLineBadPatchFile[] = "Bad patch file: byte patch %s cannot be read";
inline constexpr char kLineNoBytePatches[] = "This patch file has no byte patches";
inline constexpr char kLineOnlyRegistry[] =
    "This file has no byte patches; it sets %s registry values";
inline constexpr char kLineOnlyRegistryOne[] =
    "This file has no byte patches; it sets %s registry value";
// Some of its registry values are left out (refused, or skipped): %s of %s.
inline constexpr char kLineOnlyRegistrySome[] =
    "This file has no byte patches; it sets %s of its %s registry values";
inline constexpr char kLineNoExe[] = "FF7.EXE not found in %s";
inline constexpr char kLineCannotRead[] = "FF7.EXE cannot be read in %s";
inline constexpr char kLineCannotCheck[] = "Cannot check: %s";

// Its second line: what the last Apply or Restore did, or else that the
// game folder has no backup yet.
// Each count in the form that agrees with it.
inline constexpr char kNoteApplied[] = "Applied: %s, %s";
inline constexpr char kBytePatchWritten[] = "%s byte patch written";
inline constexpr char kBytePatchesWritten[] = "%s byte patches written";
inline constexpr char kRegistryValueSet[] = "%s registry value set";
inline constexpr char kRegistryValuesSet[] = "%s registry values set";
inline constexpr char kNoteRestored[] = "Restored FF7.EXE from the backup";
// The same, with the recorded registry values Restore put back; %s the count.
inline constexpr char kNoteRestoredOneValue[] =
    "Restored FF7.EXE from the backup, %s registry value put back";
inline constexpr char kNoteRestoredValues[] =
    "Restored FF7.EXE from the backup, %s registry values put back";
inline constexpr char kNoteNotRestored[] =
    "Nothing restored or changed: FF7.EXE is read-only or in use";
inline constexpr char kNoteNotRestoredWriteFailed[] =
    "FF7.EXE was not restored: writing it failed (is the disk full?)";
inline constexpr char kNoteNotRestoredBackupUnreadable[] =
    "FF7.EXE was not restored: the backup cannot be read";
inline constexpr char kNoteNoBackup[] = "No backup yet: one is made before the first Apply";

// What the last Remove did, in the words of the engine's outcome: the head
// by its verdict, then what became of the places in FF7.EXE and of the
// registry values, each count in the form that agrees with it, parts apart
// by kNotePartSeparator. %s are numbers, or the patch that holds a place.
inline constexpr char kNoteRemoved[] = "Removed: %s";
inline constexpr char kNoteRemovedInPart[] = "Removed in part: %s";
inline constexpr char kNoteNotRemovedParts[] = "Nothing removed: %s";
inline constexpr char kNoteNotRemoved[] = "Nothing removed: the patch is not in FF7.EXE";
inline constexpr char kNotePartSeparator[] = ", ";
inline constexpr char kNotePlacePutBack[] = "%s place put back";
inline constexpr char kNotePlacesPutBack[] = "%s places put back";
inline constexpr char kNoteKeptWrittenBy[] = "%s kept for %s";
inline constexpr char kNoteKeptChanged[] = "%s changed since, kept";
inline constexpr char kNoteValuePutBack[] = "%s registry value put back";
inline constexpr char kNoteValuesPutBack[] = "%s registry values put back";
inline constexpr char kNoteValuesStay[] = "its registry values stay";
inline constexpr char kNoteRecordNotUsed[] = "the record was not used";
// After an Apply that left registry edits out (system edits the user did not
// allow or was not shown: "not made"; and those refused always, told apart;
// the description pane says which), and what a failed Apply had already
// written to the registry (%s: those values).
inline constexpr char kNoteAppliedLeftOut[] = "Applied: %s, %s, %s not made";
inline constexpr char kNoteAppliedRefused[] = "Applied: %s, %s; %s";
// Short, to fit the line: the question or notice before the Apply said why.
inline constexpr char kNoteRefused[] = "%s refused";
inline constexpr char kNoteAlsoNotMade[] = ", %s not made";
inline constexpr char kBytePatchOne[] = "%s byte patch";
inline constexpr char kBytePatchesMany[] = "%s byte patches";
inline constexpr char kNoteWrittenBeforeFailure[] = "Registry values written before it failed: %s";
// Registry edits skipped for a reason of their own (an unknown type, a key
// that is not there): the description pane says which.
inline constexpr char kNoteAlsoSkipped[] = ", %s skipped";
// Byte patches an Apply left out as they do not match.
inline constexpr char kNoteNotMatching[] = "; %s do not match";
inline constexpr char kNoteOneNotMatching[] = "; %s does not match";
// An Apply that wrote nothing, and why.
inline constexpr char kNoteNothingAlreadyApplied[] =
    "Nothing written: the patch is already applied";
inline constexpr char kNoteNothingDoesNotFit[] = "Nothing written: no byte patch matches";
inline constexpr char kNoteNothingOutOfRange[] =
    "Nothing written: byte patch %s is past the end of FF7.EXE";
inline constexpr char kNoteNothingBadPatchFile[] = "Nothing written: the patch file has an error";
inline constexpr char kNoteNothingLeftOut[] = "Nothing written: %s";
inline constexpr char kNoteNothingToWrite[] =
    "Nothing written: no byte patch and no registry value to write";

// Under the description of a patch that the check finds applied and the
// record holds; %s is the time it was applied, as "2026-12-17 01:30 UTC".
inline constexpr char kAppliedByMorvi[] = "Applied by Morvi on %s.";
inline constexpr char kTimeUtc[] = "%s UTC";
// The line for a time as the record keeps it ("2026-12-17T01:30:00Z"); empty
// for an empty time.
std::string AppliedByMorviLine(const std::string& recordedTime);

// The first line for a check report; registryValues is the number of
// registry values an Apply would set (0 when registry edits are off).
std::string StatusOfCheck(const TCheckReport& report, int32_t registryValues);
// The same with the registry edits as an Apply would plan them (empty when
// registry edits are off): those left out are told apart from those set.
std::string StatusOfCheck(const TCheckReport& report, const std::vector<TRegistryEdit>& plan);
// The second line after an Apply that ran through, from its outcome: what was
// written and left out, or that nothing was, and why.
std::string NoteOfApply(const TApplyOutcome& outcome, const std::vector<TRegistryEdit>& edits);
// The second line after an Apply that wrote these.
std::string AppliedNote(size_t bytePatches, int32_t registryValues);
// The same from the registry edits as the Apply made them: those left out
// (not allowed, or refused) are counted too.
std::string AppliedNote(size_t bytePatches, const std::vector<TRegistryEdit>& edits);
// After a failed Apply: the registry values it had written, or empty.
std::string WrittenBeforeFailure(const std::vector<TRegistryEdit>& edits);

// The second line after a Remove.
std::string NoteOfRemove(const TRemoveReport& report);

// The second line after a Restore: done, or why not, each cause its own text.
const char* RestoreNote(TWriteResult result);
// The same for the engine's outcome: done, with the registry values put back.
std::string RestoreNote(const TRestoreResult& result);

// Each patch file's state against FF7.EXE, shown by a mark before its name
// in the list; Unknown until a round has worked it out.
enum class TPatchState {
  Unknown,
  Applied,
  AppliedInPart,
  Fits,
  FitsInPart,
  DoesNotFit,
  BadPatchFile,
  NoBytePatches,  // a registry-only file, or an empty one
  CannotCheck,    // FF7.EXE or the file cannot be read
};

TPatchState StateOfCheck(const TCheckReport& report);
