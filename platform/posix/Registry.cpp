/*
 * Keeps a registry in memory as one process-wide map from root and upper-cased path to a key,
 * which holds a read-only flag and values by upper-cased name. The RegistryStore functions add
 * keys and set or read values directly, ignoring access. TRegistry opens a key through FindKey,
 * keeps a pointer to it and a writable flag, and each write goes through TState::Write, which
 * refuses unless the key was opened with full access.
 */
#include "platform/Registry.h"

#include <map>
#include <optional>
#include <string>
#include <utility>

#include "platform/Error.h"
#include "platform/posix/RegistryStore.h"

namespace {

struct TStoredKey {
  bool readOnly = false;
  std::map<std::string, TStoredValue> values;  // by folded name
};

using TKeyId = std::pair<TRegistryRoot, std::string>;  // root and folded path

std::map<TKeyId, TStoredKey>& Store() {
  static std::map<TKeyId, TStoredKey> store;
  return store;
}

// Only ASCII a to z are raised, so "Key" matches "KEY"; every other byte, UTF-8 included, must
// match exactly.
std::string Fold(std::string_view name) {
  std::string folded(name);
  for (char& c : folded)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return folded;
}

// A path as the registry takes it: one final backslash is allowed, an empty
// part anywhere else names no key.
std::optional<std::string> KeyName(std::string_view path) {
  // "Soft\\" gives "SOFT" and both "" and "\\" give the root's empty name, while "\\Soft" and
  // "A\\\\B" give nullopt.
  if (!path.empty() && path.back() == '\\') path.remove_suffix(1);
  if (path.empty()) return std::string();
  if (path.front() == '\\' || path.find("\\\\") != std::string_view::npos) return std::nullopt;
  return Fold(path);
}

TStoredKey* FindKey(TRegistryRoot root, std::string_view path) {
  if (root == TRegistryRoot::DynData) return nullptr;
  const auto name = KeyName(path);
  if (!name) return nullptr;
  // The root entry is made on first use, which is why every root but DynData exists without being
  // added.
  if (name->empty()) return &Store()[{root, ""}];
  auto found = Store().find({root, *name});
  return found == Store().end() ? nullptr : &found->second;
}

}  // namespace

void RegistryStoreClear() { Store().clear(); }

void RegistryStoreAddKey(TRegistryRoot root, std::string_view path, bool readOnly) {
  const auto name = KeyName(path);
  if (!name || root == TRegistryRoot::DynData) return;
  // For "A\\B\\C" this makes "A" and "A\\B" if absent, leaving their flags alone; only "A\\B\\C"
  // takes readOnly.
  for (size_t at = name->find('\\'); at != std::string::npos; at = name->find('\\', at + 1))
    Store()[{root, name->substr(0, at)}];
  Store()[{root, *name}].readOnly = readOnly;
}

void RegistryStoreSetValue(TRegistryRoot root, std::string_view path, std::string_view name,
                           const TStoredValue& value) {
  // Does nothing when the key is missing; a read-only key is still written.
  if (TStoredKey* key = FindKey(root, path)) key->values[Fold(name)] = value;
}

bool RegistryStoreGetValue(TRegistryRoot root, std::string_view path, std::string_view name,
                           TStoredValue& value) {
  const TStoredKey* key = FindKey(root, path);
  if (!key) return false;
  auto found = key->values.find(Fold(name));
  if (found == key->values.end()) return false;
  value = found->second;
  return true;
}

struct TRegistry::TState {
  TRegistryRoot root = TRegistryRoot::CurrentUser;
  // Points into a map node, which stays put as other keys are added.
  TStoredKey* key = nullptr;
  bool writable = false;

  void Write(std::string_view name, TStoredType type, const uint8_t* data, size_t size) {
    // Writing with no key open, or one opened without full access, raises the set-data error
    // naming the value.
    if (!key || !writable) Raise(Fmt(kSRegSetDataFailed, name));
    key->values[Fold(name)] = TStoredValue{type, std::vector<uint8_t>(data, data + size)};
  }
};

TRegistry::TRegistry() : state_(std::make_unique<TState>()) {}

TRegistry::~TRegistry() = default;

void TRegistry::SetRootKey(TRegistryRoot root) {
  // The open key is dropped first, so the pointer never belongs to another root.
  CloseKey();
  state_->root = root;
}

bool TRegistry::OpenKey(std::string_view path, TRegistryAccess access) {
  CloseKey();
  TStoredKey* key = FindKey(state_->root, path);
  // Only full access is refused on a read-only key; any other access opens it for reading only.
  if (!key || (access == TRegistryAccess::Full && key->readOnly)) return false;
  state_->key = key;
  state_->writable = access == TRegistryAccess::Full;
  return true;
}

void TRegistry::CloseKey() {
  state_->key = nullptr;
  state_->writable = false;
}

void TRegistry::WriteInteger(std::string_view name, int32_t value) {
  const uint32_t bits = static_cast<uint32_t>(value);
  // Little-endian bytes: -2 is stored as FE FF FF FF.
  const uint8_t data[4] = {uint8_t(bits), uint8_t(bits >> 8), uint8_t(bits >> 16),
                           uint8_t(bits >> 24)};
  state_->Write(name, TStoredType::Dword, data, sizeof data);
}

void TRegistry::WriteString(std::string_view name, std::string_view value) {
  std::vector<uint8_t> data(value.begin(), value.end());
  // The terminating zero is stored: "ab" becomes 61 62 00, three bytes.
  data.push_back(0);
  state_->Write(name, TStoredType::String, data.data(), data.size());
}

void TRegistry::WriteBinaryData(std::string_view name, const uint8_t* data, size_t size) {
  state_->Write(name, TStoredType::Binary, data, size);
}

bool TRegistry::ReadValue(std::string_view name, TRegistryValue& value) {
  if (!state_->key) return false;
  auto found = state_->key->values.find(Fold(name));
  if (found == state_->key->values.end()) return false;
  value = {static_cast<uint32_t>(found->second.type), found->second.data};
  return true;
}

void TRegistry::WriteValue(std::string_view name, const TRegistryValue& value) {
  state_->Write(name, static_cast<TStoredType>(value.Type), value.Data.data(), value.Data.size());
}

bool TRegistry::DeleteValue(std::string_view name) {
  if (!state_->key || !state_->writable) return false;
  // Returns true even when no value had that name.
  state_->key->values.erase(Fold(name));
  return true;
}
