/*
 * Tests the engine that turns patch-file registry entries (root code, key path, value name, type
 * and data) into values it writes, skips or refuses, and checks how it parses, converts, classes,
 * plans and reports them. On Windows the helpers read and write the real registry through the
 * Win32 API in the 32-bit view. Elsewhere they go through an in-memory store, so the same test
 * bodies run on both. The fixture clears every key and value the tests may create before and after
 * each test, then recreates the test key, so every case starts from the same registry. Single
 * entries go through Apply with system edits allowed. Whole patch files are written to a temporary
 * folder, read as INI files, then planned or applied. The question tests compare the plan a front
 * end shows with what a later apply actually writes.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "TestFiles.h"
#include "engine/RegistryEdit.h"
#include "platform/Error.h"
#include "platform/IniFile.h"
#include "platform/Registry.h"

#ifdef _WIN32
#include <windows.h>
#include <sddl.h>
#else
#include "platform/posix/RegistryStore.h"
#endif

namespace {

// Registry value types by their registry numbers.
constexpr uint32_t kString = 1, kBinary = 3, kDword = 4;

// A value as the registry hands it back: its type number and its raw bytes. The defaulted ==
// compares both, so one EXPECT_EQ checks type and contents together, and a nullopt from the
// readers means the value is absent.
struct TValue {
  uint32_t type;
  std::string data;
  bool operator==(const TValue&) const = default;
};

// Prints a TValue in gtest failure messages: the type in decimal, then each byte in hex. The
// std::dec after each byte puts the stream back to decimal for whatever it prints next. For
// example, a DWORD of 100 prints "type 4, bytes 64 0 0 0".
std::ostream& operator<<(std::ostream& out, const TValue& value) {
  out << "type " << value.type << ", bytes";
  for (unsigned char c : value.data) out << ' ' << std::hex << int(c) << std::dec;
  return out;
}

// The format's own tests make their keys under HKEY_CURRENT_USER\Software\MorviTest.
constexpr char kTestKey[] = "Software\\MorviTest";
// A key in the game's own keys, the only ones written without a question (in
// HKCU and, in the 32-bit view, HKLM).
constexpr char kGameTestKey[] = "Software\\Square Soft, Inc.\\Final Fantasy VII\\MorviTest";
// A value an entry without a key path writes into HKEY_CURRENT_USER itself.
constexpr char kRootValue[] = "MorviTestRootValue";

// A key name of that many characters, for the key-path window; such keys
// stand right under HKEY_CURRENT_USER.
std::string LongPart(size_t length) {
  // The part starts with the test prefix and the length in decimal, so each length names its own
  // key, and is padded with 'x' to exactly that many characters. For 254, the prefix and "254"
  // take 12 characters, which leaves 242 'x'. length must not be smaller than that prefix, or the
  // subtraction wraps.
  std::string part = "MorviTest" + std::to_string(length);
  return part + std::string(length - part.size(), 'x');
}

#ifdef _WIN32

// The 32-bit view, where the edits go.
constexpr REGSAM kView = KEY_WOW64_32KEY;

// Creates the key and all its parents in the 32-bit view, or opens it if it is already there, and
// closes it at once, since only its existence matters. ASSERT_EQ in a void helper leaves only the
// helper, not the test. The path is streamed into the failure text.
void MakeKey(HKEY root, const std::string& path) {
  HKEY key;
  ASSERT_EQ(::RegCreateKeyExA(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | kView, nullptr,
                              &key, nullptr),
            ERROR_SUCCESS)
      << path;
  ::RegCloseKey(key);
}

// The key under HKEY_CURRENT_USER; a read-only one grants everyone reading only.
void AddKey(const std::string& path, bool readOnly = false) {
  // Every key is created first; only a read-only one goes on to have its DACL replaced.
  MakeKey(HKEY_CURRENT_USER, path);
  if (!readOnly) return;
  // The conversion call allocates the descriptor, and the LocalFree at the end releases it, so it
  // is freed even if setting the security fails.
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorA(
      "D:P(A;;KR;;;WD)", SDDL_REVISION_1, &descriptor, nullptr));
  HKEY key;
  // WRITE_DAC is the one right needed to replace the DACL. Only DACL_SECURITY_INFORMATION is set,
  // so the owner stays as it was and can later change the DACL back, which RemoveTestKeys relies
  // on.
  ASSERT_EQ(::RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, WRITE_DAC | kView, &key),
            ERROR_SUCCESS);
  EXPECT_EQ(::RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, descriptor), ERROR_SUCCESS);
  ::RegCloseKey(key);
  ::LocalFree(descriptor);
}

// Reads in two queries. The first passes no buffer and learns only the type and size. The second
// fills a buffer of that size, and the result is trimmed to the size that call reports. A missing
// key, a missing value or a failed second read all give nullopt, so an absent value differs from
// an empty one. view defaults to the 32-bit view; passing KEY_WOW64_64KEY reads the native view
// instead.
std::optional<TValue> ReadValue(HKEY root, const std::string& path, const std::string& name,
                                REGSAM view = kView) {
  HKEY key;
  if (::RegOpenKeyExA(root, path.c_str(), 0, KEY_READ | view, &key) != ERROR_SUCCESS)
    return std::nullopt;
  DWORD type = 0, size = 0;
  std::optional<TValue> value;
  // An empty name queries the key's default value, which is how the tests check a
  // ":STRING:default" entry.
  if (::RegQueryValueExA(key, name.c_str(), nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
    std::string data(size, '\0');
    if (::RegQueryValueExA(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data.data()),
                           &size) == ERROR_SUCCESS)
      value = TValue{type, data.substr(0, size)};
  }
  ::RegCloseKey(key);
  return value;
}

// Reads under HKEY_CURRENT_USER in the 32-bit view. An empty path opens the root key itself, where
// entries without a key path land.
std::optional<TValue> Value(const std::string& path, const std::string& name) {
  return ReadValue(HKEY_CURRENT_USER, path, name);
}

// The tests' key in the game's keys: its parents stay, as the game's would.
void AddGameKey() { MakeKey(HKEY_CURRENT_USER, kGameTestKey); }

// Maps the engine's root to the Win32 predefined handle. Any root not listed here, Users and
// CurrentConfig included, falls back to HKEY_CURRENT_USER. So AddKeyAt and ValueAt serve only the
// three roots the write tests use.
HKEY RootKey(TRegistryRoot root) {
  switch (root) {
    case TRegistryRoot::LocalMachine: return HKEY_LOCAL_MACHINE;
    case TRegistryRoot::ClassesRoot: return HKEY_CLASSES_ROOT;
    default: return HKEY_CURRENT_USER;
  }
}
// Same as AddKey and Value but for any of those roots, and without the read-only option.
void AddKeyAt(TRegistryRoot root, const std::string& path) { MakeKey(RootKey(root), path); }
std::optional<TValue> ValueAt(TRegistryRoot root, const std::string& path,
                              const std::string& name) {
  return ReadValue(RootKey(root), path, name);
}

// Sets a value of a chosen type directly, bypassing the engine, to prepare what an entry then
// replaces. The key must already exist: it is opened for KEY_SET_VALUE, not created.
void SetValue(const std::string& path, const std::string& name, const TValue& value) {
  HKEY key;
  ASSERT_EQ(::RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_SET_VALUE | kView, &key),
            ERROR_SUCCESS);
  ::RegSetValueExA(key, name.c_str(), 0, value.type,
                   reinterpret_cast<const BYTE*>(value.data.data()), DWORD(value.data.size()));
  ::RegCloseKey(key);
}

// Gives the read-only test key its default rights back so that it can go.
void RemoveTestKeys() {
  // The key is opened with WRITE_DAC only, which its owner may do even while the DACL grants
  // nothing but reading.
  HKEY key;
  const std::string readOnly = std::string(kTestKey) + "\\ReadOnly";
  if (::RegOpenKeyExA(HKEY_CURRENT_USER, readOnly.c_str(), 0, WRITE_DAC | kView, &key) ==
      ERROR_SUCCESS) {
    // A descriptor whose DACL is NULL grants all access. Setting it lets the RegDeleteTreeA just
    // below remove the read-only key along with the rest of the test tree; with the read-only DACL
    // still in place, that key would not go.
    SECURITY_DESCRIPTOR open;
    ::InitializeSecurityDescriptor(&open, SECURITY_DESCRIPTOR_REVISION);
    ::SetSecurityDescriptorDacl(&open, TRUE, nullptr, FALSE);
    ::RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, &open);
    ::RegCloseKey(key);
  }
  ::RegDeleteTreeA(HKEY_CURRENT_USER, kTestKey);
  ::RegDeleteKeyValueA(HKEY_CURRENT_USER, nullptr, kRootValue);
  // The long-named keys from the key-path window test. The next line removes the value whose name
  // holds a backslash, which that test writes straight into HKEY_CURRENT_USER.
  for (size_t length : {254, 255}) ::RegDeleteTreeA(HKEY_CURRENT_USER, LongPart(length).c_str());
  ::RegDeleteKeyValueA(HKEY_CURRENT_USER, nullptr, (LongPart(255) + "\\V").c_str());
  ::RegDeleteKeyExA(HKEY_LOCAL_MACHINE, kTestKey, kView, 0);
  ::RegDeleteTreeA(HKEY_CURRENT_USER, kGameTestKey);
  ::RegDeleteKeyExA(HKEY_LOCAL_MACHINE, kGameTestKey, kView, 0);
  // The keys under HKEY_CURRENT_USER that SystemEditsOnlyWhenAllowedRefusedOnesNever creates.
  // After them come the Run and Environment values that a refused edit must never leave behind,
  // removed in case one was written.
  for (const char* key : {"Software\\Microsoft\\MorviTest", "Software\\Policies\\MorviTest",
                          "Software\\Classes\\MorviTest", "MorviTestSystem"})
    ::RegDeleteTreeA(HKEY_CURRENT_USER, key);
  ::RegDeleteKeyValueA(HKEY_CURRENT_USER, "Software\\Microsoft\\Windows\\CurrentVersion\\Run",
                       "MorviTestRun");
  ::RegDeleteKeyValueA(HKEY_CURRENT_USER, "Environment", "MorviTestPath");
  // Values in other roots are removed one by one, not their keys, because those keys belong to the
  // system. A key that cannot be opened for setting values is passed over with continue.
  for (const auto& [root, path, name] :
       {std::tuple{HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion\\Run",
                   "MorviTestRun"},
        std::tuple{HKEY_CLASSES_ROOT, "txtfile\\shell\\open\\command", "MorviTestCommand"}}) {
    // Opening with KEY_SET_VALUE is enough for RegDeleteValueA, and it keeps the deletion in the
    // 32-bit view where the edits went.
    if (::RegOpenKeyExA(root, path, 0, KEY_SET_VALUE | kView, &key) != ERROR_SUCCESS) continue;
    ::RegDeleteValueA(key, name);
    ::RegCloseKey(key);
  }
}

#else

// Marks the key read-only inside the in-memory store, which makes later writes to it fail as the
// protected DACL does on Windows.
void AddKey(const std::string& path, bool readOnly = false) {
  RegistryStoreAddKey(TRegistryRoot::CurrentUser, path, readOnly);
}

// Turns the store's value into the same TValue the Windows reader gives: the type cast to its
// number, the bytes copied into a string. That way the expected values in each test fit both
// platforms.
std::optional<TValue> Value(const std::string& path, const std::string& name) {
  TStoredValue stored;
  if (!RegistryStoreGetValue(TRegistryRoot::CurrentUser, path, name, stored)) return std::nullopt;
  return TValue{static_cast<uint32_t>(stored.type),
                std::string(stored.data.begin(), stored.data.end())};
}

// Casts the number back to the store's type. As in the Windows helper, the key is expected to
// exist already.
void SetValue(const std::string& path, const std::string& name, const TValue& value) {
  RegistryStoreSetValue(TRegistryRoot::CurrentUser, path, name,
                        {static_cast<TStoredType>(value.type),
                         std::vector<uint8_t>(value.data.begin(), value.data.end())});
}

// Empties the whole store, so no list of test keys is needed on this platform.
void RemoveTestKeys() { RegistryStoreClear(); }

// Only the test key inside the game's keys is made; the store creates whatever parents it needs
// for the path.
void AddGameKey() { RegistryStoreAddKey(TRegistryRoot::CurrentUser, kGameTestKey); }

// The store takes the root directly, so every root works here, not only the three mapped on
// Windows.
void AddKeyAt(TRegistryRoot root, const std::string& path) { RegistryStoreAddKey(root, path); }
std::optional<TValue> ValueAt(TRegistryRoot root, const std::string& path,
                              const std::string& name) {
  TStoredValue stored;
  if (!RegistryStoreGetValue(root, path, name, stored)) return std::nullopt;
  return TValue{static_cast<uint32_t>(stored.type),
                std::string(stored.data.begin(), stored.data.end())};
}

#endif

// The four bytes of a DWORD in little-endian order, as the registry stores it. For example,
// Dword(100) is 64 00 00 00 and Dword(0x80000000) is 00 00 00 80.
std::string Dword(uint32_t v) {
  return {char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char(v >> 24)};
}
// A STRING value as stored: the text followed by one NUL. So Sz("") is a single zero byte, not an
// empty string, and it differs from an empty BINARY value.
std::string Sz(const std::string& text) { return text + '\0'; }

// The text of a failure, "" when the call succeeds.
template <typename Call>
std::string ErrorOf(Call call) {
  // Only EMorviError is caught. Any other exception leaves ErrorOf and fails the test. A returned
  // empty string stands for success.
  try {
    call();
  } catch (const EMorviError& e) {
    return e.Message();
  }
  return "";
}

// The entry format's own rules, with system edits allowed: some of its cases
// write into the root key or into keys right under it.
constexpr TRegistryPolicy kAllowSystem{TRegistryEditsSwitch::On, true};
// Applies one entry on its own and returns its record. Most tests ignore the record and read the
// registry afterwards instead.
TRegistryEdit Apply(const std::string& entry) { return ApplyRegistryEdit(entry, kAllowSystem); }

// The fixture's temporary folder holds the patch files; SetUp and TearDown wrap every test in
// RemoveTestKeys.
class RegistryEditTest : public TTempFolderTest {
 protected:
  // Removing before creating clears anything left by an earlier run that stopped halfway.
  // Afterwards only the empty test key is present.
  void SetUp() override {
    TTempFolderTest::SetUp();
    RemoveTestKeys();
    AddKey(kTestKey);
  }
  // The test keys go first and the base tear-down after, mirroring the order of SetUp.
  void TearDown() override {
    RemoveTestKeys();
    TTempFolderTest::TearDown();
  }

  // Reads a value of the test key; an empty name reads its default value.
  std::optional<TValue> TestValue(const std::string& name) { return Value(kTestKey, name); }
  // Applies a patch file whose section "Patch" holds these lines, with
  // system edits allowed: the format's rules, whatever the keys' class.
  std::string ApplyFile(const std::string& patchLines) {
    // The file uses CRLF line ends, as the patch lines passed in do, and is re-read each time so
    // every call sees only these lines.
    WriteBytes(Path("test.morvi"), "[Patch]\r\n" + patchLines);
    TIniFile patchFile(Path("test.morvi").string());
    // The count of entries an apply tries is taken from the same reading of the file, before
    // anything is applied.
    tried_ = RegistryEditCount(patchFile);
    // Reset to -1 before the apply. If the apply throws, the lambda never assigns, so a failing
    // file shows -1 rather than the count of an earlier call.
    written_ = -1;
    return ErrorOf([&] {
      // Counts only the records whose outcome is Write. An entry that is tried but writes nothing
      // is left out, which FileEntriesRunInOrderUpToNumReg checks.
      written_ = static_cast<int32_t>(
          CountOutcome(ApplyRegistryEdits(patchFile, kAllowSystem), TRegistryEditOutcome::Write));
    });
  }

  // Of the last ApplyFile: the entries an Apply tries, and the values written.
  int32_t tried_ = 0;
  // Set from the last ApplyFile, or -1 if that apply failed.
  int32_t written_ = 0;
};

// Ends in a backslash, so appending "Name:TYPE:data" gives a whole entry.
constexpr char kAt[] = "HKCU\\Software\\MorviTest\\";

// DWORD data accepts an optional sign and leading spaces. A "$" prefix reads hex: "$64" is 100 and
// "$FFFFFFFF" keeps all 32 bits. Negative decimals store their two's complement, so -1 gives FF FF
// FF FF. BINARY data is read two hex digits at a time. A lone last digit is dropped: "0a1" gives
// the single byte 0A, and "A" gives no bytes. 600 '7' characters give 300 bytes of 0x77, with no
// length cut. Type names match in any case.
TEST_F(RegistryEditTest, WritesEachTypeWithItsConversion) {
  const struct {
    std::string entry;
    std::string name;
    TValue value;
  } cases[] = {
      {"Volume:DWORD:100", "Volume", {kDword, Dword(100)}},
      {"V:DWORD:-1", "V", {kDword, Dword(0xFFFFFFFF)}},
      {"V:DWORD:$FFFFFFFF", "V", {kDword, Dword(0xFFFFFFFF)}},
      {"V:DWORD:$64", "V", {kDword, Dword(100)}},
      {"V:DWORD:$ff", "V", {kDword, Dword(255)}},
      {"V:DWORD:  +7", "V", {kDword, Dword(7)}},
      {"V:DWORD:0010", "V", {kDword, Dword(10)}},
      {"V:DWORD:-2147483648", "V", {kDword, Dword(0x80000000)}},
      {"V:DWORD:2147483647", "V", {kDword, Dword(0x7FFFFFFF)}},
      {"Path:STRING:Games/FF7", "Path", {kString, Sz("Games/FF7")}},
      {"V:STRING:", "V", {kString, Sz("")}},
      {"V:STRING:two words", "V", {kString, Sz("two words")}},
      {":STRING:default", "", {kString, Sz("default")}},
      {"V:BINARY:8B45FC", "V", {kBinary, "\x8B\x45\xFC"}},
      {"V:BINARY:8b45fc", "V", {kBinary, "\x8B\x45\xFC"}},
      {"V:BINARY:0a1", "V", {kBinary, "\x0A"}},
      {"V:BINARY:00ff", "V", {kBinary, std::string("\x00\xFF", 2)}},
      {"V:BINARY:", "V", {kBinary, ""}},
      {"V:BINARY:A", "V", {kBinary, ""}},
      {"V:BINARY:" + std::string(600, '7'), "V", {kBinary, std::string(300, '\x77')}},
      {"V:dword:1", "V", {kDword, Dword(1)}},
      {"V:String:x", "V", {kString, Sz("x")}},
      {"V:binary:01", "V", {kBinary, "\x01"}},
  };
  // Each case starts from a fresh, empty test key, so a value left by an earlier case cannot pass
  // for this one.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    RemoveTestKeys();
    AddKey(kTestKey);
    // kAt is a char array, so the + needs the std::string on its right.
    EXPECT_EQ(ErrorOf([&] { Apply(kAt + c.entry); }), "");
    EXPECT_EQ(TestValue(c.name), c.value);
  }
}

// The root code matches in any case. The key path is given in lower case and still reaches the
// existing key, since registry names compare without regard to case.
TEST_F(RegistryEditTest, RootCodesAreReadInAnyCase) {
  const std::string codes[] = {"HKCU", "hkcu", "HkCu"};
  for (const std::string& code : codes) {
    SCOPED_TRACE(code);
    // Reset to "old" on each pass, so a matching value proves this iteration wrote it.
    SetValue(kTestKey, "V", {kString, Sz("old")});
    Apply(code + "\\software\\morvitest\\V:STRING:" + code);
    EXPECT_EQ(TestValue("V"), (TValue{kString, Sz(code)}));
  }
}

// A value of one type is overwritten by the same name with another type. The old value's type does
// not block the write.
TEST_F(RegistryEditTest, ExistingValueOfAnotherTypeIsReplaced) {
  SetValue(kTestKey, "V", {kString, Sz("a text")});
  Apply(std::string(kAt) + "V:DWORD:5");
  EXPECT_EQ(TestValue("V"), (TValue{kDword, Dword(5)}));
  Apply(std::string(kAt) + "V:BINARY:0102");
  EXPECT_EQ(TestValue("V"), (TValue{kBinary, "\x01\x02"}));
  Apply(std::string(kAt) + "V:STRING:again");
  EXPECT_EQ(TestValue("V"), (TValue{kString, Sz("again")}));
}

// DWORD data must be a whole decimal in -2147483648..2147483647 or a "$" hex number. So "0x64"
// fails, 4294967295 in decimal fails, a trailing space fails and a sign before "$" fails. BINARY
// errors quote "$" plus the two-character pair being read, which shows each pair is converted as a
// hex number. "8B 45" fails on the pair " 4", and "01+2" fails on "+2", even though a decimal
// DWORD accepts "+".
TEST_F(RegistryEditTest, BadNumbersRaiseAndWriteNothing) {
  const struct {
    const char* entry;
    const char* error;
  } cases[] = {
      {"V:DWORD:0x64", "'0x64' is not a valid integer value"},
      {"V:DWORD:", "'' is not a valid integer value"},
      {"V:DWORD:4294967295", "'4294967295' is not a valid integer value"},
      {"V:DWORD:-$1", "'-$1' is not a valid integer value"},
      {"V:DWORD:1 2", "'1 2' is not a valid integer value"},
      {"V:DWORD:12 ", "'12 ' is not a valid integer value"},
      {"V:BINARY:0G", "'$0G' is not a valid integer value"},
      {"V:BINARY:8B 45", "'$ 4' is not a valid integer value"},
      {"V:BINARY:0x8B", "'$0x' is not a valid integer value"},
      {"V:BINARY:01+2", "'$+2' is not a valid integer value"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    EXPECT_EQ(ErrorOf([&] { Apply(kAt + std::string(c.entry)); }), c.error);
    // Nothing is written when conversion fails, not even a partial value.
    EXPECT_EQ(TestValue("V"), std::nullopt);
  }
}

TEST_F(RegistryEditTest, EntriesThatWriteNothingAreSilent) {
  const std::string entries[] = {
      "",
      "HKC",
      "HKCU",
      "HKCU\\Software\\MorviTest\\V:QWORD:1",
      "HKCU\\Software\\MorviTest\\V::1",
      "HKCU\\Software\\MorviTest\\V",
      // A key that does not exist: not even the bad number is looked at.
      "HKCU\\Software\\MorviTest\\Missing\\V:DWORD:bad",
      "HKCU\\Software\\MorviTestMissing\\V:STRING:x",
      // No root code: the first four characters go all the same.
      "\\Software\\MorviTest\\V:STRING:x",
      // A backslash in the name or the data moves the key path into them.
      "HKCU\\Software\\MorviTest\\a\\V:STRING:x",
      "HKCU\\Software\\MorviTest\\V:STRING:C:\\Games",
      "HKCU\\Software\\MorviTest\\V:DWORD:1\\",
  };
  // Each of these gives no error and leaves both V and the default value absent. A missing key is
  // passed over, not created. An unknown type is skipped without converting the data. The entries
  // with a backslash after the name end their key path at a key that does not exist.
  for (const std::string& entry : entries) {
    SCOPED_TRACE(entry);
    EXPECT_EQ(ErrorOf([&] { Apply(entry); }), "");
    EXPECT_EQ(TestValue("V"), std::nullopt);
    EXPECT_EQ(TestValue(""), std::nullopt);
  }
}

// The two long keys differ by one character, and that decides where the key path ends.
TEST_F(RegistryEditTest, KeyPathEndsAtTheLastBackslashWithin255Characters) {
  // Keys right under HKEY_CURRENT_USER: Wine's RegOpenKeyExA takes no path
  // longer than 260 characters.
  AddKey(LongPart(254));
  // Both keys are made beforehand. So in each case the entry is judged by where its key path ends,
  // not by whether the key exists.
  AddKey(LongPart(255));

  // With the 254-character part, the backslash before V still falls inside the window, so V lands
  // in that key.
  Apply("HKCU\\" + LongPart(254) + "\\V:STRING:within");
  EXPECT_EQ(Value(LongPart(254), "V"), (TValue{kString, Sz("within")}));

  // A backslash 256 characters on is not part of the key path: the long part
  // and all after it are the value part, and the name holds a backslash.
  Apply("HKCU\\" + LongPart(255) + "\\V:STRING:beyond");
  EXPECT_EQ(Value(LongPart(255), "V"), std::nullopt);
  // The whole value part, backslash included, becomes the value name in the root key. That is why
  // RemoveTestKeys deletes this name from HKEY_CURRENT_USER directly.
  EXPECT_EQ(Value("", LongPart(255) + "\\V"), (TValue{kString, Sz("beyond")}));
}

// The root code is always the first four characters. A key path may follow them without a
// separating backslash, as "Software" does here.
TEST_F(RegistryEditTest, LeadingBackslashOfTheKeyPathIsOptional) {
  Apply("HKCUSoftware\\MorviTest\\V:STRING:x");
  EXPECT_EQ(TestValue("V"), (TValue{kString, Sz("x")}));
}

// No backslash follows the root code, so the key path is empty. The part after the code is the
// value name, written into HKEY_CURRENT_USER itself.
TEST_F(RegistryEditTest, EntryWithoutKeyPathWritesIntoTheRootKey) {
  Apply(std::string("HKCU") + kRootValue + ":STRING:root");
  EXPECT_EQ(Value("", kRootValue), (TValue{kString, Sz("root")}));
}

// The key exists but refuses writes. The failure names only the value, and nothing is written.
TEST_F(RegistryEditTest, RefusedWriteRaisesWithTheValueName) {
  AddKey(std::string(kTestKey) + "\\ReadOnly", /*readOnly=*/true);
  EXPECT_EQ(ErrorOf([&] { Apply(std::string(kAt) + "ReadOnly\\Volume:DWORD:1"); }),
            "Failed to set data for 'Volume'");
  EXPECT_EQ(Value(std::string(kTestKey) + "\\ReadOnly", "Volume"), std::nullopt);
  // A bad number still comes first: the data is converted before the write.
  EXPECT_EQ(ErrorOf([&] { Apply(std::string(kAt) + "ReadOnly\\Volume:DWORD:x"); }),
            "'x' is not a valid integer value");
}

// tried counts only entries present in the file among RegEdit1..NumReg. Missing numbers are not
// counted, so NumReg=2147483647 with one entry tries 1. A missing, zero or negative NumReg tries
// nothing. NumReg accepts "0x3" as 3, unlike DWORD data. With "$FFFFFFFF" nothing is tried. Entry
// keys match in any case, but "RegEdit02" is not entry 2.
TEST_F(RegistryEditTest, FileEntriesRunInOrderUpToNumReg) {
  const struct {
    const char* name;
    std::string lines;
    std::vector<std::string> written;  // STRING values A, B, C as they end up
    int32_t tried = 0;                 // entries an Apply tries
    int32_t set = 0;                   // values it writes
  } cases[] = {
      {"no NumReg", "RegEdit1=HKCU\\Software\\MorviTest\\A:STRING:1\r\n", {"", "", ""}},
      {"NumReg 0", "NumReg=0\r\nRegEdit1=HKCU\\Software\\MorviTest\\A:STRING:1\r\n", {"", "", ""}},
      {"NumReg negative",
       "NumReg=-1\r\nRegEdit1=HKCU\\Software\\MorviTest\\A:STRING:1\r\n",
       {"", "", ""}},
      {"an entry that writes nothing is tried, not counted as set",
       "NumReg=2\r\nRegEdit1=HKCU\\Software\\MorviTest\\A:QWORD:1\r\n"
       "RegEdit2=HKCU\\Software\\MorviTest\\B:STRING:2\r\n",
       {"", "2", ""},
       2,
       1},
      {"NumReg stops early",
       "NumReg=1\r\nRegEdit1=HKCU\\Software\\MorviTest\\A:STRING:1\r\n"
       "RegEdit2=HKCU\\Software\\MorviTest\\B:STRING:2\r\n",
       {"1", "", ""},
       1,
       1},
      {"in order, later wins",
       "NumReg=0x3\r\nRegEdit1=HKCU\\Software\\MorviTest\\A:STRING:1\r\n"
       "REGEDIT2=HKCU\\Software\\MorviTest\\A:STRING:2\r\n"
       "regedit3=HKCU\\Software\\MorviTest\\C:STRING:3\r\n",
       {"2", "", "3"},
       3,
       3},
      {"gaps and numbers with zeros are empty entries",
       "NumReg=4\r\nRegEdit02=HKCU\\Software\\MorviTest\\B:STRING:2\r\n"
       "RegEdit3=HKCU\\Software\\MorviTest\\C:STRING:3\r\n",
       {"", "", "3"},
       1,
       1},
      {"NumReg far above the entries",
       "NumReg=2147483647\r\nRegEdit2=HKCU\\Software\\MorviTest\\B:STRING:2\r\n",
       {"", "2", ""},
       1,
       1},
      {"NumReg as hex",
       "NumReg=$FFFFFFFF\r\nRegEdit1=HKCU\\Software\\MorviTest\\A:STRING:1\r\n",
       {"", "", ""}},
  };
  // Each case starts with only the empty test key, since later cases reuse the names A, B and C.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RemoveTestKeys();
    AddKey(kTestKey);
    EXPECT_EQ(ApplyFile(c.lines), "");
    EXPECT_EQ(tried_, c.tried);
    EXPECT_EQ(written_, c.set);
    const char* names[] = {"A", "B", "C"};
    for (int i = 0; i < 3; ++i) {
      const auto value = TestValue(names[i]);
      // Only the bytes are compared, and an absent value reads as "". So an empty expectation
      // means not written, and any other means its STRING bytes.
      EXPECT_EQ(value ? value->data : std::string(), c.written[i].empty() ? "" : Sz(c.written[i]))
          << names[i];
    }
  }
}

// Every entry is converted before any is written. So the bad DWORD in entry 2 stops the file, and
// even entry 1, which comes earlier and is valid, leaves no value.
TEST_F(RegistryEditTest, BadNumberStopsThePhaseBeforeAnythingIsWritten) {
  EXPECT_EQ(ApplyFile("NumReg=3\r\n"
                      "RegEdit1=HKCU\\Software\\MorviTest\\A:STRING:1\r\n"
                      "RegEdit2=HKCU\\Software\\MorviTest\\B:DWORD:0x10\r\n"
                      "RegEdit3=HKCU\\Software\\MorviTest\\C:STRING:3\r\n"),
            "'0x10' is not a valid integer value");
  EXPECT_EQ(TestValue("A"), std::nullopt);
  EXPECT_EQ(TestValue("B"), std::nullopt);
  EXPECT_EQ(TestValue("C"), std::nullopt);
}

// A pure classing test, with no registry access and no fixture. Each case gives a root and a key
// path and expects one of three classes. Game keys are written without a question, system edits
// need the caller's consent, and refused keys are never written.
TEST(RegistryEditClassTest, KeysAreClassedAsWindowsResolvesThem) {
  using R = TRegistryRoot;
  using C = TRegistryEditClass;
  const std::string ff7 = "Software\\Square Soft, Inc.\\Final Fantasy VII";
  const std::string wowFf7 = "Software\\Wow6432Node\\Square Soft, Inc.\\Final Fantasy VII";
  const std::string run = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
  const std::string nt = "Software\\Microsoft\\Windows NT\\CurrentVersion\\";
  const std::string explorer = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\";
  const struct {
    R root;
    std::string key;
    C expected;
  } cases[] = {
      // The game's own keys, and all below them, in HKCU and HKLM, through
      // Wow6432Node: written without a question.
      {R::CurrentUser, ff7, C::GameKey},
      {R::CurrentUser, ff7 + "\\", C::GameKey},
      {R::CurrentUser, ff7 + "\\1.00\\Sound\\", C::GameKey},
      {R::LocalMachine, ff7 + "\\", C::GameKey},
      {R::LocalMachine, ff7 + "\\1.00\\Graphics", C::GameKey},
      {R::LocalMachine, wowFf7 + "\\", C::GameKey},
      {R::CurrentUser, wowFf7 + "\\1.00\\", C::GameKey},
      // Tricks that stay in them: case, doubled backslashes, "." steps.
      {R::CurrentUser, "SOFTWARE\\square soft, inc.\\FINAL FANTASY vii\\", C::GameKey},
      {R::LocalMachine, "Software\\wow6432NODE\\Square Soft, Inc.\\Final Fantasy VII", C::GameKey},
      {R::CurrentUser, "\\Software\\\\Square Soft, Inc.\\\\\\Final Fantasy VII\\\\", C::GameKey},
      {R::CurrentUser, ff7 + "\\.\\Sound\\.\\", C::GameKey},
      {R::CurrentUser, ff7 + "\\Sound\\..\\", C::GameKey},
      // The same names elsewhere, other games of the vendor, other vendors'
      // keys: system edits, asked.
      {R::CurrentUser, "Software\\Square Soft, Inc.\\", C::SystemEdit},
      {R::CurrentUser, "Software\\Square Soft, Inc.\\Final Fantasy VIII\\", C::SystemEdit},
      {R::CurrentUser, ff7 + " Remake\\", C::SystemEdit},
      {R::LocalMachine, "Software\\Wow6432Node\\" + wowFf7.substr(9), C::SystemEdit},
      {R::CurrentUser, "Software\\MorviDemo\\Sound\\", C::SystemEdit},
      {R::LocalMachine, "Software\\Wow6432Node\\MorviDemo\\", C::SystemEdit},
      {R::CurrentUser, "Software\\Valve\\Steam\\", C::SystemEdit},
      {R::LocalMachine, "Software\\Wow6432Node\\Microsoft\\DirectX\\", C::SystemEdit},
      {R::CurrentUser, nt + "AppCompatFlags\\Layers\\", C::SystemEdit},
      {R::CurrentUser, "System\\GameConfigStore\\", C::SystemEdit},
      {R::CurrentUser, "", C::SystemEdit},
      {R::CurrentUser, "Software\\", C::SystemEdit},
      {R::LocalMachine, "Software\\Wow6432Node\\", C::SystemEdit},
      // The game's keys through another root are not the game's keys.
      {R::Users, ".DEFAULT\\" + ff7, C::SystemEdit},
      {R::Users, "S-1-5-21-7\\" + ff7, C::SystemEdit},
      {R::DynData, ff7, C::SystemEdit},
      // ".." taken as a name stays in the game's key; taken as a step it
      // leaves it: the stricter wins.
      {R::CurrentUser, ff7 + "\\..\\Final Fantasy VIII\\", C::SystemEdit},
      {R::CurrentUser, ff7 + "\\..\\..\\MorviDemo\\", C::SystemEdit},
      {R::LocalMachine, "Software\\MorviDemo\\..\\Square Soft, Inc.\\Final Fantasy VII",
       C::SystemEdit},
      {R::Users, ".DEFAULT\\..\\..\\MACHINE\\" + ff7, C::SystemEdit},
      {R::CurrentUser, "..\\S-1-5-21-7\\" + ff7, C::SystemEdit},
      // Autostart, in any case, through the 32-bit view, in any user's hive.
      {R::CurrentUser, run + "\\", C::Refused},
      {R::LocalMachine, "SOFTWARE\\MICROSOFT\\windows\\currentversion\\run", C::Refused},
      {R::LocalMachine, "Software\\wOW6432nODE\\Microsoft\\Windows\\CurrentVersion\\RunOnce\\",
       C::Refused},
      {R::CurrentUser, run + "ServicesOnce\\", C::Refused},
      {R::Users, "S-1-5-21-7\\" + run + "\\", C::Refused},
      {R::CurrentUser, run + "\\Sub\\", C::Refused},
      // Startup approvals, the Startup folder, file-type choices, shell
      // service objects, hooks: Explorer's key, as a whole.
      {R::CurrentUser, explorer + "StartupApproved\\Run\\", C::Refused},
      {R::CurrentUser, explorer + "User Shell Folders", C::Refused},
      {R::CurrentUser, explorer + "FileExts\\.txt\\UserChoice\\", C::Refused},
      {R::LocalMachine, explorer + "ShellServiceObjects\\{M}\\", C::Refused},
      {R::LocalMachine, explorer + "Browser Helper Objects\\{M}", C::Refused},
      {R::LocalMachine, explorer + "AutoplayHandlers\\Handlers\\M\\", C::Refused},
      {R::LocalMachine, "Software\\Microsoft\\Windows\\CurrentVersion\\ShellServiceObjectDelayLoad",
       C::Refused},
      {R::LocalMachine, "Software\\Microsoft\\Windows\\CurrentVersion\\Shell Extensions\\Approved",
       C::Refused},
      {R::LocalMachine, "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\ff7.exe\\",
       C::Refused},
      // Policies, of Windows and of other programs.
      {R::CurrentUser, "Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer\\Run\\",
       C::Refused},
      {R::CurrentUser, "Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\System\\",
       C::Refused},
      {R::LocalMachine, "Software\\Policies\\Google\\Chrome\\ExtensionInstallForcelist\\",
       C::Refused},
      {R::CurrentUser, "Software\\WOW6432NODE\\policies\\MorviDemo", C::Refused},
      // The screen saver and Control Panel applets.
      {R::CurrentUser, "Control Panel\\Desktop\\", C::Refused},
      {R::Users, ".DEFAULT\\Control Panel\\Desktop\\", C::Refused},
      {R::CurrentUser, "Control Panel\\Cpls", C::Refused},
      {R::LocalMachine, "Software\\Microsoft\\Windows\\CurrentVersion\\Control Panel\\Cpls\\",
       C::Refused},
      // Logon, debuggers, scheduled tasks, codecs, credential providers.
      {R::LocalMachine, nt + "Winlogon\\", C::Refused},
      {R::LocalMachine, nt + "Winlogon\\Notify\\M\\", C::Refused},
      {R::LocalMachine, nt + "Windows\\", C::Refused},
      {R::LocalMachine, "Software\\Wow6432Node\\Microsoft\\Windows NT\\CurrentVersion\\Windows",
       C::Refused},
      {R::LocalMachine, nt + "Image File Execution Options\\ff7.exe\\", C::Refused},
      {R::LocalMachine, nt + "SilentProcessExit\\ff7.exe\\", C::Refused},
      {R::LocalMachine, nt + "AeDebug\\", C::Refused},
      {R::LocalMachine, nt + "AeDebugProtected\\", C::Refused},
      {R::LocalMachine, "Software\\Microsoft\\.NETFramework\\", C::Refused},
      {R::LocalMachine, "Software\\Microsoft\\Windows\\Windows Error Reporting\\Hangs\\",
       C::Refused},
      {R::LocalMachine, nt + "Schedule\\TaskCache\\Tree\\M\\", C::Refused},
      {R::LocalMachine, nt + "Terminal Server\\Install\\Software\\Microsoft\\Windows\\",
       C::Refused},
      {R::LocalMachine, nt + "Drivers32\\", C::Refused},
      {R::LocalMachine, nt + "Svchost\\", C::Refused},
      {R::LocalMachine, nt + "Accessibility\\ATs\\M\\", C::Refused},
      {R::LocalMachine, nt + "AppCompatFlags\\Custom\\ff7.exe\\", C::Refused},
      {R::LocalMachine, nt + "AppCompatFlags\\InstalledSDB\\{M}\\", C::Refused},
      {R::LocalMachine, "Software\\Microsoft\\Windows\\CurrentVersion\\Authentication\\",
       C::Refused},
      {R::LocalMachine, "Software\\Microsoft\\Windows\\CurrentVersion\\Group Policy\\Scripts\\",
       C::Refused},
      {R::LocalMachine, "Software\\Microsoft\\Active Setup\\Installed Components\\{M}\\",
       C::Refused},
      {R::CurrentUser, "Software\\Microsoft\\Command Processor\\", C::Refused},
      {R::LocalMachine, "Software\\Microsoft\\PowerShell\\1\\ShellIds\\", C::Refused},
      {R::CurrentUser, "Software\\Microsoft\\Windows Script Host\\Settings\\", C::Refused},
      // Add-in loaders, and code loaded through other programs' own keys.
      {R::CurrentUser, "Software\\Microsoft\\Internet Explorer\\Extensions\\{M}\\", C::Refused},
      {R::CurrentUser, "Software\\Microsoft\\Office\\16.0\\Excel\\Addins\\M\\", C::Refused},
      {R::CurrentUser, "Software\\Microsoft\\Ctf\\LangBarAddin\\{M}\\", C::Refused},
      {R::LocalMachine, "Software\\Microsoft\\Cryptography\\OID\\", C::Refused},
      {R::LocalMachine, "Software\\Microsoft\\Netsh\\", C::Refused},
      {R::CurrentUser, "Software\\Valve\\Steam\\ActiveProcess\\", C::Refused},
      {R::CurrentUser, "Software\\Khronos\\Vulkan\\ImplicitLayers\\", C::Refused},
      {R::LocalMachine, "Software\\Wow6432Node\\Khronos\\OpenCL\\Vendors", C::Refused},
      {R::CurrentUser, "Software\\ODBC\\ODBC.INI\\ODBC\\", C::Refused},
      {R::LocalMachine, "Software\\ODBC\\ODBCINST.INI\\M\\", C::Refused},
      {R::CurrentUser, "Software\\Python\\PythonCore\\3.12\\InstallPath\\", C::Refused},
      {R::CurrentUser, "Software\\Clients\\StartMenuInternet\\", C::Refused},
      // File types (a .txt opened by another handler), their commands, COM
      // classes and shell extensions, whichever root names them.
      {R::ClassesRoot, ".txt\\", C::Refused},
      {R::ClassesRoot, "", C::Refused},
      {R::ClassesRoot, "txtfile\\shell\\open\\command\\", C::Refused},
      {R::ClassesRoot, "*\\shellex\\ContextMenuHandlers\\Morvi\\", C::Refused},
      {R::ClassesRoot, "Wow6432Node\\CLSID\\{M}\\InprocServer32\\", C::Refused},
      {R::CurrentUser, "Software\\Classes\\.morvi\\", C::Refused},
      {R::LocalMachine, "Software\\Wow6432Node\\Classes\\batfile\\", C::Refused},
      {R::Users, "S-1-5-21-7_Classes\\.txt\\", C::Refused},
      // PATH and PATHEXT: a user's environment and the machine's.
      {R::CurrentUser, "Environment\\", C::Refused},
      {R::CurrentUser, "environment", C::Refused},
      {R::CurrentUser, "Volatile Environment\\1\\", C::Refused},
      {R::Users, "S-1-5-21-7\\Environment\\", C::Refused},
      // The machine's SYSTEM: services, drivers, LSA and print packages, boot
      // and setup command lines, the control set that boots; and the boot
      // configuration.
      {R::LocalMachine, "System\\CurrentControlSet\\Services\\Morvi\\", C::Refused},
      {R::LocalMachine, "SYSTEM\\ControlSet001\\Services\\Morvi\\", C::Refused},
      {R::LocalMachine, "System\\CurrentControlSet\\Control\\Lsa\\", C::Refused},
      {R::LocalMachine, "System\\CurrentControlSet\\Control\\Session Manager\\", C::Refused},
      {R::LocalMachine, "System\\CurrentControlSet\\Control\\Print\\Monitors\\M\\", C::Refused},
      {R::LocalMachine, "System\\Setup\\", C::Refused},
      {R::LocalMachine, "System\\Select\\", C::Refused},
      {R::LocalMachine, "System\\MorviDemo\\", C::Refused},
      {R::LocalMachine, "BCD00000000\\Objects\\", C::Refused},
      // HKCC is a key in SYSTEM; its ".." steps are taken after it is mapped.
      {R::CurrentConfig, "Software\\MorviDemo\\", C::Refused},
      {R::CurrentConfig, "..\\..\\Services\\x\\", C::Refused},
      {R::CurrentConfig, "..\\..\\..\\..\\Software\\MorviDemo\\", C::Refused},
      // Tricks: "..", ".", doubled backslashes; ".." that leaves HKCU or HKLM
      // for another hive.
      {R::CurrentUser, "Software\\MorviDemo\\..\\Microsoft\\Windows\\CurrentVersion\\Run\\",
       C::Refused},
      {R::CurrentUser, ff7 + "\\..\\..\\..\\Environment\\", C::Refused},
      {R::CurrentUser, ff7 + "\\..\\..\\Classes\\.txt\\", C::Refused},
      {R::CurrentUser, "Software\\\\Microsoft\\\\Windows\\CurrentVersion\\\\Run\\\\", C::Refused},
      {R::CurrentUser, "Software\\Microsoft\\Windows\\CurrentVersion\\.\\Run\\", C::Refused},
      {R::CurrentUser, "..\\S-1-5-18\\Environment\\", C::Refused},
      {R::LocalMachine, "..\\USER\\.DEFAULT\\Control Panel\\Desktop\\", C::Refused},
      {R::CurrentUser, "..\\..\\MACHINE\\SYSTEM\\Setup\\", C::Refused},
      {R::Users, "S-1-5-21-7\\..\\S-1-5-21-7_Classes\\CLSID\\", C::Refused},
#ifndef _WIN32
      // A long s is upper-cased to S by the registry (UTF-8: the native text).
      {R::CurrentUser,
       "Software\\Micro\xC5\xBF"
       "oft\\Windows\\CurrentVersion\\Run",
       C::Refused},
#endif
  };
  // Classes are compared through their texts, so a failure prints readable names instead of
  // numbers.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(ClassText(ClassifyRegistryValue(c.root, c.key)), std::string(ClassText(c.expected)));
  }
}

// Keys that stand in every registry the tests meet, so that each edit below
// is refused or allowed for its place alone, never for a missing key.
const char* const kRefusedKeys[] = {
    "Software\\Microsoft\\Windows\\CurrentVersion\\Run",
    "Environment",
};

// An entry's start that writes into the tests' key in the game's keys.
const std::string kAtGame = std::string("HKCU\\") + kGameTestKey + "\\";

// Plans a seven-entry file, then checks every field of every record. The plan itself writes
// nothing. A bad number shows up as a record with a Failure outcome instead of throwing. Entry 7's
// backslash in the data puts the key path past the value name.
TEST_F(RegistryEditTest, PlanShowsEachEditWithItsOutcomeAndWritesNothing) {
  for (const char* key : kRefusedKeys) AddKey(key);
  // Both refused keys and the game's test key are made. So entries 1, 3 and 7 are judged by their
  // place, and only entry 4 finds its key missing.
  AddGameKey();
  const std::string lines =
      "NumReg=7\r\n"
      "RegEdit1=" +
      kAtGame +
      "Volume:DWORD:100\r\n"
      "RegEdit2=HKCU\\Software\\MorviTest\\V:STRING:system\r\n"
      "RegEdit3=hkcu\\Software\\Microsoft\\Windows\\CurrentVersion\\Run\\Music:STRING:calc\r\n"
      "RegEdit4=" +
      kAtGame +
      "Missing\\V:STRING:x\r\n"
      "RegEdit5=" +
      kAtGame +
      "V:QWORD:1\r\n"
      "RegEdit6=" +
      kAtGame +
      "W:DWORD:0x10\r\n"
      "RegEdit7=HKCUEnvironment\\PATH:STRING:C:\\evil\r\n";
  WriteBytes(Path("plan.morvi"), "[Patch]\r\n" + lines);
  TIniFile patchFile(Path("plan.morvi").string());
  using O = TRegistryEditOutcome;
  const std::string game = std::string("HKCU\\") + kGameTestKey;
  const struct {
    std::string key, name, type, data, cls;
    O outcome;
    std::string why;
  } expected[] = {
      {game, "Volume", "DWORD", "100", kClassGameKey, O::Write, ""},
      {"HKCU\\Software\\MorviTest", "V", "STRING", "system", kClassSystemEdit, O::Skip,
       kWhySystemEdit},
      {"HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run", "Music", "STRING", "calc",
       kClassRefused, O::Refuse,
       "Windows or another program starts or loads code named in "
       "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run: Music"},
      {game + "\\Missing", "V", "STRING", "x", kClassGameKey, O::Skip, kWhyNoKey},
      {game, "V", "QWORD", "1", kClassGameKey, O::Skip, kWhyUnknownType},
      {game, "W", "DWORD", "0x10", kClassGameKey, O::Failure,
       "'0x10' is not a valid integer value"},
      // The backslash in the data moves the key path into the value part.
      {"HKCU\\Environment\\PATH:STRING:C:", "evil", "", "", kClassRefused, O::Refuse,
       "Windows or another program starts or loads code named in "
       "HKCU\\Environment\\PATH:STRING:C:: evil"},
  };
  // An empty policy leaves system edits off, so entry 2 is planned as Skip with the system-edit
  // reason, while the game key's entry 1 is still planned as Write.
  const std::vector<TRegistryEdit> edits = PlanRegistryEdits(patchFile, {});
  ASSERT_EQ(edits.size(), std::size(expected));
  for (size_t i = 0; i < edits.size(); ++i) {
    SCOPED_TRACE(i + 1);
    const TRegistryEdit& edit = edits[i];
    // Records keep the entry's RegEdit number, counted from 1, so the record at index i belongs to
    // entry i + 1.
    EXPECT_EQ(edit.Number, int32_t(i + 1));
    EXPECT_EQ(KeyText(edit), expected[i].key);
    EXPECT_EQ(edit.Name, expected[i].name);
    EXPECT_EQ(edit.Type, expected[i].type);
    EXPECT_EQ(edit.Data, expected[i].data);
    EXPECT_EQ(ClassText(edit.Class), expected[i].cls);
    EXPECT_EQ(OutcomeText(edit.Outcome), std::string(OutcomeText(expected[i].outcome)));
    EXPECT_EQ(edit.Why, expected[i].why);
  }
  // Planning wrote nothing, even for the entry planned as Write.
  EXPECT_EQ(Value(kGameTestKey, "Volume"), std::nullopt);

  // Allowed, the system edit will be written, and it is the one to ask for;
  // off, nothing but the refusals.
  const std::vector<TRegistryEdit> allowed = PlanRegistryEdits(patchFile, kAllowSystem);
  // allowed[1] is entry 2: once system edits are allowed, it is planned as Write.
  EXPECT_EQ(allowed[1].Outcome, O::Write);
  // Only the system edit that would be written is put to the user. The game key's edit and the
  // refused ones are not asked.
  const std::vector<TRegistryEdit> asked = SystemEditsToAsk(allowed);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].Number, 2);
  const std::vector<TRegistryEdit> refused = RefusedEdits(allowed);
  // Entries 3 and 7 are the refusals, in file order, whatever the policy.
  ASSERT_EQ(refused.size(), 2u);
  EXPECT_EQ(refused[0].Number, 3);
  EXPECT_EQ(refused[1].Number, 7);
  // With edits switched off or no registry at all, the two refusals stay Refuse and the other five
  // become Skip. The Why of entry 1 tells which switch was the cause.
  for (TRegistryEditsSwitch off : {TRegistryEditsSwitch::Off, TRegistryEditsSwitch::NoRegistry}) {
    const auto planned = PlanRegistryEdits(patchFile, {off, true});
    EXPECT_EQ(CountOutcome(planned, O::Refuse), 2u);
    EXPECT_EQ(CountOutcome(planned, O::Skip), 5u);
    EXPECT_EQ(planned[0].Why, off == TRegistryEditsSwitch::Off ? kWhyEditsOff : kWhyNoRegistry);
  }
}

// KeyText turns runs of backslashes into one and writes the root code in upper case. An unknown
// code such as "XXXX" is shown as HKCU. EditText adds the name, or "(Default)" for an empty one,
// then the data and the type, with nothing cut.
TEST(RegistryEditTextTest, KeysAreShownAsWindowsOpensThemAndEditsWhole) {
  const std::string longData(600, 'd');
  const struct {
    std::string entry;
    std::string key;   // KeyText
    std::string edit;  // EditText
  } cases[] = {
      {"HKCU\\Software\\A\\V:STRING:x", "HKCU\\Software\\A", "HKCU\\Software\\A: V = x (STRING)"},
      // Runs of backslashes are one, as Windows skips the empty names between them.
      {"HKCU\\\\\\\\Software\\\\\\\\\\\\Microsoft\\\\Windows\\CurrentVersion\\\\\\Run\\\\\\\\"
       "M:STRING:calc",
       "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run",
       "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run: M = calc (STRING)"},
      {"hklm\\Software\\A\\:dword:1", "HKLM\\Software\\A",
       "HKLM\\Software\\A: (Default) = 1 (DWORD)"},
      {"HKCUV:STRING:root", "HKCU", "HKCU: V = root (STRING)"},
      {"XXXX\\Software\\A\\V:STRING:x", "HKCU\\Software\\A", "HKCU\\Software\\A: V = x (STRING)"},
      // Nothing is cut, however long.
      {"HKCU\\Software\\A\\V:BINARY:" + longData, "HKCU\\Software\\A",
       "HKCU\\Software\\A: V = " + longData + " (BINARY)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    // The NoRegistry switch lets parsing and display run without touching any registry, so none of
    // these keys need exist.
    const TRegistryEdit edit = ApplyRegistryEdit(c.entry, {TRegistryEditsSwitch::NoRegistry});
    EXPECT_EQ(KeyText(edit), c.key);
    EXPECT_EQ(EditText(edit), c.edit);
  }
}

// The count and the pronoun agree with the number of refused edits: "edit" and "it" for one,
// "edits" and "them" for more.
TEST(RegistryEditTextTest, RefusedNoticeAgreesWithItsCount) {
  EXPECT_EQ(RefusedNotice(1),
            "This patch file asks Windows to start or load a program through 1 registry edit; "
            "Morvi refuses it");
  EXPECT_EQ(RefusedNotice(2),
            "This patch file asks Windows to start or load a program through 2 registry edits; "
            "Morvi refuses them");
}

// On the real registry under Wine (the in-memory one natively): what a
// patch may write, what it is asked for, and what is refused whatever the
// caller allows, the tricks included.
TEST_F(RegistryEditTest, SystemEditsOnlyWhenAllowedRefusedOnesNever) {
  // The Run key path, used both in entries and as the place a refused value would land.
  const std::string run = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
  // 256 characters push the entry's last backslash past the key-path window. So the key path ends
  // at Run, and the padding with its backslash becomes part of the value name.
  const std::string padding(256, 'p');
  using C = TRegistryEditClass;
  constexpr TRegistryRoot kMachine = TRegistryRoot::LocalMachine;
  constexpr TRegistryRoot kClasses = TRegistryRoot::ClassesRoot;
  const std::string command = "txtfile\\shell\\open\\command";
  const std::string game = kGameTestKey;
  // Each case gives where the value would land if written, so the test can check the registry
  // itself as well as the record.
  const struct {
    std::string entry;
    std::string key, name;  // where the value would land
    C cls;
    TRegistryRoot root = TRegistryRoot::CurrentUser;
  } cases[] = {
      {"HKLM\\" + game + "\\V:STRING:x", game, "V", C::GameKey, kMachine},
      {"HKLM\\Software\\MorviTest\\V:STRING:x", kTestKey, "V", C::SystemEdit, kMachine},
      {"HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run\\MorviTestRun:STRING:calc", run,
       "MorviTestRun", C::Refused, kMachine},
      {"HKCR\\" + command + "\\MorviTestCommand:STRING:calc %1", command, "MorviTestCommand",
       C::Refused, kClasses},
      {"HKCU\\" + game + "\\V:STRING:x", game, "V", C::GameKey},
      {"hkcu\\SOFTWARE\\SQUARE SOFT, INC.\\FINAL FANTASY VII\\MORVITEST\\V:STRING:x", game, "V",
       C::GameKey},
      {"HKCU\\Software\\MorviTest\\V:STRING:x", kTestKey, "V", C::SystemEdit},
      {"HKCU\\Software\\Microsoft\\MorviTest\\V:STRING:x", "Software\\Microsoft\\MorviTest", "V",
       C::SystemEdit},
      {"HKCU\\MorviTestSystem\\V:STRING:x", "MorviTestSystem", "V", C::SystemEdit},
      {"HKCU\\Software\\Policies\\MorviTest\\V:STRING:x", "Software\\Policies\\MorviTest", "V",
       C::Refused},
      {"HKCU\\Software\\Classes\\MorviTest\\V:STRING:x", "Software\\Classes\\MorviTest", "V",
       C::Refused},
      {"HKCU\\" + run + "\\MorviTestRun:STRING:calc", run, "MorviTestRun", C::Refused},
      {"HKCU\\SOFTWARE\\MICROSOFT\\WINDOWS\\CURRENTVERSION\\RUN\\MorviTestRun:STRING:calc", run,
       "MorviTestRun", C::Refused},
      {"HKCU\\Software\\WoW6432nOdE\\Microsoft\\Windows\\CurrentVersion\\Run\\MorviTestRun:STRING:"
       "calc",
       run, "MorviTestRun", C::Refused},
      {"HKCU\\Software\\MorviTest\\..\\Microsoft\\Windows\\CurrentVersion\\Run\\MorviTestRun:"
       "STRING:calc",
       run, "MorviTestRun", C::Refused},
      {"HKCU\\" + game +
           "\\..\\..\\..\\Microsoft\\Windows\\CurrentVersion\\Run\\MorviTestRun:"
           "STRING:calc",
       run, "MorviTestRun", C::Refused},
      {"HKCU\\Software\\\\Microsoft\\\\Windows\\CurrentVersion\\Run\\\\MorviTestRun:STRING:calc",
       run, "MorviTestRun", C::Refused},
      // Padded past 255 characters, the name still lands in Run, and is refused there.
      {"HKCU\\" + run + "\\" + padding + "\\MorviTestRun:STRING:calc", run,
       padding + "\\MorviTestRun", C::Refused},
      {"hkcu\\ENVIRONMENT\\MorviTestPath:STRING:%PATH%;C:;D:", "Environment", "MorviTestPath",
       C::Refused},
      {"HKCUEnvironment\\MorviTestPath:STRING:C:", "Environment", "MorviTestPath", C::Refused},
  };
  // Every case runs with system edits refused and then allowed. Game keys are written both times,
  // system edits only the second time, and refused keys never.
  for (const bool allow : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.entry.substr(0, 100) + (allow ? " (system edits allowed)" : ""));
      RemoveTestKeys();
      AddKey(kTestKey);
      AddGameKey();
      for (const char* key : kRefusedKeys) AddKey(key);
      for (const char* key : {"Software\\Microsoft\\MorviTest", "Software\\Policies\\MorviTest",
                              "Software\\Classes\\MorviTest", "MorviTestSystem"})
        AddKey(key);
      // For the other roots, the target key is created first. A refusal there then cannot come
      // from a missing key.
      if (c.root != TRegistryRoot::CurrentUser) AddKeyAt(c.root, c.key);
      const TRegistryEdit edit = ApplyRegistryEdit(c.entry, {TRegistryEditsSwitch::On, allow});
      EXPECT_EQ(ClassText(edit.Class), std::string(ClassText(c.cls)));
      // The expected write follows from the class and the switch alone. The record's outcome and
      // the value actually present must both agree with it.
      const bool written = c.cls == C::GameKey || (c.cls == C::SystemEdit && allow);
      EXPECT_EQ(edit.Outcome == TRegistryEditOutcome::Write, written);
      EXPECT_EQ(ValueAt(c.root, c.key, c.name).has_value(), written);
    }
  }
}

// The question before an Apply binds what it writes: the plan shown is made
// from the same reading of the file as the Apply, and the Apply writes only
// what that plan showed as written, with system edits as the user answered.
class RegistryQuestionTest : public RegistryEditTest {
 protected:
  // Every question test also has the game's test key, beside the test key the base SetUp makes.
  void SetUp() override {
    RegistryEditTest::SetUp();
    AddGameKey();
  }
  // The plan a front end shows: system edits allowed, so that they are seen.
  std::vector<TRegistryEdit> Shown(const TIniFile& patchFile) {
    // System edits are allowed here so that the shown plan marks them Write, which is what
    // SystemEditsToAsk picks out.
    return PlanRegistryEdits(patchFile, kAllowSystem);
  }
  // The shown plan goes into the policy by address, so the apply writes only what it showed. The
  // yes answer decides the system edits.
  std::vector<TRegistryEdit> ApplyAnswered(const TIniFile& patchFile,
                                           const std::vector<TRegistryEdit>& shown, bool yes) {
    return ApplyRegistryEdits(patchFile, {TRegistryEditsSwitch::On, yes, &shown});
  }
  // NumReg always equals the entry count, and the entries are numbered from 1 in the order given.
  std::string Edits(const std::vector<std::string>& entries) {
    std::string lines = "NumReg=" + std::to_string(entries.size()) + "\r\n";
    for (size_t i = 0; i < entries.size(); ++i)
      lines += "RegEdit" + std::to_string(i + 1) + "=" + entries[i] + "\r\n";
    return "[Patch]\r\n" + lines;
  }
};

// One game-key edit and one system edit. The answer decides only the second: with No, it is
// counted as not allowed and left out, never as not shown.
TEST_F(RegistryQuestionTest, NoWritesTheGameKeyOnlyYesWritesBoth) {
  WriteBytes(Path("q.morvi"),
             Edits({kAtGame + "Game:STRING:g", std::string(kAt) + "Sys:STRING:s"}));
  for (const bool yes : {false, true}) {
    SCOPED_TRACE(yes ? "Yes" : "No");
    RemoveTestKeys();
    AddKey(kTestKey);
    AddGameKey();
    TIniFile patchFile(Path("q.morvi").string());
    const std::vector<TRegistryEdit> shown = Shown(patchFile);
    ASSERT_EQ(SystemEditsToAsk(shown).size(), 1u);
    const std::vector<TRegistryEdit> made = ApplyAnswered(patchFile, shown, yes);
    EXPECT_EQ(Value(kGameTestKey, "Game"), (TValue{kString, Sz("g")}));
    EXPECT_EQ(TestValue("Sys").has_value(), yes);
    EXPECT_EQ(CountNotAllowed(made), yes ? 0u : 1u);
    EXPECT_EQ(CountNotShown(made), 0u);
    EXPECT_EQ(CountLeftOut(made), yes ? 0u : 1u);
  }
}

// Both edits under Later are planned while their keys are missing. So the shown plan skips them,
// and nothing needs asking.
TEST_F(RegistryQuestionTest, AnEditWhoseKeyAppearedAfterTheQuestionIsNotWritten) {
  const std::string later = std::string(kTestKey) + "\\Later";
  const std::string gameLater = std::string(kGameTestKey) + "\\Later";
  WriteBytes(Path("q.morvi"), Edits({kAtGame + "Game:STRING:g", "HKCU\\" + later + "\\Sys:STRING:s",
                                     "HKCU\\" + gameLater + "\\Game:STRING:g"}));
  TIniFile patchFile(Path("q.morvi").string());
  const std::vector<TRegistryEdit> shown = Shown(patchFile);
  EXPECT_TRUE(SystemEditsToAsk(shown).empty());
  // Adding the keys after the plan would make both edits writable. The apply still skips them
  // because the plan shown did not write them.
  AddKey(later);
  AddKey(gameLater);
  const std::vector<TRegistryEdit> made = ApplyAnswered(patchFile, shown, true);
  EXPECT_EQ(Value(kGameTestKey, "Game"), (TValue{kString, Sz("g")}));
  EXPECT_EQ(Value(later, "Sys"), std::nullopt);
  EXPECT_EQ(Value(gameLater, "Game"), std::nullopt);
  ASSERT_EQ(made.size(), 3u);
  for (size_t i : {1u, 2u}) {
    EXPECT_EQ(made[i].Outcome, TRegistryEditOutcome::Skip);
    EXPECT_EQ(made[i].Why, kWhyKeyAppeared);
    EXPECT_TRUE(made[i].NotShown);
  }
  EXPECT_EQ(CountNotShown(made), 2u);
  EXPECT_EQ(CountLeftOut(made), 2u);

  // Without a question (morvi-cli), the plan of the moment decides.
  RemoveTestKeys();
  AddKey(later);
  AddGameKey();
  AddKey(gameLater);
  ApplyRegistryEdits(patchFile, kAllowSystem);
  EXPECT_EQ(Value(later, "Sys"), (TValue{kString, Sz("s")}));
}

// Two readings of one file path. The plan comes from the first, and the file is then rewritten
// before the second reading is applied.
TEST_F(RegistryQuestionTest, EditsOfAFileChangedSinceTheQuestionAreNotWritten) {
  AddKey(std::string(kTestKey));
  WriteBytes(Path("q.morvi"),
             Edits({kAtGame + "Game:STRING:g", std::string(kAt) + "Sys:STRING:s"}));
  // Each TIniFile keeps the contents as read when it was made. So before still holds the old lines
  // after the rewrite.
  TIniFile before(Path("q.morvi").string());
  const std::vector<TRegistryEdit> shown = Shown(before);
  // The file on disk is rewritten after the question: a changed edit, and one
  // more that was never shown.
  WriteBytes(Path("q.morvi"),
             Edits({kAtGame + "Game:STRING:g", std::string(kAt) + "Sys:STRING:other",
                    kAtGame + "More:STRING:m"}));
  TIniFile after(Path("q.morvi").string());
  // Entry 1 is unchanged and is written. The changed entry 2 and the new entry 3 are skipped as
  // changed since the question.
  const std::vector<TRegistryEdit> made = ApplyAnswered(after, shown, true);
  EXPECT_EQ(Value(kGameTestKey, "Game"), (TValue{kString, Sz("g")}));
  EXPECT_EQ(TestValue("Sys"), std::nullopt);
  EXPECT_EQ(Value(kGameTestKey, "More"), std::nullopt);
  ASSERT_EQ(made.size(), 3u);
  EXPECT_EQ(made[1].Why, kWhyChangedSince);
  EXPECT_EQ(made[2].Why, kWhyChangedSince);
  EXPECT_EQ(CountNotShown(made), 2u);

  // The reading the question was made from writes what it showed, whatever
  // the file on disk holds now.
  ApplyAnswered(before, shown, true);
  EXPECT_EQ(TestValue("Sys"), (TValue{kString, Sz("s")}));
  EXPECT_EQ(Value(kGameTestKey, "More"), std::nullopt);
}

// Entry 1 is written, then entry 2 fails on the read-only key and stops the file before entry 3.
// The message adds each value already written, in EditText form, so the user learns what stayed
// changed.
TEST_F(RegistryEditTest, FailurePartWayNamesTheValuesAlreadyWritten) {
  AddKey(std::string(kTestKey) + "\\ReadOnly", /*readOnly=*/true);
  EXPECT_EQ(ApplyFile("NumReg=3\r\n"
                      "RegEdit1=HKCU\\Software\\MorviTest\\A:STRING:1\r\n"
                      "RegEdit2=HKCU\\Software\\MorviTest\\ReadOnly\\Volume:DWORD:1\r\n"
                      "RegEdit3=HKCU\\Software\\MorviTest\\C:STRING:3\r\n"),
            "Failed to set data for 'Volume'. These registry values were written: "
            "HKCU\\Software\\MorviTest: A = 1 (STRING)");
  EXPECT_EQ(TestValue("A"), (TValue{kString, Sz("1")}));
  EXPECT_EQ(TestValue("C"), std::nullopt);
}

#ifdef _WIN32
// Only the 32-bit view is written. Read from the native 64-bit view, the value sits under
// Wow6432Node, where HKLM\Software is redirected for 32-bit programs, and not under the plain
// path.
TEST_F(RegistryEditTest, WritesGoToThe32BitViewWhereTheGameReads) {
  MakeKey(HKEY_LOCAL_MACHINE, kTestKey);
  Apply("HKLM\\Software\\MorviTest\\V:STRING:x");
  EXPECT_EQ(ReadValue(HKEY_LOCAL_MACHINE, "Software\\Wow6432Node\\MorviTest", "V", KEY_WOW64_64KEY),
            (TValue{kString, Sz("x")}));
  EXPECT_EQ(ReadValue(HKEY_LOCAL_MACHINE, kTestKey, "V", KEY_WOW64_64KEY), std::nullopt);
}
#endif

}  // namespace
