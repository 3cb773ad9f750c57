#include "cli/Report.h"

#include <charconv>
#include <cstdio>
#include <ostream>
#include <string>
#include <utility>

#include "cli/Printable.h"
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
  const size_t pad = text.size() < width ? width - text.size() : 0;
  if (align == TAlign::Right) line.append(pad, ' ');
  line += text;
  if (align == TAlign::Left) line.append(pad, ' ');
}

void AppendHex(std::string& text, const uint8_t* bytes, size_t count) {
  for (size_t i = 0; i < count; ++i) {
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
  size_t mismatch;
  std::string_view message;
};

// One patch's line, "%3d  0x%08X  %-15s  " and its name and notes, added to
// line: a report of thousands of patches is made without a format or a text
// of its own for each line.
void AppendReportLine(std::string& line, const TLine& patch, int32_t stopsAt) {
  char number[16];
  const char* end = std::to_chars(number, number + sizeof number, patch.number).ptr;
  AppendPadded(line, std::string_view(number, end), 3, TAlign::Right);
  line += "  0x";
  const auto offset = static_cast<uint32_t>(patch.offset);
  for (int shift = 28; shift >= 0; shift -= 4) line += kHexDigits[(offset >> shift) & 15];
  line += "  ";
  AppendPadded(line, StatusText(patch.status), 15, TAlign::Left);
  line += "  ";
  line += Printable(FileTextToActive(patch.name));
  const char* open = "  (";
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
  if (stopsAt && patch.number > stopsAt) {
    note();
    line += kNotReached;
  }
  if (std::string_view(open) == "; ") line += ")";
}

// The header, a line for each patch and the verdict.
template <class TPatches, class TLineOf>
void PrintLines(const TPatches& patches, TLineOf lineOf, int32_t stopsAt,
                const std::vector<std::string>& verdict, std::ostream& out) {
  if (!patches.empty()) out << kReportHeader << '\n';
  std::string line;
  for (const auto& patch : patches) {
    line.clear();
    AppendReportLine(line, lineOf(patch), stopsAt);
    line += '\n';
    out << line;
  }
  for (const std::string& verdictLine : verdict) out << verdictLine << '\n';
}

const char* VerdictCode(TCheckVerdict verdict) {
  switch (verdict) {
    case TCheckVerdict::NoPatches: return "no-patches";
    case TCheckVerdict::AllWillApply: return "all-will-apply";
    case TCheckVerdict::PartlyApplied: return "partly-applied";
    case TCheckVerdict::AlreadyApplied: return "already-applied";
    case TCheckVerdict::DoesNotFit: return "does-not-fit";
    case TCheckVerdict::BadPatchFile: return "bad-patch-file";
  }
  return "";
}

std::string ValueName(const TRegistryEdit& edit) {
  return edit.Name.empty() ? kDefaultValueName : edit.Name;
}

}  // namespace

void PrintReport(const TCheckReport& report, std::ostream& out) {
  PrintLines(
      report.Patches,
      [](const TPatchCheck& check) {
        return TLine{
            check.Number,       check.Offset,          check.Status,          check.Name,
            check.Found.data(), check.Expected.data(), check.Expected.size(), check.Message};
      },
      report.StopsAt, VerdictLines(report), out);
}

void PrintReport(const TCheckRows& rows, std::ostream& out) {
  PrintLines(
      rows.Rows,
      [&](const TPatchRow& row) {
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
      rows.StopsAt, VerdictLines(rows), out);
}

void AddJsonReport(const TCheckReport& report, TJson& json) {
  TJson& patches = json["patches"] = TJson::array();
  for (const TPatchCheck& check : report.Patches) {
    TJson patch = {{"number", check.Number},
                   {"name", check.Name},
                   {"offset", static_cast<uint32_t>(check.Offset)},
                   {"status", StatusText(check.Status)}};
    if (check.Status == TCheckStatus::DoesNotMatch && !check.Expected.empty()) {
      patch["found"] = Hex(check.Found);
      patch["expected"] = Hex(check.Expected);
    }
    patch["message"] = check.Message;
    patch["reached"] = !report.StopsAt || check.Number <= report.StopsAt;
    patches.push_back(std::move(patch));
  }
  const std::vector<std::string> lines = VerdictLines(report);
  json["verdict"] = VerdictCode(VerdictOf(report));
  json["verdictText"] = lines.empty() ? "" : lines[0];
  if (report.StopsAt) {
    json["stopsAt"] = report.StopsAt;
    json["stopsText"] = lines.size() > 1 ? lines[1] : "";
  } else {
    json["stopsAt"] = nullptr;
  }
}

void PrintRegistryEdits(const std::vector<TRegistryEdit>& edits, bool applied, std::ostream& out) {
  if (edits.empty()) return;
  out << kRegistryHeader << '\n';
  for (const TRegistryEdit& edit : edits) {
    char head[48];
    std::snprintf(head, sizeof head, "%3d  %-15s  %-13s  ", static_cast<int>(edit.Number),
                  OutcomeText(edit.Outcome, applied), ClassText(edit.Class));
    out << head << Printable(KeyText(edit)) << ", " << Printable(ValueName(edit)) << ", "
        << Printable(edit.Type) << ", " << Printable(edit.Data);
    if (!edit.Why.empty()) out << "  (" << Printable(edit.Why) << ")";
    out << '\n';
  }
}

void PrintLeftOut(const std::vector<TRegistryEdit>& edits, std::ostream& out) {
  const auto name = [&](auto leftOut) {
    for (const TRegistryEdit& edit : edits)
      if (leftOut(edit))
        out << Fmt(kLeftOutEdit, std::to_string(edit.Number), Printable(EditText(edit))) << '\n';
  };
  if (const size_t notAllowed = CountNotAllowed(edits)) {
    out << Fmt(kSystemEditsSkipped, std::to_string(notAllowed)) << '\n';
    name([](const TRegistryEdit& edit) { return edit.NotAllowed; });
  }
  if (const size_t refused = CountOutcome(edits, TRegistryEditOutcome::Refuse)) {
    out << Fmt(kEditsRefused, std::to_string(refused)) << '\n';
    name([](const TRegistryEdit& edit) { return edit.Outcome == TRegistryEditOutcome::Refuse; });
  }
}

void AddJsonRegistryEdits(const std::vector<TRegistryEdit>& edits, bool applied, TJson& json) {
  TJson& items = json["registryEdits"] = TJson::array();
  for (const TRegistryEdit& edit : edits) {
    std::string key = edit.Key;
    if (!key.empty() && key.back() == '\\') key.pop_back();
    items.push_back({{"number", edit.Number},
                     {"root", edit.RootName},
                     {"key", key},
                     {"name", edit.Name},
                     {"type", edit.Type},
                     {"data", edit.Data},
                     {"class", ClassText(edit.Class)},
                     {"status", OutcomeText(edit.Outcome, applied)},
                     {"why", edit.Why}});
  }
}
