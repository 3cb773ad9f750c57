#include "engine/Check.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <unordered_set>
#include <utility>

#include "engine/BytePatch.h"
#include "engine/PatchFile.h"
#include "platform/Error.h"
#include "platform/Files.h"
#include "platform/IniFile.h"
#include "platform/MemoryImage.h"
#include "platform/Messages.h"
#include "platform/PathText.h"
#include "platform/SeededHash.h"

namespace {

// The rule of TMemoryImage::ReadBuffer for count bytes at offset.
bool InRange(const TMemoryImage& image, int32_t offset, size_t count) {
  return offset >= 0 && static_cast<size_t>(offset) <= image.Size() &&
         count <= image.Size() - static_cast<size_t>(offset);
}

// A pattern of no bytes proves nothing: it never stands anywhere.
bool PatternStandsAt(const TMemoryImage& image, int32_t offset, const TBytePattern& pattern) {
  return pattern.Count > 0 && BytesStandAt(image, offset, pattern);
}

std::vector<uint8_t> BytesOf(const uint8_t* data, size_t count) { return {data, data + count}; }

// The bytes the check wrote over, to put back when it ends, so that it needs
// no copy of the image: at most 255 bytes a patch that will apply. Bytes past
// the image's first end need no keeping, as the end itself is put back.
class TUndoLog {
 public:
  explicit TUndoLog(TMemoryImage& image) : image_(image), size_(image.Size()) {}
  TUndoLog(const TUndoLog&) = delete;
  TUndoLog& operator=(const TUndoLog&) = delete;
  ~TUndoLog() {
    // Last change first, as one place may have been written more than once.
    size_t end = bytes_.size();
    for (size_t i = changes_.size(); i-- > 0;) {
      end -= changes_[i].count;
      std::memcpy(image_.Data() + changes_[i].offset, bytes_.data() + end, changes_[i].count);
    }
    image_.SetSize(size_);  // shrinking needs no memory, so it cannot fail
  }

  // Keeps the bytes a write of count bytes at offset is about to change.
  void Keep(const TMemoryImage& image, int32_t offset, size_t count) {
    const size_t at = static_cast<size_t>(offset);
    if (at >= size_ || count == 0) return;
    count = std::min(count, size_ - at);
    // The bytes first: a change recorded without them would put back the
    // wrong bytes when saving them runs out of memory.
    // Room made by doubling, as push_back would: one more each time would
    // copy the whole log at every change.
    if (changes_.size() == changes_.capacity())
      changes_.reserve(std::max<size_t>(16, changes_.capacity() * 2));
    bytes_.insert(bytes_.end(), image.Data() + at, image.Data() + at + count);
    changes_.push_back(TChange{at, count});
  }

 private:
  struct TChange {
    size_t offset, count;
  };
  TMemoryImage& image_;
  const size_t size_;
  std::vector<TChange> changes_;
  std::vector<uint8_t> bytes_;
};

// A patch's offset and bytes as one text, to find the already applied patch
// that continues a chain.
std::string ChainLink(int32_t offset, const TBytePattern& bytes) {
  std::string link(sizeof offset + bytes.Count, '\0');
  std::memcpy(link.data(), &offset, sizeof offset);
  std::memcpy(link.data() + sizeof offset, bytes.Data, bytes.Count);
  return link;
}

struct TSeededTextHash {
  size_t operator()(std::string_view text) const noexcept {
    TSeededHash hash;
    hash.Add(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    return static_cast<size_t>(hash.Value());
  }
};

// What the chains need of one patch, kept only for a patch that is already
// applied or may turn out so: its offset with its Search bytes, and with its
// Replace bytes. Empty otherwise.
struct TChainLinks {
  std::string search, replace;
};

TPatchCheck CheckOne(const TIniFile& patchFile, int32_t n, TMemoryImage& work, TUndoLog& undo,
                     TChainLinks& links) {
  const std::string section = kPatchSection + std::to_string(n);
  TPatchCheck check;
  check.Number = n;
  check.Name = patchFile.ReadString(section, kNameKey, "");
  check.Offset = patchFile.ReadInteger(section, kSuggestKey, 0);

  TBytePattern search, replace;
  if (!TryHexToPattern(patchFile.ReadStringView(section, kSearchKey, ""), search, check.Message)) {
    check.Status = TCheckStatus::BadPattern;
    return check;
  }
  if (search.Count == 0) {
    check.Status = TCheckStatus::DoesNotMatch;
    check.Message = kNoteEmptySearch;
    return check;
  }
  if (!InRange(work, check.Offset, search.Count)) {
    check.Status = TCheckStatus::OutOfRange;
    check.Message = kSReadError;
    return check;
  }

  // Apply decodes Replace only once Search has matched, so a bad Replace
  // stops it only then.
  std::string replaceError;
  const bool replaceOk =
      TryHexToPattern(patchFile.ReadStringView(section, kReplaceKey, ""), replace, replaceError);
  // Where its Replace bytes already stand, Apply would change none of its
  // bytes, whether its Search bytes stand there too (a Replace that begins
  // with its Search, as a patch growing the file from its last bytes) or not.
  if (replaceOk && PatternStandsAt(work, check.Offset, replace)) {
    links.search = ChainLink(check.Offset, search);
    check.Status = TCheckStatus::AlreadyApplied;
    return check;
  }
  if (PatternStandsAt(work, check.Offset, search)) {
    if (!replaceOk) {
      check.Status = TCheckStatus::BadPattern;
      check.Message = replaceError;
      return check;
    }
    check.Status = TCheckStatus::WillApply;
    undo.Keep(work, check.Offset, replace.Count);
    work.SetPosition(check.Offset);
    work.WriteBuffer(replace.Data, replace.Count);
    return check;
  }
  links.search = ChainLink(check.Offset, search);
  check.Status = TCheckStatus::DoesNotMatch;
  check.Found = BytesOf(work.Data() + check.Offset, search.Count);
  check.Expected = BytesOf(search.Data, search.Count);
  if (!replaceOk) check.Message = "Replace: " + replaceError;
  if (replaceOk && replace.Count > 0) links.replace = ChainLink(check.Offset, replace);
  return check;
}

// The links of the patches that have any, by their index among the checks,
// ascending: most patches of a file that fits will apply and need none.
using TIndexedLinks = std::vector<std::pair<size_t, TChainLinks>>;

// A patch whose bytes a later patch of the file replaced in turn (a chain at
// one offset, A to B then B to C) no longer finds its Replace bytes once the
// file is applied. It is applied all the same when the later patch that
// continues its chain, at its offset and searching for its Replace bytes, is
// itself already applied. Neither writes, so the forward pass stays as it is.
// One pass from the last patch back, with the links of the already applied
// patches after the current one in a set, keeps this linear in patches.
void MarkChainsAlreadyApplied(std::vector<TPatchCheck>& checks, const TIndexedLinks& links) {
  std::unordered_set<std::string_view, TSeededTextHash> appliedLinks;
  for (auto it = links.rbegin(); it != links.rend(); ++it) {
    const auto& [index, link] = *it;
    TPatchCheck& check = checks[index];
    if (check.Status == TCheckStatus::DoesNotMatch && !link.replace.empty() &&
        appliedLinks.count(link.replace)) {
      check.Status = TCheckStatus::AlreadyApplied;
      check.Found.clear();
      check.Expected.clear();
    }
    if (check.Status == TCheckStatus::AlreadyApplied) appliedLinks.insert(link.search);
  }
}

bool Stops(TCheckStatus status) {
  return status == TCheckStatus::OutOfRange || status == TCheckStatus::BadPattern;
}

}  // namespace

const char* StatusText(TCheckStatus status) {
  switch (status) {
    case TCheckStatus::WillApply: return kStatusWillApply;
    case TCheckStatus::AlreadyApplied: return kStatusAlreadyApplied;
    case TCheckStatus::DoesNotMatch: return kStatusDoesNotMatch;
    case TCheckStatus::OutOfRange: return kStatusOutOfRange;
    case TCheckStatus::BadPattern: return kStatusBadPattern;
  }
  return kStatusDoesNotMatch;
}

const TPatchCheck& TCheckReport::StopPatch() const {
  // Numbers may have gaps where the file lacks a section, so search by number.
  return *std::find_if(Patches.begin(), Patches.end(),
                       [this](const TPatchCheck& check) { return check.Number == StopsAt; });
}

TCheckReport CheckBytePatches(const TIniFile& patchFile, TMemoryImage& image) {
  return CheckBytePatches(patchFile, image, TCheckCancelled());
}

TCheckReport CheckBytePatches(const TIniFile& patchFile, TMemoryImage& image,
                              const TCheckCancelled& cancelled) try {
  TCheckReport report;
  TIndexedLinks links;
  const std::vector<int32_t> numbers = BytePatchNumbers(patchFile);
  report.Patches.reserve(numbers.size());
  TUndoLog undo(image);
  for (int32_t n : numbers) {
    if (cancelled && cancelled()) return report;
    TChainLinks patchLinks;
    report.Patches.push_back(CheckOne(patchFile, n, image, undo, patchLinks));
    if (!patchLinks.search.empty() || !patchLinks.replace.empty())
      links.emplace_back(report.Patches.size() - 1, std::move(patchLinks));
    if (report.StopsAt == 0 && Stops(report.Patches.back().Status)) report.StopsAt = n;
  }
  MarkChainsAlreadyApplied(report.Patches, links);
  return report;
} catch (const std::bad_alloc&) {
  // The image is whole again: the undo log has put it back.
  Raise(kSOutOfMemory);
}

TCheckReport CheckBytePatches(const TIniFile& patchFile, const std::string& gameFolder) {
  TMemoryImage image;
  LoadFileImage(InFolder(gameFolder, kExeName), image);
  return CheckBytePatches(patchFile, image);
}

TCheckVerdict VerdictOf(const TCheckReport& report) {
  if (report.StopsAt && report.StopPatch().Status == TCheckStatus::BadPattern)
    return TCheckVerdict::BadPatchFile;
  if (report.Patches.empty()) return TCheckVerdict::NoPatches;
  const auto [willApply, alreadyApplied] = CountStatuses(report);
  if (willApply + alreadyApplied < report.Patches.size()) return TCheckVerdict::DoesNotFit;
  if (alreadyApplied == report.Patches.size()) return TCheckVerdict::AlreadyApplied;
  if (willApply == report.Patches.size()) return TCheckVerdict::AllWillApply;
  return TCheckVerdict::PartlyApplied;
}

TStatusCounts CountStatuses(const TCheckReport& report) {
  TStatusCounts counts;
  for (const TPatchCheck& check : report.Patches) {
    counts.willApply += check.Status == TCheckStatus::WillApply;
    counts.alreadyApplied += check.Status == TCheckStatus::AlreadyApplied;
  }
  return counts;
}

std::vector<std::string> VerdictLines(const TCheckReport& report) {
  const std::string total = std::to_string(report.Patches.size());
  const auto [willApply, alreadyApplied] = CountStatuses(report);
  const size_t fitting = willApply + alreadyApplied;
  std::vector<std::string> lines;
  switch (VerdictOf(report)) {
    case TCheckVerdict::NoPatches: lines.push_back(kVerdictNoPatches); break;
    case TCheckVerdict::AllWillApply:
      lines.push_back(report.Patches.size() == 1 ? std::string(kVerdictOneWillApply)
                                                 : Fmt(kVerdictAllWillApply, total));
      break;
    case TCheckVerdict::PartlyApplied:
      lines.push_back(
          Fmt(ByCount(alreadyApplied, kVerdictPartlyAppliedOneOther, kVerdictPartlyApplied),
              std::to_string(willApply), total));
      break;
    case TCheckVerdict::AlreadyApplied: lines.push_back(kVerdictAlreadyApplied); break;
    case TCheckVerdict::DoesNotFit:
      lines.push_back(
          Fmt(ByCount(report.Patches.size() - fitting, kVerdictOneDoesNotFit, kVerdictDoesNotFit),
              std::to_string(report.Patches.size() - fitting), total));
      break;
    case TCheckVerdict::BadPatchFile: lines.push_back(kVerdictBadPatchFile); break;
  }
  if (report.StopsAt) {
    const TPatchCheck& stop = report.StopPatch();
    lines.push_back(Fmt(kVerdictStops, std::to_string(stop.Number), stop.Message));
  }
  return lines;
}
