#include "platform/IniFile.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <optional>

#include "platform/Convert.h"
#include "platform/Error.h"
#include "platform/Files.h"
#include "platform/Messages.h"
#include "platform/SeededHash.h"
#include "platform/Text.h"

namespace {

constexpr size_t kMaxValueLength = 1023;  // a 1024-byte buffer with its final zero

// Names match without regard to the case of the letters a to z only, as the
// private-profile functions compare them (é and É are two names there).
constexpr std::array<unsigned char, 256> MakeUpperTable() {
  std::array<unsigned char, 256> table{};
  for (int c = 0; c < 256; ++c) table[c] = static_cast<unsigned char>(c);
  for (int c = 'a'; c <= 'z'; ++c) table[c] = static_cast<unsigned char>(c - 32);
  return table;
}
constexpr std::array<unsigned char, 256> kUpper = MakeUpperTable();

}  // namespace

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (kUpper[static_cast<unsigned char>(a[i])] != kUpper[static_cast<unsigned char>(b[i])])
      return false;
  return true;
}

namespace {

void AddFolded(TSeededHash& hash, std::string_view name) {
  for (char c : name) hash.Add(kUpper[static_cast<unsigned char>(c)]);
}

uint32_t NameHash(uint64_t seed, std::string_view name) {
  TSeededHash hash(seed);
  AddFolded(hash, name);
  return static_cast<uint32_t>(hash.Value());
}

uint32_t KeyHash(uint64_t seed, uint32_t section, std::string_view name) {
  TSeededHash hash(seed);
  for (int i = 0; i < 4; ++i) hash.Add(static_cast<uint8_t>(section >> (8 * i)));
  AddFolded(hash, name);
  return static_cast<uint32_t>(hash.Value());
}

// The bytes a 256-entry table marks, by their value.
template <class TPredicate>
constexpr std::array<bool, 256> MakeTable(TPredicate marked) {
  std::array<bool, 256> table{};
  for (int c = 0; c < 256; ++c) table[c] = marked(c);
  return table;
}

// The blanks the profile reader trims from lines, names and values (Ctrl+Z
// counts, as files from old disks end with it).
constexpr std::array<bool, 256> kBlank =
    MakeTable([](int c) { return c == ' ' || (c >= 0x09 && c <= 0x0D) || c == 0x1A; });
bool IsBlank(char c) { return kBlank[static_cast<unsigned char>(c)]; }
// A CR, an LF, or the pair CR LF ends a line.
bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }
// The blanks that may stand inside a line: all but the line ends.
bool IsInlineBlank(char c) { return IsBlank(c) && !IsLineEnd(c); }
// What a key's line is cut at: its end, its first "=", a NUL.
constexpr std::array<bool, 256> kKeyStop =
    MakeTable([](int c) { return c == '\r' || c == '\n' || c == '=' || c == 0; });

// Callers' names lose only their spaces.
std::string_view TrimSpaces(std::string_view name) {
  while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  return name;
}

// Where c first stands in text from begin to end, or end.
uint32_t Find(std::string_view text, uint32_t begin, uint32_t end, char c) {
  const void* found = std::memchr(text.data() + begin, c, end - begin);
  return found ? static_cast<uint32_t>(static_cast<const char*>(found) - text.data()) : end;
}

// Where the lines begin: a UTF-8 mark at the start is no part of the text.
uint32_t TextBegin(std::string_view text) {
  static constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
  return text.starts_with(kUtf8Bom) ? static_cast<uint32_t>(kUtf8Bom.size()) : 0;
}

// The end of the line that at stands in: its first line end from at, or the
// text's end.
uint32_t LineEnd(std::string_view text, uint32_t at) {
  while (at < text.size() && !IsLineEnd(text[at])) ++at;
  return at;
}

// Where the line after the line that ends at end begins.
uint32_t NextLine(std::string_view text, uint32_t end) {
  const auto size = static_cast<uint32_t>(text.size());
  if (end >= size) return size;
  return end + (text[end] == '\r' && end + 1 < size && text[end + 1] == '\n' ? 2 : 1);
}

// Calls header(lineBegin, bracket) for each line of the text from begin on
// whose first character but blanks is a "[", which opens a section: a search
// for "[" alone, so the lines between cost nothing. The blanks before a "["
// are looked at once, by the character after them.
template <class THeader>
void ForEachHeader(std::string_view text, uint32_t begin, THeader header) {
  const auto size = static_cast<uint32_t>(text.size());
  for (uint32_t at = begin; at < size;) {
    const uint32_t bracket = Find(text, at, size, '[');
    if (bracket == size) return;
    uint32_t lineBegin = bracket;
    while (lineBegin > begin && IsInlineBlank(text[lineBegin - 1])) --lineBegin;
    if (lineBegin == begin || IsLineEnd(text[lineBegin - 1])) header(lineBegin, bracket);
    at = bracket + 1;
  }
}

// Just past the last line from begin (a line's start) to end (a line's
// start or the text's end) that holds more than blanks, or begin.
uint32_t EndOfLines(std::string_view text, uint32_t begin, uint32_t end) {
  while (end > begin && IsBlank(text[end - 1])) --end;
  return end == begin ? begin : NextLine(text, LineEnd(text, end));
}

// Open addressing. A slot that holds its entry's hash beside it lets a probe
// pass over the other names without reading their entries. The slot for hash:
// the one holding the entry that matches, else the free one where it goes.
template <class TSlot, class TMatches>
TSlot* FindSlot(std::vector<TSlot>& slots, uint32_t hash, TMatches matches) {
  const size_t mask = slots.size() - 1;
  for (size_t i = hash & mask;; i = (i + 1) & mask)
    if (!slots[i].entry || (slots[i].hash == hash && matches(slots[i].entry - 1))) return &slots[i];
}

// Puts an entry known to be absent in a slot, used being the number of entries
// in the slots with it, and keeps at least half the slots free, doubling them
// when needed, so probes stay short and growing costs a constant per entry.
template <class TSlot>
void InsertSlot(std::vector<TSlot>& slots, size_t used, size_t index, uint32_t hash) {
  auto place = [](std::vector<TSlot>& into, TSlot slot) {
    const size_t mask = into.size() - 1;
    size_t i = slot.hash & mask;
    while (into[i].entry) i = (i + 1) & mask;
    into[i] = slot;
  };
  if (slots.empty()) slots.resize(16);
  if (used * 2 > slots.size()) {
    std::vector<TSlot> grown(slots.size() * 2);
    for (const TSlot& slot : slots)
      if (slot.entry) place(grown, slot);
    slots.swap(grown);
  }
  place(slots, TSlot{static_cast<uint32_t>(index + 1), hash});
}

// What the private-profile lookup hands back for a stored value: one pair of
// matching quotes around it removed, and the text cut to 1023 characters.
std::string_view Entry(std::string_view value) {
  const bool quoted =
      value.size() >= 2 && (value[0] == '\'' || value[0] == '"') && value.back() == value[0];
  if (quoted) value.remove_prefix(1);
  std::string_view result = value.substr(0, kMaxValueLength);
  // The closing quote goes only when the whole value fitted the buffer.
  if (quoted && value.size() <= kMaxValueLength + 1) result.remove_suffix(1);
  return result;
}

void SortUnique(std::vector<uint32_t>& indexes) {
  std::sort(indexes.begin(), indexes.end());
  indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
}

// Notes that the first of a name, at this index, was met again. The list is
// made unique whenever it is full, and given room for as many again when
// that leaves it more than half full: a name written a million times costs
// what one written twice does, and sorting a constant per repeat.
void NoteRepeat(std::vector<uint32_t>& repeats, uint32_t index) {
  if (repeats.size() == repeats.capacity()) {
    SortUnique(repeats);
    if (repeats.size() * 2 > repeats.capacity()) repeats.reserve(repeats.capacity() * 2);
  }
  repeats.push_back(index);
}

// One key's line: its name and its value, each cut at a NUL, the value 0
// long and at 0 when the line has no "=".
struct TKeyLine {
  uint32_t nameBegin, nameLength, valueBegin, valueLength;
};

// Calls each(line) for each line from begin to end that holds more than
// blanks, until it returns false; false when it did. Begin is a line's start,
// end a line's start or the text's end, and no line between opens a section.
// Each character is looked at once or twice, and a table tells the few that
// matter.
template <class TEach>
bool ForEachKey(std::string_view text, uint32_t begin, uint32_t end, TEach each) {
  const char* const data = text.data();
  uint32_t at = begin;
  for (;;) {
    // Blank lines, and the blanks a line begins with.
    while (at < end && IsBlank(data[at])) ++at;
    if (at == end) return true;
    const uint32_t lineBegin = at;
    uint32_t equals = end, zero = end, zeroAfterEquals = end;
    for (; at < end; ++at) {
      const char c = data[at];
      if (!kKeyStop[static_cast<unsigned char>(c)]) continue;
      if (IsLineEnd(c)) break;
      if (c == '=') {
        if (equals == end) equals = at;
      } else {
        if (zero == end) zero = at;
        if (equals != end && zeroAfterEquals == end) zeroAfterEquals = at;
      }
    }
    uint32_t lineEnd = at;
    while (lineEnd > lineBegin && IsBlank(data[lineEnd - 1])) --lineEnd;
    TKeyLine line{};
    // An "=" is no blank, so one that stands in the line stands before its end.
    uint32_t nameEnd = std::min(equals, lineEnd);
    if (equals < lineEnd) {
      while (nameEnd > lineBegin && IsBlank(data[nameEnd - 1])) --nameEnd;
      uint32_t valueBegin = equals + 1;
      while (valueBegin < lineEnd && IsBlank(data[valueBegin])) ++valueBegin;
      // The blanks skipped hold no NUL, so the first after the "=" cuts the value.
      line.valueBegin = valueBegin;
      line.valueLength = std::min(zeroAfterEquals, lineEnd) - valueBegin;
    }
    line.nameBegin = lineBegin;
    line.nameLength = std::min(zero, nameEnd) - lineBegin;
    if (!each(line)) return false;
  }
}

}  // namespace

TIniFile::TIniFile(std::string fileName) : fileName_(std::move(fileName)) {
  path_ =
      fileName_.find_first_of("\\/") == std::string::npos ? ProfileFolder() + fileName_ : fileName_;
}

void TIniFile::TSectionList::Clear(size_t expected) {
  blocks_.clear();
  size_ = 0;
  shift_ = std::clamp<unsigned>(static_cast<unsigned>(std::bit_width(expected - 1)), 4, kMaxShift);
}

void TIniFile::TSectionList::Add(const TSection& section) {
  if ((size_ >> shift_) == blocks_.size())
    blocks_.push_back(std::make_unique_for_overwrite<TSection[]>(size_t{1} << shift_));
  (*this)[size_] = section;
  ++size_;
}

void TIniFile::Load() const {
  if (loaded_) return;
  content_.clear();
  readable_ = ReadSharedFile(path_, content_);
  if (!readable_) content_.clear();
  content_ = DecodeFileText(std::move(content_), encoding_);
  Parse();
  // Only now: a load that ran out of memory part way must not pass for the
  // whole file, to be read from, or written back cut short.
  loaded_ = true;
}

void TIniFile::AddSection(TSpan name, uint32_t hash, uint32_t body, bool& added) const {
  uint32_t existing;
  added = !FindSectionId(hash, Text(name), existing);
  if (!added) {
    NoteRepeat(repeatedSections_, existing);
    return;
  }
  sections_.Add(TSection{name, body, body, 0});
  InsertSlot(sectionSlots_, sections_.Size(), sections_.Size() - 1, hash);
}

bool TIniFile::FindSectionId(uint32_t hash, std::string_view name, uint32_t& sectionId) const {
  sectionId = kNoSection;
  if (sectionSlots_.empty()) return false;
  const TSlot* slot = FindSlot(sectionSlots_, hash, [&](uint32_t index) {
    return SameName(Text(sections_[index].name), name);
  });
  sectionId = slot->entry ? slot->entry - 1 : kNoSection;
  return slot->entry != 0;
}

void TIniFile::Parse() const {
  ForgetKeptKeys();
  repeatedSections_.clear();
  asked_[0].valid = asked_[1].valid = false;
  readAgain_ = 0;
  seed_ = ProcessHashSeed();

  const std::string_view text(content_);
  const uint32_t begin = TextBegin(text);
  // The headers are counted first, so that the index is made once, for as
  // many sections as the file can hold: its slots take at most a quarter of
  // the file's size, so a file of one name written a million times cannot
  // make it large.
  size_t headers = 0;
  ForEachHeader(text, begin, [&](uint32_t, uint32_t) { ++headers; });
  sections_.Clear(headers + 1);
  const size_t mostSlots = std::bit_floor(std::max<size_t>(16, text.size() / (4 * sizeof(TSlot))));
  sectionSlots_.assign(std::clamp<size_t>(std::bit_ceil(2 * (headers + 1)), 16, mostSlots),
                       TSlot{});

  // Keys before the first section belong to a section without a name.
  bool open;  // whether the lines from here belong to the last section added
  AddSection(TSpan{begin, 0}, NameHash(seed_, ""), begin, open);
  uint32_t current = 0;
  // Each header is added once the next is found, and the slot its name
  // hashes to asked for meanwhile: the slots lie all over their memory.
  struct THeader {
    uint32_t lineBegin;
    TSpan name;
    uint32_t hash, body;
  };
  std::optional<THeader> found;
  const auto add = [&](const THeader& header) {
    if (open)
      sections_[current].insertAt = EndOfLines(text, sections_[current].body, header.lineBegin);
    AddSection(header.name, header.hash, header.body, open);
    if (open) current = static_cast<uint32_t>(sections_.Size() - 1);
  };
  ForEachHeader(text, begin, [&](uint32_t lineBegin, uint32_t bracket) {
    // The name ends at the first "]", or with the line when it has none;
    // blanks around it do not count.
    const uint32_t lineEnd = LineEnd(text, bracket);
    uint32_t nameBegin = bracket + 1;
    uint32_t nameEnd = Find(text, nameBegin, lineEnd, ']');
    while (nameBegin < nameEnd && IsBlank(text[nameBegin])) ++nameBegin;
    while (nameEnd > nameBegin && IsBlank(text[nameEnd - 1])) --nameEnd;
    const TSpan name{nameBegin, Find(text, nameBegin, nameEnd, '\0') - nameBegin};
    const uint32_t hash = NameHash(seed_, Text(name));
    __builtin_prefetch(&sectionSlots_[hash & (sectionSlots_.size() - 1)]);
    if (found) add(*found);
    found = THeader{lineBegin, name, hash, NextLine(text, lineEnd)};
  });
  if (found) add(*found);
  if (open)
    sections_[current].insertAt =
        EndOfLines(text, sections_[current].body, static_cast<uint32_t>(text.size()));
  // Each name once, in the order of the first of it.
  SortUnique(repeatedSections_);
}

bool TIniFile::ReadKeys(uint32_t sectionId) const {
  const TSection& section = sections_[sectionId];
  const uint32_t size = section.insertAt - section.body;
  if (size > kReadAgainBytes || readAgain_ > kReadAgainTimes * content_.size() + kReadAgainBytes)
    return false;
  TReadKeys& read = read_[readNext_];
  read.section = kNoSection;  // until they are all read
  uint32_t count = 0, repeats = 0;
  const bool few = ForEachKey(content_, section.body, section.insertAt, [&](const TKeyLine& line) {
    const std::string_view name(content_.data() + line.nameBegin, line.nameLength);
    // The first of a name counts.
    for (uint32_t k = 0; k < count; ++k) {
      if (SameName(Text(read.keys[k].name), name)) {
        repeats |= 1u << k;
        return true;
      }
    }
    if (count == kScannedKeys) return false;
    read.keys[count++] =
        TKey{{line.nameBegin, line.nameLength}, {line.valueBegin, line.valueLength}};
    return true;
  });
  if (!few) return false;
  readAgain_ += size;
  read.section = sectionId;
  read.count = count;
  read.repeats = repeats;
  readNext_ ^= 1;
  return true;
}

void TIniFile::KeepKeys(uint32_t sectionId) const {
  const TSection& section = sections_[sectionId];
  TKeptKeys kept{sectionId, static_cast<uint32_t>(keys_.size()), 0,
                 static_cast<uint32_t>(repeatedKeys_.size()), 0};
  try {
    std::vector<uint32_t> repeats;
    ForEachKey(content_, section.body, section.insertAt, [&](const TKeyLine& line) {
      const std::string_view name(content_.data() + line.nameBegin, line.nameLength);
      // The first of a name counts.
      const TKeys keys{keys_.data() + kept.firstKey, kept.keyCount, &kept, nullptr};
      if (const TKey* first = FindKeyIn(keys, sectionId, name)) {
        NoteRepeat(repeats, static_cast<uint32_t>(first - keys_.data()));
        return true;
      }
      keys_.push_back(TKey{{line.nameBegin, line.nameLength}, {line.valueBegin, line.valueLength}});
      ++kept.keyCount;
      if (kept.keyCount <= kScannedKeys) return true;
      // From here on the section's keys are found through the slots.
      const size_t from = kept.keyCount == kScannedKeys + 1 ? kept.firstKey : keys_.size() - 1;
      for (size_t k = from; k < keys_.size(); ++k)
        InsertSlot(keySlots_, ++slottedKeys_, k, KeyHash(seed_, sectionId, Text(keys_[k].name)));
      return true;
    });
    SortUnique(repeats);
    repeatedKeys_.insert(repeatedKeys_.end(), repeats.begin(), repeats.end());
    kept.repeatCount = static_cast<uint32_t>(repeats.size());
    kept_.push_back(kept);
  } catch (...) {
    // Slots cannot be taken back one by one: every section is read afresh.
    ForgetKeptKeys();
    throw;
  }
  sections_[sectionId].kept = static_cast<uint32_t>(kept_.size());
}

void TIniFile::ForgetKeptKeys() const {
  for (const TKeptKeys& kept : kept_) sections_[kept.section].kept = 0;
  kept_.clear();
  keys_.clear();
  repeatedKeys_.clear();
  keySlots_.clear();
  slottedKeys_ = 0;
  read_[0].section = read_[1].section = kNoSection;
}

TIniFile::TKeys TIniFile::KeysOf(uint32_t sectionId) const {
  if (!sections_[sectionId].kept) {
    for (const TReadKeys& read : read_)
      if (read.section == sectionId) return TKeys{read.keys, read.count, nullptr, &read};
    const unsigned r = readNext_;
    if (ReadKeys(sectionId)) return TKeys{read_[r].keys, read_[r].count, nullptr, &read_[r]};
    KeepKeys(sectionId);
  }
  const TKeptKeys& keys = kept_[sections_[sectionId].kept - 1];
  return TKeys{keys_.data() + keys.firstKey, keys.keyCount, &keys, nullptr};
}

const TIniFile::TKey* TIniFile::FindKeyIn(const TKeys& keys, uint32_t sectionId,
                                          std::string_view name) const {
  if (keys.count <= kScannedKeys) {
    for (uint32_t k = 0; k < keys.count; ++k)
      if (SameName(Text(keys.keys[k].name), name)) return &keys.keys[k];
    return nullptr;
  }
  const uint32_t hash = KeyHash(seed_, sectionId, name);
  const TSlot* slot = FindSlot(keySlots_, hash, [&](uint32_t index) {
    return index - keys.kept->firstKey < keys.count && SameName(Text(keys_[index].name), name);
  });
  return slot->entry ? &keys_[slot->entry - 1] : nullptr;
}

bool TIniFile::FindSection(std::string_view section, uint32_t& sectionId) const {
  Load();
  section = TrimSpaces(section);
  for (const TAsked& asked : asked_) {
    if (asked.valid && asked.name == section) {
      sectionId = asked.section;
      return sectionId != kNoSection;
    }
  }
  // Callers read the sections in file order, so the one after the last two
  // asked for is tried before the slots, the later of them first.
  sectionId = kNoSection;
  for (unsigned a : {askedNext_ ^ 1, askedNext_}) {
    const uint32_t next = asked_[a].valid && asked_[a].section != kNoSection
                              ? asked_[a].section + 1
                              : static_cast<uint32_t>(sections_.Size());
    if (next < sections_.Size() && SameName(Text(sections_[next].name), section)) {
      sectionId = next;
      break;
    }
  }
  if (sectionId == kNoSection) FindSectionId(NameHash(seed_, section), section, sectionId);
  TAsked& asked = asked_[askedNext_];
  // Not valid until the name is held too, which may run out of memory.
  asked.valid = false;
  asked.name.assign(section);
  asked.section = sectionId;
  asked.valid = true;
  askedNext_ ^= 1;
  return sectionId != kNoSection;
}

const TIniFile::TKey* TIniFile::FindKey(std::string_view section, std::string_view ident) const {
  uint32_t id;
  if (!FindSection(section, id)) return nullptr;
  return FindKeyIn(KeysOf(id), id, TrimSpaces(ident));
}

std::string_view TIniFile::ReadStringView(std::string_view section, std::string_view ident,
                                          std::string_view defaultValue) const {
  const TKey* key = FindKey(section, ident);
  return Entry(key && key->HasValue() ? Text(key->value) : defaultValue);
}

std::string TIniFile::ReadString(std::string_view section, std::string_view ident,
                                 std::string_view defaultValue) const {
  return std::string(ReadStringView(section, ident, defaultValue));
}

int32_t TIniFile::ReadInteger(std::string_view section, std::string_view ident,
                              int32_t defaultValue) const {
  return IniStrToInt(ReadStringView(section, ident, ""), defaultValue);
}

bool TIniFile::SectionExists(std::string_view section) const {
  uint32_t id;
  return FindSection(section, id);
}

int32_t NumberAfterStem(std::string_view name, std::string_view stem) {
  if (name.size() <= stem.size() || !SameName(name.substr(0, stem.size()), stem)) return 0;
  if (name[stem.size()] == '0') return 0;
  int64_t n = 0;
  for (char c : name.substr(stem.size())) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + (c - '0');
    if (n > INT32_MAX) return 0;
  }
  return static_cast<int32_t>(n);
}

std::vector<std::string_view> TIniFile::KeyNames(std::string_view section) const {
  std::vector<std::string_view> names;
  uint32_t sectionId;
  if (!FindSection(section, sectionId)) return names;
  const TKeys keys = KeysOf(sectionId);
  for (uint32_t k = 0; k < keys.count; ++k) names.push_back(Text(keys.keys[k].name));
  return names;
}

std::vector<std::string_view> TIniFile::RepeatedSections() const {
  Load();
  std::vector<std::string_view> names;
  for (uint32_t id : repeatedSections_) names.push_back(Text(sections_[id].name));
  return names;
}

std::vector<std::string_view> TIniFile::RepeatedKeys(std::string_view section) const {
  std::vector<std::string_view> names;
  uint32_t sectionId;
  if (!FindSection(section, sectionId)) return names;
  const TKeys keys = KeysOf(sectionId);
  if (keys.kept) {
    for (uint32_t r = 0; r < keys.kept->repeatCount; ++r)
      names.push_back(Text(keys_[repeatedKeys_[keys.kept->firstRepeat + r]].name));
  } else {
    for (uint32_t k = 0; k < keys.count; ++k)
      if (keys.read->repeats & (1u << k)) names.push_back(Text(keys.keys[k].name));
  }
  return names;
}

std::vector<int32_t> TIniFile::NumberedSections(std::string_view stem) const {
  Load();
  stem = TrimSpaces(stem);
  std::vector<int32_t> numbers;
  for (size_t id = 0; id < sections_.Size(); ++id)
    if (int32_t n = NumberAfterStem(Text(sections_[id].name), stem)) numbers.push_back(n);
  // Files number their sections in order, as a rule.
  if (!std::is_sorted(numbers.begin(), numbers.end())) std::sort(numbers.begin(), numbers.end());
  return numbers;
}

std::vector<int32_t> TIniFile::NumberedKeys(std::string_view section, std::string_view stem) const {
  std::vector<int32_t> numbers;
  uint32_t sectionId;
  if (!FindSection(section, sectionId)) return numbers;
  stem = TrimSpaces(stem);
  const TKeys keys = KeysOf(sectionId);
  for (uint32_t k = 0; k < keys.count; ++k)
    if (int32_t n = NumberAfterStem(Text(keys.keys[k].name), stem)) numbers.push_back(n);
  std::sort(numbers.begin(), numbers.end());
  return numbers;
}

void TIniFile::WriteString(std::string_view section, std::string_view ident,
                           std::string_view value) {
  loaded_ = false;  // another program may have changed the file since it was read
  uint32_t sectionId = 0;
  const bool hasSection = FindSection(section, sectionId);
  // A file that stands there but could not be read whole is never written
  // back from what was read of it.
  if (!readable_ && FileInfoOf(path_).Kind != TFileKind::Missing)
    Raise(Fmt(kSIniFileWriteError, fileName_));
  const TKey* key = hasSection ? FindKey(section, ident) : nullptr;
  section = TrimSpaces(section);
  ident = TrimSpaces(ident);

  std::string out;
  out.reserve(content_.size() + section.size() + ident.size() + value.size() + 8);
  auto lineEndAt = [&](size_t at) {
    return at == 0 || content_[at - 1] == '\n' || content_[at - 1] == '\r';
  };
  if (key) {
    const size_t nameEnd = key->name.begin + key->name.length;
    out.append(content_, 0, nameEnd);
    out += '=';
    out.append(value);
    out.append(content_, std::min(content_.find_first_of("\r\n", nameEnd), content_.size()));
  } else if (hasSection) {
    const size_t at = sections_[sectionId].insertAt;
    out.append(content_, 0, at);
    if (!lineEndAt(at)) out += "\r\n";
    out.append(ident).append("=").append(value).append("\r\n");
    out.append(content_, at);
  } else {
    out = content_;
    if (!lineEndAt(out.size())) out += "\r\n";
    out.append("[").append(section).append("]\r\n");
    out.append(ident).append("=").append(value).append("\r\n");
  }

  const std::string bytes = EncodeFileText(out, encoding_);  // the file keeps its encoding
  if (WriteFileReplacing(path_, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()) !=
      TWriteResult::Ok)
    Raise(Fmt(kSIniFileWriteError, fileName_));
  content_ = std::move(out);
  loaded_ = readable_ = true;
  Parse();
}
