#include "engine/Check.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <new>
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
#include "platform/Text.h"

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
// the image's first end need no keeping, as the end itself is put back. Each
// change is one record in one block, its bytes followed by where they stood
// and how many they are, so the log is read back from its end.
class TUndoLog {
 public:
  // Room for this many changes of a few bytes is made at once.
  TUndoLog(TMemoryImage& image, size_t changes) : image_(image), size_(image.Size()) {
    log_.reserve(changes * (kTrailer + 8));
  }
  TUndoLog(const TUndoLog&) = delete;
  TUndoLog& operator=(const TUndoLog&) = delete;
  ~TUndoLog() {
    // Last change first, as one place may have been written more than once.
    for (size_t end = log_.size(); end > 0;) {
      const size_t count = log_[end - 1];
      uint32_t offset;
      std::memcpy(&offset, log_.data() + end - kTrailer, sizeof offset);
      end -= kTrailer + count;
      std::memcpy(image_.Data() + offset, log_.data() + end, count);
    }
    image_.SetSize(size_);  // shrinking needs no memory, so it cannot fail
  }

  // Keeps the bytes a write of count bytes at offset is about to change.
  void Keep(const TMemoryImage& image, int32_t offset, size_t count) {
    const size_t at = static_cast<size_t>(offset);
    if (at >= size_ || count == 0) return;
    count = std::min(count, size_ - at);
    // Room for the whole record first, made by doubling: a record cut short
    // by memory running out would put back the wrong bytes.
    if (log_.capacity() - log_.size() < count + kTrailer)
      log_.reserve(std::max(log_.capacity() * 2, log_.size() + count + kTrailer));
    log_.insert(log_.end(), image.Data() + at, image.Data() + at + count);
    const auto where = static_cast<uint32_t>(at);
    const auto* whereBytes = reinterpret_cast<const uint8_t*>(&where);
    log_.insert(log_.end(), whereBytes, whereBytes + sizeof where);
    log_.push_back(static_cast<uint8_t>(count));
  }

 private:
  static constexpr size_t kTrailer = sizeof(uint32_t) + 1;  // where, and how many
  TMemoryImage& image_;
  const size_t size_;
  std::vector<uint8_t> log_;
};

// A patch whose bytes a later patch of the file replaced in turn (a chain at
// one offset, A to B then B to C) no longer finds its Replace bytes once the
// file is applied. It is applied all the same when the later patch that
// continues its chain, at its offset and searching for its Replace bytes, is
// itself already applied. The links are kept only for the patches that are
// already applied or may turn out so, an offset with bytes each: most
// patches of a file that fits will apply and need none.
class TChainLinks {
 public:
  // A patch already applied links its offset with its Search bytes; one
  // that does not match, with its Search bytes and, when it has any, with its
  // Replace bytes.
  void Add(size_t check, int32_t offset, const TBytePattern& search, const TBytePattern* replace) {
    TLink link{static_cast<uint32_t>(check), offset, Put(search), 0, search.Count, 0};
    if (replace && replace->Count > 0) {
      link.replace = Put(*replace);
      link.replaceCount = replace->Count;
    }
    links_.push_back(link);
  }

  // One pass from the last patch back, with the Search links of the already
  // applied patches after the current one in a set, keeps this linear in
  // patches. Neither writes, so the forward pass stays as it is.
  void MarkAlreadyApplied(std::vector<TPatchCheck>& checks) const {
    // Open addressing over the links, at most half the slots in use.
    std::vector<uint32_t> applied(std::bit_ceil(std::max<size_t>(16, 2 * links_.size())));
    const size_t mask = applied.size() - 1;
    const uint64_t seed = ProcessHashSeed();
    auto slotOf = [&](int32_t offset, uint32_t bytes, uint8_t count) {
      TSeededHash hash(seed);
      hash.Add(reinterpret_cast<const uint8_t*>(&offset), sizeof offset);
      hash.Add(bytes_.data() + bytes, count);
      for (size_t i = hash.Value() & mask;; i = (i + 1) & mask) {
        const uint32_t entry = applied[i];
        if (!entry) return &applied[i];
        const TLink& other = links_[entry - 1];
        if (other.offset == offset && other.searchCount == count &&
            std::memcmp(bytes_.data() + other.search, bytes_.data() + bytes, count) == 0)
          return &applied[i];
      }
    };
    for (size_t l = links_.size(); l-- > 0;) {
      const TLink& link = links_[l];
      TPatchCheck& check = checks[link.check];
      if (check.Status == TCheckStatus::DoesNotMatch && link.replaceCount > 0 &&
          *slotOf(link.offset, link.replace, link.replaceCount)) {
        check.Status = TCheckStatus::AlreadyApplied;
        check.Found.clear();
        check.Expected.clear();
      }
      if (check.Status == TCheckStatus::AlreadyApplied) {
        uint32_t* slot = slotOf(link.offset, link.search, link.searchCount);
        if (!*slot) *slot = static_cast<uint32_t>(l + 1);
      }
    }
  }

 private:
  struct TLink {
    uint32_t check;  // its index among the checks
    int32_t offset;
    uint32_t search, replace;  // where their bytes stand in bytes_
    uint8_t searchCount, replaceCount;
  };

  uint32_t Put(const TBytePattern& pattern) {
    const auto at = static_cast<uint32_t>(bytes_.size());
    bytes_.insert(bytes_.end(), pattern.Data, pattern.Data + pattern.Count);
    return at;
  }

  std::vector<TLink> links_;
  std::vector<uint8_t> bytes_;
};

// Works one patch out into check, the report's entry for it, its offset
// read already.
void CheckOne(const TIniFile& patchFile, int32_t n, int32_t offset, TMemoryImage& work,
              TUndoLog& undo, TChainLinks& links, size_t index, TPatchCheck& check) {
  const std::string section = kPatchSection + std::to_string(n);
  check.Number = n;
  check.Offset = offset;
  check.Name = patchFile.ReadStringView(section, kNameKey, "");

  TBytePattern search, replace;
  if (!TryHexToPattern(patchFile.ReadStringView(section, kSearchKey, ""), search, check.Message)) {
    check.Status = TCheckStatus::BadPattern;
    return;
  }
  if (search.Count == 0) {
    check.Status = TCheckStatus::DoesNotMatch;
    check.Message = kNoteEmptySearch;
    return;
  }
  if (!InRange(work, check.Offset, search.Count)) {
    check.Status = TCheckStatus::OutOfRange;
    char offset[16];
    std::snprintf(offset, sizeof offset, "%08X", static_cast<unsigned>(check.Offset));
    check.Message = Fmt(kNotePastTheEnd, offset, std::to_string(work.Size()));
    return;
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
    links.Add(index, check.Offset, search, nullptr);
    check.Status = TCheckStatus::AlreadyApplied;
    return;
  }
  if (PatternStandsAt(work, check.Offset, search)) {
    if (!replaceOk) {
      check.Status = TCheckStatus::BadPattern;
      check.Message = replaceError;
      return;
    }
    check.Status = TCheckStatus::WillApply;
    undo.Keep(work, check.Offset, replace.Count);
    work.SetPosition(check.Offset);
    work.WriteBuffer(replace.Data, replace.Count);
    return;
  }
  links.Add(index, check.Offset, search, replaceOk ? &replace : nullptr);
  check.Status = TCheckStatus::DoesNotMatch;
  check.Found = BytesOf(work.Data() + check.Offset, search.Count);
  check.Expected = BytesOf(search.Data, search.Count);
  if (!replaceOk) check.Message = "Replace: " + replaceError;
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
  TChainLinks links;
  const std::vector<int32_t> numbers = BytePatchNumbers(patchFile);
  report.Patches.reserve(numbers.size());
  TUndoLog undo(image, numbers.size());
  // Each patch's offset is read a patch ahead, so that the image's bytes
  // there are asked for while the patch before is worked out.
  const auto offsetOf = [&](size_t k) {
    if (k >= numbers.size()) return 0;
    const int32_t offset =
        patchFile.ReadInteger(kPatchSection + std::to_string(numbers[k]), kSuggestKey, 0);
    image.Prefetch(offset);
    return offset;
  };
  int32_t nextOffset = offsetOf(0);
  for (size_t k = 0; k < numbers.size(); ++k) {
    if (cancelled && cancelled()) return report;
    const int32_t offset = nextOffset;
    nextOffset = offsetOf(k + 1);
    TPatchCheck& check = report.Patches.emplace_back();
    CheckOne(patchFile, numbers[k], offset, image, undo, links, k, check);
    if (report.StopsAt == 0 && Stops(check.Status)) report.StopsAt = numbers[k];
  }
  links.MarkAlreadyApplied(report.Patches);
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

TCheckCounts CountsOf(const TCheckReport& report) {
  TCheckCounts counts;
  counts.Total = report.Patches.size();
  const auto [willApply, alreadyApplied] = CountStatuses(report);
  counts.WillApply = willApply;
  counts.AlreadyApplied = alreadyApplied;
  counts.NotMatching = counts.Total - willApply - alreadyApplied;
  counts.StopsAt = report.StopsAt;
  if (report.StopsAt) {
    counts.Verdict = report.StopPatch().Status == TCheckStatus::BadPattern
                         ? TCheckVerdict::BadPatchFile
                         : TCheckVerdict::OutOfRange;
  } else if (counts.Total == 0) {
    counts.Verdict = TCheckVerdict::NoPatches;
  } else if (alreadyApplied == counts.Total) {
    counts.Verdict = TCheckVerdict::AlreadyApplied;
  } else if (willApply == counts.Total) {
    counts.Verdict = TCheckVerdict::AllWillApply;
  } else if (alreadyApplied > 0) {
    counts.Verdict = TCheckVerdict::AppliedInPart;
  } else if (willApply > 0) {
    counts.Verdict = TCheckVerdict::FitsInPart;
  } else {
    counts.Verdict = TCheckVerdict::DoesNotFit;
  }
  return counts;
}

TCheckVerdict VerdictOf(const TCheckReport& report) { return CountsOf(report).Verdict; }

bool WritesNothing(const TCheckCounts& counts) {
  switch (counts.Verdict) {
    case TCheckVerdict::NoPatches:
    case TCheckVerdict::AllWillApply:
    case TCheckVerdict::FitsInPart: return false;
    case TCheckVerdict::AppliedInPart: return counts.WillApply == 0;
    case TCheckVerdict::AlreadyApplied:
    case TCheckVerdict::DoesNotFit:
    case TCheckVerdict::OutOfRange:
    case TCheckVerdict::BadPatchFile: break;
  }
  return true;
}

const char* VerdictCode(TCheckVerdict verdict) {
  switch (verdict) {
    case TCheckVerdict::NoPatches: return "no-patches";
    case TCheckVerdict::AllWillApply: return "all-will-apply";
    case TCheckVerdict::FitsInPart: return "fits-in-part";
    case TCheckVerdict::AlreadyApplied: return "already-applied";
    case TCheckVerdict::AppliedInPart: return "applied-in-part";
    case TCheckVerdict::DoesNotFit: return "does-not-fit";
    case TCheckVerdict::OutOfRange: return "out-of-range";
    case TCheckVerdict::BadPatchFile: return "bad-patch-file";
  }
  return "";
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
  const TCheckCounts counts = CountsOf(report);
  const std::string total = std::to_string(counts.Total);
  const std::string willApply = std::to_string(counts.WillApply);
  const std::string notMatching = std::to_string(counts.NotMatching);
  std::vector<std::string> lines;
  switch (counts.Verdict) {
    case TCheckVerdict::NoPatches: lines.push_back(kVerdictNoPatches); break;
    case TCheckVerdict::AllWillApply:
      lines.push_back(counts.Total == 1 ? std::string(kVerdictOneWillApply)
                                        : Fmt(kVerdictAllWillApply, total));
      break;
    case TCheckVerdict::FitsInPart:
      lines.push_back(
          Fmt(Fmt(ByCount(counts.NotMatching, kVerdictOneFitsInPart, kVerdictFitsInPart),
                  notMatching, total),
              willApply));
      break;
    case TCheckVerdict::AppliedInPart:
      if (counts.NotMatching == 0) {
        lines.push_back(Fmt(
            ByCount(counts.AlreadyApplied, kVerdictPartlyAppliedOneOther, kVerdictPartlyApplied),
            willApply, total));
      } else {
        lines.push_back(
            Fmt(Fmt(ByCount(counts.NotMatching, kVerdictOneAppliedInPart, kVerdictAppliedInPart),
                    notMatching, total),
                willApply));
      }
      break;
    case TCheckVerdict::AlreadyApplied: lines.push_back(kVerdictAlreadyApplied); break;
    case TCheckVerdict::DoesNotFit:
      lines.push_back(Fmt(ByCount(counts.NotMatching, kVerdictOneDoesNotFit, kVerdictDoesNotFit),
                          notMatching, total));
      break;
    case TCheckVerdict::OutOfRange:
      lines.push_back(Fmt(kVerdictOutOfRange, std::to_string(report.StopsAt)));
      break;
    case TCheckVerdict::BadPatchFile: lines.push_back(kVerdictBadPatchFile); break;
  }
  if (report.StopsAt) {
    const TPatchCheck& stop = report.StopPatch();
    lines.push_back(Fmt(kVerdictStops, std::to_string(stop.Number), stop.Message));
  }
  return lines;
}

std::string StopMessage(const TCheckReport& report, const std::string& patchFilePath) {
  const TPatchCheck& stop = report.StopPatch();
  // Each placeholder in turn, after the text put in before it: a name may hold "%s".
  const std::string args[] = {NameOf(patchFilePath, "\\/"), std::to_string(stop.Number),
                              FileTextToActive(stop.Name), stop.Message};
  std::string_view rest = kStopMessage;
  std::string message;
  for (const std::string& arg : args) {
    const size_t at = FirstPlaceholder(rest);
    message.append(rest.substr(0, at)).append(arg);
    rest.remove_prefix(at + 2);
  }
  return message.append(rest);
}
