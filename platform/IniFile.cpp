#include "platform/IniFile.h"

#include <algorithm>
#include <array>

#include "platform/Convert.h"
#include "platform/Error.h"
#include "platform/Files.h"
#include "platform/Messages.h"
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

std::string Fold(std::string_view name) {
  std::string folded(name);
  for (char& c : folded) c = static_cast<char>(kUpper[static_cast<unsigned char>(c)]);
  return folded;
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

size_t CutAtZero(const std::string& content, size_t begin, size_t length) {
  for (size_t i = 0; i < length; ++i)
    if (content[begin + i] == '\0') return i;
  return length;
}

std::string_view SkipUtf8Bom(std::string_view content) {
  static constexpr char kUtf8Bom[] = "\xEF\xBB\xBF";
  return content.substr(0, 3) == kUtf8Bom ? content.substr(3) : content;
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

size_t TIniFile::TKeyIdHash::operator()(const TKeyId& id) const noexcept {
  return std::hash<std::string>()(id.name) * 31 + id.section;
}

TIniFile::TIniFile(std::string fileName) : fileName_(std::move(fileName)) {
  path_ = fileName_.find_first_of("\\/") == std::string::npos ? ProfileFolder() + fileName_
                                                               : fileName_;
}

void TIniFile::Load() const {
  if (loaded_) return;
  loaded_ = true;
  content_.clear();
  if (!ReadSharedFile(path_, content_)) content_.clear();
  content_ = DecodeFileText(std::move(content_), encoding_);
  Parse();
}

void TIniFile::Parse() const {
  sectionIds_.clear();
  sections_.clear();
  keys_.clear();
  lastSection_.reset();

  const size_t size = content_.size();
  size_t pos = size - SkipUtf8Bom(content_).size();  // a UTF-8 mark is no part of the text

  // Keys before the first section belong to a section without a name.
  uint32_t nextId = 0;
  uint32_t current = nextId++;
  bool indexing = true;  // false inside a second section of an earlier name
  sectionIds_.emplace(std::string(), current);
  sections_.push_back(TSection{pos});
  // One key a line at most: reserving once spares the index its rehashes.
  const auto lines = std::max(std::count(content_.begin(), content_.end(), '\n'),
                              std::count(content_.begin(), content_.end(), '\r'));
  keys_.reserve(static_cast<size_t>(lines) + 1);
  sectionIds_.reserve(static_cast<size_t>(std::count(content_.begin(), content_.end(), '[')) + 1);

  while (pos < size) {
    size_t lineBegin = pos;
    while (pos < size && content_[pos] != '\r' && content_[pos] != '\n') ++pos;
    size_t lineEnd = pos;
    if (pos < size) pos += (content_[pos] == '\r' && pos + 1 < size && content_[pos + 1] == '\n') ? 2 : 1;
    const size_t nextLine = pos;

    size_t b = lineBegin, e = lineEnd;
    while (b < e && IsBlank(content_[b])) ++b;
    while (e > b && IsBlank(content_[e - 1])) --e;
    if (b == e) continue;

    if (content_[b] == '[') {
      // The name ends at the first "]", or with the line when it has none;
      // blanks around it do not count.
      size_t nameBegin = b + 1, nameEnd = content_.find(']', nameBegin);
      if (nameEnd == std::string::npos || nameEnd > e) nameEnd = e;
      while (nameBegin < nameEnd && IsBlank(content_[nameBegin])) ++nameBegin;
      while (nameEnd > nameBegin && IsBlank(content_[nameEnd - 1])) --nameEnd;
      size_t length = CutAtZero(content_, nameBegin, nameEnd - nameBegin);
      auto [it, added] =
          sectionIds_.emplace(Fold(std::string_view(content_).substr(nameBegin, length)), nextId);
      indexing = added;
      if (added) {
        current = nextId++;
        sections_.push_back(TSection{nextLine});
      }
      continue;
    }

    if (!indexing) continue;
    TKey key{b, 0, 0, 0, false, lineEnd};
    size_t equals = content_.find('=', b);
    if (equals != std::string::npos && equals < e) {
      size_t nameEnd = equals;
      while (nameEnd > b && IsBlank(content_[nameEnd - 1])) --nameEnd;
      key.nameLength = nameEnd - b;
      size_t valueBegin = equals + 1;
      while (valueBegin < e && IsBlank(content_[valueBegin])) ++valueBegin;
      key.valueBegin = valueBegin;
      key.valueLength = CutAtZero(content_, valueBegin, e - valueBegin);
      key.hasValue = true;
    } else {
      key.nameLength = e - b;
    }
    key.nameLength = CutAtZero(content_, b, key.nameLength);
    sections_[current].insertAt = nextLine;
    keys_.emplace(TKeyId{current, Fold(std::string_view(content_).substr(b, key.nameLength))}, key);
  }
}

bool TIniFile::FindSection(std::string_view section, uint32_t& sectionId) const {
  Load();
  // Callers read several keys of one section in a row: remember the last one.
  section = TrimSpaces(section);
  if (!lastSection_ || lastSection_->first != section) {
    auto s = sectionIds_.find(Fold(section));
    lastSection_.emplace(section, s == sectionIds_.end() ? kNoSection : s->second);
  }
  sectionId = lastSection_->second;
  return sectionId != kNoSection;
}

const TIniFile::TKey* TIniFile::FindKey(std::string_view section, std::string_view ident) const {
  uint32_t id;
  if (!FindSection(section, id)) return nullptr;
  auto k = keys_.find(TKeyId{id, Fold(TrimSpaces(ident))});
  return k == keys_.end() ? nullptr : &k->second;
}

std::string TIniFile::ReadString(std::string_view section, std::string_view ident,
                                 std::string_view defaultValue) const {
  const TKey* key = FindKey(section, ident);
  if (!key || !key->hasValue) return CopyEntry(defaultValue);
  return CopyEntry(std::string_view(content_).substr(key->valueBegin, key->valueLength));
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

// n when name is stem (folded) + n in decimal without leading zeros, else 0.
int32_t NumberAfterStem(const std::string& name, const std::string& stem) {
  if (name.size() <= stem.size() || name.compare(0, stem.size(), stem) != 0) return 0;
  if (name[stem.size()] == '0') return 0;
  int32_t n = 0;
  std::string_view digits = std::string_view(name).substr(stem.size());
  for (char c : digits)
    if (c < '0' || c > '9') return 0;
  return TryStrToInt(digits, n) && n > 0 ? n : 0;
}

}  // namespace

std::vector<int32_t> TIniFile::NumberedSections(std::string_view stem) const {
  Load();
  const std::string folded = Fold(TrimSpaces(stem));
  std::vector<int32_t> numbers;
  for (const auto& [name, id] : sectionIds_)
    if (int32_t n = NumberAfterStem(name, folded)) numbers.push_back(n);
  std::sort(numbers.begin(), numbers.end());
  return numbers;
}

std::vector<int32_t> TIniFile::NumberedKeys(std::string_view section, std::string_view stem) const {
  std::vector<int32_t> numbers;
  uint32_t sectionId;
  if (!FindSection(section, sectionId)) return numbers;
  const std::string folded = Fold(TrimSpaces(stem));
  for (const auto& [id, key] : keys_)
    if (id.section == sectionId)
      if (int32_t n = NumberAfterStem(id.name, folded)) numbers.push_back(n);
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
    out.append(content_, 0, key->nameBegin + key->nameLength);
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

  const std::string bytes = EncodeFileText(out, encoding_);  // the file keeps its encoding
  if (WriteFileReplacing(path_, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()) !=
      TWriteResult::Ok)
    Raise(Fmt(kSIniFileWriteError, fileName_));
  content_ = std::move(out);
  loaded_ = true;
  Parse();
}
