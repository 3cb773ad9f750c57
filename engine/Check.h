#pragma once
// What the byte patches of one patch file would do to an image, worked out
// without writing anything: the report that morvi-cli shows before an Apply.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class TIniFile;
class TMemoryImage;

enum class TCheckStatus { WillApply, AlreadyApplied, DoesNotMatch, OutOfRange, BadPattern };

inline constexpr char kStatusWillApply[] = "will apply";
inline constexpr char kStatusAlreadyApplied[] = "already applied";
inline constexpr char kStatusDoesNotMatch[] = "does not match";
inline constexpr char kStatusOutOfRange[] = "out of range";
inline constexpr char kStatusBadPattern[] = "bad pattern";

const char* StatusText(TCheckStatus status);

// The note of a patch with no Search bytes: Apply never writes it.
inline constexpr char kNoteEmptySearch[] = "no Search bytes, never applied";

struct TPatchCheck {
  int32_t Number = 0;  // n of its section Patch<n>
  std::string Name;
  int32_t Offset = 0;
  TCheckStatus Status = TCheckStatus::DoesNotMatch;
  std::vector<uint8_t> Found;     // DoesNotMatch: the bytes at the offset
  std::vector<uint8_t> Expected;  // DoesNotMatch: the Search bytes
  // BadPattern and OutOfRange: the message Apply stops with. DoesNotMatch:
  // why it can never apply (no Search bytes) or a Replace that Apply would
  // refuse once the Search bytes are there; otherwise empty.
  std::string Message;
};

struct TCheckReport {
  std::vector<TPatchCheck> Patches;
  // The number of the first patch at which Apply fails (out of range or bad
  // pattern), 0 when it runs through. Apply then writes nothing at all. The
  // patches after it are still worked out, on the image as Apply would have
  // left it had the failing patch written nothing, so that one run shows
  // every problem of the file.
  int32_t StopsAt = 0;

  // The patch numbered StopsAt; only when StopsAt is not 0.
  const TPatchCheck& StopPatch() const;
};

// Works out each byte patch as ApplyBytePatchesToImage tries it: in file
// order, each on the image as the earlier ones left it, each at its own
// offset only, from the same keys by the same rules. Patches numbered past
// the highest Patch<n> section of the file can only read defaults, which
// never match, so they are neither tried nor reported. A patch is already
// applied when Apply would change none of its bytes: its Replace bytes stand
// at its offset, whether its Search bytes stand there too or not (a patch
// that grows the file from its last bytes, or whose Search equals its
// Replace). A patch whose Replace bytes a later, already applied patch of a
// chain at its offset replaced in turn counts as already applied too. The
// patches are tried on the image itself, and the bytes they change are put
// back when the check ends, so it needs no copy of the image: on return,
// raising or not, the image holds what it held before. Raises only the
// image's memory error.
TCheckReport CheckBytePatches(const TIniFile& patchFile, TMemoryImage& image);

// Asked between byte patches: true gives the check up.
using TCheckCancelled = std::function<bool()>;
// The same, given up once cancelled says so: the report then holds the
// patches worked out so far, and the image is put back all the same.
TCheckReport CheckBytePatches(const TIniFile& patchFile, TMemoryImage& image,
                              const TCheckCancelled& cancelled);

// Loads gameFolder + "FF7.EXE" as ApplyBytePatches does (raising its
// messages) and checks the patch file against it.
TCheckReport CheckBytePatches(const TIniFile& patchFile, const std::string& gameFolder);

// One patch's check in brief: what morvi-cli prints of a report, without a
// text of its own for each patch. Name is a view of the patch file's text,
// valid while the TIniFile lives and does not write; the bytes found and
// expected and the message are held by the rows.
struct TPatchRow {
  int32_t Number = 0;
  int32_t Offset = 0;
  TCheckStatus Status = TCheckStatus::DoesNotMatch;
  uint8_t MismatchCount = 0;  // DoesNotMatch: how many bytes were found, and expected
  uint32_t Mismatch = 0;      // where in Bytes: those found, then those expected
  uint32_t Message = 0;       // 0 for none, else its entry in Messages plus one
  std::string_view Name;
};

// The report of CheckBytePatches in brief, patch for patch the same.
struct TCheckRows {
  std::vector<TPatchRow> Rows;
  std::vector<uint8_t> Bytes;
  std::vector<std::string> Messages;
  int32_t StopsAt = 0;

  std::string_view MessageOf(const TPatchRow& row) const;
};

// CheckBytePatches(patchFile, gameFolder) in brief: a report of many patches
// to be printed, in a fraction of the memory.
TCheckRows CheckBytePatchRows(const TIniFile& patchFile, const std::string& gameFolder);
// The same on an image, which it leaves as it found it.
TCheckRows CheckBytePatchRows(const TIniFile& patchFile, TMemoryImage& image);

// The one verdict of a check, from which both front ends take their words,
// marks and exit codes. Counted over the report's patches: will apply (w),
// already applied (a), not matching (m).
enum class TCheckVerdict {
  NoPatches,       // the file has no byte patches
  AllWillApply,    // every patch will apply
  FitsInPart,      // none applied; some will apply, the others do not match
  AlreadyApplied,  // every patch is already applied
  AppliedInPart,   // some applied; the others will apply or do not match
  DoesNotFit,      // none applied, none will apply: Apply writes nothing
  OutOfRange,      // Apply stops at a patch past the end of FF7.EXE
  BadPatchFile,    // Apply stops at a bad pattern
};

// A verdict with the counts its words need. A struct, so that a later cause
// per row (a clash with another patch, say) adds a member, not a signature.
struct TCheckCounts {
  TCheckVerdict Verdict = TCheckVerdict::NoPatches;
  size_t Total = 0, WillApply = 0, AlreadyApplied = 0, NotMatching = 0;
  int32_t StopsAt = 0;  // the report's StopsAt
};

TCheckCounts CountsOf(const TCheckReport& report);
TCheckCounts CountsOf(const TCheckRows& rows);
TCheckVerdict VerdictOf(const TCheckReport& report);
TCheckVerdict VerdictOf(const TCheckRows& rows);
// Whether an Apply made after this check writes nothing at all: every patch
// already applied, none that will apply, or a patch that stops it.
bool WritesNothing(const TCheckCounts& counts);

// How many of the report's patches will apply and how many are already applied.
struct TStatusCounts {
  size_t willApply = 0, alreadyApplied = 0;
};
TStatusCounts CountStatuses(const TCheckReport& report);
TStatusCounts CountStatuses(const TCheckRows& rows);

// The verdict's machine name, as --json gives it.
const char* VerdictCode(TCheckVerdict verdict);

inline constexpr char kVerdictNoPatches[] = "no byte patches";
// Each in the form that agrees with its count.
inline constexpr char kVerdictAllWillApply[] = "all %d byte patches will apply";
inline constexpr char kVerdictOneWillApply[] = "its byte patch will apply";
inline constexpr char kVerdictFitsInPart[] =
    "fits in part: %d of %d byte patches do not match, apply writes the other %d";
inline constexpr char kVerdictOneFitsInPart[] =
    "fits in part: %d of %d byte patches does not match, apply writes the other %d";
inline constexpr char kVerdictPartlyApplied[] =
    "%d of %d byte patches will apply, the others are already applied";
inline constexpr char kVerdictPartlyAppliedOneOther[] =
    "%d of %d byte patches will apply, the other is already applied";
inline constexpr char kVerdictAppliedInPart[] =
    "applied in part: %d of %d byte patches do not match, %d will apply";
inline constexpr char kVerdictOneAppliedInPart[] =
    "applied in part: %d of %d byte patches does not match, %d will apply";
inline constexpr char kVerdictAlreadyApplied[] = "already applied";
inline constexpr char kVerdictDoesNotFit[] = "does not fit this file: %d of %d do not match";
inline constexpr char kVerdictOneDoesNotFit[] = "does not fit this file: %d of %d does not match";
inline constexpr char kVerdictOutOfRange[] =
    "out of range: byte patch %d is past the end of the file";
inline constexpr char kVerdictBadPatchFile[] = "bad patch file";
inline constexpr char kVerdictStops[] = "Apply stops at patch %d (%s) and writes nothing";

// The note of an out of range patch: its bytes would lie past the end.
inline constexpr char kNotePastTheEnd[] = "offset 0x%s is past the end of FF7.EXE (%s bytes)";

// What an Apply that a patch stops says: the patch file, the patch and its
// name, what is wrong, and that nothing was changed.
inline constexpr char kStopMessage[] = "%s, byte patch %s (%s): %s. Nothing was changed";
std::string StopMessage(const TCheckReport& report, const std::string& patchFilePath);

// The verdict line, and when Apply would fail, a second line that says where.
std::vector<std::string> VerdictLines(const TCheckReport& report);
std::vector<std::string> VerdictLines(const TCheckRows& rows);
