#pragma once
// The byte patches of one patch file, tried on FF7.EXE.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/PatchFile.h"
#include "engine/Progress.h"
#include "platform/MemoryImage.h"

class TIniFile;

inline constexpr char kExeName[] = "FF7.EXE";

// The byte patches a file holds, in file order: the numbers 1 to "NumPatches"
// whose section "Patch<n>" the file has. A number without its section would
// read only defaults, whose empty Search never matches, so it is passed over:
// a hostile count, or sections numbered in the billions, cost no more than the
// sections the file really holds.
template <class TReader>
std::vector<int32_t> BytePatchNumbers(const TReader& patchFile) {
  const int32_t count = patchFile.ReadInteger(kPatchSection, kNumPatchesKey, 0);
  std::vector<int32_t> numbers = patchFile.NumberedSections(kPatchSection);
  numbers.erase(std::upper_bound(numbers.begin(), numbers.end(), count), numbers.end());
  return numbers;
}

// What the byte patches did to an image: how many matched and were written,
// and whether any byte changed.
struct TBytePatchCount {
  size_t applied = 0;
  bool changed = false;
};

// Tries every byte patch of the file on the image, in file order, each at its
// own offset only; writes a patch's Replace bytes where its Search bytes
// stand. Tells PatchStarted for each patch and Matched for each that matches.
// Any reader with TIniFile's reading interface serves (the benchmark runs the
// same loop over the platform's own profile functions).
// Whether the image holds these bytes at offset already, ending within it.
inline bool BytesStandAt(const TMemoryImage& image, int32_t offset, const TBytePattern& bytes) {
  return offset >= 0 && static_cast<size_t>(offset) <= image.Size() &&
         bytes.Count <= image.Size() - static_cast<size_t>(offset) &&
         std::equal(bytes.Data, bytes.Data + bytes.Count, image.Data() + offset);
}

// Told of each write before it is made, with the image as it stands then:
// the record keeps the bytes it replaces.
struct TNoWriteObserver {
  void operator()(const TMemoryImage&, int32_t, size_t) const {}
};

// The Suggest offset of byte patch numbers[k] (0 past the last), with the
// image's bytes there asked for at once: read a patch ahead, they come while
// the patch before is worked out, so patches at offsets all over the image
// each meet memory far from the last without waiting for it.
template <class TReader>
int32_t OffsetAhead(const TReader& patchFile, const std::vector<int32_t>& numbers, size_t k,
                    const TMemoryImage& image) {
  if (k >= numbers.size()) return 0;
  const int32_t offset =
      patchFile.ReadInteger(kPatchSection + std::to_string(numbers[k]), kSuggestKey, 0);
  image.Prefetch(offset);
  return offset;
}

template <class TReader, class TBeforeWrite = TNoWriteObserver>
TBytePatchCount ApplyBytePatchesToImage(const TReader& patchFile, TMemoryImage& image,
                                        const TProgressSink& progress,
                                        const TBeforeWrite& beforeWrite = {}) {
  TBytePatchCount count;
  const std::vector<int32_t> numbers = BytePatchNumbers(patchFile);
  TProgress event{.Step = TProgressStep::PatchStarted, .Count = numbers.size()};
  int32_t nextOffset = OffsetAhead(patchFile, numbers, 0, image);
  for (size_t k = 0; k < numbers.size(); ++k) {
    const int32_t n = numbers[k];
    const int32_t offset = nextOffset;
    nextOffset = OffsetAhead(patchFile, numbers, k + 1, image);
    const std::string section = kPatchSection + std::to_string(n);
    event.Step = TProgressStep::PatchStarted;
    event.Number = n;
    ++event.Index;
    event.Name = patchFile.ReadStringView(section, kNameKey, "");
    progress(event);

    image.SetPosition(offset);
    TBytePattern search, found, replace;
    HexToPattern(patchFile.ReadStringView(section, kSearchKey, ""), search);
    // An empty Search proves nothing about the file: it never matches.
    if (search.Count == 0) continue;
    found.Count = search.Count;
    image.ReadBuffer(found.Data, found.Count);
    if (!PatternsEqual(found, search)) continue;

    event.Step = TProgressStep::Matched;
    event.Name = {};
    progress(event);
    HexToPattern(patchFile.ReadStringView(section, kReplaceKey, ""), replace);
    ++count.applied;
    count.changed = count.changed || !BytesStandAt(image, offset, replace);
    beforeWrite(static_cast<const TMemoryImage&>(image), offset, size_t{replace.Count});
    image.SetPosition(offset);
    image.WriteBuffer(replace.Data, replace.Count);
  }
  return count;
}

// Tells TryDataPatches, loads GameFolder + "FF7.EXE" whole, applies
// the patches to it in memory and writes it back once, without ever leaving
// it half-written; a symbolic link at FF7.EXE stays and its target is
// written. Patches that change no byte write nothing: FF7.EXE keeps its file,
// attributes and time of last change. The first failure ends the run with
// FF7.EXE as it was.
TBytePatchCount ApplyBytePatches(const TIniFile& patchFile, const std::string& gameFolder,
                                 const TProgressSink& progress);
// The same on FF7.EXE as already loaded in image, which it changes.
TBytePatchCount ApplyBytePatches(const TIniFile& patchFile, const std::string& gameFolder,
                                 TMemoryImage& image, const TProgressSink& progress);
