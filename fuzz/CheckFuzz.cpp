// The check report against Apply, over a patch file and an image as in
// fuzz_bytepatch. The check leaves the image as it found it; the patches it
// says will apply are exactly the ones Apply writes, in the same order, to
// the same bytes; and Apply fails exactly where the check says it stops,
// with the same message. The report in brief holds what the full one holds.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzFile.h"
#include "engine/BytePatch.h"
#include "engine/Check.h"
#include "engine/PatchFile.h"
#include "platform/Error.h"
#include "platform/IniFile.h"
#include "platform/MemoryImage.h"
#include "platform/Messages.h"

namespace {

void Load(TMemoryImage& image, std::string_view bytes) {
  image.SetSize(bytes.size());
  if (!bytes.empty()) std::memcpy(image.Data(), bytes.data(), bytes.size());
}

bool Holds(const TMemoryImage& image, const std::vector<uint8_t>& bytes) {
  return image.Size() == bytes.size() &&
         (bytes.empty() || std::memcmp(image.Data(), bytes.data(), bytes.size()) == 0);
}

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto [patchText, imageBytes] = SplitPatchInput({reinterpret_cast<const char*>(data), size});
  WriteFuzzFile(reinterpret_cast<const uint8_t*>(patchText.data()), patchText.size());
  const std::vector<uint8_t> original(imageBytes.begin(), imageBytes.end());
  TIniFile patchFile(FuzzFilePath());

  TMemoryImage image;
  Load(image, imageBytes);
  TCheckReport report;
  try {
    report = CheckBytePatches(patchFile, image);
  } catch (const EMorviError&) {
    std::abort();  // only the image's memory error can end a check, and 64 KB is always there
  }
  Check(Holds(image, original));
  Check(!VerdictLines(report).empty());

  // The report in brief, which morvi-cli prints, holds patch for patch what
  // the full report holds, and gives the same verdict.
  TCheckRows rows;
  try {
    rows = CheckBytePatchRows(patchFile, image);
  } catch (const EMorviError&) {
    std::abort();
  }
  Check(Holds(image, original));
  Check(rows.Rows.size() == report.Patches.size() && rows.StopsAt == report.StopsAt);
  for (size_t i = 0; i < rows.Rows.size(); ++i) {
    const TPatchRow& row = rows.Rows[i];
    const TPatchCheck& check = report.Patches[i];
    const uint8_t* found = rows.Bytes.data() + row.Mismatch;
    Check(row.Number == check.Number && row.Offset == check.Offset && row.Status == check.Status &&
          row.Name == check.Name && rows.MessageOf(row) == check.Message);
    Check(std::vector<uint8_t>(found, found + row.MismatchCount) == check.Found);
    Check(std::vector<uint8_t>(found + row.MismatchCount, found + 2 * row.MismatchCount) ==
          check.Expected);
  }
  Check(VerdictLines(rows) == VerdictLines(report));

  // Apply on the same image, noting the patches it writes by their place in
  // file order: each "Patch <name>" is the next number the file holds.
  const std::vector<int32_t> numbers = BytePatchNumbers(patchFile);
  Check(numbers.size() == report.Patches.size());
  std::vector<int32_t> matched;
  size_t tried = 0;
  std::string error;
  try {
    ApplyBytePatchesToImage(patchFile, image, [&](const TProgress& event) {
      if (event.Step == TProgressStep::Matched)
        matched.push_back(numbers.at(tried - 1));
      else
        ++tried;
    });
  } catch (const EMorviError& e) {
    error = e.Message();
  }

  // A patch that stops Apply at a bad Replace has matched first.
  if (report.StopsAt && !matched.empty() && matched.back() == report.StopsAt) matched.pop_back();

  // What the report says Apply does: the will-apply patches before the stop
  // write their Replace bytes, in order.
  std::vector<uint8_t> expected = original;
  std::vector<int32_t> willApply;
  for (size_t i = 0; i < report.Patches.size(); ++i) {
    const TPatchCheck& check = report.Patches[i];
    Check(check.Number == numbers[i]);
    if (report.StopsAt && check.Number >= report.StopsAt) break;
    if (check.Status != TCheckStatus::WillApply) continue;
    willApply.push_back(check.Number);
    TBytePattern replace;
    HexToPattern(
        patchFile.ReadString(kPatchSection + std::to_string(check.Number), kReplaceKey, ""),
        replace);
    const size_t end = static_cast<size_t>(check.Offset) + replace.Count;
    if (end > expected.size()) expected.resize(end);
    std::memcpy(expected.data() + check.Offset, replace.Data, replace.Count);
  }
  // A patch whose Replace bytes already stand may match too: it writes what
  // is there, so the check counts it already applied.
  std::vector<int32_t> writing;
  for (int32_t n : matched) {
    const auto at = std::lower_bound(numbers.begin(), numbers.end(), n) - numbers.begin();
    if (report.Patches[static_cast<size_t>(at)].Status != TCheckStatus::AlreadyApplied)
      writing.push_back(n);
  }
  Check(writing == willApply);
  if (report.StopsAt) {
    // Past the end, the check says where and how long the file is; the
    // image's own read says only that it failed.
    Check(error == (report.StopPatch().Status == TCheckStatus::OutOfRange
                        ? std::string(kSReadError)
                        : report.StopPatch().Message));
  } else {
    Check(error.empty());
    Check(Holds(image, expected));
  }
  return 0;
}
