#pragma once
// The few rules the platform layer applies to path texts, as plain text work:
// nothing here looks at the disk. The engine's paths in the game folder do
// not use them: there the folder text is followed directly by the file name.

#include <string>
#include <string_view>

inline bool EndsWithBackslash(std::string_view text) {
  return !text.empty() && text.back() == '\\';
}

// The text with a backslash added unless it already ends with one; an empty
// text becomes "\".
inline std::string WithFinalBackslash(std::string text) {
  if (!EndsWithBackslash(text)) text += '\\';
  return text;
}

// A name in a folder: a backslash between them unless the folder ends with one.
inline std::string InFolder(const std::string& folder, std::string_view name) {
  return WithFinalBackslash(folder).append(name);
}

// The folder part of a path: up to and including its last character from
// separators; empty for a bare name.
inline std::string FolderOf(const std::string& path, std::string_view separators) {
  const size_t end = path.find_last_of(separators);
  return end == std::string::npos ? std::string() : path.substr(0, end + 1);
}

// The name after the folder part: the whole path when it has no separator.
inline std::string NameOf(const std::string& path, std::string_view separators) {
  return path.substr(FolderOf(path, separators).size());
}
