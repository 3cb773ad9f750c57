#pragma once
// An INI file read and written by the Windows private-profile rules, the same
// on every platform: names match without regard to case, a value is at most
// 1023 characters, and whatever is missing gives the caller's default.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/Text.h"

class TIniFile {
 public:
  // Touches nothing on disk and cannot fail. A name without a folder lives in
  // ProfileFolder(), as the private-profile functions place it.
  explicit TIniFile(std::string fileName);
  TIniFile(const TIniFile&) = delete;
  TIniFile& operator=(const TIniFile&) = delete;

  const std::string& FileName() const { return fileName_; }

  // The file is read and indexed once, at the first lookup; a missing or
  // unreadable file reads as one without keys. A UTF-16 file (told by its
  // byte-order mark) reads in the active code page, as the platform reads it.
  std::string ReadString(std::string_view section, std::string_view ident,
                         std::string_view defaultValue) const;
  // The INI integer rule over ReadString(section, ident, "").
  int32_t ReadInteger(std::string_view section, std::string_view ident,
                      int32_t defaultValue) const;
  // Whether the file has a section of that name.
  bool SectionExists(std::string_view section) const;

  // The numbers n, ascending, for which the file holds a section named
  // stem + n (n in decimal without leading zeros, 1 to 2147483647). A number
  // it lacks can only read defaults, so a hostile count need not be walked.
  std::vector<int32_t> NumberedSections(std::string_view stem) const;
  // The same for keys named stem + n in one section.
  std::vector<int32_t> NumberedKeys(std::string_view section, std::string_view stem) const;

  // Sets one value, creating the file and the section when they are missing,
  // changing no other byte of the file; a UTF-16 file stays UTF-16 (what its
  // other lines hold outside the active code page does not survive). Raises
  // "Unable to write to <FileName>".
  void WriteString(std::string_view section, std::string_view ident, std::string_view value);

 private:
  struct TSection {
    size_t insertAt;  // just past the section's last line, where a new key goes
  };
  struct TKey {
    size_t nameBegin, nameLength;
    size_t valueBegin, valueLength;
    bool hasValue;               // a line without "=" names a key with no value
    size_t lineEnd;              // where the key's line ends, before its line end
  };
  struct TKeyId {
    uint32_t section;
    std::string name;  // folded
    bool operator==(const TKeyId&) const = default;
  };
  struct TKeyIdHash {
    size_t operator()(const TKeyId& id) const noexcept;
  };

  static constexpr uint32_t kNoSection = UINT32_MAX;

  void Load() const;
  void Parse() const;
  bool FindSection(std::string_view section, uint32_t& sectionId) const;
  const TKey* FindKey(std::string_view section, std::string_view ident) const;

  std::string fileName_;
  std::string path_;
  mutable bool loaded_ = false;
  mutable std::string content_;  // 8-bit, as parsed: UTF-16 files are decoded
  mutable TTextEncoding encoding_ = TTextEncoding::Bytes;
  mutable std::unordered_map<std::string, uint32_t> sectionIds_;  // folded name, first one only
  mutable std::vector<TSection> sections_;  // by section id
  mutable std::unordered_map<TKeyId, TKey, TKeyIdHash> keys_;  // first key of a name only
  mutable std::optional<std::pair<std::string, uint32_t>> lastSection_;  // as asked, unfolded
};
