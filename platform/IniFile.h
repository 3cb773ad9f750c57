#pragma once
// An INI file read and written by the Windows private-profile rules, the same
// on every platform: names match without regard to case, a value is at most
// 1023 characters, and whatever is missing gives the caller's default.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Text.h"

// Whether two section or key names are one: the letters a to z match without
// regard to case, as the private-profile functions compare names.
bool SameName(std::string_view a, std::string_view b);
// n when name is stem + n (n in decimal without leading zeros, 1 to
// 2147483647), else 0: the numbered names "Patch<n>" and "RegEdit<n>".
int32_t NumberAfterStem(std::string_view name, std::string_view stem);

class TIniFile {
 public:
  // Touches nothing on disk and cannot fail. A name without a folder lives in
  // ProfileFolder(), as the private-profile functions place it.
  explicit TIniFile(std::string fileName);
  TIniFile(const TIniFile&) = delete;
  TIniFile& operator=(const TIniFile&) = delete;

  const std::string& FileName() const { return fileName_; }
  // Whether the file could be read at its loading (which this does first);
  // lookups cannot tell a missing file from one without keys.
  bool Readable() const {
    Load();
    return readable_;
  }

  // The file is read and indexed once, at the first lookup; a missing or
  // unreadable file reads as one without keys. A UTF-16 file (told by its
  // byte-order mark) reads in the active code page, as the platform reads it.
  std::string ReadString(std::string_view section, std::string_view ident,
                         std::string_view defaultValue) const;
  // ReadString without the copy: the text stays valid while this object
  // lives and does not write (or, for the default, while defaultValue lives).
  std::string_view ReadStringView(std::string_view section, std::string_view ident,
                                  std::string_view defaultValue) const;
  // The INI integer rule over ReadString(section, ident, "").
  int32_t ReadInteger(std::string_view section, std::string_view ident, int32_t defaultValue) const;
  // Whether the file has a section of that name.
  bool SectionExists(std::string_view section) const;

  // The numbers n, ascending, for which the file holds a section named
  // stem + n (n in decimal without leading zeros, 1 to 2147483647). A number
  // it lacks can only read defaults, so a hostile count need not be walked.
  std::vector<int32_t> NumberedSections(std::string_view stem) const;
  // The same for keys named stem + n in one section.
  std::vector<int32_t> NumberedKeys(std::string_view section, std::string_view stem) const;
  // The names of a section's keys as written, in file order, each name once
  // (the first of a name is the one lookups find). Valid while this object
  // lives and does not write.
  std::vector<std::string_view> KeyNames(std::string_view section) const;
  // The names of the sections that stand again further on, and of a
  // section's keys that stand again in it, each name once, in the order of
  // their first: lookups read only the first, so an author's second one is
  // lost. Valid as KeyNames is.
  std::vector<std::string_view> RepeatedSections() const;
  std::vector<std::string_view> RepeatedKeys(std::string_view section) const;

  // Sets one value, creating the file and the section when they are missing,
  // changing no other byte of the file; a UTF-16 file stays UTF-16 (what its
  // other lines hold outside the active code page does not survive). Raises
  // "Unable to write to <FileName>".
  void WriteString(std::string_view section, std::string_view ident, std::string_view value);

 private:
  // Where a part of a line stands in the text. The text is at most 2 GB (the
  // file layer reads no more), so 32 bits hold every place.
  struct TSpan {
    uint32_t begin = 0, length = 0;
  };
  struct TSection {
    TSpan name;         // cut at a NUL, unfolded
    uint32_t firstKey;  // its keys stand together in keys_, in file order
    uint32_t keyCount;
    uint32_t insertAt;  // just past the section's last line, where a new key goes
  };
  struct TKey {
    TSpan name;   // cut at a NUL, unfolded
    TSpan value;  // cut at a NUL; a value begins after its "=", so never at 0
    // A line without "=" names a key with no value.
    bool HasValue() const { return value.begin != 0; }
  };

  // An entry's index plus one (0: a free slot) and the hash of its name.
  struct TSlot {
    uint32_t entry = 0;
    uint32_t hash = 0;
  };

  static constexpr uint32_t kNoSection = UINT32_MAX;
  // A section of at most this many keys is searched by looking at each: its
  // keys stand together, so that is quicker than a slot far off in memory.
  static constexpr uint32_t kScannedKeys = 8;

  void Load() const;
  void Parse() const;
  void AddSection(TSpan name, uint32_t insertAt, bool& added) const;
  void AddKey(uint32_t sectionId, const TKey& key) const;
  bool FindSectionId(uint32_t hash, std::string_view name, uint32_t& sectionId) const;
  const TKey* FindKeyIn(const TSection& section, uint32_t sectionId, std::string_view name) const;
  bool FindSection(std::string_view section, uint32_t& sectionId) const;
  const TKey* FindKey(std::string_view section, std::string_view ident) const;
  std::string_view Text(TSpan span) const {
    return std::string_view(content_).substr(span.begin, span.length);
  }

  std::string fileName_;
  std::string path_;
  mutable bool loaded_ = false;
  mutable bool readable_ = false;
  mutable std::string content_;  // 8-bit, as parsed: UTF-16 files are decoded
  mutable TTextEncoding encoding_ = TTextEncoding::Bytes;
  // The index: every section and the first key of each name in it, held as
  // places in content_, and open-addressed slots over the sections and over
  // the keys of sections with more than kScannedKeys keys. One entry per
  // name, not per line.
  mutable uint64_t seed_ = 0;
  mutable std::vector<TSection> sections_;  // by section id, the first of each name only
  mutable std::vector<TKey> keys_;
  // The first of each name met again, as section ids and key indexes,
  // ascending: empty in a file written with care, so they cost nothing there.
  mutable std::vector<uint32_t> repeatedSections_, repeatedKeys_;
  mutable std::vector<TSlot> sectionSlots_, keySlots_;
  mutable size_t slottedKeys_ = 0;
  mutable std::string lastSection_;  // as asked, unfolded: callers read several keys in a row
  mutable uint32_t lastSectionId_ = kNoSection;
  mutable bool lastSectionValid_ = false;
};
