#pragma once
// Which patch files are in each other's way, byte by byte, and why a patch
// does not fit FF7.EXE. Each byte patch is taken at its Suggest offset, the
// only place Apply tries it, against the original: the backup, or FF7.EXE
// when there is none. Two files writing the same byte alike do not clash.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/Check.h"
#include "engine/Record.h"
#include "platform/MemoryImage.h"

class TIniFile;

// The bytes of one byte patch that Apply can write: its Search is not empty
// and both patterns read.
struct TPatchBytes {
  int32_t Offset = 0;
  std::vector<uint8_t> Search, Replace;
};

// The byte patches of a patch file that Apply can write, in file order; the
// others never write a byte, so they neither clash nor hold one.
std::vector<TPatchBytes> ReadPatchBytes(const TIniFile& patchFile);

// One byte of FF7.EXE as a file's byte patches, tried in file order on the
// original, meet it: what the first Search over it wants there before the
// file wrote it, and what the file leaves there. A chain within the file (one
// patch's Search over another one's Replace) is the file's own affair: only
// its first want and its last write count. A byte patch that does not fit
// the original writes nothing, but its Search still wants its bytes.
struct TBytePlace {
  uint32_t Offset = 0;
  int16_t Wants = -1;   // -1: no Search wants it before the file writes it
  int16_t Writes = -1;  // -1: the file writes nothing there
  // Of the byte patch that writes it: its offset, Search and Replace hashed.
  // Two files holding the very same byte patch do not clash over it, though
  // after one the other's Search no longer stands: its Replace does.
  uint64_t Writer = 0;
  // Whether the want is that byte patch's own (or there is none): a want of
  // another byte patch is broken by a write all the same.
  bool WriterWants = true;
};

// A file's places, in offset order. An empty original stands for an
// FF7.EXE not known: each byte patch is then taken to fit it.
std::vector<TBytePlace> PlacesOf(const std::vector<TPatchBytes>& patches,
                                 const TMemoryImage& original);

// How two files meet at a run of bytes.
enum class TClashKind {
  BothWrite,          // both write there, with different bytes
  FirstBreaksSecond,  // the first writes bytes the second's Search wants otherwise (even
                      // bytes both write alike: the second's byte patch is then not applied)
  SecondBreaksFirst,
  FirstBeforeSecond,  // the second's Search wants what the first writes, not the original:
                      // they fit only applied in that order
  SecondBeforeFirst,
};

struct TClashRun {
  uint32_t Offset = 0, Length = 0;
  TClashKind Kind = TClashKind::BothWrite;
};

// Where two files clash, in offset order, neighbouring bytes of one kind as
// one run. Linear in their places.
std::vector<TClashRun> ClashesBetween(const std::vector<TBytePlace>& first,
                                      const std::vector<TBytePlace>& second,
                                      const TMemoryImage& original);

struct TClash {
  size_t First = 0, Second = 0;  // indexes of the files, First < Second
  std::vector<TClashRun> Runs;
};

// Asked now and then; true gives the work up (its result is then partial).
using TClashCancelled = std::function<bool()>;

// Every pair of files that clash, by First then Second, from one sweep over
// all their places sorted by offset, not pair by pair.
std::vector<TClash> FolderClashes(const std::vector<std::vector<TBytePlace>>& files,
                                  const TMemoryImage& original,
                                  const TClashCancelled& cancelled = {});

// A patch file of the folder, by its name, with its places.
struct TFolderFile {
  std::string Name;
  std::vector<TBytePlace> Places;
  // Its places with each byte patch taken to fit: the bytes its Replaces
  // leave, which FF7.EXE may hold though the original does not fit them
  // (without a backup, FF7.EXE stands for the original).
  std::vector<TBytePlace> Replaces;
};

// The patch files of folder (its text ends with a separator), sorted by
// name without regard to case. False when the folder cannot be read.
bool ReadFolderFiles(const std::string& folder, const TMemoryImage& original,
                     std::vector<TFolderFile>& files);

// Why a byte patch does not match FF7.EXE: the first that holds.
enum class TMisfitCause {
  None,              // it matches, or can never apply (no Search bytes)
  HeldByRecorded,    // a patch the record holds wrote those bytes: By names it
  FolderFileBytes,   // a patch file of the folder, not recorded, has its Replace there: By
  OtherRelease,      // the original too differs from its Search
  ChangedElsewhere,  // something other than Morvi changed those bytes
};

struct TMisfit {
  TMisfitCause Cause = TMisfitCause::None;
  std::string By;  // a patch file's name, for the first two
};

// What the causes are worked out from. Record and Folder may be null.
struct TMisfitSources {
  // Only a backup tells another release: without one, FF7.EXE would be
  // compared with itself and every change would look like a release.
  const TMemoryImage* Backup = nullptr;
  const TRecord* Record = nullptr;  // only one that belongs to this FF7.EXE
  const std::vector<TFolderFile>* Folder = nullptr;
  std::string Self;  // the checked file's own name: no cause of its own misfit
};

// One per row of the report, in its order; None for rows that match.
std::vector<TMisfit> MisfitsOf(const TCheckReport& report, const TMisfitSources& sources);

// The cause of most rows that do not match (the first in row order on a tie),
// with how many rows it explains.
struct TMainMisfit {
  TMisfit Misfit;
  size_t Count = 0;
};
TMainMisfit MainMisfitOf(const std::vector<TMisfit>& misfits);

// Each cause as a row says it; %s is the file's name.
inline constexpr char kCauseHeldBy[] = "held by %s";
inline constexpr char kCauseBytesThere[] = "%s's bytes are there";
inline constexpr char kCauseOtherRelease[] = "written for another release of FF7.EXE";
inline constexpr char kCauseChangedElsewhere[] = "changed by something other than Morvi";

// The cause in words; empty for None.
std::string MisfitText(const TMisfit& misfit);
// The code a --json document gives it ("held", "folder file", ...); empty for None.
const char* MisfitCode(TMisfitCause cause);

// Each kind of clash in words: %s are the two files' names, in order.
inline constexpr char kClashBothWrite[] = "both write there, with other bytes";
inline constexpr char kClashBreaks[] = "%s writes bytes that %s's Search wants otherwise";
inline constexpr char kClashBefore[] = "they fit only with %s applied before %s";

std::string ClashText(TClashKind kind, const std::string& first, const std::string& second);
// The code a --json document gives it.
const char* ClashCode(TClashKind kind);

// What the clashes and causes of a game folder and a patch folder are worked
// out from.
struct TClashSources {
  TMemoryImage Exe, Backup;
  bool HasBackup = false;
  TRecordState Record;
  std::vector<TFolderFile> Folder;

  // The backup, or FF7.EXE when there is none (empty when no game folder).
  const TMemoryImage& Original() const { return HasBackup ? Backup : Exe; }
  // The record when it belongs to this FF7.EXE, else null.
  const TRecord* RecordInUse() const;
  // For the causes of the patch file named self.
  TMisfitSources MisfitSourcesFor(const std::string& self) const;
};

// Reads gameFolder's FF7.EXE (raising LoadFileImage's refusals), its backup
// when there is one (raising the same) and its record, then the patch files
// of patchFolder; false, with the game folder's read, when patchFolder
// cannot be read. An empty gameFolder reads no game: the original is empty.
bool ReadClashSources(const std::string& gameFolder, const std::string& patchFolder,
                      TClashSources& sources);

// The indexes of the files that clash with the file at index, in order.
std::vector<size_t> ClashingWith(const std::vector<TClash>& clashes, size_t index);
