#pragma once
// The few rules applied to path texts, as plain text work: nothing here
// looks at the disk. Every path made of a folder text and a file name is
// made by InFolder, so that a folder typed with or without its final
// separator names the same files.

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

// The characters a folder text may end with: Windows takes either slash.
#ifdef _WIN32
inline constexpr std::string_view kFolderTextEnds = "\\/";
#else
inline constexpr std::string_view kFolderTextEnds = "/";
#endif

// A name in a folder: the folder text, the platform's separator unless the
// text ends with one, then the name. An empty folder text names the current
// folder, so the path is the name alone (never the root of the drive).
inline std::string InFolder(const std::string& folder, std::string_view name) {
  std::string path = folder;
  if (!path.empty() && kFolderTextEnds.find(path.back()) == std::string_view::npos)
    path += kFolderTextEnds[0];
  return path.append(name);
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
