#pragma once
// Making a patch file from two executables: what an author changed, as a
// patch to share.

#include <cstddef>
#include <cstdint>
#include <string>

// Changed stretches that only this many equal bytes (or fewer) keep apart go
// into one byte patch. Each equal byte costs four hex digits (two in Search,
// two in Replace), and a section of its own costs about as much as sixteen
// of them ("[Patch<n>]", Name, Suggest and the two key names): up to this gap
// a joined patch is no longer, makes fewer sections, and checks more bytes of
// the file before it writes.
inline constexpr size_t kJoinGap = 16;
// A byte patch holds at most this many bytes (a pattern's limit; 510 digits
// fit a value of 1,023 characters).
inline constexpr size_t kMaxPatchBytes = 255;
// Bytes added past ORIGINAL's end come through patches whose Search is the
// last bytes already there: a growth patch checks this many of them, so it
// applies only after the ones before it (or to ORIGINAL's very end).
inline constexpr size_t kGrowthAnchor = 16;

inline constexpr char kSMakeSame[] = "the two files are the same: there is nothing to patch";
inline constexpr char kSMakeShorter[] =
    "%s is shorter than %s: a patch file cannot shorten FF7.EXE (Apply only writes bytes, "
    "it never removes any)";
inline constexpr char kSMakeEmptyOriginal[] =
    "%s is empty: a patch file needs bytes already there to check before it adds any";
inline constexpr char kSMakeLineBreak[] = "The %s must be one line: it holds a line break";
inline constexpr char kSMakeExists[] = "%s exists already: --force replaces it";
inline constexpr char kSMakeOverInput[] = "%s is one of the two files compared: it is not replaced";
inline constexpr char kDescriptionWhat[] = "description";
inline constexpr char kNameWhat[] = "name";

struct TMakeOptions {
  std::string Description;  // one line
  std::string Name;         // "" names each byte patch by its offset
};

// The text of a patch file that turns original into modified when Apply runs
// it: CRLF line ends, "[Patch]" with Description and NumPatches, then the
// byte patches in order. Changed stretches become byte patches of at most
// kMaxPatchBytes bytes, joined across gaps of up to kJoinGap equal bytes;
// Search holds original's bytes and Replace modified's. A longer modified
// grows through patches chained from original's last kGrowthAnchor bytes, so
// Apply grows the image to exactly modified. Raises (kind Other) kSMakeSame,
// kSMakeShorter, kSMakeEmptyOriginal or kSMakeLineBreak; the names in the
// messages are originalName and modifiedName. Linear in the two sizes.
struct TMadePatch {
  std::string Text;
  size_t NumPatches = 0;
};
TMadePatch MakePatchText(const uint8_t* original, size_t originalSize, const uint8_t* modified,
                         size_t modifiedSize, const TMakeOptions& options,
                         const std::string& originalName = "ORIGINAL",
                         const std::string& modifiedName = "MODIFIED");

// Reads both files (raising the file layer's messages), makes the text and
// writes it to patchPath through the crash-safe replace. An existing
// patchPath is replaced only when force is set, and never when it is one of
// the two files compared. Any refusal writes nothing. Returns the number of
// byte patches written.
size_t MakePatchFile(const std::string& originalPath, const std::string& modifiedPath,
                     const std::string& patchPath, const TMakeOptions& options, bool force);
