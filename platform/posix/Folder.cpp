/*
 * Collects the names of the regular files in a folder, appending them to the caller's vector;
 * returns false only when the folder cannot be opened.
 */
#include "platform/Folder.h"

#include <dirent.h>

#include <memory>

#include "platform/Files.h"

bool ReadFolderFileNames(const std::string& folder, std::vector<std::string>& names) {
  // Closed also when running out of memory part way.
  const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.empty() ? "." : folder.c_str()),
                                                ::closedir);
  if (!dir) return false;
  while (const dirent* entry = ::readdir(dir.get()))
    if (FileInfoOf(folder + entry->d_name).Kind == TFileKind::Regular)
      names.emplace_back(entry->d_name);
  return true;
}
