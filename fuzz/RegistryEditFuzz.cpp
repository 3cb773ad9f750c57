// One registry edit entry from arbitrary bytes, through the parsing, the key
// lookup and the write, against the in-memory registry store. An entry ends
// silently, with a written value, or with one of the two failures an entry
// can raise.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/RegistryEdit.h"
#include "platform/Error.h"
#include "platform/Registry.h"
#include "platform/posix/RegistryStore.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  RegistryStoreClear();
  RegistryStoreAddKey(TRegistryRoot::CurrentUser, "Software\\Fuzz\\Sound\\");
  RegistryStoreAddKey(TRegistryRoot::LocalMachine, "Software\\Fuzz\\", true);
  try {
    ApplyRegistryEdit(std::string(reinterpret_cast<const char*>(data), size),
                      {TRegistryEditsSwitch::On, true});
  } catch (const EMorviError& e) {
    const std::string& m = e.Message();
    const bool invalidInteger = m.size() >= 31 && m.front() == '\'' &&
                                m.compare(m.size() - 30, 30, "' is not a valid integer value") == 0;
    const bool refused = m.rfind("Failed to set data for '", 0) == 0 && m.back() == '\'';
    if (!invalidInteger && !refused) std::abort();
  }
  return 0;
}
