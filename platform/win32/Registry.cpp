/*
 * Wraps the Win32 registry with one open key at a time. SetRootKey and OpenKey each close the
 * current key first, and the read, write and delete calls act on whatever key is open. Every write
 * goes through TState::Write, which raises when no key is open, the value is too large or the set
 * fails. Reads and deletes report failure by returning false instead. Keys always open in the
 * 32-bit view.
 */
#include "platform/Registry.h"

#include <windows.h>

#include "platform/Error.h"
#include "platform/win32/Handle.h"

namespace {

// An enumerator not listed falls back to HKEY_CURRENT_USER, the same root a new TRegistry starts
// with.
HKEY RootHandle(TRegistryRoot root) {
  switch (root) {
    case TRegistryRoot::ClassesRoot: return HKEY_CLASSES_ROOT;
    case TRegistryRoot::CurrentUser: return HKEY_CURRENT_USER;
    case TRegistryRoot::LocalMachine: return HKEY_LOCAL_MACHINE;
    case TRegistryRoot::Users: return HKEY_USERS;
    case TRegistryRoot::CurrentConfig: return HKEY_CURRENT_CONFIG;
    case TRegistryRoot::DynData: return HKEY_DYN_DATA;
  }
  return HKEY_CURRENT_USER;
}

}  // namespace

struct TRegistry::TState {
  TRegistryRoot root = TRegistryRoot::CurrentUser;
  TKeyHandle key;

  // Raises rather than returning false; a size above MAXDWORD is rejected before the DWORD cast
  // could cut it short.
  void Write(std::string_view name, DWORD type, const void* data, size_t size) {
    const std::string valueName(name);
    if (!key || size > MAXDWORD ||
        ::RegSetValueExA(key.get(), valueName.c_str(), 0, type, static_cast<const BYTE*>(data),
                         static_cast<DWORD>(size)) != ERROR_SUCCESS)
      Raise(Fmt(kSRegSetDataFailed, valueName));
  }
};

TRegistry::TRegistry() : state_(std::make_unique<TState>()) {}

// TKeyHandle closes with RegCloseKey alone, which does not flush the key.
TRegistry::~TRegistry() = default;

void TRegistry::SetRootKey(TRegistryRoot root) {
  CloseKey();
  state_->root = root;
}

bool TRegistry::OpenKey(std::string_view path, TRegistryAccess access) {
  CloseKey();
  // The game is a 32-bit program and reads the 32-bit view of the registry;
  // asking for that view on both builds makes the 64-bit one write where the
  // game reads (HKLM\Software lands under Wow6432Node as it does for the game).
  const REGSAM sam =
      (access == TRegistryAccess::Full ? KEY_ALL_ACCESS : KEY_READ) | KEY_WOW64_32KEY;
  const std::string subKey(path);
  HKEY key = nullptr;
  if (::RegOpenKeyExA(RootHandle(state_->root), subKey.c_str(), 0, sam, &key) != ERROR_SUCCESS)
    return false;
  state_->key.reset(key);
  return true;
}

void TRegistry::CloseKey() { state_->key.reset(); }

void TRegistry::WriteInteger(std::string_view name, int32_t value) {
  const DWORD data = static_cast<DWORD>(value);
  state_->Write(name, REG_DWORD, &data, sizeof data);
}

void TRegistry::WriteString(std::string_view name, std::string_view value) {
  const std::string data(value);
  // size + 1 also stores the terminating null that REG_SZ data carries, so an empty string writes
  // one byte.
  state_->Write(name, REG_SZ, data.c_str(), data.size() + 1);
}

void TRegistry::WriteBinaryData(std::string_view name, const uint8_t* data, size_t size) {
  state_->Write(name, REG_BINARY, data, size);
}

bool TRegistry::ReadValue(std::string_view name, TRegistryValue& value) {
  if (!state_->key) return false;
  const std::string valueName(name);
  // The value may change between the two calls; a few tries settle it.
  for (int attempt = 0; attempt < 4; ++attempt) {
    // The first call asks only for the size and the second reads into a buffer of that size. If
    // the value grew in between, ERROR_MORE_DATA starts another try, and after four tries the read
    // gives false.
    DWORD type = 0, size = 0;
    if (::RegQueryValueExA(state_->key.get(), valueName.c_str(), nullptr, &type, nullptr, &size) !=
        ERROR_SUCCESS)
      return false;
    std::vector<uint8_t> data(size);
    const LSTATUS status = ::RegQueryValueExA(state_->key.get(), valueName.c_str(), nullptr, &type,
                                              data.data(), &size);
    if (status == ERROR_MORE_DATA) continue;
    if (status != ERROR_SUCCESS) return false;
    // Trims to the bytes actually returned, in case the value shrank between the two calls.
    data.resize(size);
    value = {type, std::move(data)};
    return true;
  }
  return false;
}

void TRegistry::WriteValue(std::string_view name, const TRegistryValue& value) {
  state_->Write(name, value.Type, value.Data.data(), value.Data.size());
}

bool TRegistry::DeleteValue(std::string_view name) {
  if (!state_->key) return false;
  const std::string valueName(name);
  const LSTATUS status = ::RegDeleteValueA(state_->key.get(), valueName.c_str());
  // A value that is already absent counts as deleted.
  return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND;
}
