#pragma once
// Byte sequences as patch files write them: two hex digits a byte.

#include <cstdint>
#include <string>
#include <string_view>

// The names a patch file is read by.
inline constexpr char kPatchMask[] = "*.morvi";
inline constexpr char kPatchSection[] = "Patch";  // file-level keys; "Patch<n>" for byte patches
inline constexpr char kDescriptionKey[] = "Description";
inline constexpr char kNoDescription[] = "<Description>";
inline constexpr char kNumPatchesKey[] = "NumPatches";
inline constexpr char kNumRegKey[] = "NumReg";
inline constexpr char kRegEditStem[] = "RegEdit";  // "RegEdit<n>" in section "Patch"
inline constexpr char kNameKey[] = "Name";
inline constexpr char kSuggestKey[] = "Suggest";
inline constexpr char kSearchKey[] = "Search";
inline constexpr char kReplaceKey[] = "Replace";

class TIniFile;

// Whether a file's name is a patch file's: it ends with the mask's extension
// in any case of its ASCII letters, as the file system matches the mask, and
// has a name before it (".morvi" alone is not one).
bool IsPatchFileName(std::string_view name);

// A patch file that cannot be read reads as one without keys, which would
// pass for an empty patch: a command asked to use it raises "Cannot open
// file <path>" (kind FileAccess) instead, before anything is written.
void RefuseUnreadable(const TIniFile& patchFile);

struct TBytePattern {
  uint8_t Data[256];
  uint8_t Count;
};

// A hex text longer than a pattern can hold is refused rather than cut: a
// Search or Replace applied in part would write bytes no one checked.
// A pair of characters of a Search or Replace that is not a byte.
inline constexpr char kSNotHexPair[] = "'%s' is not a hex pair (two of 0-9 and A-F)";
inline constexpr char kSPatternTooLong[] =
    "A byte pattern holds at most 255 bytes (510 hex digits)";

// Sets Count to the text's length div 2 (a last, unpaired digit is ignored),
// then decodes pair after pair into Data. A pair that is not two hex digits
// raises "'$<pair>' is not a valid integer value"; a text of 512 characters
// or more raises kSPatternTooLong before anything changes. Bytes of Data from
// Count on keep what they held.
void HexToPattern(std::string_view text, TBytePattern& pattern);

// HexToPattern that keeps its failure as the text Apply would stop with.
bool TryHexToPattern(std::string_view text, TBytePattern& pattern, std::string& message);

// Same Count, same bytes up to Count.
bool PatternsEqual(const TBytePattern& a, const TBytePattern& b);
