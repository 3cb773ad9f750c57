#pragma once
// An INI file read and written by the Windows private-profile rules, the same
// on every platform: names match without regard to case, a value is at most
// 1023 characters, and whatever is missing gives the caller's default.

#include <cstdint>
#include <memory>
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
  static constexpr uint32_t kNoSection = UINT32_MAX;
  // A section of at most this many keys is searched by looking at each: its
  // keys stand together, so that is quicker than a slot far off in memory.
  static constexpr uint32_t kScannedKeys = 8;
  // A section whose lines take more than this many bytes keeps its keys once
  // read; so do all sections once reading lines again has cost more than
  // kReadAgainTimes the file.
  static constexpr uint32_t kReadAgainBytes = 4096;
  static constexpr uint64_t kReadAgainTimes = 8;

  // Where a part of a line stands in the text. The text is at most 2 GB (the
  // file layer reads no more), so 32 bits hold every place.
  struct TSpan {
    uint32_t begin = 0, length = 0;
  };
  // The first section of each name. Its keys are read from its lines when it
  // is looked up, as callers read a section's keys in a row and most
  // sections have a few short lines: the index holds nothing per key, and
  // each section's lines are read once per round of lookups. A section of
  // many keys or long lines keeps its keys once read (kept_).
  struct TSection {
    TSpan name;         // cut at a NUL, unfolded
    uint32_t body;      // where the line after its header begins
    uint32_t insertAt;  // just past the section's last line, where a new key goes
    uint32_t kept;      // 0, or its entry in kept_ plus one
  };
  struct TKey {
    TSpan name;   // cut at a NUL, unfolded
    TSpan value;  // cut at a NUL; a value begins after its "=", so never at 0
    // A line without "=" names a key with no value.
    bool HasValue() const { return value.begin != 0; }
  };
  // A kept section's keys, together in keys_, in file order, and the first
  // of each name met again, as indexes into keys_, together in repeatedKeys_.
  struct TKeptKeys {
    uint32_t section = 0;
    uint32_t firstKey = 0, keyCount = 0;
    uint32_t firstRepeat = 0, repeatCount = 0;
  };
  // The keys of a section whose lines were read, unless kept: the first of
  // each name, and which of them stand again further on (bit k for keys[k]).
  struct TReadKeys {
    uint32_t section = kNoSection;
    uint32_t count = 0;
    uint32_t repeats = 0;
    TKey keys[kScannedKeys];
  };
  // The keys of one section, the first of each name, in file order: kept, or
  // read from its lines.
  struct TKeys {
    const TKey* keys;
    uint32_t count;
    const TKeptKeys* kept;
    const TReadKeys* read;
  };
  // A section's name as a caller asked for it, unfolded, and the section
  // found.
  struct TAsked {
    std::string name;
    uint32_t section;
    bool valid = false;
  };

  // An entry's index plus one (0: a free slot) and the hash of its name.
  struct TSlot {
    uint32_t entry = 0;
    uint32_t hash = 0;
  };

  // Sections in blocks that never move: growing copies nothing, and each
  // entry is written once, into memory in proportion to what the file holds.
  class TSectionList {
   public:
    // Emptied, its blocks made to hold about as many entries as expected (the
    // file's headers), at most 1 << kMaxShift: a small file takes a small
    // block, a large one few.
    void Clear(size_t expected);
    size_t Size() const { return size_; }
    TSection& operator[](size_t i) { return blocks_[i >> shift_][i & ((size_t{1} << shift_) - 1)]; }
    const TSection& operator[](size_t i) const {
      return blocks_[i >> shift_][i & ((size_t{1} << shift_) - 1)];
    }
    void Add(const TSection& section);

   private:
    static constexpr unsigned kMaxShift = 12;
    std::vector<std::unique_ptr<TSection[]>> blocks_;
    size_t size_ = 0;
    unsigned shift_ = 4;
  };

  void Load() const;
  void Parse() const;
  void AddSection(TSpan name, uint32_t hash, uint32_t body, bool& added) const;
  bool FindSectionId(uint32_t hash, std::string_view name, uint32_t& sectionId) const;
  bool FindSection(std::string_view section, uint32_t& sectionId) const;
  TKeys KeysOf(uint32_t sectionId) const;
  bool ReadKeys(uint32_t sectionId) const;
  void KeepKeys(uint32_t sectionId) const;
  void ForgetKeptKeys() const;
  const TKey* FindKeyIn(const TKeys& keys, uint32_t sectionId, std::string_view name) const;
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
  // The index: every section, held as places in content_, with
  // open-addressed slots over them, and the keys of the kept sections with
  // slots over the keys of those with more than kScannedKeys keys. One entry
  // per name, not per line.
  mutable uint64_t seed_ = 0;
  mutable TSectionList sections_;  // by section id, the first of each name only
  mutable std::vector<TKeptKeys> kept_;
  mutable std::vector<TKey> keys_;
  // The first of each name met again, as section ids and key indexes,
  // ascending for each section: empty in a file written with care, so they
  // cost nothing there.
  mutable std::vector<uint32_t> repeatedSections_, repeatedKeys_;
  mutable std::vector<TSlot> sectionSlots_, keySlots_;
  mutable size_t slottedKeys_ = 0;
  // The keys of the two sections whose lines were read last: callers read a
  // section's keys in a row, and may look at the next section's before they
  // are done with one. The one read first is read over next.
  mutable TReadKeys read_[2];
  mutable unsigned readNext_ = 0;
  // What reading sections' lines again has cost: once it passes a few times
  // the file, every section read from then on is kept, so no order of
  // lookups costs more than a constant times the file.
  mutable uint64_t readAgain_ = 0;
  // The last two sections asked for, the one asked for first replaced next.
  mutable TAsked asked_[2];
  mutable unsigned askedNext_ = 0;
};
