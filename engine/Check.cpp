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
  template <class TSink>
  void MarkAlreadyApplied(TSink& checks) const {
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
      if (checks.Status(link.check) == TCheckStatus::DoesNotMatch && link.replaceCount > 0 &&
          *slotOf(link.offset, link.replace, link.replaceCount))
        checks.MarkAlreadyApplied(link.check);
      if (checks.Status(link.check) == TCheckStatus::AlreadyApplied) {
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

// What the check of one patch found, for its report to keep.
struct TOutcome {
  TCheckStatus status = TCheckStatus::DoesNotMatch;
  // DoesNotMatch with Search bytes: the image's bytes at the offset, as many
  // as the Search bytes, which are expected.
  const uint8_t* found = nullptr;
  const TBytePattern* expected = nullptr;
  std::string message;
};

// Works one patch out, its offset read already; search and replace hold its
// patterns while the outcome is kept.
void CheckOne(const TIniFile& patchFile, const std::string& section, int32_t offset,
              TMemoryImage& work, TUndoLog& undo, TChainLinks& links, size_t index,
              TBytePattern& search, TBytePattern& replace, TOutcome& outcome) {
  if (!TryHexToPattern(patchFile.ReadStringView(section, kSearchKey, ""), search,
                       outcome.message)) {
    outcome.status = TCheckStatus::BadPattern;
    return;
  }
  if (search.Count == 0) {
    outcome.status = TCheckStatus::DoesNotMatch;
    outcome.message = kNoteEmptySearch;
    return;
  }
  if (!InRange(work, offset, search.Count)) {
    outcome.status = TCheckStatus::OutOfRange;
    char hex[16];
    std::snprintf(hex, sizeof hex, "%08X", static_cast<unsigned>(offset));
    outcome.message = Fmt(kNotePastTheEnd, hex, std::to_string(work.Size()));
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
  if (replaceOk && PatternStandsAt(work, offset, replace)) {
    links.Add(index, offset, search, nullptr);
    outcome.status = TCheckStatus::AlreadyApplied;
    return;
  }
  if (PatternStandsAt(work, offset, search)) {
    if (!replaceOk) {
      outcome.status = TCheckStatus::BadPattern;
      outcome.message = std::move(replaceError);
      return;
    }
    outcome.status = TCheckStatus::WillApply;
    undo.Keep(work, offset, replace.Count);
    work.SetPosition(offset);
    work.WriteBuffer(replace.Data, replace.Count);
    return;
  }
  links.Add(index, offset, search, replaceOk ? &replace : nullptr);
  outcome.status = TCheckStatus::DoesNotMatch;
  outcome.found = work.Data() + offset;
  outcome.expected = &search;
  if (!replaceOk) outcome.message = "Replace: " + replaceError;
}

// Each patch's check kept as the full report keeps it.
class TFullReport {
 public:
  explicit TFullReport(TCheckReport& report) : report_(report) {}
  void Reserve(size_t count) { report_.Patches.reserve(count); }
  void Add(int32_t number, int32_t offset, std::string_view name, TOutcome& outcome) {
    TPatchCheck& check = report_.Patches.emplace_back();
    check.Number = number;
    check.Offset = offset;
    check.Name = name;
    check.Status = outcome.status;
    if (outcome.found) {
      check.Found = BytesOf(outcome.found, outcome.expected->Count);
      check.Expected = BytesOf(outcome.expected->Data, outcome.expected->Count);
    }
    check.Message = std::move(outcome.message);
  }
  TCheckStatus Status(size_t index) const { return report_.Patches[index].Status; }
  void MarkAlreadyApplied(size_t index) {
    TPatchCheck& check = report_.Patches[index];
    check.Status = TCheckStatus::AlreadyApplied;
    check.Found.clear();
    check.Expected.clear();
  }
  int32_t& StopsAt() { return report_.StopsAt; }

 private:
  TCheckReport& report_;
};

// Each patch's check kept in brief.
class TBriefReport {
 public:
  explicit TBriefReport(TCheckRows& rows) : rows_(rows) {}
  void Reserve(size_t count) { rows_.Rows.reserve(count); }
  void Add(int32_t number, int32_t offset, std::string_view name, TOutcome& outcome) {
    TPatchRow row{.Number = number, .Offset = offset, .Status = outcome.status, .Name = name};
    if (outcome.found) {
      row.MismatchCount = outcome.expected->Count;
      row.Mismatch = static_cast<uint32_t>(rows_.Bytes.size());
      rows_.Bytes.insert(rows_.Bytes.end(), outcome.found, outcome.found + row.MismatchCount);
      rows_.Bytes.insert(rows_.Bytes.end(), outcome.expected->Data,
                         outcome.expected->Data + row.MismatchCount);
    }
    if (!outcome.message.empty()) {
      rows_.Messages.push_back(std::move(outcome.message));
      row.Message = static_cast<uint32_t>(rows_.Messages.size());
    }
    rows_.Rows.push_back(row);
  }
  TCheckStatus Status(size_t index) const { return rows_.Rows[index].Status; }
  void MarkAlreadyApplied(size_t index) {
    rows_.Rows[index].Status = TCheckStatus::AlreadyApplied;
    rows_.Rows[index].MismatchCount = 0;
  }
  int32_t& StopsAt() { return rows_.StopsAt; }

 private:
  TCheckRows& rows_;
};

bool Stops(TCheckStatus status) {
  return status == TCheckStatus::OutOfRange || status == TCheckStatus::BadPattern;
}

// The check, each patch's outcome kept by the report it fills.
template <class TReport>
void CheckInto(const TIniFile& patchFile, TMemoryImage& image, const TCheckCancelled& cancelled,
               TReport& report) try {
  TChainLinks links;
  const std::vector<int32_t> numbers = BytePatchNumbers(patchFile);
  report.Reserve(numbers.size());
  TUndoLog undo(image, numbers.size());
  int32_t nextOffset = OffsetAhead(patchFile, numbers, 0, image);
  for (size_t k = 0; k < numbers.size(); ++k) {
    if (cancelled && cancelled()) return;
    const int32_t offset = nextOffset;
    nextOffset = OffsetAhead(patchFile, numbers, k + 1, image);
    const std::string section = kPatchSection + std::to_string(numbers[k]);
    const std::string_view name = patchFile.ReadStringView(section, kNameKey, "");
    TBytePattern search, replace;
    TOutcome outcome;
    CheckOne(patchFile, section, offset, image, undo, links, k, search, replace, outcome);
    const bool stops = Stops(outcome.status);
    report.Add(numbers[k], offset, name, outcome);
    if (report.StopsAt() == 0 && stops) report.StopsAt() = numbers[k];
  }
  links.MarkAlreadyApplied(report);
} catch (const std::bad_alloc&) {
  // The image is whole again: the undo log has put it back.
  Raise(kSOutOfMemory);
}

// What the verdict is made of, from either kind of report.
struct TSummary {
  size_t total = 0;
  TStatusCounts counts;
  int32_t stopsAt = 0;
  TCheckStatus stopStatus = TCheckStatus::DoesNotMatch;
  std::string_view stopMessage = {};
};

TCheckCounts CountsOf(const TSummary& summary) {
  TCheckCounts counts;
  counts.Total = summary.total;
  const auto [willApply, alreadyApplied] = summary.counts;
  counts.WillApply = willApply;
  counts.AlreadyApplied = alreadyApplied;
  counts.NotMatching = counts.Total - willApply - alreadyApplied;
  counts.StopsAt = summary.stopsAt;
  if (summary.stopsAt) {
    counts.Verdict = summary.stopStatus == TCheckStatus::BadPattern ? TCheckVerdict::BadPatchFile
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

std::vector<std::string> VerdictLines(const TSummary& summary) {
  const TCheckCounts counts = CountsOf(summary);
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
      lines.push_back(Fmt(kVerdictOutOfRange, std::to_string(summary.stopsAt)));
      break;
    case TCheckVerdict::BadPatchFile: lines.push_back(kVerdictBadPatchFile); break;
  }
  if (summary.stopsAt)
    lines.push_back(Fmt(kVerdictStops, std::to_string(summary.stopsAt), summary.stopMessage));
  return lines;
}

TSummary SummaryOf(const TCheckReport& report) {
  TSummary summary{
      .total = report.Patches.size(), .counts = CountStatuses(report), .stopsAt = report.StopsAt};
  if (report.StopsAt) {
    const TPatchCheck& stop = report.StopPatch();
    summary.stopStatus = stop.Status;
    summary.stopMessage = stop.Message;
  }
  return summary;
}

TSummary SummaryOf(const TCheckRows& rows) {
  TSummary summary{
      .total = rows.Rows.size(), .counts = CountStatuses(rows), .stopsAt = rows.StopsAt};
  if (rows.StopsAt) {
    // Numbers may have gaps where the file lacks a section, so search by number.
    const TPatchRow& stop =
        *std::find_if(rows.Rows.begin(), rows.Rows.end(),
                      [&](const TPatchRow& row) { return row.Number == rows.StopsAt; });
    summary.stopStatus = stop.Status;
    summary.stopMessage = rows.MessageOf(stop);
  }
  return summary;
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

TCheckReport CheckBytePatches(const TIniFile& patchFile, TMemoryImage& image,
                              const TCheckCancelled& cancelled) {
  TCheckReport report;
  TFullReport full(report);
  CheckInto(patchFile, image, cancelled, full);
  return report;
}

TCheckReport CheckBytePatches(const TIniFile& patchFile, const std::string& gameFolder) {
  TMemoryImage image;
  LoadFileImage(InFolder(gameFolder, kExeName), image);
  return CheckBytePatches(patchFile, image);
}

TCheckReport CheckBytePatches(const TIniFile& patchFile, TMemoryImage& image) {
  return CheckBytePatches(patchFile, image, TCheckCancelled());
}

TCheckRows CheckBytePatchRows(const TIniFile& patchFile, TMemoryImage& image) {
  TCheckRows rows;
  TBriefReport brief(rows);
  CheckInto(patchFile, image, TCheckCancelled(), brief);
  return rows;
}

TCheckRows CheckBytePatchRows(const TIniFile& patchFile, const std::string& gameFolder) {
  TMemoryImage image;
  LoadFileImage(InFolder(gameFolder, kExeName), image);
  return CheckBytePatchRows(patchFile, image);
}

std::string_view TCheckRows::MessageOf(const TPatchRow& row) const {
  return row.Message ? std::string_view(Messages[row.Message - 1]) : std::string_view();
}

TCheckCounts CountsOf(const TCheckReport& report) { return CountsOf(SummaryOf(report)); }
TCheckCounts CountsOf(const TCheckRows& rows) { return CountsOf(SummaryOf(rows)); }

TCheckVerdict VerdictOf(const TCheckReport& report) { return CountsOf(report).Verdict; }
TCheckVerdict VerdictOf(const TCheckRows& rows) { return CountsOf(rows).Verdict; }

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

namespace {

template <class TRows>
TStatusCounts CountRowStatuses(const TRows& rows) {
  TStatusCounts counts;
  for (const auto& row : rows) {
    counts.willApply += row.Status == TCheckStatus::WillApply;
    counts.alreadyApplied += row.Status == TCheckStatus::AlreadyApplied;
  }
  return counts;
}

}  // namespace

TStatusCounts CountStatuses(const TCheckReport& report) { return CountRowStatuses(report.Patches); }

TStatusCounts CountStatuses(const TCheckRows& rows) { return CountRowStatuses(rows.Rows); }

std::vector<std::string> VerdictLines(const TCheckReport& report) {
  return VerdictLines(SummaryOf(report));
}
std::vector<std::string> VerdictLines(const TCheckRows& rows) {
  return VerdictLines(SummaryOf(rows));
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
