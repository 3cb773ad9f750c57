#include "platform/IniFile.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/Convert.h"
#include "platform/Error.h"
#include "platform/Files.h"
#include "platform/Messages.h"
#include "platform/SeededHash.h"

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

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (kUpper[static_cast<unsigned char>(a[i])] != kUpper[static_cast<unsigned char>(b[i])])
      return false;
  return true;
}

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
    if (nextLf_ < pos_ || nextLf_ == kUnknown) nextLf_ = Find(text_, pos_, size, '\n');
    const uint32_t end = Find(text_, pos_, nextLf_, '\r');
    line.begin = pos_;
    line.end = end;
    pos_ = end;
    if (pos_ < size) pos_ += (text_[pos_] == '\r' && pos_ + 1 < size && text_[pos_ + 1] == '\n') ? 2 : 1;
    line.next = pos_;
    return true;
  }

 private:
  static constexpr uint32_t kUnknown = UINT32_MAX;
  std::string_view text_;
  uint32_t pos_ = 0;
  uint32_t nextLf_ = kUnknown;
};

// Open addressing: a slot holds an entry's index plus one, 0 is free. The
// slot for hash: the one holding the entry that matches, else the free one
// where it goes.
constexpr size_t kFirstSlots = 16;

template <class TMatches>
uint32_t* FindSlot(std::vector<uint32_t>& slots, uint32_t hash, TMatches matches) {
  const size_t mask = slots.size() - 1;
  for (size_t i = hash & mask;; i = (i + 1) & mask)
    if (!slots[i] || matches(slots[i] - 1)) return &slots[i];
}

// Keeps at least half the slots free, doubling them when needed, so probes
// stay short and growing costs a constant per entry.
template <class TEntry>
void GrowSlots(std::vector<uint32_t>& slots, const std::vector<TEntry>& entries) {
  if (entries.size() * 2 <= slots.size()) return;
  slots.assign(slots.size() * 2, 0);
  const size_t mask = slots.size() - 1;
  for (size_t index = 0; index < entries.size(); ++index) {
    size_t i = entries[index].hash & mask;
    while (slots[i]) i = (i + 1) & mask;
    slots[i] = static_cast<uint32_t>(index + 1);
  }
}

// What the private-profile lookup hands back for a stored value: one pair of
// matching quotes around it removed, and the text cut to 1023 characters.
std::string CopyEntry(std::string_view value) {
  char quote = '\0';
  if (value.size() >= 2 && (value[0] == '\'' || value[0] == '"') && value.back() == value[0]) {
    quote = value[0];
    value.remove_prefix(1);
  }
  std::string result(value.substr(0, kMaxValueLength));
  // The closing quote goes only when the whole value fitted the buffer.
  if (quote && value.size() <= kMaxValueLength + 1) result.pop_back();
  return result;
}

}  // namespace

TIniFile::TIniFile(std::string fileName) : fileName_(std::move(fileName)) {
  path_ = fileName_.find_first_of("\\/") == std::string::npos ? ProfileFolder() + fileName_
                                                               : fileName_;
}

void TIniFile::Load() const {
  if (loaded_) return;
  loaded_ = true;
  content_.clear();
  if (!ReadSharedFile(path_, content_)) content_.clear();
  Parse();
}

void TIniFile::AddSection(TSpan name, uint32_t insertAt, bool& added) const {
  const uint32_t hash = NameHash(seed_, Text(name));
  added = false;
  uint32_t* slot = FindSlot(sectionSlots_, hash, [&](uint32_t index) {
    const TSection& section = sections_[index];
    return section.hash == hash && SameName(Text(section.name), Text(name));
  });
  if (*slot) return;
  added = true;
  sections_.push_back(TSection{name, hash, static_cast<uint32_t>(keys_.size()), 0, insertAt});
  *slot = static_cast<uint32_t>(sections_.size());
  GrowSlots(sectionSlots_, sections_);
}

void TIniFile::AddKey(const TKey& key) const {
  uint32_t* slot = FindSlot(keySlots_, key.hash, [&](uint32_t index) {
    const TKey& other = keys_[index];
    return other.hash == key.hash && other.section == key.section &&
           SameName(Text(other.name), Text(key.name));
  });
  if (*slot) return;  // the first key of a name is the one read
  keys_.push_back(key);
  *slot = static_cast<uint32_t>(keys_.size());
  ++sections_[key.section].keyCount;
  GrowSlots(keySlots_, keys_);
}

void TIniFile::Parse() const {
  sections_.clear();
  keys_.clear();
  sectionSlots_.assign(kFirstSlots, 0);
  keySlots_.assign(kFirstSlots, 0);
  lastSectionValid_ = false;
  seed_ = ProcessHashSeed();

  const std::string_view text(content_);
  // A name or value from begin to end, cut at its first NUL.
  auto cutAtZero = [&](uint32_t begin, uint32_t end) { return TSpan{begin, Find(text, begin, end, '\0') - begin}; };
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
    key.section = current;
    key.lineEnd = line.end;
    const uint32_t equals = Find(text, b, e, '=');
    uint32_t nameEnd = equals;
    if (equals < e) {
      while (nameEnd > b && IsBlank(text[nameEnd - 1])) --nameEnd;
      uint32_t valueBegin = equals + 1;
      while (valueBegin < e && IsBlank(text[valueBegin])) ++valueBegin;
      key.value = cutAtZero(valueBegin, e);
      key.hasValue = true;
    }
    key.name = cutAtZero(b, nameEnd);
    key.hash = KeyHash(seed_, current, Text(key.name));
    sections_[current].insertAt = line.next;
    AddKey(key);
  }
}

bool TIniFile::FindSection(std::string_view section, uint32_t& sectionId) const {
  Load();
  section = TrimSpaces(section);
  if (!lastSectionValid_ || lastSection_ != section) {
    const uint32_t hash = NameHash(seed_, section);
    const uint32_t* slot = FindSlot(sectionSlots_, hash, [&](uint32_t index) {
      return sections_[index].hash == hash && SameName(Text(sections_[index].name), section);
    });
    lastSection_.assign(section);
    lastSectionId_ = *slot ? *slot - 1 : kNoSection;
    lastSectionValid_ = true;
  }
  sectionId = lastSectionId_;
  return sectionId != kNoSection;
}

const TIniFile::TKey* TIniFile::FindKey(std::string_view section, std::string_view ident) const {
  uint32_t id;
  if (!FindSection(section, id)) return nullptr;
  ident = TrimSpaces(ident);
  const uint32_t hash = KeyHash(seed_, id, ident);
  const uint32_t* slot = FindSlot(keySlots_, hash, [&](uint32_t index) {
    const TKey& key = keys_[index];
    return key.hash == hash && key.section == id && SameName(Text(key.name), ident);
  });
  return *slot ? &keys_[*slot - 1] : nullptr;
}

std::string TIniFile::ReadString(std::string_view section, std::string_view ident,
                                 std::string_view defaultValue) const {
  const TKey* key = FindKey(section, ident);
  if (!key || !key->hasValue) return CopyEntry(defaultValue);
  return CopyEntry(Text(key->value));
}

int32_t TIniFile::ReadInteger(std::string_view section, std::string_view ident,
                              int32_t defaultValue) const {
  return IniStrToInt(ReadString(section, ident, ""), defaultValue);
}

bool TIniFile::SectionExists(std::string_view section) const {
  uint32_t id;
  return FindSection(section, id);
}

namespace {

// n when name is stem + n, n in decimal without leading zeros, else 0.
int32_t NumberAfterStem(std::string_view name, std::string_view stem) {
  if (name.size() <= stem.size() || !SameName(name.substr(0, stem.size()), stem)) return 0;
  if (name[stem.size()] == '0') return 0;
  int32_t n = 0;
  const std::string_view digits = name.substr(stem.size());
  for (char c : digits)
    if (c < '0' || c > '9') return 0;
  return TryStrToInt(digits, n) && n > 0 ? n : 0;
}

}  // namespace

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
  const TKey* key = hasSection ? FindKey(section, ident) : nullptr;
  section = TrimSpaces(section);
  ident = TrimSpaces(ident);

  std::string out;
  out.reserve(content_.size() + section.size() + ident.size() + value.size() + 8);
  auto lineEndAt = [&](size_t at) {
    return at == 0 || content_[at - 1] == '\n' || content_[at - 1] == '\r';
  };
  if (key) {
    out.append(content_, 0, key->name.begin + key->name.length);
    out += '=';
    out.append(value);
    out.append(content_, key->lineEnd);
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

  if (WriteFileReplacing(path_, reinterpret_cast<const uint8_t*>(out.data()), out.size()) !=
      TWriteResult::Ok)
    Raise(Fmt(kSIniFileWriteError, fileName_));
  content_ = std::move(out);
  loaded_ = true;
  Parse();
}
