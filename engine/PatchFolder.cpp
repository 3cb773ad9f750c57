#include "engine/PatchFolder.h"

#include <cstdint>
#include <cstring>

#include "engine/PatchFile.h"
#include "platform/Files.h"
#include "platform/PathText.h"

namespace {

// The separators a dropped path may carry: Explorer's and a POSIX path's.
constexpr char kDroppedSeparators[] = "\\/";

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

TAddOutcome AddPatchFile(const std::string& path, const std::string& name,
                         const std::string& patchFolder, const TReplaceQuestion& replace) {
  if (!IsPatchFileName(name)) return TAddOutcome::NotAPatchFile;
  std::string content;
  if (!ReadSharedFile(path, content)) return TAddOutcome::CannotRead;
  const std::string target = InFolder(patchFolder, name);
  const TFileKind kind = FileInfoOf(target).Kind;
  // A folder or device of that name is nothing to offer to replace.
  if (kind == TFileKind::NotRegular) return TAddOutcome::CannotCopy;
  if (kind == TFileKind::Regular) {
    std::string there;
    // The same content is there already: nothing to copy, and nothing to ask.
    if (ReadSharedFile(target, there) && there == content) return TAddOutcome::AlreadyThere;
    if (!replace || !replace(name)) return TAddOutcome::NotReplaced;
  }
  if (WriteFileReplacing(target, reinterpret_cast<const uint8_t*>(content.data()),
                         content.size()) != TWriteResult::Ok)
    return TAddOutcome::CannotCopy;
  return TAddOutcome::Added;
}

}  // namespace

bool IsPatchFileName(const std::string& name) {
  const char* extension = kPatchMask + 1;  // past the "*"
  const size_t length = std::strlen(extension);
  if (name.size() <= length) return false;
  const char* tail = name.c_str() + name.size() - length;
  for (size_t i = 0; i < length; ++i)
    if (AsciiLower(tail[i]) != AsciiLower(extension[i])) return false;
  return true;
}

std::vector<TAddedFile> AddPatchFiles(const std::vector<std::string>& paths,
                                      const std::string& patchFolder,
                                      const TReplaceQuestion& replace) {
  std::vector<TAddedFile> added;
  added.reserve(paths.size());
  for (const std::string& path : paths) {
    std::string name = NameOf(path, kDroppedSeparators);
    const TAddOutcome outcome = AddPatchFile(path, name, patchFolder, replace);
    added.push_back({std::move(name), outcome});
  }
  return added;
}
