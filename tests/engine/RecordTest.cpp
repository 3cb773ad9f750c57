// The record of what Morvi applied, on real files and the registry (the real
// one under Wine): Remove and Restore exact through it, a record that belongs
// to another FF7.EXE or is damaged, runs killed part way, and a property test
// of many overlapping and chained patches applied and removed in any order.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "TestFiles.h"
#include "engine/Apply.h"
#include "engine/Backup.h"
#include "engine/Record.h"
#include "engine/Remove.h"
#include "platform/Error.h"
#include "platform/Files.h"
#include "platform/IniFile.h"
#include "platform/MemoryImage.h"
#include "platform/Registry.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/wait.h>
#include <unistd.h>

#include "platform/posix/RegistryStore.h"
#endif

namespace {

namespace fs = std::filesystem;

// Under the game's own key, where a patch writes without a question.
constexpr char kTestKey[] = "Software\\Square Soft, Inc.\\Final Fantasy VII\\MorviRecordTest";

void MakeTestKey() {
#ifdef _WIN32
  HKEY key;
  ASSERT_EQ(::RegCreateKeyExA(HKEY_CURRENT_USER, kTestKey, 0, nullptr, 0,
                              KEY_ALL_ACCESS | KEY_WOW64_32KEY, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  ::RegCloseKey(key);
#else
  RegistryStoreAddKey(TRegistryRoot::CurrentUser, kTestKey);
#endif
}

void RemoveTestKey() {
#ifdef _WIN32
  ::RegDeleteTreeA(HKEY_CURRENT_USER, kTestKey);
#else
  RegistryStoreClear();
#endif
}

std::optional<TRegistryValue> Value(const std::string& name) {
  return ReadRegistryValue(TRegistryRoot::CurrentUser, kTestKey, name);
}

void SetValue(const std::string& name, const TRegistryValue& value) {
  TRegistry registry;
  ASSERT_TRUE(registry.OpenKey(kTestKey, TRegistryAccess::Full));
  registry.WriteValue(name, value);
}

TRegistryValue Dword(uint32_t n) {
  return {kRegDword, {uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)}};
}

struct TBytePatchDef {
  size_t offset;
  std::string search, replace;
};

std::string PatchText(const std::vector<TBytePatchDef>& patches,
                      const std::vector<std::string>& regEdits = {},
                      const std::string& description = "") {
  std::string text = "[Patch]\r\nDescription=" + description +
                     "\r\nNumPatches=" + std::to_string(patches.size()) +
                     "\r\nNumReg=" + std::to_string(regEdits.size()) + "\r\n";
  for (size_t i = 0; i < regEdits.size(); ++i)
    text += "RegEdit" + std::to_string(i + 1) + "=" + regEdits[i] + "\r\n";
  for (size_t i = 0; i < patches.size(); ++i)
    text += "[Patch" + std::to_string(i + 1) + "]\r\nName=p" + std::to_string(i + 1) +
            "\r\nSuggest=" + std::to_string(patches[i].offset) + "\r\nSearch=" + patches[i].search +
            "\r\nReplace=" + patches[i].replace + "\r\n";
  return text;
}

std::string Hex(const TBytes& bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (uint8_t b : bytes) {
    text += kDigits[b >> 4];
    text += kDigits[b & 15];
  }
  return text;
}

void Fill(TMemoryImage& image, const TBytes& bytes) {
  image.SetSize(bytes.size());
  std::copy(bytes.begin(), bytes.end(), image.Data());
}

class RecordTest : public TTempFolderTest {
 protected:
  void SetUp() override {
    TTempFolderTest::SetUp();
    fs::create_directories(folder_ / "game");
    RemoveTestKey();
    MakeTestKey();
    Start(Original());
  }
  void TearDown() override {
    SetWriteFaultHook(nullptr);
    RemoveTestKey();
    TTempFolderTest::TearDown();
  }

  std::string Game() const { return (folder_ / "game").string() + kSep; }
  fs::path GamePath(const std::string& name) const { return folder_ / "game" / name; }

  // A fresh game folder whose FF7.EXE is exe, without backup or record.
  void Start(const TBytes& exe) {
    for (const char* name : {kBackupName, kRecordName, kRecordAsideName})
      fs::remove(GamePath(name));
    WriteBytes(GamePath("FF7.EXE"), exe);
  }
  TBytes Exe() const { return ReadBytes(GamePath("FF7.EXE")); }

  std::string PatchPath(const std::string& name, const std::string& text) {
    const fs::path path = folder_ / name;
    if (!text.empty()) WriteBytes(path, text);
    return path.string();
  }

  TApplyResult Apply(const std::string& name, const std::string& text = "") {
    TApplyOptions options;
    options.registry = {TRegistryEditsSwitch::On, false};
    return ApplyPatchFile(TIniFile(PatchPath(name, text)), Game(), options, [](auto&) {});
  }
  TRemoveReport Remove(const std::string& name, const std::string& text = "") {
    return RemovePatch(TIniFile(PatchPath(name, text)), Game());
  }

  TRecord Record() const { return ParseRecord(ReadText(GamePath(kRecordName)), kRecordName); }
  std::vector<std::string> RecordedNames() const {
    std::vector<std::string> names;
    if (!fs::exists(GamePath(kRecordName))) return names;
    for (const TRecordEntry& entry : Record().Entries) names.push_back(entry.Patch);
    return names;
  }
  TRecordState State() const {
    TMemoryImage exe;
    Fill(exe, Exe());
    return LoadRecord(Game(), exe);
  }
};

// The record's entries applied, in their order, to the backup.
TBytes Replay(TBytes bytes, const TRecord& record) {
  for (const TRecordEntry& entry : record.Entries) {
    bytes.resize(entry.SizeAfter);
    std::copy(entry.Grown.begin(), entry.Grown.end(), bytes.begin() + entry.SizeBefore);
    for (const TRecordRun& run : entry.Runs)
      std::copy(run.After.begin(), run.After.end(), bytes.begin() + run.Offset);
  }
  return bytes;
}

// What a user met before there was a record, each with what must be on disk
// and in the registry after Remove.
TEST_F(RecordTest, TheFiveFaultsOfRemoveWithoutARecordAreGone) {
  const std::string regEdits = std::string("HKCU\\") + kTestKey + "\\";
  const struct {
    const char* name;
    TBytes exe;     // FF7.EXE before the first Apply
    TBytes backup;  // the backup made beforehand, when not FF7.EXE itself
    std::vector<std::pair<std::string, std::string>> applied;  // in order
    std::string removed, removedText;
    TBytes after;
    TRemoveVerdict verdict;
    std::vector<std::string> kept;  // the patches named as holding bytes kept
    std::vector<std::string> recordAfter;
  } cases[] = {
      {"a patch that builds on another: its byte on the other's goes, the other's stays",
       Original(),
       {},
       {{"Q.morvi", PatchText({{2, "0203", "A2A3"}})},
        {"P.morvi", PatchText({{2, "A2A3", "B2B3"}, {10, "0A", "BA"}})}},
       "P.morvi",
       "",
       With(Original(), {{2, {0xA2, 0xA3}}}),
       TRemoveVerdict::Removed,
       {},
       {"Q.morvi"}},
      {"a smaller patch of the same idea never takes back bytes a kept patch wrote",
       Original(),
       {},
       {{"Q.morvi", PatchText({{4, "0405060708", "C4C5C6C7C8"}})}},
       "P.morvi",
       PatchText({{4, "040506", "C4C5C6"}}),
       With(Original(), {{4, {0xC4, 0xC5, 0xC6, 0xC7, 0xC8}}}),
       TRemoveVerdict::NotThere,
       {"Q.morvi"},
       {"Q.morvi"}},
      // Of another size: one of the backup's size could hold changes made
      // before the record began, as the test of those tells.
      {"a backup of another release: bytes that stood in this FF7.EXE come back",
       With(Original(), {{9, {0x99, 0x9A}}, {20, {0xEE}}, {32, {0x20}}}),
       Original(),
       {{"P.morvi", PatchText({{8, "08", "F8F9FA"}})}},
       "P.morvi",
       "",
       With(Original(), {{9, {0x99, 0x9A}}, {20, {0xEE}}, {32, {0x20}}}),
       TRemoveVerdict::Removed,
       {},
       {}},
      {"a byte changed since by a later patch: the other three go, that one stays",
       Original(),
       {},
       {{"P.morvi", PatchText({{12, "0C0D0E0F", "ACADAEAF"}})},
        {"Q.morvi", PatchText({{13, "AD", "DD"}})}},
       "P.morvi",
       "",
       With(Original(), {{13, {0xDD}}}),
       TRemoveVerdict::RemovedInPart,
       {"Q.morvi"},
       {"Q.morvi"}},
      {"registry values go back: the old data, and a value that was not there is deleted",
       Original(),
       {},
       {{"R.morvi", PatchText({{1, "01", "E1"}},
                              {regEdits + "Volume:DWORD:100", regEdits + "Fresh:STRING:new"})}},
       "R.morvi",
       "",
       Original(),
       TRemoveVerdict::Removed,
       {},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Start(c.exe);
    if (!c.backup.empty()) WriteBytes(GamePath(kBackupName), c.backup);
    RemoveTestKey();
    MakeTestKey();
    SetValue("Volume", Dword(5));
    bool otherRelease = false;
    for (const auto& [name, text] : c.applied)
      otherRelease = Apply(name, text).backupOfOtherRelease;
    EXPECT_EQ(otherRelease, !c.backup.empty());
    const TRemoveReport report = Remove(c.removed, c.removedText);
    EXPECT_EQ(Exe(), c.after);
    EXPECT_EQ(VerdictOf(report), c.verdict);
    std::vector<std::string> kept;
    for (const TStretch& stretch : report.Stretches)
      if (stretch.State == TStretchState::WrittenBy) kept.push_back(stretch.By);
    EXPECT_EQ(kept, c.kept);
    EXPECT_EQ(RecordedNames(), c.recordAfter);
    EXPECT_EQ(Value("Volume"), Dword(5));
    EXPECT_EQ(Value("Fresh"), std::nullopt);
  }
}

TEST_F(RecordTest, ApplyOnAnotherReleaseSaysTheBackupIsOfTheOldOne) {
  Apply("A.morvi", PatchText({{2, "02", "A2"}}));
  EXPECT_FALSE(Apply("B.morvi", PatchText({{3, "03", "B3"}})).backupOfOtherRelease);
  // The update replaces FF7.EXE; the backup and the record stay.
  WriteBytes(GamePath("FF7.EXE"), With(Original(), {{20, {0xEE}}}));
  const TApplyResult result = Apply("C.morvi", PatchText({{4, "04", "C4"}}));
  EXPECT_TRUE(result.backupOfOtherRelease);
  const TRestorePlan plan = PlanRestore(Game());
  EXPECT_TRUE(plan.OtherRelease);
  EXPECT_NE(RestoreQuestion(plan).find(kRestoreQuestionOtherRelease), std::string::npos);
}

// Patches applied before the record existed (by a Morvi that kept none)
// make FF7.EXE differ from the backup outside every recorded place. The
// Apply that begins the record keeps them in it as changes made before it,
// says so once, and neither Apply nor Restore takes them for another
// release later. A size that differs, a record that was set aside, and a
// difference that comes after the record began still mean another release.
TEST_F(RecordTest, ChangesMadeBeforeTheRecordAreNotTakenForAnotherRelease) {
  const TBytes patchedBefore = With(Original(), {{5, {0x55}}, {9, {0x99, 0x9A}}});
  const struct {
    const char* name;
    TBytes exe;            // FF7.EXE when the record begins; the backup is Original()
    bool setAsideRecord;   // a record of another FF7.EXE is there
    size_t earlierPlaces;  // kept as changes made before the record
    bool otherRelease;     // what the Apply that begins it says
  } cases[] = {
      {"patches applied before the record", patchedBefore, false, 2, false},
      {"one patch applied before the record", With(Original(), {{5, {0x55}}}), false, 1, false},
      {"no change before the record", Original(), false, 0, false},
      {"a file of another size", With(Original(), {{32, {0x20}}}), false, 0, true},
      {"a record set aside", patchedBefore, true, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Start(c.exe);
    WriteBytes(GamePath(kBackupName), Original());
    if (c.setAsideRecord) {
      TRecord other;
      other.Entries.push_back({"Old.morvi", "", "", 32, 32, {{5, {0x44}, {0x45}}}, {}, {}});
      WriteBytes(GamePath(kRecordName), RecordText(other));
      ASSERT_EQ(State().Verdict, TRecordVerdict::SetAside);
    }
    const TApplyResult first = Apply("C.morvi", PatchText({{4, "04", "C4"}}));
    EXPECT_EQ(first.earlierPlaces, c.earlierPlaces);
    EXPECT_EQ(first.backupOfOtherRelease, c.otherRelease);
    const std::vector<std::string> notes = ApplyNotes(first, Game());
    const bool told = std::any_of(notes.begin(), notes.end(), [&](const std::string& note) {
      return note.find("when Morvi began its record of applied patches") != std::string::npos;
    });
    EXPECT_EQ(told, c.earlierPlaces > 0);
    EXPECT_EQ(Record().Earlier.size(), c.earlierPlaces);
    // Said once: the next Apply and the Restore's question take the record's word.
    const TApplyResult second = Apply("D.morvi", PatchText({{6, "06", "D6"}}));
    EXPECT_EQ(second.earlierPlaces, 0u);
    EXPECT_EQ(second.backupOfOtherRelease, c.otherRelease);
    EXPECT_EQ(PlanRestore(Game()).OtherRelease, c.otherRelease);
    // Remove goes by the record all the same, and keeps the changes made before it.
    EXPECT_EQ(VerdictOf(Remove("C.morvi")), TRemoveVerdict::Removed);
    EXPECT_EQ(Exe(), With(c.exe, {{6, {0xD6}}}));
    // A change that comes after the record began is another release again.
    if (!c.otherRelease) {
      WriteBytes(GamePath("FF7.EXE"), With(Exe(), {{20, {0xEE}}}));
      EXPECT_TRUE(PlanRestore(Game()).OtherRelease);
      EXPECT_TRUE(Apply("E.morvi", PatchText({{7, "07", "E7"}})).backupOfOtherRelease);
    }
  }
  // Without any record, the Restore's question takes such changes the same way.
  Start(patchedBefore);
  WriteBytes(GamePath(kBackupName), Original());
  EXPECT_FALSE(PlanRestore(Game()).OtherRelease);
  WriteBytes(GamePath("FF7.EXE"), With(patchedBefore, {{32, {0x20}}}));
  EXPECT_TRUE(PlanRestore(Game()).OtherRelease);
}

TEST_F(RecordTest, RecordOfAnotherFF7IsSetAsideAndNeverUsedToWrite) {
  Apply("A.morvi", PatchText({{2, "0203", "A2A3"}}));
  const std::string first = ReadText(GamePath(kRecordName));
  // A game update: every byte differs.
  TBytes update = Original();
  for (uint8_t& b : update) b = static_cast<uint8_t>(b ^ 0x5A);
  WriteBytes(GamePath("FF7.EXE"), update);
  const TRecordState state = State();
  EXPECT_EQ(state.Verdict, TRecordVerdict::SetAside);
  EXPECT_EQ(state.Why, kWhyOtherExe);
  // Remove does not use it, and leaves it as it is.
  const TRemoveReport report = Remove("A.morvi");
  EXPECT_FALSE(report.Recorded);
  EXPECT_EQ(Exe(), update);
  EXPECT_EQ(ReadText(GamePath(kRecordName)), first);
  // Apply keeps it beside and starts a new one.
  const TApplyResult result = Apply("B.morvi", PatchText({{5, Hex({0x05 ^ 0x5A}), "B5"}}));
  EXPECT_EQ(result.recordBefore, TRecordVerdict::SetAside);
  EXPECT_TRUE(result.recorded);
  EXPECT_EQ(ReadText(GamePath(kRecordAsideName)), first);
  EXPECT_EQ(RecordedNames(), std::vector<std::string>{"B.morvi"});
}

TEST_F(RecordTest, DamagedRecordIsToldNeverUsedAndApplyStartsANewOne) {
  const std::string head = "{\"format\":\"morvi-record\",\"version\":1,\"entries\":[";
  const std::string entry =
      "{\"patch\":\"A.morvi\",\"sha256\":\"\",\"time\":\"\",\"sizeBefore\":32,\"sizeAfter\":32,"
      "\"runs\":[{\"offset\":2,\"before\":\"02\",\"after\":\"a2\"}],\"grown\":\"\",\"registry\":[]"
      "}";
  std::string million = head;
  for (int i = 0; i < 1000000; ++i) million += "{},";
  million += "{}]}";
  std::string tooMany = head;
  for (size_t i = 0; i <= kMaxRecordEntries; ++i) tooMany += entry + ",";
  tooMany.back() = ']';
  tooMany += "}";
  const auto entryWith = [&](const std::string& from, const std::string& to) {
    std::string text = entry;
    text.replace(text.find(from), from.size(), to);
    return head + text + "]}";
  };
  const struct {
    const char* name;
    std::string text;
    const char* why;
  } cases[] = {
      {"empty", "", kWhyNotJson},
      {"not JSON", "MZ\x90\x00", kWhyNotJson},
      {"truncated", (head + entry).substr(0, 100), kWhyNotJson},
      {"another format", "{\"format\":\"other\",\"version\":1,\"entries\":[]}", kWhyNotRecord},
      {"a later version", "{\"format\":\"morvi-record\",\"version\":2,\"entries\":[]}",
       kWhyNotRecord},
      {"an array", "[1,2,3]", kWhyNotRecord},
      {"deeply nested", std::string(100000, '[') + std::string(100000, ']'), kWhyNotRecord},
      {"a million empty entries", million, "entry 1"},
      {"more entries than anyone applies", tooMany, kWhyTooManyEntries},
      {"an absurd offset", entryWith("\"offset\":2", "\"offset\":4000000000"), "entry 1"},
      {"an offset past the size", entryWith("\"offset\":2", "\"offset\":32"), "entry 1"},
      {"bytes of two lengths", entryWith("\"after\":\"a2\"", "\"after\":\"a2a3\""), "entry 1"},
      {"not hex", entryWith("\"after\":\"a2\"", "\"after\":\"zz\""), "entry 1"},
      {"a member missing", entryWith("\"grown\":\"\",", ""), "entry 1"},
      {"a negative size", entryWith("\"sizeAfter\":32", "\"sizeAfter\":-1"), "entry 1"},
      {"growth of the wrong length", entryWith("\"sizeAfter\":32", "\"sizeAfter\":40"), "entry 1"},
      {"changes before the record that overlap",
       "{\"format\":\"morvi-record\",\"version\":1,\"earlier\":[{\"offset\":4,\"length\":3},"
       "{\"offset\":6,\"length\":1}],\"entries\":[]}",
       kWhyNotRecord},
      {"a change before the record of no length",
       "{\"format\":\"morvi-record\",\"version\":1,\"earlier\":[{\"offset\":4,\"length\":0}],"
       "\"entries\":[]}",
       kWhyNotRecord},
      {"a change before the record without its length",
       "{\"format\":\"morvi-record\",\"version\":1,\"earlier\":[{\"offset\":4}],\"entries\":[]}",
       kWhyNotRecord},
      {"an unknown root",
       entryWith("\"registry\":[]",
                 "\"registry\":[{\"root\":\"HKXX\",\"key\":\"k\",\"name\":\"n\","
                 "\"before\":null,\"after\":{\"type\":4,\"data\":\"01000000\"}}]"),
       "entry 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Start(Original());
    WriteBytes(GamePath(kBackupName), Original());
    WriteBytes(GamePath(kRecordName), c.text);
    const TRecordState state = State();
    EXPECT_EQ(state.Verdict, TRecordVerdict::Damaged);
    EXPECT_EQ(state.Why.rfind("The record " + Game() + kRecordName + " cannot be read: ", 0), 0u)
        << state.Why;
    EXPECT_NE(state.Why.find(c.why), std::string::npos) << state.Why;
    // Remove goes by the backup and leaves the record alone.
    WriteBytes(GamePath("FF7.EXE"), With(Original(), {{2, {0xA2}}}));
    const TRemoveReport removed = Remove("A.morvi", PatchText({{2, "02", "A2"}}));
    EXPECT_FALSE(removed.Recorded);
    EXPECT_EQ(removed.RecordWhy, state.Why);
    EXPECT_EQ(Exe(), Original());
    EXPECT_EQ(ReadText(GamePath(kRecordName)), c.text);
    // Apply says so, keeps it beside, and starts anew.
    const TApplyResult result = Apply("B.morvi", PatchText({{3, "03", "B3"}}));
    EXPECT_EQ(result.recordBefore, TRecordVerdict::Damaged);
    EXPECT_EQ(result.recordWhy, state.Why);
    EXPECT_EQ(ReadText(GamePath(kRecordAsideName)), c.text);
    EXPECT_EQ(RecordedNames(), std::vector<std::string>{"B.morvi"});
    EXPECT_EQ(Exe(), With(Original(), {{3, {0xB3}}}));
  }
}

TEST_F(RecordTest, RecordReadsBackWhatWasWritten) {
  TRecord record;
  record.Entries.push_back(
      {"Battle speed.morvi",
       std::string(64, 'a'),
       "2026-12-17T01:30:00Z",
       8,
       10,
       {{1, {1, 2}, {3, 4}}, {5, {0}, {0xFF}}},
       {0xEE, 0xEF},
       {{TRegistryRoot::LocalMachine, "Software\\X", "Quote\"d\\", std::nullopt, Dword(7)},
        {TRegistryRoot::CurrentUser, "K", "", TRegistryValue{2, {0x41, 0}},
         TRegistryValue{kRegString, {}}}}});
  record.Earlier = {{3, 2}, {20, 1}};
  const std::string text = RecordText(record);
  const TRecord read = ParseRecord(text, "r");
  ASSERT_EQ(read.Earlier.size(), 2u);
  EXPECT_EQ(read.Earlier[1].Offset, 20u);
  EXPECT_EQ(read.Earlier[1].Length, 1u);
  EXPECT_EQ(RecordText(read), text);
  ASSERT_EQ(read.Entries.size(), 1u);
  EXPECT_EQ(read.Entries[0].Values[0].Name, "Quote\"d\\");
  EXPECT_EQ(read.Entries[0].Values[1].Before, (TRegistryValue{2, {0x41, 0}}));
}

TEST_F(RecordTest, RestorePutsBackTheRecordedValuesAndEmptiesTheRecord) {
  const std::string key = std::string("HKCU\\") + kTestKey + "\\";
  SetValue("Volume", Dword(5));
  Apply("A.morvi", PatchText({{2, "02", "A2"}}, {key + "Volume:DWORD:7"}));
  Apply("B.morvi", PatchText({{3, "03", "B3"}}, {key + "Volume:DWORD:9", key + "New:BINARY:0102"}));
  EXPECT_EQ(Value("Volume"), Dword(9));
  const TRestorePlan plan = PlanRestore(Game());
  EXPECT_EQ(plan.RegistryValues, 2u);  // A's Volume was set again since
  EXPECT_FALSE(plan.OtherRelease);
  EXPECT_EQ(RestoreQuestion(plan),
            std::string(kRestoreQuestion) +
                " The 2 registry values that Morvi recorded are put back too.");
  const TRestoreResult result = RestoreBackup(Game());
  EXPECT_EQ(result.Write, TWriteResult::Ok);
  EXPECT_EQ(result.RegistryValuesPutBack, 3u);
  EXPECT_TRUE(result.RecordEmptied);
  EXPECT_EQ(Exe(), Original());
  EXPECT_EQ(Value("Volume"), Dword(5));
  EXPECT_EQ(Value("New"), std::nullopt);
  EXPECT_EQ(RecordedNames(), std::vector<std::string>{});
}

// A FF7.EXE that cannot be replaced stops Restore before it puts back a
// registry value: FF7.EXE, the registry and the record stay as they were,
// so that nothing is half undone.
TEST_F(RecordTest, RestoreOfAReadOnlyFF7ChangesNothingTheRegistryIncluded) {
  const std::string key = std::string("HKCU\\") + kTestKey + "\\";
  SetValue("Volume", Dword(5));
  Apply("A.morvi", PatchText({{2, "02", "A2"}}, {key + "Volume:DWORD:7"}));
  const TBytes applied = Exe();
  const std::string record = ReadText(GamePath(kRecordName));
  SetReadOnly(GamePath("FF7.EXE"), true);
  const TRestoreResult result = RestoreBackup(Game());
  SetReadOnly(GamePath("FF7.EXE"), false);
  EXPECT_EQ(result.Write, TWriteResult::CannotCreate);
  EXPECT_EQ(result.RegistryValuesPutBack, 0u);
  EXPECT_FALSE(result.RecordEmptied);
  EXPECT_EQ(Exe(), applied);
  EXPECT_EQ(Value("Volume"), Dword(7));
  EXPECT_EQ(ReadText(GamePath(kRecordName)), record);
}

// An entry whose bytes never reached FF7.EXE (its Apply killed before the
// write) stays listed as not there, but explains no place of an earlier
// entry: the status names no writer for bytes that an earlier patch holds.
TEST_F(RecordTest, StatusNamesNoLaterWriterForAnEntryThatIsNotThere) {
  Apply("A.morvi", PatchText({{2, "0203", "A2A3"}}));
  const TBytes withA = Exe();
  Apply("B.morvi", PatchText({{3, "A3", "B3"}}));
  WriteBytes(GamePath("FF7.EXE"), withA);
  const TGameStatus status = ReadGameStatus(Game());
  ASSERT_EQ(status.Record.Verdict, TRecordVerdict::InUse);
  ASSERT_EQ(status.Record.Checks.size(), 2u);
  EXPECT_EQ(status.Record.Checks[0].State, TEntryState::There);
  for (const TPlace& place : status.Record.Checks[0].Places)
    EXPECT_EQ(place.State, TPlaceState::There) << place.Offset;
  EXPECT_EQ(status.Record.Checks[1].State, TEntryState::NotThere);
  // The next write drops it, and finds the same.
  EXPECT_EQ(RecordedNames(), (std::vector<std::string>{"A.morvi", "B.morvi"}));
  const TRemoveReport report = Remove("A.morvi");
  EXPECT_EQ(VerdictOf(report), TRemoveVerdict::Removed);
  EXPECT_EQ(Exe(), Original());
  EXPECT_EQ(RecordedNames(), std::vector<std::string>{});
}

TEST_F(RecordTest, AValueChangedSinceIsKeptAndSaid) {
  const std::string key = std::string("HKCU\\") + kTestKey + "\\";
  Apply("A.morvi", PatchText({{2, "02", "A2"}}, {key + "Volume:DWORD:7"}));
  SetValue("Volume", Dword(8));
  const TRemoveReport report = Remove("A.morvi");
  ASSERT_EQ(report.Values.size(), 1u);
  EXPECT_EQ(report.Values[0].State, TStretchState::ChangedSince);
  EXPECT_EQ(report.Values[0].Text, std::string("HKCU\\") + kTestKey + ": Volume");
  EXPECT_EQ(VerdictOf(report), TRemoveVerdict::RemovedInPart);
  EXPECT_EQ(Value("Volume"), Dword(8));
  EXPECT_EQ(Exe(), Original());
}

TEST_F(RecordTest, GrowthIsCutWhenTheFileStillEndsWithItAndHandedOnWhenALaterPatchGrewOn) {
  const std::string grow = PatchText({{30, "1E1F", "E0E1E2E3"}});
  const std::string growMore = PatchText({{33, "E3", "F3F4"}});
  Apply("G.morvi", grow);
  Apply("H.morvi", growMore);
  const TBytes both = With(Original(), {{30, {0xE0, 0xE1, 0xE2, 0xF3, 0xF4}}});
  EXPECT_EQ(Exe(), both);
  Remove("G.morvi");
  // H's bytes stand on G's growth, which stays for it; G's bytes in the file go.
  EXPECT_EQ(Exe(), With(Original(), {{32, {0xE2, 0xF3, 0xF4}}}));
  EXPECT_EQ(Replay(Original(), Record()), Exe());
  Remove("H.morvi");
  EXPECT_EQ(Exe(), Original());
  EXPECT_EQ(RecordedNames(), std::vector<std::string>{});
}

TEST_F(RecordTest, RecordOfFiftyThousandEntriesIsReadAndUsed) {
  constexpr size_t kEntries = 50000;
  const TBytes original = Original(2 * kEntries + 16);
  TBytes exe = original;
  TRecord record;
  for (size_t i = 0; i < kEntries; ++i) {
    const uint32_t at = static_cast<uint32_t>(2 * i);
    exe[at] = static_cast<uint8_t>(~original[at]);
    record.Entries.push_back({"p" + std::to_string(i) + ".morvi",
                              "",
                              "",
                              uint32_t(original.size()),
                              uint32_t(original.size()),
                              {{at, {original[at]}, {exe[at]}}},
                              {},
                              {}});
  }
  Start(exe);
  WriteBytes(GamePath(kBackupName), original);
  WriteRecord(Game(), record);
  EXPECT_EQ(State().Verdict, TRecordVerdict::InUse);
  const TRemoveReport report = Remove("p25000.morvi", PatchText({{50000, "50", "AF"}}));
  EXPECT_TRUE(report.Recorded);
  TBytes expected = exe;
  expected[50000] = original[50000];
  EXPECT_EQ(Exe(), expected);
  EXPECT_EQ(Record().Entries.size(), kEntries - 1);
}

// Many patches that overlap and build on each other, applied and removed in
// random order, sometimes restored: after every step FF7.EXE is the record's
// entries applied in order to the original, no entry has lost a byte, and
// both agree with a model that only remembers what each Apply wrote.
TEST_F(RecordTest, AnyOrderOfApplyRemoveAndRestoreStaysExact) {
#ifdef _WIN32
  constexpr int kRounds = 12;
#else
  constexpr int kRounds = 60;
#endif
  const std::string key = std::string("HKCU\\") + kTestKey + "\\";
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("seed " + std::to_string(round));
    std::mt19937 random(static_cast<uint32_t>(round));
    const auto below = [&](size_t n) { return static_cast<size_t>(random() % n); };
    TBytes original(48);
    for (uint8_t& b : original) b = static_cast<uint8_t>(random());
    Start(original);
    RemoveTestKey();
    MakeTestKey();
    SetValue("V0", Dword(1000));
    const std::map<std::string, std::optional<TRegistryValue>> values0 = {{"V0", Dword(1000)},
                                                                          {"V1", std::nullopt}};

    // Patches: some on the original, some on what an earlier one writes.
    std::vector<std::string> texts;
    std::vector<TBytes> written;  // a plausible image to chain on
    TBytes chain = original;
    for (size_t p = 0; p < 6; ++p) {
      std::vector<TBytePatchDef> defs;
      for (size_t n = 0; n < 1 + below(3); ++n) {
        const size_t length = 1 + below(4);
        const bool grow = below(8) == 0;
        const size_t at = grow ? chain.size() - length : below(chain.size() - length);
        const TBytes search(chain.begin() + static_cast<ptrdiff_t>(at),
                            chain.begin() + static_cast<ptrdiff_t>(at + length));
        TBytes replace(length + (grow ? 1 + below(3) : 0));
        for (uint8_t& b : replace) b = static_cast<uint8_t>(random());
        defs.push_back({at, Hex(search), Hex(replace)});
        if (below(2)) chain = With(chain, {{at, replace}});
      }
      std::vector<std::string> regs;
      if (below(3) == 0)
        regs.push_back(key + "V" + std::to_string(below(2)) + ":DWORD:" + std::to_string(below(5)));
      texts.push_back(PatchText(defs, regs, "patch " + std::to_string(p)));
    }

    // The model: the patches in the record, each with the bytes and values it wrote.
    struct TApplied {
      size_t patch;
      std::map<size_t, uint8_t> bytes;
      std::map<std::string, TRegistryValue> values;
    };
    std::vector<TApplied> model;
    const auto check = [&](const std::string& step) {
      SCOPED_TRACE(step);
      const TBytes exe = Exe();
      const TRecord record = fs::exists(GamePath(kRecordName)) ? Record() : TRecord{};
      ASSERT_EQ(Replay(original, record), exe);
      TMemoryImage image;
      Fill(image, exe);
      for (const TEntryCheck& entry : ConfirmRecord(record, image))
        for (const TPlace& place : entry.Places)
          EXPECT_TRUE(place.State == TPlaceState::There ||
                      place.State == TPlaceState::WrittenSince);
      ASSERT_EQ(record.Entries.size(), model.size());
      for (size_t i = 0; i < model.size(); ++i)
        EXPECT_EQ(record.Entries[i].Patch, "P" + std::to_string(model[i].patch) + ".morvi");
      TBytes expected = original;
      std::map<std::string, std::optional<TRegistryValue>> values = values0;
      for (const TApplied& applied : model) {
        for (const auto& [at, b] : applied.bytes)
          if (at < expected.size()) expected[at] = b;
        for (const auto& [name, value] : applied.values) values[name] = value;
      }
      for (size_t at = 0; at < original.size(); ++at) EXPECT_EQ(exe[at], expected[at]) << at;
      for (const auto& [name, value] : values) EXPECT_EQ(Value(name), value) << name;
    };

    for (int step = 0; step < 14; ++step) {
      const size_t roll = below(10);
      if (roll == 0) {
        RestoreBackup(Game());
        model.clear();
        check("restore");
        continue;
      }
      std::vector<size_t> in, out;
      for (size_t p = 0; p < texts.size(); ++p) {
        const bool applied = std::any_of(model.begin(), model.end(),
                                         [p](const TApplied& a) { return a.patch == p; });
        (applied ? in : out).push_back(p);
      }
      if (roll < 6 && !out.empty()) {
        const size_t p = out[below(out.size())];
        const TBytes before = Exe();
        std::map<std::string, std::optional<TRegistryValue>> valuesBefore;
        for (const char* name : {"V0", "V1"}) valuesBefore[name] = Value(name);
        TApplyResult result;
        try {
          result = Apply("P" + std::to_string(p) + ".morvi", texts[p]);
        } catch (const EMorviError&) {
          continue;  // a Search past the end of a file that has not grown
        }
        if (!result.recorded) continue;
        TApplied applied{p, {}, {}};
        const TBytes after = Exe();
        for (size_t at = 0; at < after.size(); ++at)
          if (at >= before.size() || after[at] != before[at]) applied.bytes[at] = after[at];
        for (const char* name : {"V0", "V1"})
          if (Value(name) != valuesBefore[name]) applied.values[name] = *Value(name);
        model.push_back(applied);
        check("apply P" + std::to_string(p));
      } else if (!in.empty()) {
        const size_t p = in[below(in.size())];
        Remove("P" + std::to_string(p) + ".morvi");
        std::erase_if(model, [p](const TApplied& a) { return a.patch == p; });
        check("remove P" + std::to_string(p));
      }
      if (HasFatalFailure()) return;
    }
  }
}

#ifndef _WIN32

TWriteStep gDyingStep;
int gDyingOccurrence;
bool DieAtStep(TWriteStep step) {
  if (step == gDyingStep && --gDyingOccurrence == 0) ::_exit(9);
  return true;
}

// A run killed at each write step (a child that ends itself there, as
// SIGKILL would): every entry of the record holds what it wrote or what
// stood before, and the next run of the same command ends where an unkilled
// one would.
TEST_F(RecordTest, RunKilledAtEachWriteStepLeavesRecordAndFF7ConsistentAndTheNextRunGoesThrough) {
  const std::string key = std::string("HKCU\\") + kTestKey + "\\";
  const std::string a = PatchText({{2, "02030405", "A2A3A4A5"}}, {key + "V:DWORD:1"});
  const std::string b = PatchText({{3, "A3", "B3"}, {30, "1E1F", "B0B1B2"}});
  const TBytes withA = With(Original(), {{2, {0xA2, 0xA3, 0xA4, 0xA5}}});
  const TBytes withB = With(Original(), {{3, {0xB3}}, {30, {0xB0, 0xB1, 0xB2}}});
  const TBytes withAB = With(withA, {{3, {0xB3}}, {30, {0xB0, 0xB1, 0xB2}}});
  enum class TRun { ApplyB, RemoveA, Restore };
  const struct {
    const char* name;
    TRun run;
    TBytes after;
    std::vector<std::string> record;
  } runs[] = {
      {"Apply B", TRun::ApplyB, withAB, {"A.morvi", "B.morvi"}},
      {"Remove A", TRun::RemoveA, withB, {"B.morvi"}},
      {"Restore", TRun::Restore, Original(), {}},
  };
  for (const auto& run : runs) {
    for (TWriteStep step :
         {TWriteStep::CreateTemp, TWriteStep::Write, TWriteStep::Flush, TWriteStep::Replace}) {
      for (int occurrence = 1; occurrence <= 2; ++occurrence) {
        SCOPED_TRACE(std::string(run.name) + " killed at " + std::to_string(int(step)) + " #" +
                     std::to_string(occurrence));
        Start(Original());
        RemoveTestKey();
        MakeTestKey();
        Apply("A.morvi", a);
        if (run.run != TRun::ApplyB) Apply("B.morvi", b);
        const auto go = [&] {
          switch (run.run) {
            case TRun::ApplyB: Apply("B.morvi", b); break;
            case TRun::RemoveA: Remove("A.morvi"); break;
            case TRun::Restore: RestoreBackup(Game()); break;
          }
        };
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
          gDyingStep = step;
          gDyingOccurrence = occurrence;
          SetWriteFaultHook(DieAtStep);
          go();
          ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        // The in-memory registry of a child dies with it: only the files are looked at.
        const TRecordState state = State();
        ASSERT_EQ(state.Verdict, TRecordVerdict::InUse);
        for (const TEntryCheck& entry : state.Checks)
          for (const TPlace& place : entry.Places)
            EXPECT_NE(place.State, TPlaceState::ChangedSince);
        go();
        EXPECT_EQ(Exe(), run.after);
        EXPECT_EQ(RecordedNames(), run.record);
        EXPECT_EQ(Replay(Original(), Record()), Exe());
        for (const auto& entry : fs::directory_iterator(folder_ / "game")) {
          const std::string name = entry.path().filename().string();
          EXPECT_TRUE(name == "FF7.EXE" || name == kBackupName || name == kRecordName ||
                      name == kLockFileName)
              << name;
        }
      }
    }
  }
}

#endif

}  // namespace
