/*
 * Turns check reports, registry edits and Apply outcomes into terminal lines and JSON members.
 * Each of the two report shapes is mapped to a TLine by a lambda: TCheckReport keeps each patch's
 * bytes in its own vectors, and TCheckRows keeps them in one shared buffer. Both then go through
 * PrintLines and AppendReportLine, so a row reads the same from either shape. Registry edits are
 * printed by PrintRegistryEdits and PrintLeftOut, or added as JSON through AddJsonEdits.
 * OutcomeLines builds the summary lines, and AddJsonOutcome also stores them under "lines".
 */
#include "cli/Report.h"

#include <charconv>
#include <cstdio>
#include <ostream>
#include <string>
#include <utility>

#include "cli/Printable.h"
#include "engine/Clashes.h"
#include "platform/Error.h"
#include "platform/Text.h"

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";
constexpr char kReportHeader[] = "  #  offset      status           name";
constexpr char kNotReached[] = "not reached: Apply stops before it";
constexpr char kRegistryHeader[] = "reg  status           class          key, name, type, data";
constexpr char kSystemEditsSkipped[] =
    "System edits skipped: %s (--allow-system-registry makes them)";
constexpr char kEditsRefused[] = "Registry edits refused: %s (never made)";
// Under each of the two lines above, one line per edit it counts.
constexpr char kLeftOutEdit[] = "  RegEdit%s: %s";

// Text at least width characters wide, spaces added on its left (aligned
// right) or on its right.
enum class TAlign { Left, Right };
void AppendPadded(std::string& line, std::string_view text, size_t width, TAlign align) {
  // pad is zero when the text is already as wide as width or wider, so long text is never cut:
  // "1234" at width 3 is appended as it is.
  const size_t pad = text.size() < width ? width - text.size() : 0;
  if (align == TAlign::Right) line.append(pad, ' ');
  line += text;
  if (align == TAlign::Left) line.append(pad, ' ');
}

void AppendHex(std::string& text, const uint8_t* bytes, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    // The high nibble comes first, so byte 0x3A gives "3A", in the upper-case digits of
    // kHexDigits.
    text += kHexDigits[bytes[i] >> 4];
    text += kHexDigits[bytes[i] & 15];
  }
}

// What a report line shows of one patch, from either kind of report.
struct TLine {
  int32_t number, offset;
  TCheckStatus status;
  std::string_view name;
  const uint8_t* found;  // with as many expected: a mismatch, for DoesNotMatch
  const uint8_t* expected;
  // The number of bytes at found and at expected each; zero leaves out the found/expected note
  // even for DoesNotMatch.
  size_t mismatch;
  std::string_view message;
};

// One patch's line, "%3d  0x%08X  %-15s  " and its name and notes, added to
// line: a report of thousands of patches is made without a format or a text
// of its own for each line.
void AppendReportLine(std::string& line, const TLine& patch, int32_t stopsAt,
                      const TMisfit* misfit) {
  char number[16];
  // 16 chars hold any int32_t (at most 11 with the sign), so to_chars always fits and only its end
  // pointer is used.
  const char* end = std::to_chars(number, number + sizeof number, patch.number).ptr;
  AppendPadded(line, std::string_view(number, end), 3, TAlign::Right);
  line += "  0x";
  const auto offset = static_cast<uint32_t>(patch.offset);
  // Eight nibbles from the highest, so offset 0x1A2B gives "00001A2B"; a negative offset is cast
  // first and shows its two's complement digits.
  for (int shift = 28; shift >= 0; shift -= 4) line += kHexDigits[(offset >> shift) & 15];
  line += "  ";
  AppendPadded(line, StatusText(patch.status), 15, TAlign::Left);
  line += "  ";
  line += Printable(FileTextToActive(patch.name));
  const char* open = "  (";
  // open starts as "  (" and each note swaps in "; ", so the first note opens the parenthesis and
  // every later one is set off by "; ".
  const auto note = [&] { line += std::exchange(open, "; "); };
  if (patch.status == TCheckStatus::DoesNotMatch && patch.mismatch > 0) {
    note();
    line += "found ";
    AppendHex(line, patch.found, patch.mismatch);
    line += ", expected ";
    AppendHex(line, patch.expected, patch.mismatch);
  }
  if (!patch.message.empty()) {
    note();
    line += Printable(patch.message);
  }
  if (misfit && misfit->Cause != TMisfitCause::None) {
    note();
    line += Printable(FileTextToActive(MisfitText(*misfit)));
  }
  // stopsAt zero means no patch stops the Apply; otherwise each patch numbered after it is marked,
  // e.g. stopsAt 4 marks patch 5 onward.
  if (stopsAt && patch.number > stopsAt) {
    note();
    line += kNotReached;
  }
  // open holds "; " only after some note was written, so the parenthesis is closed only when it
  // was opened.
  if (std::string_view(open) == "; ") line += ")";
}

// The header, a line for each patch (misfits, when given, one per patch) and
// the verdict.
template <class TPatches, class TLineOf>
void PrintLines(const TPatches& patches, TLineOf lineOf, int32_t stopsAt,
                const std::vector<TMisfit>* misfits, const std::vector<std::string>& verdict,
                std::ostream& out) {
  // An empty list gets no header, but its verdict lines are still written.
  if (!patches.empty()) out << kReportHeader << '\n';
  std::string line;
  for (size_t i = 0; i < patches.size(); ++i) {
    // One string is reused for every patch, keeping its capacity across thousands of lines.
    line.clear();
    // misfits is indexed by position, so when given it needs at least as many entries as there are
    // patches.
    AppendReportLine(line, lineOf(patches[i]), stopsAt, misfits ? &(*misfits)[i] : nullptr);
    line += '\n';
    out << line;
  }
  for (const std::string& verdictLine : verdict) out << verdictLine << '\n';
}

// The lines after an Apply's report (predicted: after a check's), each
// count in the form that agrees with it.
constexpr char kWritten[] = "Written: %s, %s";
constexpr char kWillWrite[] = "apply will write: %s, %s";
constexpr char kNothingWritten[] = "Nothing written: %s";
constexpr char kNothingWillBeWritten[] = "apply will write nothing: %s";
constexpr char kLeftOut[] = "Left out: %s";
constexpr char kWillLeaveOut[] = "apply will leave out: %s";
constexpr char kBytePatch[] = "%s byte patch";
constexpr char kBytePatches[] = "%s byte patches";
constexpr char kRegistryValue[] = "%s registry value";
constexpr char kRegistryValues[] = "%s registry values";
constexpr char kWhyAlreadyApplied[] = "every byte patch is already applied";
constexpr char kWhyNoneWillApply[] = "no byte patch will apply";
constexpr char kWhyStops[] = "Apply stops at byte patch %s";
constexpr char kWhyRegistryStops[] = "a registry value cannot be made";
constexpr char kWhyNothingToWrite[] = "there is no byte patch and no registry value to write";
constexpr char kWhyAllLeftOut[] = "every registry edit is left out";
constexpr char kOneNotMatching[] = "%s byte patch that does not match";
constexpr char kNotMatching[] = "%s byte patches that do not match";
constexpr char kOneNotAllowed[] = "%s system edit not allowed";
constexpr char kNotAllowed[] = "%s system edits not allowed";
constexpr char kOneRefused[] = "%s registry edit refused";
constexpr char kRefused[] = "%s registry edits refused";
constexpr char kOneSkipped[] = "%s registry edit skipped";
constexpr char kSkipped[] = "%s registry edits skipped";

// ByCount picks the one or many form: count 1 with kBytePatch gives "1 byte patch", and 3 gives "3
// byte patches".
std::string Counted(size_t count, const char* one, const char* many) {
  return Fmt(ByCount(count, one, many), std::to_string(count));
}

// The reason that follows "Nothing written" or its predicted form, chosen from how the Apply
// ended.
std::string WhyNothing(const TApplyOutcome& outcome) {
  switch (outcome.End) {
    case TApplyEnd::AlreadyApplied: return kWhyAlreadyApplied;
    case TApplyEnd::BadPatchFile:
      // With no stopping byte patch, a bad patch file means the registry phase failed; with one,
      // it falls through to name that patch.
      if (!outcome.Check.StopsAt) return kWhyRegistryStops;
      [[fallthrough]];
    case TApplyEnd::NothingWritten:
      // StopsAt 7 gives "Apply stops at byte patch 7".
      if (outcome.Check.StopsAt) return Fmt(kWhyStops, std::to_string(outcome.Check.StopsAt));
      return kWhyNoneWillApply;
    case TApplyEnd::Done:
    case TApplyEnd::InPart: break;
  }
  // Done or InPart with nothing written: either every registry edit was left out, or there was
  // nothing to write at all.
  return outcome.RegistryLeftOut() > 0 ? kWhyAllLeftOut : kWhyNothingToWrite;
}

std::string ValueName(const TRegistryEdit& edit) {
  // An empty value name stands for the key's default value and is shown as kDefaultValueName.
  return edit.Name.empty() ? kDefaultValueName : edit.Name;
}

}  // namespace

void PrintReport(const TCheckReport& report, std::ostream& out,
                 const std::vector<TMisfit>* misfits) {
  PrintLines(
      report.Patches,
      [](const TPatchCheck& check) {
        // The mismatch length is Expected's size, and AppendReportLine reads that many bytes from
        // Found too.
        return TLine{
            check.Number,       check.Offset,          check.Status,          check.Name,
            check.Found.data(), check.Expected.data(), check.Expected.size(), check.Message};
      },
      report.StopsAt, misfits, VerdictLines(report), out);
}

void PrintReport(const TCheckRows& rows, std::ostream& out, const std::vector<TMisfit>* misfits) {
  PrintLines(
      rows.Rows,
      [&](const TPatchRow& row) {
        // Row bytes sit in rows.Bytes: the found bytes start at row.Mismatch and the expected
        // bytes follow them, MismatchCount each, e.g. Mismatch 10 and count 3 put found at 10..12
        // and expected at 13..15.
        const uint8_t* found = rows.Bytes.data() + row.Mismatch;
        return TLine{row.Number,
                     row.Offset,
                     row.Status,
                     row.Name,
                     found,
                     found + row.MismatchCount,
                     row.MismatchCount,
                     rows.MessageOf(row)};
      },
      rows.StopsAt, misfits, VerdictLines(rows), out);
}

void AddJsonReport(const TCheckReport& report, TJson& json, const std::vector<TMisfit>* misfits) {
  // Any earlier "patches" member is replaced by an empty array; the reference points at the stored
  // member, so the pushes land in the document.
  TJson& patches = json["patches"] = TJson::array();
  for (size_t i = 0; i < report.Patches.size(); ++i) {
    const TPatchCheck& check = report.Patches[i];
    TJson patch = {{"number", check.Number},
                   {"name", check.Name},
                   {"offset", static_cast<uint32_t>(check.Offset)},
                   {"status", StatusText(check.Status)}};
    if (check.Status == TCheckStatus::DoesNotMatch && !check.Expected.empty()) {
      patch["found"] = Hex(check.Found);
      patch["expected"] = Hex(check.Expected);
    }
    // Unlike the terminal line, the JSON always carries "message", empty or not.
    patch["message"] = check.Message;
    // Matches the terminal's "not reached" note: true when no patch stops the Apply or the number
    // is at most StopsAt.
    patch["reached"] = !report.StopsAt || check.Number <= report.StopsAt;
    if (misfits && (*misfits)[i].Cause != TMisfitCause::None) {
      patch["cause"] = MisfitCode((*misfits)[i].Cause);
      patch["causeText"] = MisfitText((*misfits)[i]);
    }
    patches.push_back(std::move(patch));
  }
  const std::vector<std::string> lines = VerdictLines(report);
  const TCheckCounts counts = CountsOf(report);
  json["verdict"] = VerdictCode(counts.Verdict);
  json["counts"] = {{"total", counts.Total},
                    {"willApply", counts.WillApply},
                    {"alreadyApplied", counts.AlreadyApplied},
                    {"notMatching", counts.NotMatching}};
  // The first verdict line is the verdict itself; when StopsAt is set, the second says where the
  // Apply stops.
  json["verdictText"] = lines.empty() ? "" : lines[0];
  if (report.StopsAt) {
    json["stopsAt"] = report.StopsAt;
    json["stopsText"] = lines.size() > 1 ? lines[1] : "";
  } else {
    // JSON null rather than 0 when no patch stops the Apply.
    json["stopsAt"] = nullptr;
  }
}

void PrintRegistryEdits(const std::vector<TRegistryEdit>& edits, bool applied, std::ostream& out) {
  if (edits.empty()) return;
  out << kRegistryHeader << '\n';
  for (const TRegistryEdit& edit : edits) {
    char head[48];
    // The fields take 37 characters plus the terminator; snprintf cuts a longer head to fit the 48
    // bytes.
    std::snprintf(head, sizeof head, "%3d  %-15s  %-13s  ", static_cast<int>(edit.Number),
                  OutcomeText(edit.Outcome, applied), ClassText(edit.Class));
    out << head << Printable(KeyText(edit)) << ", " << Printable(ValueName(edit)) << ", "
        << Printable(edit.Type) << ", " << Printable(edit.Data);
    if (!edit.Why.empty()) out << "  (" << Printable(edit.Why) << ")";
    out << '\n';
  }
}

void PrintLeftOut(const std::vector<TRegistryEdit>& edits, std::ostream& out) {
  // Takes a predicate and writes one kLeftOutEdit line for each edit it picks, in the order of
  // edits.
  const auto name = [&](auto leftOut) {
    for (const TRegistryEdit& edit : edits)
      if (leftOut(edit))
        out << Fmt(kLeftOutEdit, std::to_string(edit.Number), Printable(EditText(edit))) << '\n';
  };
  // Each section, count line and its edits, appears only when its count is not zero.
  if (const size_t notAllowed = CountNotAllowed(edits)) {
    out << Fmt(kSystemEditsSkipped, std::to_string(notAllowed)) << '\n';
    name([](const TRegistryEdit& edit) { return edit.NotAllowed; });
  }
  if (const size_t refused = CountOutcome(edits, TRegistryEditOutcome::Refuse)) {
    out << Fmt(kEditsRefused, std::to_string(refused)) << '\n';
    name([](const TRegistryEdit& edit) { return edit.Outcome == TRegistryEditOutcome::Refuse; });
  }
}

namespace {

void AddJsonEdits(const std::vector<TRegistryEdit>& edits, bool applied, const char* status,
                  TJson& json) {
  TJson& items = json["registryEdits"] = TJson::array();
  for (const TRegistryEdit& edit : edits) {
    std::string key = edit.Key;
    if (!key.empty() && key.back() == '\\') key.pop_back();
    // With a status given, it replaces every edit's outcome text and "why" is left empty.
    items.push_back({{"number", edit.Number},
                     {"root", edit.RootName},
                     {"key", key},
                     {"name", edit.Name},
                     {"type", edit.Type},
                     {"data", edit.Data},
                     {"class", ClassText(edit.Class)},
                     {"status", status ? status : OutcomeText(edit.Outcome, applied)},
                     {"why", status ? "" : edit.Why}});
  }
}

}  // namespace

void AddJsonRegistryEdits(const std::vector<TRegistryEdit>& edits, bool applied, TJson& json) {
  AddJsonEdits(edits, applied, nullptr, json);
}

void AddJsonRegistryEdits(const std::vector<TRegistryEdit>& edits, const char* status,
                          TJson& json) {
  // applied is passed as false because the given status stands in for every outcome text.
  AddJsonEdits(edits, false, status, json);
}

std::vector<std::string> OutcomeLines(const TApplyOutcome& outcome, bool predicted) {
  std::vector<std::string> lines;
  // A run that writes all the file asks for is said by its verdict alone.
  if (outcome.End == TApplyEnd::Done && !outcome.WroteNothing()) return lines;
  // A bad patch file gives only the nothing-written line; the left-out line after it is skipped.
  const bool stops = outcome.End == TApplyEnd::BadPatchFile;
  if (outcome.WroteNothing() || stops) {
    lines.push_back(Fmt(predicted ? kNothingWillBeWritten : kNothingWritten, WhyNothing(outcome)));
  } else {
    lines.push_back(Fmt(predicted ? kWillWrite : kWritten,
                        Counted(outcome.BytePatches, kBytePatch, kBytePatches),
                        Counted(outcome.ValuesSet, kRegistryValue, kRegistryValues)));
  }
  if (stops) return lines;
  std::string leftOut;
  const auto add = [&](size_t count, const char* one, const char* many) {
    // Nonzero counts are joined with ", ", e.g. NotMatching 2 and Refused 1 give "2 byte patches
    // that do not match, 1 registry edit refused".
    if (count) leftOut += (leftOut.empty() ? "" : ", ") + Counted(count, one, many);
  };
  add(outcome.NotMatching, kOneNotMatching, kNotMatching);
  add(outcome.NotAllowed, kOneNotAllowed, kNotAllowed);
  add(outcome.Refused, kOneRefused, kRefused);
  add(outcome.Skipped, kOneSkipped, kSkipped);
  if (!leftOut.empty()) lines.push_back(Fmt(predicted ? kWillLeaveOut : kLeftOut, leftOut));
  return lines;
}

void AddJsonOutcome(const TApplyOutcome& outcome, bool predicted, TJson& json) {
  // "lines" holds the same lines the terminal shows, empty for a run that wrote all the file asks
  // for.
  json["outcome"] = {{"end", ApplyEndCode(outcome.End)},
                     {"predicted", predicted},
                     {"registryPhase", outcome.RegistryPhase},
                     {"bytePatches", outcome.BytePatches},
                     {"notMatching", outcome.NotMatching},
                     {"valuesSet", outcome.ValuesSet},
                     {"notAllowed", outcome.NotAllowed},
                     {"refused", outcome.Refused},
                     {"skipped", outcome.Skipped},
                     {"lines", OutcomeLines(outcome, predicted)}};
}
