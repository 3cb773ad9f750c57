// The record reader from arbitrary bytes: a text is either a record or a
// damaged one with its message, never a crash. A record that reads is then
// written and read back unchanged, confirmed against a small image, and its
// first entry taken out, as Remove and Apply would use it.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/Record.h"
#include "platform/Error.h"
#include "platform/MemoryImage.h"
#include "platform/posix/RegistryStore.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  RegistryStoreClear();
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  TRecord record;
  try {
    record = ParseRecord(text, "FF7.MORVIRECORD");
  } catch (const EMorviError& e) {
    if (e.Message().rfind("The record FF7.MORVIRECORD cannot be read: ", 0) != 0) std::abort();
    return 0;
  }
  const std::string written = RecordText(record);
  if (RecordText(ParseRecord(written, "again")) != written) std::abort();

  TMemoryImage exe;
  exe.SetSize(64);
  for (size_t i = 0; i < exe.Size(); ++i) exe.Data()[i] = static_cast<uint8_t>(i);
  TMemoryImage backup;
  backup.SetSize(64);
  for (size_t i = 0; i < backup.Size(); ++i) backup.Data()[i] = static_cast<uint8_t>(i);
  std::vector<TEntryCheck> checks = ConfirmRecord(record, exe);
  DiffersFromBackup(exe, backup, &record);
  DropStaleEntries(record, checks, exe);
  if (!record.Entries.empty()) {
    try {
      DropEntry(record, checks, 0, exe);
    } catch (const EMorviError&) {
      // A registry value that cannot be put back: the store has no such key.
    }
  }
  return 0;
}
