#include "platform/Folder.h"

#include <dirent.h>
#include <sys/stat.h>

namespace {

bool IsPlainFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

bool ReadFolderFileNames(const std::string& folder, std::vector<std::string>& names) {
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return false;
  while (const dirent* entry = ::readdir(dir))
    if (IsPlainFile(folder + entry->d_name)) names.emplace_back(entry->d_name);
  ::closedir(dir);
  return true;
}
