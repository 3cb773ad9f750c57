#include "engine/Record.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <utility>

#include "engine/Backup.h"
#include "engine/BytePatch.h"
#include "engine/RegistryEdit.h"
#include "platform/Error.h"
#include "platform/Files.h"
#include "platform/MemoryImage.h"
#include "platform/Messages.h"
#include "platform/PathText.h"
#include "platform/Sha256.h"
#include "platform/Text.h"

namespace {

// Stands for "no entry" wherever an entry index is expected, as a coverage owner or in
// laterGrowth; as the largest size_t it can never be a real index.
constexpr size_t kNone = static_cast<size_t>(-1);

// Two lower-case digits per byte; an empty vector gives an empty text.
std::string HexText(const std::vector<uint8_t>& bytes) {
  return LowerHexText(bytes.data(), bytes.size());
}

// Accepts either case, so hex written in capitals reads as well; any other character gives -1,
// which ParseHex treats as failure.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Text "0aFf" gives {0x0A, 0xFF}; an empty text gives no bytes and succeeds. The vector is resized
// before the digits are checked, so on a false return it holds partly filled contents, which the
// reader never keeps because it fails.
bool ParseHex(const std::string& text, std::vector<uint8_t>& bytes) {
  if (text.size() % 2) return false;
  bytes.resize(text.size() / 2);
  for (size_t i = 0; i < bytes.size(); ++i) {
    const int high = HexDigit(text[2 * i]), low = HexDigit(text[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    bytes[i] = static_cast<uint8_t>(high << 4 | low);
  }
  return true;
}

// Names and keys are in the active code page; the file holds UTF-8.
std::string ToUtf8(const std::string& active) { return Utf16ToUtf8(ActiveToUtf16(active)); }
std::string FromUtf8(const std::string& utf8) { return Utf16ToActive(Utf8ToUtf16(utf8)); }

// Current UTC time as year-month-dayThh:mm:ssZ, cut to whole seconds; system_clock counts from the
// Unix epoch, so the date fields read off it are UTC.
std::string NowText() {
  using namespace std::chrono;
  const auto now = floor<seconds>(system_clock::now());
  // Flooring to days gives midnight of the same day, so now minus day is the time of day, which
  // hh_mm_ss splits into hours, minutes and seconds.
  const auto day = floor<days>(now);
  const year_month_day date{day};
  const hh_mm_ss<seconds> time{now - day};
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()));
  return text;
}

// A string as JSON writes it; the text is UTF-8 already.
void AppendString(std::string& out, std::string_view text) {
  static constexpr char kDigits[] = "0123456789abcdef";
  out += '"';
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte == 0x7F) {
      out += "\\u00";
      out += kDigits[byte >> 4];
      out += kDigits[byte & 15];
    } else {
      out += c;
    }
  }
  out += '"';
}

// Objects are built member by member: only an object's first member passes first = true, every
// other one is preceded by a comma.
void AppendMember(std::string& out, const char* name, std::string_view text, bool first = false) {
  if (!first) out += ',';
  AppendString(out, name);
  out += ':';
  AppendString(out, text);
}

// The number is written in decimal and unquoted; the reader accepts only such non-negative
// integers for sizes, offsets, lengths, types and the version.
void AppendMember(std::string& out, const char* name, uint64_t number, bool first = false) {
  if (!first) out += ',';
  AppendString(out, name);
  out += ':';
  out += std::to_string(number);
}

// AppendMember of the bytes' hex text, written in place: hex digits need no
// escaping, and a record holds two texts a run.
void AppendHexMember(std::string& out, const char* name, const std::vector<uint8_t>& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  // Always leads with a comma, so this form serves only members after an object's first.
  out += ',';
  AppendString(out, name);
  out += ":\"";
  for (const uint8_t byte : bytes) {
    out += kDigits[byte >> 4];
    out += kDigits[byte & 15];
  }
  out += '"';
}

// A registry value as {"type":number,"data":"hex"}; the reader requires both members.
void AppendValue(std::string& out, const TRegistryValue& value) {
  out += '{';
  AppendMember(out, "type", value.Type, true);
  AppendMember(out, "data", HexText(value.Data));
  out += '}';
}

// Written by hand rather than through a JSON document: a document's
// destructor needs memory, and a write that runs out must fail cleanly.
void AppendEntry(std::string& out, const TRecordEntry& entry) {
  // The reader checks members by their presence, not their position, but the runs must stay in
  // offset order, as CheckEntry demands when the record is read back.
  out += '{';
  AppendMember(out, "patch", ToUtf8(entry.Patch), true);
  AppendMember(out, "sha256", entry.Sha256);
  AppendMember(out, "time", entry.Time);
  AppendMember(out, "sizeBefore", entry.SizeBefore);
  AppendMember(out, "sizeAfter", entry.SizeAfter);
  out += ",\"runs\":[";
  for (size_t i = 0; i < entry.Runs.size(); ++i) {
    const TRecordRun& run = entry.Runs[i];
    out += i ? ",{" : "{";
    AppendMember(out, "offset", run.Offset, true);
    AppendHexMember(out, "before", run.Before);
    AppendHexMember(out, "after", run.After);
    out += '}';
  }
  out += ']';
  AppendMember(out, "grown", HexText(entry.Grown));
  out += ",\"registry\":[";
  for (size_t i = 0; i < entry.Values.size(); ++i) {
    const TRecordValue& value = entry.Values[i];
    out += i ? ",{" : "{";
    AppendMember(out, "root", RootCode(value.Root), true);
    AppendMember(out, "key", ToUtf8(value.Key));
    AppendMember(out, "name", ToUtf8(value.Name));
    out += ",\"before\":";
    // null marks a value that did not exist before the write; it is the only place the reader
    // accepts null.
    if (value.Before)
      AppendValue(out, *value.Before);
    else
      out += "null";
    out += ",\"after\":";
    AppendValue(out, value.After);
    out += '}';
  }
  out += "]}";
}

// The record read event by event straight into its structures: no JSON
// document is built, so a hostile text costs no more than the record it
// makes, and nothing is left to free that would need memory.
class TRecordReader {
 public:
  using TBasic = nlohmann::json;

  // Keeps references only: path and record must outlive the parse. The record is filled as events
  // arrive, so a Raise leaves it partly built, and the exception then leaves ParseRecord without
  // returning it.
  TRecordReader(const std::string& path, TRecord& record) : path_(path), record_(record) {}

  // Entries.size() already counts the entry being read, so it is that entry's number counted from
  // one: a fault in the third entry reports 3. Faults outside any entry get the general
  // not-a-record reason.
  [[noreturn]] void Fail() const {
    const bool inEntry = std::any_of(stack_.begin(), stack_.end(),
                                     [](const TFrame& f) { return f.kind == TKind::Entry; });
    if (inEntry)
      Raise(Fmt(kSRecordDamaged, path_, Fmt(kWhyBadEntry, std::to_string(record_.Entries.size()))));
    Raise(Fmt(kSRecordDamaged, path_, kWhyNotRecord));
  }

  // null is valid only as a registry value's before; marking kBefore while leaving the optional
  // empty records that the value did not exist.
  bool null() {
    if (stack_.empty() || Top() != TKind::Value || Key() != "before") Fail();
    return Seen(kBefore);
  }
  // Booleans, negative integers (nlohmann reports non-negative ones through number_unsigned),
  // floats and binary data never occur in the format, so each fails.
  bool boolean(bool) { Fail(); }
  bool number_integer(TBasic::number_integer_t) { Fail(); }
  bool number_float(TBasic::number_float_t, const std::string&) { Fail(); }
  bool binary(TBasic::binary_t&) { Fail(); }

  // Dispatches on the kind of the innermost frame and the key last read in it. Sizes, offsets and
  // lengths are bounded by kMaxImageSize before they are narrowed to 32 bits, and Seen lets each
  // member be given only once.
  bool number_unsigned(TBasic::number_unsigned_t number) {
    if (stack_.empty()) Fail();
    const std::string& key = Key();
    switch (Top()) {
      case TKind::Root:
        // Only the exact current version is accepted; a record of any other version reads as
        // damaged.
        if (key != "version" || number != kRecordVersion) Fail();
        return Seen(kVersion);
      case TKind::Entry:
        if (number > kMaxImageSize) Fail();
        if (key == "sizeBefore") {
          Entry().SizeBefore = static_cast<uint32_t>(number);
          return Seen(kSizeBefore);
        }
        if (key != "sizeAfter") Fail();
        Entry().SizeAfter = static_cast<uint32_t>(number);
        return Seen(kSizeAfter);
      case TKind::Run:
        if (key != "offset" || number > kMaxImageSize) Fail();
        Entry().Runs.back().Offset = static_cast<uint32_t>(number);
        return Seen(kOffset);
      case TKind::Data:
        // Registry types are stored in 32 bits, so anything larger fails instead of being cut.
        if (key != "type" || number > 0xFFFFFFFFu) Fail();
        data_->Type = static_cast<uint32_t>(number);
        return Seen(kType);
      case TKind::EarlierPlace:
        if (number > kMaxImageSize) Fail();
        if (key == "offset") {
          record_.Earlier.back().Offset = static_cast<uint32_t>(number);
          return Seen(kOffset);
        }
        if (key != "length") Fail();
        record_.Earlier.back().Length = static_cast<uint32_t>(number);
        return Seen(kLength);
      default: Fail();
    }
  }

  // Strings are routed like numbers; a string under a key the frame does not know, or in a frame
  // that takes no strings, fails.
  bool string(std::string& text) {
    if (stack_.empty()) Fail();
    const std::string& key = Key();
    switch (Top()) {
      case TKind::Root:
        if (key != "format" || text != kRecordFormat) Fail();
        return Seen(kFormat);
      case TKind::Entry: return EntryText(key, text);
      case TKind::Run:
        // The comma operator runs Hex first, which fails on bad digits, and returns Seen's true.
        if (key == "before") return Hex(text, Entry().Runs.back().Before), Seen(kBefore);
        if (key != "after") Fail();
        return Hex(text, Entry().Runs.back().After), Seen(kAfter);
      case TKind::Value: return ValueText(key, text);
      case TKind::Data:
        if (key != "data") Fail();
        return Hex(text, data_->Data), Seen(kData);
      default: Fail();
    }
  }

  // The first object opens the root frame; any other object must sit where the format puts one.
  // Each object pushes a frame whose seen bits end_object later checks.
  bool start_object(std::size_t) {
    if (stack_.empty()) return Push(TKind::Root);
    switch (Top()) {
      case TKind::Entries:
        // The cap keeps any file from demanding an unbounded number of entries; the same cap
        // applies to earlier places below.
        if (record_.Entries.size() >= kMaxRecordEntries)
          Raise(Fmt(kSRecordDamaged, path_, kWhyTooManyEntries));
        record_.Entries.emplace_back();
        return Push(TKind::Entry);
      case TKind::Runs: Entry().Runs.emplace_back(); return Push(TKind::Run);
      case TKind::Earlier:
        if (record_.Earlier.size() >= kMaxRecordEntries)
          Raise(Fmt(kSRecordDamaged, path_, kWhyTooManyEntries));
        record_.Earlier.emplace_back();
        return Push(TKind::EarlierPlace);
      case TKind::Values: Entry().Values.emplace_back(); return Push(TKind::Value);
      // An object inside a value is its before or after state; data_ is pointed at it so that type
      // and data land there. The pointer stays valid because the value's vector grows only while
      // no Data frame is open.
      case TKind::Value: {
        TRecordValue& value = Entry().Values.back();
        if (Key() == "before") {
          Seen(kBefore);
          value.Before.emplace();
          data_ = &*value.Before;
        } else if (Key() == "after") {
          Seen(kAfter);
          data_ = &value.After;
        } else {
          Fail();
        }
        return Push(TKind::Data);
      }
      default: Fail();
    }
  }

  // Only four arrays exist in the format; each marks its member on the parent frame before its own
  // frame is pushed, and a top-level array fails because the stack is empty.
  bool start_array(std::size_t) {
    if (stack_.empty()) Fail();
    if (Top() == TKind::Root && Key() == "entries") return Seen(kEntries), Push(TKind::Entries);
    if (Top() == TKind::Root && Key() == "earlier") return Seen(kEarlier), Push(TKind::Earlier);
    if (Top() == TKind::Entry && Key() == "runs") return Seen(kRuns), Push(TKind::Runs);
    if (Top() == TKind::Entry && Key() == "registry") return Seen(kRegistry), Push(TKind::Values);
    Fail();
  }

  // Keys occur only inside objects, so a frame is always open; the key stays on the frame until
  // the next key replaces it.
  bool key(std::string& name) {
    stack_.back().key = name;
    return true;
  }

  bool end_object() {
    // One mask per TKind, in that enum's order: the members an object of that kind must hold.
    // Array kinds have 0, as end_object never ends them; the root's earlier list is optional.
    static constexpr unsigned kNeeds[] = {
        kFormat | kVersion | kEntries,
        0,
        kPatch | kSha256 | kTime | kSizeBefore | kSizeAfter | kRuns | kGrown | kRegistry,
        0,
        kOffset | kBefore | kAfter,
        0,
        kRoot | kKey | kName | kBefore | kAfter,
        kType | kData,
        0,
        kOffset | kLength,
    };
    const TFrame& frame = stack_.back();
    const unsigned needs = kNeeds[static_cast<int>(frame.kind)];
    // Required members are checked before CheckEntry, so it sees every size, run and growth set.
    if ((frame.seen & needs) != needs) Fail();
    if (frame.kind == TKind::Entry) CheckEntry(Entry());
    if (frame.kind == TKind::EarlierPlace) CheckEarlier();
    stack_.pop_back();
    return true;
  }

  // Arrays carry no required members, so an empty array is accepted.
  bool end_array() {
    stack_.pop_back();
    return true;
  }

  // Any syntax fault, trailing text after the root included, is reported as not JSON; the Raise
  // means sax_parse never sees a false return.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    Raise(Fmt(kSRecordDamaged, path_, kWhyNotJson));
  }

 private:
  // In the order of the table in end_object.
  enum class TKind { Root, Entries, Entry, Runs, Run, Values, Value, Data, Earlier, EarlierPlace };
  // One bit per member name. Bits are shared across kinds (kOffset serves runs and earlier places,
  // kBefore and kAfter serve runs and values) since each frame keeps its own set.
  enum : unsigned {
    kFormat = 1u << 0,
    kVersion = 1u << 1,
    kEntries = 1u << 2,
    kPatch = 1u << 3,
    kSha256 = 1u << 4,
    kTime = 1u << 5,
    kSizeBefore = 1u << 6,
    kSizeAfter = 1u << 7,
    kRuns = 1u << 8,
    kGrown = 1u << 9,
    kRegistry = 1u << 10,
    kOffset = 1u << 11,
    kBefore = 1u << 12,
    kAfter = 1u << 13,
    kRoot = 1u << 14,
    kKey = 1u << 15,
    kName = 1u << 16,
    kType = 1u << 17,
    kData = 1u << 18,
    kLength = 1u << 19,
    kEarlier = 1u << 20,
  };
  // key is the member name last read in this object; seen holds the bits of members already given.
  struct TFrame {
    TKind kind;
    std::string key;
    unsigned seen = 0;
  };

  TKind Top() const { return stack_.back().kind; }
  const std::string& Key() const { return stack_.back().key; }
  // The entry being read, valid only inside an Entry frame or a frame nested in it.
  TRecordEntry& Entry() { return record_.Entries.back(); }
  bool Push(TKind kind) {
    stack_.push_back({kind, {}, 0});
    return true;
  }
  // A member given twice is not the format.
  bool Seen(unsigned member) {
    // Returns true so that handlers can return its result directly.
    if (stack_.back().seen & member) Fail();
    stack_.back().seen |= member;
    return true;
  }
  void Hex(const std::string& text, std::vector<uint8_t>& bytes) const {
    if (!ParseHex(text, bytes)) Fail();
  }

  // sha256 and time are kept as the text given; only their presence is checked.
  bool EntryText(const std::string& key, const std::string& text) {
    if (key == "patch") return Entry().Patch = FromUtf8(text), Seen(kPatch);
    if (key == "sha256") return Entry().Sha256 = text, Seen(kSha256);
    if (key == "time") return Entry().Time = text, Seen(kTime);
    if (key != "grown") Fail();
    return Hex(text, Entry().Grown), Seen(kGrown);
  }

  // The root must be one of the codes RootOfCode knows; key and name are turned back from UTF-8
  // into the active code page.
  bool ValueText(const std::string& key, const std::string& text) {
    TRecordValue& value = Entry().Values.back();
    if (key == "root") {
      if (!RootOfCode(text, value.Root)) Fail();
      return Seen(kRoot);
    }
    if (key == "key") return value.Key = FromUtf8(text), Seen(kKey);
    if (key != "name") Fail();
    return value.Name = FromUtf8(text), Seen(kName);
  }

  // Runs apart, in order, within the size before, each a real change; the
  // growth as long as the sizes say.
  void CheckEntry(const TRecordEntry& entry) const {
    // SizeAfter - SizeBefore is taken only after the first test has ruled out a negative
    // difference. With sizes 100 and 120 the growth must be 20 bytes; a run at offset 10 of 5
    // bytes lets the next start no earlier than 15, and no run may reach past 100.
    if (entry.SizeAfter < entry.SizeBefore ||
        entry.Grown.size() != entry.SizeAfter - entry.SizeBefore)
      Fail();
    uint64_t end = 0;
    for (const TRecordRun& run : entry.Runs) {
      if (run.Before.size() != run.After.size() || run.Before.empty() || run.Offset < end ||
          run.Offset + run.Before.size() > entry.SizeBefore || run.Before == run.After)
        Fail();
      end = run.Offset + run.Before.size();
    }
  }

  // Each place a real stretch within the largest file, after the one before.
  void CheckEarlier() const {
    // Called as each place closes, so comparing the newest with the one before it checks the whole
    // list in turn: after a place at 0x100 of 16 bytes the next must start at 0x110 or later. Sums
    // are taken in 64 bits so they cannot wrap.
    const std::vector<TEarlierPlace>& places = record_.Earlier;
    const TEarlierPlace& place = places.back();
    if (place.Length == 0 || uint64_t{place.Offset} + place.Length > kMaxImageSize) Fail();
    if (places.size() > 1) {
      const TEarlierPlace& before = places[places.size() - 2];
      if (place.Offset < uint64_t{before.Offset} + before.Length) Fail();
    }
  }

  // A reference to the caller's string: the reader must not outlive it.
  const std::string& path_;
  TRecord& record_;
  std::vector<TFrame> stack_;
  // The registry state that the open Data frame fills; it points into the current value.
  TRegistryValue* data_ = nullptr;
};

// Disjoint stretches of the file, each with the earliest later entry that
// wrote it; filled from the last entry back to the first.
class TCoverage {
 public:
  // Calls visit(start, end, owner) for the pieces of [start, end) in order,
  // owner kNone where no later entry wrote.
  template <class TVisit>
  void Visit(uint64_t start, uint64_t end, TVisit visit) const {
    // spans_ holds disjoint stretches keyed by start. upper_bound finds the first span starting
    // after start; the one before is taken too when it reaches past start. With a single span [10,
    // 20) owned by entry 3, Visit(15, 30) calls visit(15, 20, 3) and then visit(20, 30, kNone).
    auto it = spans_.upper_bound(start);
    if (it != spans_.begin() && std::prev(it)->second.first > start) --it;
    uint64_t at = start;
    // Each gap before a span is reported with owner kNone, then the part of the span inside
    // [start, end).
    for (; at < end && it != spans_.end() && it->first < end; ++it) {
      if (it->first > at) visit(at, it->first, kNone);
      const uint64_t from = std::max(at, it->first), to = std::min(end, it->second.first);
      visit(from, to, it->second.second);
      at = to;
    }
    if (at < end) visit(at, end, kNone);
  }

  bool Touches(uint64_t start, uint64_t end) const {
    bool touched = false;
    Visit(start, end, [&](uint64_t, uint64_t, size_t owner) { touched |= owner != kNone; });
    return touched;
  }

  // Cutting at both ends first leaves no span crossing them, so every span inside can be erased
  // and one put in their place; the new owner replaces the old. A span [0, 10) of entry 5 given
  // Assign(4, 6, 2) becomes [0, 4) of 5, [4, 6) of 2 and [6, 10) of 5. Neighbouring spans of one
  // owner are not merged.
  void Assign(uint64_t start, uint64_t end, size_t owner) {
    if (start >= end) return;
    Split(start);
    Split(end);
    spans_.erase(spans_.lower_bound(start), spans_.lower_bound(end));
    spans_.emplace(start, std::make_pair(end, owner));
  }

 private:
  // Cuts the span strictly containing at into two with the same owner; a span that starts or ends
  // at at is left alone.
  void Split(uint64_t at) {
    auto it = spans_.upper_bound(at);
    if (it == spans_.begin()) return;
    --it;
    if (it->first < at && it->second.first > at) {
      const auto [end, owner] = it->second;
      it->second.first = at;
      spans_.emplace(at, std::make_pair(end, owner));
    }
  }

  // Start of each stretch, mapped to its end and its owner.
  std::map<uint64_t, std::pair<uint64_t, size_t>> spans_;
};

// Joins the new stretch to the last place when it follows it directly with the same growth flag,
// state and owner, so calls made byte by byte collapse into stretches. Only the last place is
// tried, so callers add stretches in rising offset order.
void AddPlace(std::vector<TPlace>& places, uint64_t offset, uint64_t length, bool grown,
              TPlaceState state, size_t by) {
  if (!places.empty()) {
    TPlace& last = places.back();
    if (last.Grown == grown && last.State == state && last.By == by &&
        uint64_t{last.Offset} + last.Length == offset) {
      last.Length += static_cast<uint32_t>(length);
      return;
    }
  }
  places.push_back(
      {static_cast<uint32_t>(offset), static_cast<uint32_t>(length), grown, state, by});
}

// The bytes that stood before the first entry that wrote each place: what
// FF7.EXE holds again after a restore that did not reach the record.
// Made at its first question only: a byte that is neither what its entry
// wrote nor what stood before it is rare, and most records never ask.
class TBase {
 public:
  // The record must outlive this object.
  explicit TBase(const TRecord& record) : record_(record) {}
  std::optional<uint8_t> At(uint64_t at) const {
    // The first call builds the map for all entries; later calls only look it up.
    if (!made_) {
      for (size_t entry = 0; entry < record_.Entries.size(); ++entry) Add(entry);
      made_ = true;
    }
    // Stays empty when no entry wrote at; otherwise takes the byte from the Before of the owning
    // entry's run.
    std::optional<uint8_t> byte;
    first_.Visit(at, at + 1, [&](uint64_t, uint64_t, size_t owner) {
      if (owner == kNone) return;
      const auto& runs = record_.Entries[owner].Runs;
      // Runs are in offset order (CheckEntry holds them so), so the last run starting at or before
      // at is the one holding it.
      auto run =
          std::upper_bound(runs.begin(), runs.end(), at,
                           [](uint64_t offset, const TRecordRun& r) { return offset < r.Offset; });
      --run;
      byte = run->Before[at - run->Offset];
    });
    return byte;
  }

 private:
  // The entries are added in their order: each takes the pieces of its runs
  // that no earlier entry wrote.
  void Add(size_t entry) const {
    for (const TRecordRun& run : record_.Entries[entry].Runs)
      first_.Visit(run.Offset, run.Offset + run.After.size(),
                   [&](uint64_t start, uint64_t end, size_t owner) {
                     if (owner == kNone) first_.Assign(start, end, entry);
                   });
  }

  const TRecord& record_;
  mutable TCoverage first_;
  mutable bool made_ = false;
};

// Each byte of a piece no later entry wrote: what the entry wrote, what stood
// before it (or before the first entry that wrote there), or neither.
void ClassifyRun(std::vector<TPlace>& places, const TMemoryImage& exe, const TRecordRun& run,
                 const TBase& base, uint64_t start, uint64_t end) {
  // A byte past the end of the file is ChangedSince. Otherwise equal to the run's after gives
  // There; equal to the run's before, or to the byte before the first entry that wrote there,
  // gives NotThere; anything else ChangedSince. base.At is reached only when both cheaper tests
  // fail, which leaves the base unbuilt for most records. With before 0x10 and after 0x20, a file
  // byte 0x20 is There, 0x10 NotThere, 0x30 ChangedSince unless an earlier entry's before was
  // 0x30.
  for (uint64_t at = start; at < end; ++at) {
    const size_t i = static_cast<size_t>(at - run.Offset);
    TPlaceState state = TPlaceState::ChangedSince;
    if (at < exe.Size()) {
      const uint8_t byte = exe.Data()[at];
      if (byte == run.After[i])
        state = TPlaceState::There;
      else if (byte == run.Before[i] || byte == base.At(at))
        state = TPlaceState::NotThere;
    }
    AddPlace(places, at, 1, false, state, 0);
  }
}

void ClassifyGrown(std::vector<TPlace>& places, const TMemoryImage& exe, const TRecordEntry& entry,
                   uint64_t start, uint64_t end) {
  // A file no longer than the size before has lost all this growth, so it reads as not there; any
  // size but the size after leaves it changed; only at the exact size after are bytes compared one
  // by one with the recorded growth.
  if (exe.Size() <= entry.SizeBefore)
    return AddPlace(places, start, end - start, true, TPlaceState::NotThere, 0);
  if (exe.Size() != entry.SizeAfter)
    return AddPlace(places, start, end - start, true, TPlaceState::ChangedSince, 0);
  for (uint64_t at = start; at < end; ++at) {
    const bool there = exe.Data()[at] == entry.Grown[at - entry.SizeBefore];
    AddPlace(places, at, 1, true, there ? TPlaceState::There : TPlaceState::ChangedSince, 0);
  }
}

// A value's place: the key's path without case or a last backslash, and the name.
std::string ValueIdentity(const TRecordValue& value) {
  std::string key = value.Key;
  while (!key.empty() && key.back() == '\\') key.pop_back();
  std::string id = std::to_string(static_cast<int>(value.Root)) + "\\" + key + "\\\\" + value.Name;
  for (char& c : id)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return id;
}

TPlaceState ValueState(const TRecordValue& value) {
  const std::optional<TRegistryValue> now = ReadRegistryValue(value.Root, value.Key, value.Name);
  // now == value.Before compares optionals, so a value absent now and absent before reads as
  // NotThere.
  if (now && *now == value.After) return TPlaceState::There;
  if (now == value.Before) return TPlaceState::NotThere;
  return TPlaceState::ChangedSince;
}

TEntryState StateOf(const TEntryCheck& check) {
  // Places a later entry rewrote are left out; the rest are the entry's own. Counts are per place
  // and value, not per byte. With three own places, two There and one NotThere, the entry is
  // InPart; with none There and any ChangedSince it is ChangedSince; with no own places at all it
  // is WrittenSince.
  size_t there = 0, notThere = 0, changed = 0, own = 0;
  const auto count = [&](TPlaceState state) {
    if (state == TPlaceState::WrittenSince) return;
    ++own;
    there += state == TPlaceState::There;
    notThere += state == TPlaceState::NotThere;
    changed += state == TPlaceState::ChangedSince;
  };
  for (const TPlace& place : check.Places) count(place.State);
  for (const TValueCheck& value : check.Values) count(value.State);
  if (own == 0) return TEntryState::WrittenSince;
  if (there == own) return TEntryState::There;
  if (notThere == own) return TEntryState::NotThere;
  if (there > 0) return TEntryState::InPart;
  return TEntryState::ChangedSince;
}

// Bytes of a later entry's runs at [start, end) that stood before it: they
// become what stood before the entry taken out.
void SetBefore(TRecordEntry& later, uint64_t start, uint64_t end, const TRecordRun& from) {
  // [start, end) must lie within from, whose Before supplies the bytes; only the overlap with each
  // later run is changed.
  for (TRecordRun& run : later.Runs) {
    const uint64_t a = std::max<uint64_t>(start, run.Offset);
    const uint64_t b = std::min<uint64_t>(end, run.Offset + run.Before.size());
    for (uint64_t at = a; at < b; ++at) run.Before[at - run.Offset] = from.Before[at - from.Offset];
  }
}

// A later entry's runs no longer hold bytes equal before and after: such
// bytes are cut out, splitting a run where needed.
void TrimRuns(TRecordEntry& entry) {
  // Most runs change every byte they hold: those are kept as they are, and
  // when all are, the runs are left in place.
  const auto whole = [](const TRecordRun& run) {
    return !run.Before.empty() &&
           std::equal(run.Before.begin(), run.Before.end(), run.After.begin(),
                      [](uint8_t a, uint8_t b) { return a != b; });
  };
  if (std::all_of(entry.Runs.begin(), entry.Runs.end(), whole)) return;
  std::vector<TRecordRun> runs;
  runs.reserve(entry.Runs.size());
  for (TRecordRun& run : entry.Runs) {
    if (whole(run)) {
      runs.push_back(std::move(run));
      continue;
    }
    // Each stretch of bytes that differ becomes its own run at its own offset: a run at 100 with
    // before {1, 2, 3, 4} and after {9, 2, 8, 7} becomes a run at 100 of one byte and one at 102
    // of two. Order is kept, so the runs stay sorted.
    for (size_t i = 0; i < run.Before.size();) {
      if (run.Before[i] == run.After[i]) {
        ++i;
        continue;
      }
      size_t j = i;
      while (j < run.Before.size() && run.Before[j] != run.After[j]) ++j;
      runs.push_back({static_cast<uint32_t>(run.Offset + i),
                      {run.Before.begin() + static_cast<ptrdiff_t>(i),
                       run.Before.begin() + static_cast<ptrdiff_t>(j)},
                      {run.After.begin() + static_cast<ptrdiff_t>(i),
                       run.After.begin() + static_cast<ptrdiff_t>(j)}});
      i = j;
    }
  }
  entry.Runs = std::move(runs);
}

// The next entry takes over the growth of the one taken out: its size before
// becomes that one's, and the bytes it finds there become its own growth,
// its own writes there included.
void HandGrowthOn(const TRecordEntry& gone, TRecordEntry& next) {
  // The caller makes sure next started at gone's size after, so every run of next lies within that
  // size and indexes into this copy of the growth.
  std::vector<uint8_t> grown = gone.Grown;
  std::vector<TRecordRun> runs;
  for (TRecordRun& run : next.Runs) {
    // Runs wholly below the old size stay as they are.
    if (run.Offset + run.After.size() <= gone.SizeBefore) {
      runs.push_back(std::move(run));
      continue;
    }
    // The part at or past the old size joins the growth.
    const size_t keep = run.Offset < gone.SizeBefore ? gone.SizeBefore - run.Offset : 0;
    // With an old size of 100 and a run at 98 of four bytes, keep is 2: the run keeps bytes 98 and
    // 99, and its last two after-bytes overwrite growth bytes 0 and 1.
    for (size_t i = keep; i < run.After.size(); ++i)
      grown[run.Offset + i - gone.SizeBefore] = run.After[i];
    if (keep) {
      run.Before.resize(keep);
      run.After.resize(keep);
      runs.push_back(std::move(run));
    }
  }
  next.Runs = std::move(runs);
  // next's own growth follows, so the growth now spans from gone's size before to next's size
  // after.
  grown.insert(grown.end(), next.Grown.begin(), next.Grown.end());
  next.Grown = std::move(grown);
  next.SizeBefore = gone.SizeBefore;
}

}  // namespace

std::string RecordText(const TRecord& record) {
  // Room for the whole text at once, as growing costs a copy and new memory
  // each time: about 50 characters a run and four for each of its bytes.
  size_t estimate = 64 + 32 * record.Earlier.size();
  for (const TRecordEntry& entry : record.Entries) {
    estimate += 400 + 2 * entry.Grown.size();
    for (const TRecordRun& run : entry.Runs) estimate += 50 + 4 * run.Before.size();
  }
  std::string text;
  text.reserve(estimate);
  text = "{\"format\":\"";
  text.append(kRecordFormat).append("\",\"version\":").append(std::to_string(kRecordVersion));
  // earlier is written only when not empty, as the reader treats it as optional.
  if (!record.Earlier.empty()) {
    text += ",\"earlier\":[";
    for (size_t i = 0; i < record.Earlier.size(); ++i) {
      text += i ? ",{" : "{";
      AppendMember(text, "offset", record.Earlier[i].Offset, true);
      AppendMember(text, "length", record.Earlier[i].Length);
      text += '}';
    }
    text += ']';
  }
  text += ",\"entries\":[";
  for (size_t i = 0; i < record.Entries.size(); ++i) {
    // Each entry starts its own line; the reader ignores whitespace.
    text += i ? ",\n" : "\n";
    AppendEntry(text, record.Entries[i]);
  }
  text += "\n]}\n";
  return text;
}

TRecord ParseRecord(std::string_view text, const std::string& path) {
  // The size is checked before any parsing. The reader raises on every fault, so a record returned
  // here passed all its checks.
  if (text.size() > kMaxRecordSize) Raise(Fmt(kSRecordDamaged, path, kWhyTooLarge));
  TRecord record;
  TRecordReader reader(path, record);
  nlohmann::json::sax_parse(text, &reader);
  return record;
}

std::optional<TRegistryValue> ReadRegistryValue(TRegistryRoot root, const std::string& key,
                                                const std::string& name) {
  TRegistry registry;
  registry.SetRootKey(root);
  TRegistryValue value;
  // Returns nullopt both when the key cannot be opened for reading and when the value cannot be
  // read, so a missing value and an unreadable one look alike.
  if (!registry.OpenKey(key, TRegistryAccess::Read) || !registry.ReadValue(name, value))
    return std::nullopt;
  return value;
}

std::vector<TEntryCheck> ConfirmRecord(const TRecord& record, const TMemoryImage& exe) {
  const size_t count = record.Entries.size();
  std::vector<TEntryCheck> checks(count);
  const TBase base(record);
  // Walking from the last entry back, coverage holds for each stretch the nearest later entry that
  // wrote it: each entry assigns its stretches after being checked, overwriting owners set by
  // entries further on.
  TCoverage coverage;
  std::map<std::string, size_t> laterValues;
  size_t laterGrowth = kNone;
  // i-- > 0 visits count-1 down to 0 and stops without wrapping.
  for (size_t i = count; i-- > 0;) {
    const TRecordEntry& entry = record.Entries[i];
    TEntryCheck& check = checks[i];
    for (const TRecordRun& run : entry.Runs)
      coverage.Visit(run.Offset, run.Offset + run.After.size(),
                     [&](uint64_t start, uint64_t end, size_t owner) {
                       // Stretches a later entry rewrote become WrittenSince with that entry as
                       // By; the rest are compared with the file.
                       if (owner != kNone)
                         AddPlace(check.Places, start, end - start, false,
                                  TPlaceState::WrittenSince, owner);
                       else
                         ClassifyRun(check.Places, exe, run, base, start, end);
                     });
    // Growth is visited over its whole range, from the size before to the size after, even past
    // the end of the file; ClassifyGrown settles those cases by size.
    if (!entry.Grown.empty())
      coverage.Visit(
          entry.SizeBefore, entry.SizeAfter, [&](uint64_t start, uint64_t end, size_t owner) {
            // Growth the file has kept for a later entry is that entry's.
            if (owner == kNone) owner = laterGrowth;
            if (owner != kNone)
              AddPlace(check.Places, start, end - start, true, TPlaceState::WrittenSince, owner);
            else
              ClassifyGrown(check.Places, exe, entry, start, end);
          });
    // The first entry has no earlier one to tell of its places.
    if (i > 0) {
      // Entry 0 is followed by no earlier entry, so its stretches are never assigned. Without
      // growth the two sizes are equal and the second Assign does nothing.
      for (const TRecordRun& run : entry.Runs)
        coverage.Assign(run.Offset, run.Offset + run.After.size(), i);
      coverage.Assign(entry.SizeBefore, entry.SizeAfter, i);
    }
    // Set after this entry's growth is classified, so an entry never counts as its own later
    // grower; walking down leaves the nearest later growing entry here.
    if (!entry.Grown.empty()) laterGrowth = i;
    // laterValues maps a value's identity to the nearest later entry that set it; such a value is
    // WrittenSince by that entry, otherwise the registry is read now.
    for (const TRecordValue& value : entry.Values) {
      const std::string id = ValueIdentity(value);
      auto later = laterValues.find(id);
      if (later != laterValues.end())
        check.Values.push_back({TPlaceState::WrittenSince, later->second});
      else
        check.Values.push_back({ValueState(value), 0});
      laterValues[id] = i;
    }
    check.State = StateOf(check);
  }
  return checks;
}

TRecordState LoadRecord(const std::string& gameFolder, const TMemoryImage& exe) {
  // A missing record returns the default state with no entries.
  TRecordState state;
  const std::string path = InFolder(gameFolder, kRecordName);
  const TFileInfo info = FileInfoOf(path);
  if (info.Kind == TFileKind::Missing) return state;
  try {
    std::string text;
    // Anything but a regular file, or a file larger than the cap, is damaged; the reason tells
    // which.
    if (info.Kind != TFileKind::Regular || info.Size > kMaxRecordSize)
      Raise(Fmt(kSRecordDamaged, path,
                info.Kind == TFileKind::Regular ? kWhyTooLarge : kWhyUnreadable));
    if (!ReadSharedFile(path, text)) Raise(Fmt(kSRecordDamaged, path, kWhyUnreadable));
    state.Record = ParseRecord(text, path);
  } catch (const EMorviError& e) {
    // On any raised error the record is cleared and its reason kept, and no checks are made.
    state.Verdict = TRecordVerdict::Damaged;
    state.Why = e.Message();
    state.Record = {};
    return state;
  }
  state.Checks = ConfirmRecord(state.Record, exe);
  state.Verdict = TRecordVerdict::InUse;
  // A file shorter than the first entry's size before cannot be the file the record was made on.
  if (!state.Record.Entries.empty() && exe.Size() < state.Record.Entries.front().SizeBefore) {
    state.Verdict = TRecordVerdict::SetAside;
    state.Why = kWhyShorterExe;
  } else {
    // The first entry that still holds places of its own tells whether this
    // FF7.EXE is the one it was applied to: its places hold either what it
    // wrote or what stood before.
    for (const TEntryCheck& check : state.Checks) {
      // Only byte places are weighed here; registry values play no part.
      bool own = false, known = false;
      for (const TPlace& place : check.Places) {
        if (place.State == TPlaceState::WrittenSince) continue;
        own = true;
        known |= place.State != TPlaceState::ChangedSince;
      }
      // An entry whose every place was rewritten later tells nothing and is passed over.
      if (!own) continue;
      if (!known) {
        state.Verdict = TRecordVerdict::SetAside;
        state.Why = kWhyOtherExe;
      }
      // Only the first entry with own places decides; later ones are not looked at.
      break;
    }
  }
  // A set-aside record is emptied so callers act on no entry of it; its reason stays in Why.
  if (state.Verdict == TRecordVerdict::SetAside) {
    state.Record = {};
    state.Checks.clear();
  }
  return state;
}

std::string PatchFileHash(const std::string& path) {
  std::string content;
  // An empty text means the file could not be read; EntriesOfPatch then matches by name alone.
  if (!ReadSharedFile(path, content)) return {};
  return Sha256Text(reinterpret_cast<const uint8_t*>(content.data()), content.size());
}

std::vector<size_t> EntriesOfPatch(const TRecord& record, const std::string& path) {
  const std::string hash = PatchFileHash(path);
  std::vector<size_t> byHash, byName;
  const std::string name = NameOf(path, "\\/");
  // Matching by hash wins: entries matched by name are returned only when no entry has the file's
  // hash. The name is the part after the last backslash or slash, compared exactly; an empty hash
  // is never compared, so an entry with an empty sha256 cannot match an unreadable file. Indices
  // come in record order.
  for (size_t i = 0; i < record.Entries.size(); ++i) {
    if (!hash.empty() && record.Entries[i].Sha256 == hash) byHash.push_back(i);
    if (record.Entries[i].Patch == name) byName.push_back(i);
  }
  return byHash.empty() ? byName : byHash;
}

std::string RecordedTimeOf(const std::string& gameFolder, const std::string& path) {
  const std::string recordPath = InFolder(gameFolder, kRecordName);
  std::string text;
  const TFileInfo info = FileInfoOf(recordPath);
  // A missing, oversized, unreadable or damaged record, or a patch with no entry, gives an empty
  // text; errors from parsing are caught here, and the time of the last matching entry is returned
  // otherwise.
  if (info.Kind != TFileKind::Regular || info.Size > kMaxRecordSize ||
      !ReadSharedFile(recordPath, text))
    return {};
  try {
    const TRecord record = ParseRecord(text, recordPath);
    const std::vector<size_t> entries = EntriesOfPatch(record, path);
    return entries.empty() ? std::string() : record.Entries[entries.back()].Time;
  } catch (const EMorviError&) {
    return {};
  }
}

namespace {

// An entry that reads as not there (an Apply killed before FF7.EXE was
// written, or its bytes put back by hand) explains nothing about the places
// of earlier entries: they are confirmed as the next write will find them,
// once it has dropped such entries. The entries themselves stay, as the
// record holds them. Works on copies: nothing is written.
void ConfirmAsIfStaleDropped(TRecordState& state, const TMemoryImage& exe) {
  // Only a record in use has checks to adjust.
  if (state.Verdict != TRecordVerdict::InUse) return;
  std::vector<size_t> kept;
  for (size_t i = 0; i < state.Checks.size(); ++i)
    if (state.Checks[i].State != TEntryState::NotThere) kept.push_back(i);
  // With no entry not there nothing would drop, and the checks stand as they are.
  if (kept.size() == state.Checks.size()) return;
  TRecord record = state.Record;
  std::vector<TEntryCheck> checks = state.Checks;
  // The file image is copied so the drop can rewrite bytes without touching exe.
  TMemoryImage image;
  image.SetSize(exe.Size());
  if (exe.Size()) std::memcpy(image.Data(), exe.Data(), exe.Size());
  DropStaleEntries(record, checks, image);
  // Dropping one made no other not there: the rest keep their order.
  if (checks.size() != kept.size()) return;
  // kept[k] is the original index of the k-th remaining entry, and By values index the shortened
  // record, so they are mapped back: with kept {0, 2, 3} a By of 1 becomes 2. The not-there
  // entries keep their original checks.
  for (size_t k = 0; k < kept.size(); ++k) {
    for (TPlace& place : checks[k].Places)
      if (place.State == TPlaceState::WrittenSince) place.By = kept[place.By];
    for (TValueCheck& value : checks[k].Values)
      if (value.State == TPlaceState::WrittenSince) value.By = kept[value.By];
    state.Checks[kept[k]] = std::move(checks[k]);
  }
}

}  // namespace

TGameStatus ReadGameStatus(const std::string& gameFolder) {
  TGameStatus status;
  // The backup counts only as a regular file.
  status.BackupExists = FileInfoOf(InFolder(gameFolder, kBackupName)).Kind == TFileKind::Regular;
  TMemoryImage exe;
  LoadFileImage(InFolder(gameFolder, kExeName), exe);
  // The record is judged against that image, then ConfirmAsIfStaleDropped adjusts the checks of a
  // record in use.
  status.Record = LoadRecord(gameFolder, exe);
  ConfirmAsIfStaleDropped(status.Record, exe);
  return status;
}

void WriteRecord(const std::string& gameFolder, const TRecord& record) {
  const std::string path = InFolder(gameFolder, kRecordName);
  const std::string text = RecordText(record);
  // RaiseOnWriteFailure raises when the replacing write fails.
  RaiseOnWriteFailure(
      WriteFileReplacing(path, reinterpret_cast<const uint8_t*>(text.data()), text.size()), path);
}

void SetRecordAside(const std::string& gameFolder) {
  // Copies the record to the set-aside name, replacing any copy already there.
  CopyFileReplacing(InFolder(gameFolder, kRecordName), InFolder(gameFolder, kRecordAsideName));
}

// Must be made from the image as it stands before the Apply: its size marks where growth begins.
TEntryBuilder::TEntryBuilder(const TMemoryImage& before)
    : sizeBefore_(static_cast<uint32_t>(before.Size())) {}

void TEntryBuilder::BeforeWrite(const TMemoryImage& image, int32_t offset, size_t count) {
  // Bytes past the size before are growth, recorded from the image after.
  if (offset < 0 || static_cast<uint32_t>(offset) >= sizeBefore_ || count == 0) return;
  // Writes are clipped to the size before: with a size before of 100, a write of 10 bytes at 95
  // saves 5 bytes.
  const size_t end = std::min<size_t>(static_cast<size_t>(offset) + count, sizeBefore_);
  const uint8_t* from = image.Data() + offset;
  // Also clipped to the image's current size, so nothing is read past its end.
  const uint8_t* to = image.Data() + std::min(end, image.Size());
  // Each write keeps its offset, where its bytes start in bytes_, and their count; this must run
  // before the write changes image.
  writes_.push_back({static_cast<uint32_t>(offset), static_cast<uint32_t>(bytes_.size()),
                     static_cast<uint32_t>(to - from)});
  bytes_.insert(bytes_.end(), from, to);
}

TRecordEntry TEntryBuilder::Finish(const TMemoryImage& after, std::string patch, std::string sha256,
                                   const std::vector<TRegistryEdit>& edits) const {
  TRecordEntry entry;
  entry.Patch = std::move(patch);
  entry.Sha256 = std::move(sha256);
  entry.Time = NowText();
  entry.SizeBefore = sizeBefore_;
  entry.SizeAfter = static_cast<uint32_t>(after.Size());
  if (after.Size() > sizeBefore_)
    entry.Grown.assign(after.Data() + sizeBefore_, after.Data() + after.Size());
  // What stood before each written byte is what the first write there found:
  // the writes laid in reverse order leave the earliest on top.
  std::vector<std::pair<uint32_t, uint32_t>> spans;
  spans.reserve(writes_.size());
  // Spans are sorted, and any that overlap or touch are merged: writes at [10, 20), [15, 30) and
  // [30, 32) give one span [10, 32).
  for (const TWrite& write : writes_) spans.push_back({write.Offset, write.Offset + write.Count});
  std::sort(spans.begin(), spans.end());
  std::vector<std::pair<uint32_t, uint32_t>> merged;
  for (const auto& span : spans) {
    if (!merged.empty() && span.first <= merged.back().second)
      merged.back().second = std::max(merged.back().second, span.second);
    else
      merged.push_back(span);
  }
  // The bytes before, span after span in one block, the earliest write's on
  // top; then each span's changed bytes become runs, those equal before and
  // after left out, as TrimRuns leaves them.
  std::vector<size_t> at(merged.size());
  // at[i] is where span i's bytes start in before, a running sum of the span lengths.
  size_t total = 0;
  for (size_t i = 0; i < merged.size(); ++i) {
    at[i] = total;
    total += merged[i].second - merged[i].first;
  }
  std::vector<uint8_t> before(total);
  for (auto write = writes_.rbegin(); write != writes_.rend(); ++write) {
    // The span holding a write is the last one starting at or before its offset; merging ensures
    // the write lies inside it.
    const auto span = std::upper_bound(merged.begin(), merged.end(), write->Offset,
                                       [](uint32_t offset, const std::pair<uint32_t, uint32_t>& s) {
                                         return offset < s.first;
                                       }) -
                      1;
    std::copy(bytes_.begin() + write->At, bytes_.begin() + write->At + write->Count,
              before.begin() + static_cast<ptrdiff_t>(at[span - merged.begin()] +
                                                      (write->Offset - span->first)));
  }
  std::vector<TRecordRun> runs;
  runs.reserve(merged.size());
  for (size_t i = 0; i < merged.size(); ++i) {
    const uint8_t* was = before.data() + at[i];
    const uint8_t* now = after.Data() + merged[i].first;
    const size_t length = merged[i].second - merged[i].first;
    // As in TrimRuns, each stretch of bytes that differ becomes one run, so a byte rewritten with
    // its old value is left out.
    for (size_t k = 0; k < length;) {
      if (was[k] == now[k]) {
        ++k;
        continue;
      }
      size_t j = k;
      while (j < length && was[j] != now[j]) ++j;
      runs.push_back(
          {static_cast<uint32_t>(merged[i].first + k), {was + k, was + j}, {now + k, now + j}});
      k = j;
    }
  }
  entry.Runs = std::move(runs);
  // A value set twice by one Apply stood before the first write.
  std::map<std::string, size_t> seen;
  for (const TRegistryEdit& edit : edits) {
    // Only edits whose outcome is a write are recorded.
    if (edit.Outcome != TRegistryEditOutcome::Write) continue;
    TRecordValue value{edit.Root, edit.Key, edit.Name, std::nullopt, WrittenValue(edit)};
    const std::string id = ValueIdentity(value);
    // A second write of a value updates only its after, so its before stays the state read at its
    // first occurrence.
    if (auto found = seen.find(id); found != seen.end()) {
      entry.Values[found->second].After = value.After;
      continue;
    }
    // The before is read from the registry at the time Finish runs.
    value.Before = ReadRegistryValue(value.Root, value.Key, value.Name);
    seen[id] = entry.Values.size();
    entry.Values.push_back(std::move(value));
  }
  // A value written as it stood changes nothing.
  std::erase_if(entry.Values, [](const TRecordValue& v) { return v.Before == v.After; });
  return entry;
}

TDropped DropEntry(TRecord& record, const std::vector<TEntryCheck>& checks, size_t index,
                   TMemoryImage& exe) {
  // dropped keeps copies of the entry's checks.
  TDropped dropped;
  TRecordEntry& entry = record.Entries[index];
  const TEntryCheck& check = checks[index];
  dropped.Places = check.Places;
  dropped.Values = check.Values;
  // Registry values first: a run killed after them finds them put back, and
  // the entry reads as not there.
  for (size_t v = 0; v < entry.Values.size(); ++v) {
    // Values still holding what the entry wrote are put back; a value a later entry rewrote passes
    // this entry's before to that entry, so putting that one back later restores the state before
    // both. Values not there or changed since are left.
    const TValueCheck& value = check.Values[v];
    if (value.State == TPlaceState::There) PutBackValue(entry.Values[v]);
    if (value.State == TPlaceState::WrittenSince)
      for (TRecordValue& later : record.Entries[value.By].Values)
        if (ValueIdentity(later) == ValueIdentity(entry.Values[v]))
          later.Before = entry.Values[v].Before;
  }
  // The growth counts as there only when the file is exactly the size after and every growth place
  // is There.
  bool growthThere = !entry.Grown.empty() && exe.Size() == entry.SizeAfter;
  bool growthLater = false;
  for (const TPlace& place : check.Places) {
    if (place.Grown) {
      growthThere &= place.State == TPlaceState::There;
      growthLater |= place.State == TPlaceState::WrittenSince;
      continue;
    }
    // The run that holds the place.
    auto run =
        std::upper_bound(entry.Runs.begin(), entry.Runs.end(), place.Offset,
                         [](uint32_t offset, const TRecordRun& r) { return offset < r.Offset; });
    --run;
    // A place still holding what was written gets its before bytes back; one a later entry rewrote
    // hands them to that entry's runs; places not there or changed since are left as they are.
    if (place.State == TPlaceState::There) {
      std::copy_n(run->Before.begin() + (place.Offset - run->Offset), place.Length,
                  exe.Data() + place.Offset);
      dropped.ExeChanged = true;
    } else if (place.State == TPlaceState::WrittenSince) {
      SetBefore(record.Entries[place.By], place.Offset, uint64_t{place.Offset} + place.Length,
                *run);
    }
  }
  // Later runs that SetBefore made equal before and after are cut out.
  for (size_t later = index + 1; later < record.Entries.size(); ++later)
    TrimRuns(record.Entries[later]);
  if (!entry.Grown.empty()) {
    const uint32_t grown = entry.SizeAfter - entry.SizeBefore;
    // True when every later entry started and ended at this entry's size after, and also when
    // there is no later entry.
    const bool laterKeepSize = std::all_of(
        record.Entries.begin() + static_cast<ptrdiff_t>(index) + 1, record.Entries.end(),
        [&](const TRecordEntry& later) {
          return later.SizeBefore == entry.SizeAfter && later.SizeAfter == entry.SizeAfter;
        });
    if (growthThere && !growthLater && laterKeepSize) {
      // Nothing later grew the file or wrote in its growth: it goes.
      exe.SetSize(entry.SizeBefore);
      dropped.ExeChanged = true;
      for (size_t later = index + 1; later < record.Entries.size(); ++later) {
        // As every later entry sat at this entry's size after, subtracting the growth puts each at
        // this entry's size before.
        record.Entries[later].SizeBefore -= grown;
        record.Entries[later].SizeAfter -= grown;
      }
    } else if (index + 1 < record.Entries.size() &&
               record.Entries[index + 1].SizeBefore == entry.SizeAfter) {
      HandGrowthOn(entry, record.Entries[index + 1]);
    }
  }
  // Erased only now, as the steps above index later entries by their original position.
  record.Entries.erase(record.Entries.begin() + static_cast<ptrdiff_t>(index));
  // A later entry whose every byte now equals what stood before it changes nothing.
  std::erase_if(record.Entries, [](const TRecordEntry& e) {
    return e.Runs.empty() && e.Grown.empty() && e.Values.empty();
  });
  return dropped;
}

bool DropStaleEntries(TRecord& record, std::vector<TEntryCheck>& checks, TMemoryImage& exe) {
  bool any = false;
  // Walking from the last entry back means erasing one never shifts the entries still to visit;
  // the checks are remade after each drop, since a drop changes which places later entries cover.
  // Returns whether any entry was dropped.
  for (size_t i = record.Entries.size(); i-- > 0;) {
    if (checks[i].State != TEntryState::NotThere) continue;
    DropEntry(record, checks, i, exe);
    checks = ConfirmRecord(record, exe);
    any = true;
  }
  return any;
}

namespace {

// The backup's bytes, handed to a visit in pieces in order.
using TPieces = std::function<void(const TPieceVisit&)>;

TPieces PiecesOf(const TMemoryImage& image) {
  // The image is captured by reference and must outlive the returned function; it is handed over
  // as one piece at offset 0, and an empty image hands over nothing.
  return [&image](const TPieceVisit& visit) {
    if (image.Size()) visit(image.Data(), image.Size(), 0);
  };
}

// The backup read through a buffer of a size that stays in the cache.
constexpr size_t kPieceSize = 1024 * 1024;

TPieces PiecesOf(const std::string& path) {
  // The path is captured by reference and must outlive the returned function; the visit returns
  // false to stop the read early.
  return [&path](const TPieceVisit& visit) { ReadFileInPieces(path, kPieceSize, visit); };
}

std::optional<std::vector<TEarlierPlace>> EarlierPlacesIn(const TMemoryImage& exe,
                                                          uint64_t backupSize,
                                                          const TPieces& pieces) {
  // Files of different sizes give no list.
  if (exe.Size() != backupSize) return std::nullopt;
  std::vector<TEarlierPlace> places;
  bool open = false;  // the last stretch runs on into the next piece
  bool tooMany = false;
  uint64_t seen = 0;
  pieces([&](const uint8_t* data, size_t size, uint64_t offset) {
    // A piece reaching past the file stops the read; seen then falls short and no list is given.
    if (offset + size > exe.Size()) return false;
    const uint8_t* const mine = exe.Data() + offset;
    for (size_t at = 0; at < size;) {
      if (!open) {
        // The first mismatch starts a stretch; the mismatch with not_equal_to then finds the first
        // byte equal again. A file AAXXA against a backup AAAAA gives one place at 2 of length 2.
        at = static_cast<size_t>(std::mismatch(mine + at, mine + size, data + at).first - mine);
        if (at == size) break;
        // So many stretches are no patches: another release, or another file.
        if (places.size() == kMaxRecordEntries) {
          tooMany = true;
          return false;
        }
        places.push_back({static_cast<uint32_t>(offset + at), 0});
        open = true;
      }
      const size_t stop = static_cast<size_t>(
          std::mismatch(mine + at, mine + size, data + at, std::not_equal_to<>()).first - mine);
      places.back().Length += static_cast<uint32_t>(stop - at);
      // A stretch reaching the piece's end stays open, so the next piece lengthens it instead of
      // starting a new one.
      open = stop == size;
      at = stop;
    }
    seen = offset + size;
    return true;
  });
  // A read that stopped early or ended short gives no list.
  if (tooMany || seen != exe.Size()) return std::nullopt;
  return places;
}

bool DiffersIn(const TMemoryImage& exe, uint64_t backupSize, const TPieces& pieces,
               const TRecord* record) {
  // The stretches the record explains: earlier places, every run and every growth.
  std::vector<std::pair<uint64_t, uint64_t>> places;
  // The sizes the record explains: the backup's, and each an entry grew to
  // from one explained before it. An entry made on a file of another size
  // explains nothing.
  std::vector<uint64_t> sizes{backupSize};
  if (record) {
    for (const TEarlierPlace& place : record->Earlier)
      places.push_back({place.Offset, uint64_t{place.Offset} + place.Length});
    for (const TRecordEntry& entry : record->Entries) {
      for (const TRecordRun& run : entry.Runs)
        places.push_back({run.Offset, run.Offset + run.After.size()});
      if (!entry.Grown.empty()) places.push_back({entry.SizeBefore, entry.SizeAfter});
      // Few sizes are ever told apart: a look along them is cheap.
      const auto known = [&sizes](uint64_t size) {
        return std::find(sizes.begin(), sizes.end(), size) != sizes.end();
      };
      // With a backup of 1000 bytes, entries from 1000 to 1200 and from 1200 to 1300 make 1200 and
      // 1300 known; an entry from 900 to 1100 adds nothing, as 900 is not known. Entries are taken
      // in order, so a size becomes known only through an entry before.
      if (known(entry.SizeBefore) && !known(entry.SizeAfter)) sizes.push_back(entry.SizeAfter);
    }
  }
  // A file of a size the record does not explain differs.
  if (std::find(sizes.begin(), sizes.end(), exe.Size()) == sizes.end()) return true;
  std::sort(places.begin(), places.end());
  // The stretches outside every place, in order.
  const uint64_t end = std::min<uint64_t>(exe.Size(), backupSize);
  std::vector<std::pair<uint64_t, uint64_t>> outside;
  uint64_t at = 0;
  for (const auto& [start, stop] : places) {
    // Places may overlap: at only moves forward, to the furthest end seen. Bytes past the shorter
    // of the two sizes are not compared.
    if (at < std::min(start, end)) outside.push_back({at, std::min(start, end)});
    at = std::max(at, stop);
  }
  if (at < end) outside.push_back({at, end});
  // With every byte explained nothing is read.
  if (outside.empty()) return false;
  bool differs = false;
  size_t next = 0;
  pieces([&](const uint8_t* data, size_t size, uint64_t offset) {
    const uint64_t pieceEnd = offset + size;
    // Each outside stretch overlapping this piece is compared in the part inside it; one running
    // past the piece's end is finished in the next piece. Returning false stops the read once a
    // difference is found or every stretch is done.
    while (next < outside.size() && outside[next].first < pieceEnd) {
      const uint64_t from = std::max(outside[next].first, offset);
      const uint64_t to = std::min(outside[next].second, pieceEnd);
      if (from < to && !std::equal(exe.Data() + from, exe.Data() + to, data + (from - offset))) {
        differs = true;
        return false;
      }
      if (outside[next].second > pieceEnd) break;
      ++next;
    }
    return next < outside.size();
  });
  // A backup that ended before its size said differs too.
  return differs || next < outside.size();
}

}  // namespace

std::optional<std::vector<TEarlierPlace>> EarlierPlaces(const TMemoryImage& exe,
                                                        const TMemoryImage& backup) {
  return EarlierPlacesIn(exe, backup.Size(), PiecesOf(backup));
}

std::optional<std::vector<TEarlierPlace>> EarlierPlaces(const TMemoryImage& exe,
                                                        const std::string& backupPath) {
  return EarlierPlacesIn(exe, FileInfoOf(backupPath).Size, PiecesOf(backupPath));
}

bool DiffersFromBackup(const TMemoryImage& exe, const TMemoryImage& backup, const TRecord* record) {
  return DiffersIn(exe, backup.Size(), PiecesOf(backup), record);
}

bool DiffersFromBackup(const TMemoryImage& exe, const std::string& backupPath,
                       const TRecord* record) {
  return DiffersIn(exe, FileInfoOf(backupPath).Size, PiecesOf(backupPath), record);
}

void PutBackValue(const TRecordValue& value) {
  TRegistry registry;
  registry.SetRootKey(value.Root);
  // Raises when the key cannot be opened with full access, or when a value that did not exist
  // before cannot be deleted; a value that existed is written back as it stood.
  if (!registry.OpenKey(value.Key, TRegistryAccess::Full))
    Raise(Fmt(kSRegSetDataFailed, value.Name));
  if (value.Before)
    registry.WriteValue(value.Name, *value.Before);
  else if (!registry.DeleteValue(value.Name))
    Raise(Fmt(kSRegSetDataFailed, value.Name));
}

std::string ValueText(const TRecordValue& value) {
  std::string key = value.Key;
  while (!key.empty() && key.back() == '\\') key.pop_back();
  // Trailing backslashes are dropped from the key; an empty key leaves the root alone, and an
  // empty name shows kDefaultValueName.
  return std::string(RootCode(value.Root)) + (key.empty() ? "" : "\\" + key) + ": " +
         (value.Name.empty() ? kDefaultValueName : value.Name);
}

const char* RecordVerdictCode(TRecordVerdict verdict) {
  switch (verdict) {
    case TRecordVerdict::None: return "none";
    case TRecordVerdict::InUse: return "in-use";
    case TRecordVerdict::SetAside: return "set-aside";
    case TRecordVerdict::Damaged: return "damaged";
  }
  // A value outside the enum gives an empty text.
  return "";
}
