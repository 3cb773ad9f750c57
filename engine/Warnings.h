#pragma once
// What is wrong with a patch file, told to its author: keys nothing reads,
// counts that miss sections, patches that can never do what they seem to.
// Worked out from the file alone; none of it changes what Apply does.

#include <cstdint>
#include <string>
#include <vector>

class TIniFile;

enum class TWarningKind {
  PastNumPatches,       // a section Patch<n> numbered past NumPatches
  MissingPatches,       // NumPatches counts sections the file lacks
  SearchEqualsReplace,  // the patch would change nothing
  OddDigits,            // a Search or Replace whose last digit is ignored
  NeverMatchesAfter,    // an earlier patch changes its bytes to others than its Search
  UnknownKey,           // a key in [Patch] or [Patch<n>] that nothing reads
  PastNumReg,           // a key RegEdit<n> numbered past NumReg
  MissingRegEdits,      // NumReg counts entries the file lacks
  RegEditRefused,       // an edit Apply refuses always
  RegEditSystem,        // a system edit: made only when the user allows it
  RegEditSkipped,       // an edit of a type Apply does not write
  RepeatedSection,      // [Patch] or [Patch<n>] written again: only the first is read
  RepeatedKey,          // a key written again in its section: only the first is read
  UnknownRoot,          // a RegEdit whose first four characters are not a root code
};

inline constexpr char kWarnPastNumPatches[] = "[Patch%d] is past NumPatches (%d): never tried";
inline constexpr char kWarnMissingPatches[] =
    "NumPatches counts %d sections the file lacks, the first [Patch%d]";
inline constexpr char kWarnSearchEqualsReplace[] =
    "[Patch%d]: Search equals Replace: changes nothing";
inline constexpr char kWarnOddDigits[] =
    "[Patch%d]: %s has an odd number of digits: the last one is ignored";
inline constexpr char kWarnNeverMatchesAfter[] =
    "[Patch%d] can never match after [Patch%d], which changes the same bytes";
inline constexpr char kWarnUnknownKey[] = "[%s]: %s is never read";
inline constexpr char kWarnPastNumReg[] = "RegEdit%d is past NumReg (%d): never applied";
inline constexpr char kWarnMissingRegEdits[] =
    "NumReg counts %d entries the file lacks, the first RegEdit%d";

inline constexpr char kWarnRepeatedSection[] =
    "[%s] is written more than once: only the first is read";
inline constexpr char kWarnRepeatedKey[] =
    "[%s]: %s is written more than once: only the first is read";

inline constexpr char kWarnRegEditRefused[] = "RegEdit%d is refused: %s";
inline constexpr char kWarnRegEditSystem[] =
    "RegEdit%d is a system edit (%s): made only when the user allows it";
inline constexpr char kWarnRegEditSkipped[] = "RegEdit%d is skipped: %s";
inline constexpr char kWarnUnknownRoot[] =
    "RegEdit%d: '%s' is not one of the root codes HKCR, HKCU, HKLM, HKUS, HKCC, HKDD: it is "
    "written under HKCU, its key starting at the fifth character";

struct TPatchWarning {
  TWarningKind Kind;
  std::string Text;
};

// A short, stable code for each kind, as the --json report names it.
const char* WarningCode(TWarningKind kind);

// The warnings of a patch file, file-level ones first, then each byte
// patch's in file order. Two byte patches where a later one's Search differs
// from bytes an earlier one writes, both writing some byte, give one warning
// (a chain, whose Search is the earlier Replace, gives none). Linear in the
// size of the file.
std::vector<TPatchWarning> PatchFileWarnings(const TIniFile& patchFile);
