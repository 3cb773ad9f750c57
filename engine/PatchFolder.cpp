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

// What stands at target, a file of the dropped one's name: the same content,
// or the question, and on Yes the crash-safe replace.
TAddOutcome ReplacePatchFile(const std::string& target, const std::string& name,
                             const std::string& content, const TReplaceQuestion& replace) {
  std::string there;
  // The same content is there already: nothing to copy, and nothing to ask.
  if (ReadSharedFile(target, there) && there == content) return TAddOutcome::AlreadyThere;
  if (!replace || !replace(name)) return TAddOutcome::NotReplaced;
  if (WriteFileReplacing(target, reinterpret_cast<const uint8_t*>(content.data()),
                         content.size()) != TWriteResult::Ok)
    return TAddOutcome::CannotCopy;
  return TAddOutcome::Added;
}

// Looks this many times at a name that is taken and let go again meanwhile.
constexpr int kLooks = 3;

TAddOutcome AddPatchFile(const std::string& path, const std::string& name,
                         const std::string& patchFolder, const TReplaceQuestion& replace) {
  if (!IsPatchFileName(name)) return TAddOutcome::NotAPatchFile;
  std::string content;
  if (!ReadSharedFile(path, content)) return TAddOutcome::CannotRead;
  const std::string target = InFolder(patchFolder, name);
  for (int look = 0; look < kLooks; ++look) {
    switch (FileInfoOf(target).Kind) {
      // A folder or device of that name is nothing to offer to replace.
      case TFileKind::NotRegular: return TAddOutcome::CannotCopy;
      case TFileKind::Regular: return ReplacePatchFile(target, name, content, replace);
      case TFileKind::Missing: break;
    }
    // Made as a new file, never over one: a file another program puts there
    // after the look is looked at again, and goes through the question.
    const TFileError error =
        WriteNewFile(target, reinterpret_cast<const uint8_t*>(content.data()), content.size());
    if (error == TFileError::None) return TAddOutcome::Added;
    if (error != TFileError::Exists) return TAddOutcome::CannotCopy;
  }
  // A link to nothing stays taken to the copy and missing to the look.
  return TAddOutcome::CannotCopy;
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
