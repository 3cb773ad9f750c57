#include "engine/RegistryEdit.h"

#include <algorithm>
#include <vector>

#include "engine/PatchFile.h"
#include "platform/Convert.h"
#include "platform/IniFile.h"
#include "platform/Registry.h"
#include "platform/Text.h"
#include "platform/Tokenizer.h"

namespace {

constexpr size_t kRootCodeLength = 4;
// A key path runs on from one backslash to the next only within this reach.
constexpr size_t kKeyPartReach = 255;

struct TRootCode {
  const char* code;
  TRegistryRoot root;
};
constexpr TRootCode kRootCodes[] = {
    {"HKCR", TRegistryRoot::ClassesRoot},   {"HKCU", TRegistryRoot::CurrentUser},
    {"HKLM", TRegistryRoot::LocalMachine},  {"HKUS", TRegistryRoot::Users},
    {"HKCC", TRegistryRoot::CurrentConfig}, {"HKDD", TRegistryRoot::DynData},
};

constexpr char kDwordType[] = "DWORD";
constexpr char kStringType[] = "STRING";
constexpr char kBinaryType[] = "BINARY";

std::string UpperAToZ(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return text;
}

// Where the key path ends (the count of its characters): at the last
// backslash of a chain in which each lies within 255 characters of the one
// before; 0 when the text holds no backslash.
size_t KeyPathLength(const std::string& rest) {
  size_t last = rest.find('\\');
  if (last == std::string::npos) return 0;
  for (size_t next;
       (next = rest.find('\\', last + 1)) != std::string::npos && next - last <= kKeyPartReach;)
    last = next;
  return last + 1;
}

// An entry the file lacks is empty and writes nothing, so only the entries it
// holds are walked: a hostile count costs no more than those.
std::vector<int32_t> RegistryEditNumbers(const TIniFile& patchFile) {
  const int32_t count = patchFile.ReadInteger(kPatchSection, kNumRegKey, 0);
  std::vector<int32_t> numbers = patchFile.NumberedKeys(kPatchSection, kRegEditStem);
  numbers.erase(std::upper_bound(numbers.begin(), numbers.end(), count), numbers.end());
  return numbers;
}

}  // namespace

int32_t RegistryEditCount(const TIniFile& patchFile) {
  return static_cast<int32_t>(RegistryEditNumbers(patchFile).size());
}

int32_t ApplyRegistryEdits(const TIniFile& patchFile) {
  int32_t written = 0;
  for (int32_t n : RegistryEditNumbers(patchFile))
    written += ApplyRegistryEdit(FileTextToActive(
        patchFile.ReadString(kPatchSection, kRegEditStem + std::to_string(n), "")));
  return written;
}

bool ApplyRegistryEdit(std::string entry) {
  const std::string code = UpperAToZ(entry.substr(0, kRootCodeLength));
  entry.erase(0, kRootCodeLength);
  TRegistry registry;
  for (const TRootCode& root : kRootCodes)
    if (code == root.code) registry.SetRootKey(root.root);

  const size_t keyLength = KeyPathLength(entry);
  std::string_view keyPath(entry.data(), keyLength);
  const std::string valuePart = entry.substr(keyLength);
  if (!keyPath.empty() && keyPath.front() == '\\') keyPath.remove_prefix(1);
  if (!registry.OpenKey(keyPath, TRegistryAccess::Full) &&
      !registry.OpenKey(keyPath, TRegistryAccess::Read))
    return false;

  std::string fields[3];
  StrTokenize(valuePart, fields, 2, CharSetOf(":"));
  const std::string& name = fields[0];
  const std::string type = UpperAToZ(fields[1]);
  const std::string& data = fields[2];

  if (type == kDwordType) {
    registry.WriteInteger(name, StrToInt(data));
  } else if (type == kStringType) {
    registry.WriteString(name, data);
  } else if (type == kBinaryType) {
    std::vector<uint8_t> bytes(data.size() / 2);
    for (size_t i = 0; i < bytes.size(); ++i)
      bytes[i] = static_cast<uint8_t>(StrToInt("$" + data.substr(2 * i, 2)));
    registry.WriteBinaryData(name, bytes.data(), bytes.size());
  } else {
    return false;
  }
  return true;
}
