#include "platform/IniFile.h"

#include <algorithm>
#include <array>
#include <cstring>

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

// The blanks the profile reader trims from lines, names and values (Ctrl+Z
// counts, as files from old disks end with it).
bool IsBlank(unsigned char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D) || c == 0x1A; }

// Callers' names lose only their spaces.
std::string_view TrimSpaces(std::string_view name) {
  while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  return name;
}

// Where c first stands in text from begin to end, or end. Every search stays
// inside its line, so no line costs more than its own length.
uint32_t Find(std::string_view text, uint32_t begin, uint32_t end, char c) {
  const void* found = std::memchr(text.data() + begin, c, end - begin);
  return found ? static_cast<uint32_t>(static_cast<const char*>(found) - text.data()) : end;
}

struct TLine {
  uint32_t begin, end;  // the line without its line end
  uint32_t next;        // where the next line begins
};

// The lines of a file's text, one after the other. This is the one place that
// knows how the bytes make lines: a UTF-8 mark at the start is no part of
// the text, and CR LF, a lone CR or a lone LF ends a line.
class TLineReader {
 public:
  explicit TLineReader(std::string_view text) : text_(text) {
    static constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
    if (text.starts_with(kUtf8Bom)) pos_ = kUtf8Bom.size();
  }

  uint32_t Position() const { return pos_; }

  bool Next(TLine& line) {
    const uint32_t size = static_cast<uint32_t>(text_.size());
    if (pos_ >= size) return false;
    // The next LF is kept until a line passes it, and a CR is looked for only
    // before it: a file with one kind of line end is read once, not once a line.
    if (nextLf_ <= pos_) nextLf_ = Find(text_, pos_, size, '\n');
    const uint32_t end = Find(text_, pos_, nextLf_, '\r');
    line.begin = pos_;
    line.end = end;
    pos_ = end;
    if (pos_ < size)
      pos_ += (text_[pos_] == '\r' && pos_ + 1 < size && text_[pos_ + 1] == '\n') ? 2 : 1;
    line.next = pos_;
    return true;
  }

 private:
  std::string_view text_;
  uint32_t pos_ = 0;
  uint32_t nextLf_ = 0;
};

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

}  // namespace

TIniFile::TIniFile(std::string fileName) : fileName_(std::move(fileName)) {
  path_ =
      fileName_.find_first_of("\\/") == std::string::npos ? ProfileFolder() + fileName_ : fileName_;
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

void TIniFile::AddSection(TSpan name, uint32_t insertAt, bool& added) const {
  const uint32_t hash = NameHash(seed_, Text(name));
  uint32_t existing;
  added = !FindSectionId(hash, Text(name), existing);
  if (!added) {
    NoteRepeat(repeatedSections_, existing);
    return;
  }
  sections_.push_back(TSection{name, static_cast<uint32_t>(keys_.size()), 0, insertAt});
  InsertSlot(sectionSlots_, sections_.size(), sections_.size() - 1, hash);
}

void TIniFile::AddKey(uint32_t sectionId, const TKey& key) const {
  TSection& section = sections_[sectionId];
  // The first of a name counts.
  if (const TKey* first = FindKeyIn(section, sectionId, Text(key.name))) {
    NoteRepeat(repeatedKeys_, static_cast<uint32_t>(first - keys_.data()));
    return;
  }
  keys_.push_back(key);
  ++section.keyCount;
  if (section.keyCount <= kScannedKeys) return;
  // From here on the section's keys are found through the slots.
  const size_t first = section.keyCount == kScannedKeys + 1 ? section.firstKey : keys_.size() - 1;
  for (size_t k = first; k < keys_.size(); ++k) {
    InsertSlot(keySlots_, ++slottedKeys_, k, KeyHash(seed_, sectionId, Text(keys_[k].name)));
  }
}

const TIniFile::TKey* TIniFile::FindKeyIn(const TSection& section, uint32_t sectionId,
                                          std::string_view name) const {
  if (section.keyCount <= kScannedKeys) {
    for (uint32_t k = section.firstKey; k < section.firstKey + section.keyCount; ++k)
      if (SameName(Text(keys_[k].name), name)) return &keys_[k];
    return nullptr;
  }
  const uint32_t hash = KeyHash(seed_, sectionId, name);
  const TSlot* slot = FindSlot(keySlots_, hash, [&](uint32_t index) {
    return index - section.firstKey < section.keyCount && SameName(Text(keys_[index].name), name);
  });
  return slot->entry ? &keys_[slot->entry - 1] : nullptr;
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
  sections_.clear();
  keys_.clear();
  repeatedSections_.clear();
  repeatedKeys_.clear();
  sectionSlots_.clear();
  keySlots_.clear();
  slottedKeys_ = 0;
  lastSectionValid_ = false;
  seed_ = ProcessHashSeed();

  const std::string_view text(content_);
  // A name or value from begin to end, cut at its first NUL.
  auto cutAtZero = [&](uint32_t begin, uint32_t end) {
    return TSpan{begin, Find(text, begin, end, '\0') - begin};
  };
  TLineReader lines(text);
  bool indexing = true;  // false inside a second section of an earlier name
  // Keys before the first section belong to a section without a name.
  AddSection(TSpan{lines.Position(), 0}, lines.Position(), indexing);
  uint32_t current = 0;

  TLine line;
  while (lines.Next(line)) {
    uint32_t b = line.begin, e = line.end;
    while (b < e && IsBlank(text[b])) ++b;
    while (e > b && IsBlank(text[e - 1])) --e;
    if (b == e) continue;

    if (text[b] == '[') {
      // The name ends at the first "]", or with the line when it has none;
      // blanks around it do not count.
      uint32_t nameBegin = b + 1;
      uint32_t nameEnd = Find(text, nameBegin, e, ']');
      while (nameBegin < nameEnd && IsBlank(text[nameBegin])) ++nameBegin;
      while (nameEnd > nameBegin && IsBlank(text[nameEnd - 1])) --nameEnd;
      AddSection(cutAtZero(nameBegin, nameEnd), line.next, indexing);
      if (indexing) current = static_cast<uint32_t>(sections_.size() - 1);
      continue;
    }

    if (!indexing) continue;
    TKey key{};
    const uint32_t equals = Find(text, b, e, '=');
    uint32_t nameEnd = equals;
    if (equals < e) {
      while (nameEnd > b && IsBlank(text[nameEnd - 1])) --nameEnd;
      uint32_t valueBegin = equals + 1;
      while (valueBegin < e && IsBlank(text[valueBegin])) ++valueBegin;
      key.value = cutAtZero(valueBegin, e);
    }
    key.name = cutAtZero(b, nameEnd);
    sections_[current].insertAt = line.next;
    AddKey(current, key);
  }
  // Each name once, in the order of the first of it; a section's keys together.
  SortUnique(repeatedSections_);
  SortUnique(repeatedKeys_);
}

bool TIniFile::FindSection(std::string_view section, uint32_t& sectionId) const {
  Load();
  section = TrimSpaces(section);
  if (!lastSectionValid_ || lastSection_ != section) {
    // Callers read the sections in file order, so the one after the last is
    // tried before the slots.
    const uint32_t next =
        lastSectionValid_ && lastSectionId_ != kNoSection ? lastSectionId_ + 1 : 0;
    if (next == 0 || next >= sections_.size() || !SameName(Text(sections_[next].name), section))
      FindSectionId(NameHash(seed_, section), section, lastSectionId_);
    else
      lastSectionId_ = next;
    lastSection_.assign(section);
    lastSectionValid_ = true;
  }
  sectionId = lastSectionId_;
  return sectionId != kNoSection;
}

const TIniFile::TKey* TIniFile::FindKey(std::string_view section, std::string_view ident) const {
  uint32_t id;
  if (!FindSection(section, id)) return nullptr;
  ident = TrimSpaces(ident);
  return FindKeyIn(sections_[id], id, ident);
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
  int32_t n = 0;
  const std::string_view digits = name.substr(stem.size());
  for (char c : digits)
    if (c < '0' || c > '9') return 0;
  return TryStrToInt(digits, n) && n > 0 ? n : 0;
}

std::vector<std::string_view> TIniFile::KeyNames(std::string_view section) const {
  std::vector<std::string_view> names;
  uint32_t sectionId;
  if (!FindSection(section, sectionId)) return names;
  const TSection& found = sections_[sectionId];
  for (uint32_t k = found.firstKey; k < found.firstKey + found.keyCount; ++k)
    names.push_back(Text(keys_[k].name));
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
  // A section's keys have the indexes from firstKey on, one after another.
  const TSection& found = sections_[sectionId];
  for (auto k = std::lower_bound(repeatedKeys_.begin(), repeatedKeys_.end(), found.firstKey);
       k != repeatedKeys_.end() && *k - found.firstKey < found.keyCount; ++k)
    names.push_back(Text(keys_[*k].name));
  return names;
}

std::vector<int32_t> TIniFile::NumberedSections(std::string_view stem) const {
  Load();
  stem = TrimSpaces(stem);
  std::vector<int32_t> numbers;
  for (const TSection& section : sections_)
    if (int32_t n = NumberAfterStem(Text(section.name), stem)) numbers.push_back(n);
  std::sort(numbers.begin(), numbers.end());
  return numbers;
}

std::vector<int32_t> TIniFile::NumberedKeys(std::string_view section, std::string_view stem) const {
  std::vector<int32_t> numbers;
  uint32_t sectionId;
  if (!FindSection(section, sectionId)) return numbers;
  stem = TrimSpaces(stem);
  const TSection& found = sections_[sectionId];
  for (uint32_t k = found.firstKey; k < found.firstKey + found.keyCount; ++k)
    if (int32_t n = NumberAfterStem(Text(keys_[k].name), stem)) numbers.push_back(n);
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
