#include "platform/Folder.h"

#include <dirent.h>

#include "platform/Files.h"

bool ReadFolderFileNames(const std::string& folder, std::vector<std::string>& names) {
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return false;
  while (const dirent* entry = ::readdir(dir))
    if (FileInfoOf(folder + entry->d_name).Kind == TFileKind::Regular)
      names.emplace_back(entry->d_name);
  ::closedir(dir);
  return true;
}
