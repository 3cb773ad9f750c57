#pragma once
// The record of what Morvi applied, kept in the game folder beside the
// backup: one entry per Apply that changed something, in order, with the
// bytes it wrote and the bytes that stood there before, the growth of the
// file, and the registry values it set with what stood there before. Remove
// and Restore undo through it exactly. The bytes on disk stay the truth:
// every entry is confirmed against FF7.EXE before it is used, and a record
// that no longer belongs to this FF7.EXE is set aside, never used to write.
// The format is described for users in docs/record-format.md.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Registry.h"

class TMemoryImage;
struct TRegistryEdit;

inline constexpr char kRecordName[] = "FF7.MORVIRECORD";
// Where a record that is set aside or damaged is kept, replacing an older one.
inline constexpr char kRecordAsideName[] = "FF7.MORVIRECORD.ASIDE";
inline constexpr char kRecordFormat[] = "morvi-record";
inline constexpr int kRecordVersion = 1;
// A record larger or longer than these is taken for damaged: no user applies
// a hundred thousand patches, and reading more would only cost memory.
inline constexpr size_t kMaxRecordEntries = 100000;
inline constexpr uint64_t kMaxRecordSize = 64u * 1024 * 1024;

// Why a record cannot be used. The %s is what is wrong with it.
inline constexpr char kSRecordDamaged[] = "The record %s cannot be read: %s";
inline constexpr char kWhyNotJson[] = "it is not JSON";
inline constexpr char kWhyNotRecord[] = "it is not a Morvi record";
inline constexpr char kWhyTooLarge[] = "it is too large";
inline constexpr char kWhyTooManyEntries[] = "it has too many entries";
inline constexpr char kWhyBadEntry[] = "entry %s is not valid";
inline constexpr char kWhyUnreadable[] = "it cannot be opened";
// Why a readable record is set aside.
inline constexpr char kWhyOtherExe[] =
    "FF7.EXE no longer holds the bytes that stood before its first entry (a game update or "
    "another tool replaced it)";
inline constexpr char kWhyShorterExe[] =
    "FF7.EXE is shorter than it was before the record's first entry";

struct TRecordRun {
  uint32_t Offset = 0;
  std::vector<uint8_t> Before, After;  // of one length, never equal byte for byte
};

struct TRecordValue {
  TRegistryRoot Root = TRegistryRoot::CurrentUser;
  std::string Key, Name;
  std::optional<TRegistryValue> Before;  // empty: there was no such value
  TRegistryValue After;
};

struct TRecordEntry {
  std::string Patch;   // the patch file's name
  std::string Sha256;  // of its content, 64 lower-case hex digits
  std::string Time;    // UTC, as 2026-12-17T01:30:00Z
  uint32_t SizeBefore = 0, SizeAfter = 0;
  std::vector<TRecordRun> Runs;  // in offset order, apart, within SizeBefore
  std::vector<uint8_t> Grown;    // the bytes from SizeBefore to SizeAfter
  std::vector<TRecordValue> Values;
};

// A stretch where FF7.EXE already differed from the backup when the record
// began: a change made before it (by a Morvi that kept no record, by another
// tool or by hand), so that a Restore or an Apply does not take it for a sign
// of another release.
struct TEarlierPlace {
  uint32_t Offset = 0, Length = 0;
};

struct TRecord {
  std::vector<TEarlierPlace> Earlier;  // in offset order, apart
  std::vector<TRecordEntry> Entries;
};

// The record as its file holds it: JSON, one entry per line.
std::string RecordText(const TRecord& record);
// The record a text holds; raises kSRecordDamaged (kind Other) naming path
// and what is wrong when it is not one, or is one that cannot be true
// (absurd offsets, runs that overlap, too many entries). Never throws
// anything else but the memory error of a text that needs more than there is.
TRecord ParseRecord(std::string_view text, const std::string& path);

// What a place of an entry holds in FF7.EXE (or a value in the registry).
enum class TPlaceState {
  There,         // what the entry wrote
  NotThere,      // what stood before it
  ChangedSince,  // something else: another program, or a hand
  WrittenSince,  // a later entry wrote it: By names that entry
};

struct TPlace {
  uint32_t Offset = 0, Length = 0;
  bool Grown = false;  // past the size the file had before the entry
  TPlaceState State = TPlaceState::There;
  size_t By = 0;  // WrittenSince: the index of the later entry
};

struct TValueCheck {
  TPlaceState State = TPlaceState::There;
  size_t By = 0;
};

enum class TEntryState {
  There,         // every place and value it wrote stands
  InPart,        // some stand, others changed since or were written since
  ChangedSince,  // none stands: some were changed since by something else
  NotThere,      // none stands, each holds what stood before: the entry is dropped
  WrittenSince,  // every place was written again by later entries
};

struct TEntryCheck {
  std::vector<TPlace> Places;  // in offset order, the grown ones last
  std::vector<TValueCheck> Values;
  TEntryState State = TEntryState::There;
};

enum class TRecordVerdict {
  None,      // no record: nothing was applied since there is one
  InUse,     // read, and it belongs to this FF7.EXE
  SetAside,  // it belongs to another FF7.EXE: Why says why
  Damaged,   // it cannot be read: Why is the message
};

// The machine name of a record's verdict, as --json gives it.
const char* RecordVerdictCode(TRecordVerdict verdict);

struct TRecordState {
  TRecordVerdict Verdict = TRecordVerdict::None;
  std::string Why;
  TRecord Record;                   // InUse only
  std::vector<TEntryCheck> Checks;  // InUse only: one per entry
};

// Each entry confirmed against FF7.EXE and the registry, the later entries
// explaining what the earlier ones no longer hold. Reads each recorded
// registry value once.
std::vector<TEntryCheck> ConfirmRecord(const TRecord& record, const TMemoryImage& exe);

// Reads GameFolder's record and confirms it against exe, FF7.EXE as loaded.
TRecordState LoadRecord(const std::string& gameFolder, const TMemoryImage& exe);

// The SHA-256 of a patch file's content, as the record keeps it; empty when
// the file cannot be read.
std::string PatchFileHash(const std::string& path);

// The entries that applied the patch file at path: those of its content's
// hash, else those of its name (the file changed since it was applied).
std::vector<size_t> EntriesOfPatch(const TRecord& record, const std::string& path);

// When the patch file at path was last applied, by the record alone (not
// confirmed against FF7.EXE: for a patch the check finds applied); empty
// when the record is missing, damaged, or does not hold the patch.
std::string RecordedTimeOf(const std::string& gameFolder, const std::string& path);

// What morvi-cli status and the windows show, read without the lock and
// without writing: whether a backup exists, and the record confirmed against
// GameFolder + "FF7.EXE" (raising LoadFileImage's refusals for it). Entries
// that read as not there stay listed, but explain no place of an earlier
// entry: those are confirmed as the next write, which drops them, finds them.
struct TGameStatus {
  bool BackupExists = false;
  TRecordState Record;
};
TGameStatus ReadGameStatus(const std::string& gameFolder);

// Writes the record through the crash-safe replace; raises as a write of
// FF7.EXE does, naming the record.
void WriteRecord(const std::string& gameFolder, const TRecord& record);

// Copies the record to kRecordAsideName, so that a new one can start without
// losing the old; silent when that fails.
void SetRecordAside(const std::string& gameFolder);

// The entry one Apply makes, from the image before its byte patches and the
// runs it wrote: the stretches it changed, its growth, and the registry values
// of edits planned Write with what stands there now. Time is the current
// UTC time. Empty Runs, Grown and Values: the Apply changed nothing.
class TEntryBuilder {
 public:
  explicit TEntryBuilder(const TMemoryImage& before);
  // Before a write of count bytes at offset into the image as it stands.
  void BeforeWrite(const TMemoryImage& image, int32_t offset, size_t count);
  // The entry, from the image after every write; values read from the
  // registry before any edit is written.
  TRecordEntry Finish(const TMemoryImage& after, std::string patch, std::string sha256,
                      const std::vector<TRegistryEdit>& edits) const;

 private:
  // Each write's bytes before it stand together in bytes_, in the order of
  // the writes: one block for all, not one for each.
  struct TWrite {
    uint32_t Offset;
    uint32_t At;     // where its bytes begin in bytes_
    uint32_t Count;  // how many
  };
  uint32_t sizeBefore_;
  std::vector<TWrite> writes_;
  std::vector<uint8_t> bytes_;
};

// The current value of a recorded place in the registry, in its 32-bit view.
std::optional<TRegistryValue> ReadRegistryValue(TRegistryRoot root, const std::string& key,
                                                const std::string& name);

// Takes entry index out of the record and out of FF7.EXE (the image) and the
// registry: places that hold what it wrote get what stood before; places a
// later entry wrote keep their bytes, and the later entry is told what stood
// before (so that it too can be taken out exactly); growth is cut when the
// file still ends with it and nothing later depends on it, else handed to the
// next entry. checks must be ConfirmRecord's for the record and image as they
// are. What each place and value became is added to the given lists, in the
// entry's order. Registry values are put back at once; a refused write raises
// kSRegSetDataFailed with the values put back before it named.
struct TDropped {
  std::vector<TPlace> Places;  // States as they were: There places are now put back
  std::vector<TValueCheck> Values;
  bool ExeChanged = false;
};
TDropped DropEntry(TRecord& record, const std::vector<TEntryCheck>& checks, size_t index,
                   TMemoryImage& exe);

// Drops every entry that reads NotThere (an Apply killed before FF7.EXE was
// replaced, a Remove killed before the record was), oldest last. True when
// one was dropped.
bool DropStaleEntries(TRecord& record, std::vector<TEntryCheck>& checks, TMemoryImage& exe);

// Whether FF7.EXE differs from the backup outside every place the record
// holds (its entries' and the changes made before it), or in its size: the backup is then of
// another release of FF7.EXE. record may be null (no record in use).
bool DiffersFromBackup(const TMemoryImage& exe, const TMemoryImage& backup, const TRecord* record);
// The same, reading the backup file at backupPath piece by piece (raising
// as LoadFileImage does): no second copy of 64 MB in memory.
bool DiffersFromBackup(const TMemoryImage& exe, const std::string& backupPath,
                       const TRecord* record);

// The stretches where exe differs from the backup, when they can be taken
// for changes made before the record began: exe has the backup's size and
// they are at most kMaxRecordEntries (none when exe is the backup). Empty
// otherwise: the backup is then of another release.
std::optional<std::vector<TEarlierPlace>> EarlierPlaces(const TMemoryImage& exe,
                                                        const TMemoryImage& backup);
std::optional<std::vector<TEarlierPlace>> EarlierPlaces(const TMemoryImage& exe,
                                                        const std::string& backupPath);

// Puts a recorded value back: what stood before, or no value at all. Raises
// kSRegSetDataFailed when the key cannot be opened for writing or the
// registry refuses.
void PutBackValue(const TRecordValue& value);

// "HKCU\Software\Example: Volume": a recorded value as the user reads it.
std::string ValueText(const TRecordValue& value);
