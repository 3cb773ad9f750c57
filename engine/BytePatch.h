#pragma once
// The byte patches of one patch file, tried on FF7.EXE.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class TIniFile;
class TMemoryImage;

// Shows one progress text and paints it before it returns.
using TProgressSink = std::function<void(const std::string& text)>;

inline constexpr char kTryDataPatches[] = "Try data patches...";
inline constexpr char kPatchPrefix[] = "Patch ";
inline constexpr char kMatchedApplying[] = "Matched! Applying...";
inline constexpr char kExeName[] = "FF7.EXE";

// The byte patches a file holds, in file order: the numbers 1 to "NumPatches"
// whose section "Patch<n>" the file has. A number without its section would
// read only defaults, whose empty Search never matches, so it is passed over:
// a hostile count, or sections numbered in the billions, cost no more than the
// sections the file really holds.
std::vector<int32_t> BytePatchNumbers(const TIniFile& patchFile);

// Tries every byte patch of the file on the image, in file order, each at its
// own offset only; writes a patch's Replace bytes where its Search bytes
// stand. Shows "Patch <Name>" and "Matched! Applying..." as it goes.
void ApplyBytePatchesToImage(const TIniFile& patchFile, TMemoryImage& image,
                             const TProgressSink& progress);

// Shows "Try data patches...", loads GameFolder + "FF7.EXE" whole, applies
// the patches to it in memory and writes it back once, without ever leaving
// it half-written. The first failure ends the run with FF7.EXE as it was.
void ApplyBytePatches(const TIniFile& patchFile, const std::string& gameFolder,
                      const TProgressSink& progress);
