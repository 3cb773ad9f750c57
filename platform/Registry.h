#pragma once
// The registry as the portable code sees it: one key at a time, opened under
// one of the predefined roots. One implementation per platform:
// platform/win32/Registry.cpp (the Windows registry) and
// platform/posix/Registry.cpp (an in-memory store for native tests).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

inline constexpr char kSRegSetDataFailed[] = "Failed to set data for '%s'";

enum class TRegistryRoot { ClassesRoot, CurrentUser, LocalMachine, Users, CurrentConfig, DynData };

enum class TRegistryAccess { Full, Read };

// A value as the registry holds it: its type by the registry's own numbers
// (1 REG_SZ, 3 REG_BINARY, 4 REG_DWORD, any other kept as it is) and its bytes.
struct TRegistryValue {
  uint32_t Type = 0;
  std::vector<uint8_t> Data;

  bool operator==(const TRegistryValue&) const = default;
};
inline constexpr uint32_t kRegString = 1;
inline constexpr uint32_t kRegBinary = 3;
inline constexpr uint32_t kRegDword = 4;

class TRegistry {
 public:
  // Root CurrentUser, no key open.
  TRegistry();
  // Closes the open key, without flushing it to disk.
  ~TRegistry();
  TRegistry(const TRegistry&) = delete;
  TRegistry& operator=(const TRegistry&) = delete;

  void SetRootKey(TRegistryRoot root);

  // Opens an existing key under the root, never creating one; an empty path
  // opens the root itself. Closes the key opened before. False, with no key
  // open, when the key is missing or that access is denied.
  bool OpenKey(std::string_view path, TRegistryAccess access);
  void CloseKey();

  // Write one value of the open key as REG_DWORD, REG_SZ (the text and one
  // zero byte) or REG_BINARY, replacing a value of that name of any type; an
  // empty name is the key's default value. A refused write, or no open key,
  // raises "Failed to set data for '<name>'".
  void WriteInteger(std::string_view name, int32_t value);
  void WriteString(std::string_view name, std::string_view value);
  void WriteBinaryData(std::string_view name, const uint8_t* data, size_t size);

  // A value of the open key with its type and bytes; false when the value or
  // the key is missing or cannot be read.
  bool ReadValue(std::string_view name, TRegistryValue& value);
  // Writes a value of any type exactly as given (putting back what stood
  // before); raises as the writes above do.
  void WriteValue(std::string_view name, const TRegistryValue& value);
  // Deletes a value of the open key; true when it is gone (or was never
  // there), false when the registry refuses.
  bool DeleteValue(std::string_view name);

 private:
  struct TState;
  std::unique_ptr<TState> state_;
};
