#include "engine/MakePatch.h"

#include <algorithm>
#include <cstdio>

#include "engine/PatchFile.h"
#include "platform/Error.h"
#include "platform/Files.h"
#include "platform/MemoryImage.h"
#include "platform/Messages.h"

namespace {

constexpr char kLineEnd[] = "\r\n";
constexpr char kHexDigits[] = "0123456789ABCDEF";

// A description or name is one value line: a line break would end it there
// and make the rest a line of its own.
void RefuseLineBreak(const std::string& text, const char* what) {
  if (text.find_first_of("\r\n") != std::string::npos)
    Raise(Fmt(kSMakeLineBreak, what), TErrorKind::Other);
}

// Appends the sections of the byte patches, numbering them as it goes.
class TPatchWriter {
 public:
  TPatchWriter(std::string& text, const TMakeOptions& options) : text_(text), options_(options) {}

  void Add(size_t offset, const uint8_t* search, size_t searchCount, const uint8_t* replace,
           size_t replaceCount) {
    ++count_;
    char offsetText[16];
    std::snprintf(offsetText, sizeof offsetText, "0x%08X", static_cast<unsigned>(offset));
    text_.append("[").append(kPatchSection).append(std::to_string(count_)).append("]");
    text_.append(kLineEnd).append(kNameKey).append("=");
    if (options_.Name.empty())
      text_.append(offsetText);
    else
      text_.append(options_.Name).append(" ").append(std::to_string(count_));
    text_.append(kLineEnd).append(kSuggestKey).append("=").append(offsetText);
    AppendHex(kSearchKey, search, searchCount);
    AppendHex(kReplaceKey, replace, replaceCount);
    text_.append(kLineEnd);
  }

  size_t Count() const { return count_; }

 private:
  void AppendHex(const char* key, const uint8_t* bytes, size_t count) {
    text_.append(kLineEnd).append(key).append("=");
    for (size_t i = 0; i < count; ++i) {
      text_ += kHexDigits[bytes[i] >> 4];
      text_ += kHexDigits[bytes[i] & 15];
    }
  }

  std::string& text_;
  const TMakeOptions& options_;
  size_t count_ = 0;
};

// The changed stretches of [0, end), joined across gaps of up to kJoinGap
// equal bytes, each at most kMaxPatchBytes long. Every byte is looked at a
// bounded number of times, so this is linear.
void AddChangedStretches(const uint8_t* original, const uint8_t* modified, size_t end,
                         TPatchWriter& patches) {
  size_t i = 0;
  while (i < end) {
    if (original[i] == modified[i]) {
      ++i;
      continue;
    }
    const size_t start = i;
    size_t changedEnd = i + 1;  // just past the last changed byte taken
    for (size_t j = i + 1; j < end && j < start + kMaxPatchBytes; ++j) {
      if (original[j] != modified[j])
        changedEnd = j + 1;
      else if (j - changedEnd + 1 > kJoinGap)
        break;
    }
    patches.Add(start, original + start, changedEnd - start, modified + start, changedEnd - start);
    i = changedEnd;
  }
}

// The bytes past original's end, each patch checking the last kGrowthAnchor
// bytes before it (or all of a shorter original) and writing from there, so
// that each applies only on what the one before it wrote. The first one's
// Search is original's tail and its Replace modified's bytes there, so it
// carries the changes of that tail too.
void AddGrowth(const uint8_t* original, size_t originalSize, const uint8_t* modified,
               size_t modifiedSize, TPatchWriter& patches) {
  const size_t anchor = std::min(kGrowthAnchor, originalSize);
  size_t at = originalSize - anchor;
  const uint8_t* search = original + at;
  while (true) {
    const size_t end = std::min(at + kMaxPatchBytes, modifiedSize);
    patches.Add(at, search, anchor, modified + at, end - at);
    if (end == modifiedSize) break;
    at = end - anchor;
    search = modified + at;
  }
}

}  // namespace

TMadePatch MakePatchText(const uint8_t* original, size_t originalSize, const uint8_t* modified,
                         size_t modifiedSize, const TMakeOptions& options,
                         const std::string& originalName, const std::string& modifiedName) {
  RefuseLineBreak(options.Description, kDescriptionWhat);
  RefuseLineBreak(options.Name, kNameWhat);
  if (modifiedSize < originalSize) Raise(Fmt(kSMakeShorter, modifiedName, originalName));
  const bool grows = modifiedSize > originalSize;
  if (grows && originalSize == 0) Raise(Fmt(kSMakeEmptyOriginal, originalName));
  if (!grows && std::equal(original, original + originalSize, modified)) Raise(kSMakeSame);

  std::string sections;
  TPatchWriter patches(sections, options);
  // With growth, the tail the first growth patch checks is its own.
  const size_t compared =
      grows ? originalSize - std::min(kGrowthAnchor, originalSize) : originalSize;
  AddChangedStretches(original, modified, compared, patches);
  if (grows) AddGrowth(original, originalSize, modified, modifiedSize, patches);

  TMadePatch made;
  made.NumPatches = patches.Count();
  std::string& text = made.Text;
  text.reserve(sections.size() + options.Description.size() + 64);
  text.append("[").append(kPatchSection).append("]").append(kLineEnd);
  text.append(kDescriptionKey).append("=").append(options.Description).append(kLineEnd);
  text.append(kNumPatchesKey).append("=").append(std::to_string(made.NumPatches)).append(kLineEnd);
  text.append(sections);
  return made;
}

size_t MakePatchFile(const std::string& originalPath, const std::string& modifiedPath,
                     const std::string& patchPath, const TMakeOptions& options, bool force) {
  if (SameFile(patchPath, originalPath) || SameFile(patchPath, modifiedPath))
    Raise(Fmt(kSMakeOverInput, patchPath));
  if (RefuseUnusableFile(patchPath).Kind != TFileKind::Missing && !force)
    Raise(Fmt(kSMakeExists, patchPath));
  TMemoryImage original, modified;
  LoadFileImage(originalPath, original);
  LoadFileImage(modifiedPath, modified);
  const TMadePatch made = MakePatchText(original.Data(), original.Size(), modified.Data(),
                                        modified.Size(), options, originalPath, modifiedPath);
  const auto* bytes = reinterpret_cast<const uint8_t*>(made.Text.data());
  RaiseOnWriteFailure(WriteFileReplacing(patchPath, bytes, made.Text.size()), patchPath);
  return made.NumPatches;
}
