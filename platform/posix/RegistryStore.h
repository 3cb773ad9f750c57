#pragma once
// The in-memory store that stands in for the registry in native tests. Key
// and value names match without regard to the case of a to z; every root but
// DynData exists, as on current Windows.

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/Registry.h"

// The registry's own type numbers, so tests compare them as on Windows.
enum class TStoredType : uint32_t { String = 1, Binary = 3, Dword = 4 };

struct TStoredValue {
  TStoredType type;
  std::vector<uint8_t> data;
};

// Empties the store: only the roots remain.
void RegistryStoreClear();
// Adds a key and the keys above it. A read-only key opens only for reading.
void RegistryStoreAddKey(TRegistryRoot root, std::string_view path, bool readOnly = false);
// Sets a value of an existing key directly, whatever the key's access.
void RegistryStoreSetValue(TRegistryRoot root, std::string_view path, std::string_view name,
                           const TStoredValue& value);
// The value, or false when the key or the value is missing.
bool RegistryStoreGetValue(TRegistryRoot root, std::string_view path, std::string_view name,
                           TStoredValue& value);
