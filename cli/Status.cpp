// morvi-cli status: what Morvi applied to a game folder, from its record.

#include <cstdio>
#include <ostream>

#include "cli/CommandLine.h"
#include "cli/Commands.h"
#include "cli/ExitCodes.h"
#include "cli/Printable.h"
#include "engine/Backup.h"
#include "engine/Record.h"
#include "platform/Error.h"
#include "platform/PathText.h"

const char kStatusUsage[] =
    "usage: morvi-cli status --game DIR [--json]\n"
    "\n"
    "Tells what Morvi applied to DIR's FF7.EXE, from its record FF7.MORVIRECORD:\n"
    "whether the backup FF7.MORVIBACKUP exists, whether the record is in use (or\n"
    "set aside or damaged, and why), then each recorded patch in the order it was\n"
    "applied, with when, and each of its places (offset, length) and registry\n"
    "values: still there, not there, changed since, or written since by a later\n"
    "patch. Writes nothing.\n"
    "  --json   the status as one JSON document on standard output\n"
    "exit codes: 0 told, 4 FF7.EXE cannot be read\n";

namespace {

constexpr char kBackupPresent[] = "backup: %s";
constexpr char kBackupMissing[] = "backup: none";
constexpr char kRecordNone[] = "record: none: Morvi has applied nothing here since it keeps one";
constexpr char kRecordInUse[] = "record: in use, %s patches";
constexpr char kRecordInUseOne[] = "record: in use, 1 patch";
constexpr char kRecordSetAside[] = "record: set aside, not used: %s";
constexpr char kRecordDamaged[] = "record: damaged, not used: %s";
constexpr char kPlaceHeader[] = "       offset      length  state";
constexpr char kPastEnd[] = " (added past the end)";

constexpr char kStateThere[] = "still there";
constexpr char kStateNotThere[] = "not there";
constexpr char kStateChangedSince[] = "changed since";
constexpr char kStateWrittenSince[] = "written since by %s";
constexpr char kEntryInPart[] = "in part";
constexpr char kEntryAllWrittenSince[] = "written since by later patches";

// The later patch named as the terminal may show it, or, for a JSON
// document (whose writing escapes what needs it), as the record holds it.
enum class TNameFor { Terminal, Json };

// by indexes record.Entries and is read only for WrittenSince, where it must name an existing
// entry; for other states it is ignored.
std::string PlaceStateText(TPlaceState state, size_t by, const TRecord& record,
                           TNameFor nameFor = TNameFor::Terminal) {
  switch (state) {
    case TPlaceState::There: return kStateThere;
    case TPlaceState::NotThere: return kStateNotThere;
    case TPlaceState::ChangedSince: return kStateChangedSince;
    case TPlaceState::WrittenSince: {
      const std::string& name = record.Entries[by].Patch;
      // The terminal gets the name through Printable; JSON gets it as the record holds it, since
      // its writer escapes what needs it.
      return Fmt(kStateWrittenSince, nameFor == TNameFor::Json ? name : Printable(name));
    }
  }
  // Reached only for a value outside the enum, which gives empty text.
  return "";
}

const char* EntryStateText(TEntryState state) {
  switch (state) {
    case TEntryState::There: return kStateThere;
    case TEntryState::InPart: return kEntryInPart;
    case TEntryState::ChangedSince: return kStateChangedSince;
    case TEntryState::NotThere: return kStateNotThere;
    case TEntryState::WrittenSince: return kEntryAllWrittenSince;
  }
  return "";
}

// The one line on the record: its verdict, with the record's Why after it when set aside or
// damaged.
std::string RecordLine(const TGameStatus& status) {
  const TRecordState& record = status.Record;
  switch (record.Verdict) {
    case TRecordVerdict::None: return kRecordNone;
    case TRecordVerdict::InUse:
      // Exactly one entry takes the singular line; three give "record: in use, 3 patches", and
      // none gives "0 patches".
      return record.Record.Entries.size() == 1
                 ? kRecordInUseOne
                 : Fmt(kRecordInUse, std::to_string(record.Record.Entries.size()));
    case TRecordVerdict::SetAside: return Fmt(kRecordSetAside, record.Why);
    case TRecordVerdict::Damaged: return Fmt(kRecordDamaged, record.Why);
  }
  return "";
}

}  // namespace

int RunStatus(const TArguments& parsed, const TConsole& console, TJson* json) {
  if (!parsed.positional.empty()) throw TUsageError{Fmt(kExtraArgument, parsed.positional[0])};
  const std::string folder = GameFolderText(parsed);
  std::ostream& out = console.out;
  const TGameStatus status = ReadGameStatus(folder);
  const TRecord& record = status.Record.Record;
  // With --json the whole status goes into the document and no terminal lines are written; EndJson
  // writes it and gives the exit code.
  if (json) {
    (*json)["backup"] = status.BackupExists ? TJson(InFolder(folder, kBackupName)) : TJson(nullptr);
    (*json)["record"] = RecordVerdictCode(status.Record.Verdict);
    if (!status.Record.Why.empty()) (*json)["recordWhy"] = status.Record.Why;
    TJson& patches = (*json)["patches"] = TJson::array();
    for (size_t i = 0; i < record.Entries.size(); ++i) {
      const TRecordEntry& entry = record.Entries[i];
      // Checks runs parallel to Entries by index, and each check's Values parallel to the entry's
      // Values.
      const TEntryCheck& check = status.Record.Checks[i];
      TJson places = TJson::array();
      for (const TPlace& place : check.Places)
        places.push_back(
            {{"offset", place.Offset},
             {"length", place.Length},
             {"pastEnd", place.Grown},
             {"state", PlaceStateText(place.State, place.By, record, TNameFor::Json)}});
      TJson values = TJson::array();
      // Registry values are listed after the places, each paired with its check by the same index
      // v.
      for (size_t v = 0; v < entry.Values.size(); ++v)
        values.push_back({{"value", ValueText(entry.Values[v])},
                          {"state", PlaceStateText(check.Values[v].State, check.Values[v].By,
                                                   record, TNameFor::Json)}});
      patches.push_back({{"name", entry.Patch},
                         {"sha256", entry.Sha256},
                         {"time", entry.Time},
                         {"state", EntryStateText(check.State)},
                         {"places", std::move(places)},
                         {"registryValues", std::move(values)}});
    }
    return EndJson(*json, kExitDone, out);
  }
  out << (status.BackupExists ? Fmt(kBackupPresent, InFolder(folder, kBackupName)) : kBackupMissing)
      << '\n'
      << RecordLine(status) << '\n';
  for (size_t i = 0; i < record.Entries.size(); ++i) {
    const TRecordEntry& entry = record.Entries[i];
    const TEntryCheck& check = status.Record.Checks[i];
    char number[32];
    // Patches are numbered from 1 in record order, right-aligned in three columns.
    std::snprintf(number, sizeof number, "%3zu  ", i + 1);
    out << number << Printable(entry.Patch) << "  " << entry.Time << "  "
        << EntryStateText(check.State) << '\n';
    // The place header appears only for an entry that has places.
    if (!check.Places.empty()) out << kPlaceHeader << '\n';
    for (const TPlace& place : check.Places) {
      char line[64];
      // The offset shows as eight hex digits and the length right-aligned in six; the line takes
      // 27 characters, well within 64.
      std::snprintf(line, sizeof line, "       0x%08X  %6u  ", static_cast<unsigned>(place.Offset),
                    static_cast<unsigned>(place.Length));
      // A place that grew the file is marked as added past the end.
      out << line << PlaceStateText(place.State, place.By, record) << (place.Grown ? kPastEnd : "")
          << '\n';
    }
    for (size_t v = 0; v < entry.Values.size(); ++v)
      out << "       " << Printable(ValueText(entry.Values[v])) << "  "
          << PlaceStateText(check.Values[v].State, check.Values[v].By, record) << '\n';
  }
  return kExitDone;
}
