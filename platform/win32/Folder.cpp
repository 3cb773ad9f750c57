/*
 * Appends the names of the plain files in a folder, whose path must already end with a separator,
 * to a list; false when the search cannot start.
 */
#include "platform/Folder.h"

#include <windows.h>

#include "platform/win32/Handle.h"

bool ReadFolderFileNames(const std::string& folder, std::vector<std::string>& names) {
  WIN32_FIND_DATAA found{};
  TFindHandle find(::FindFirstFileA((folder + "*").c_str(), &found));
  if (!find) return false;
  do {
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.emplace_back(found.cFileName);
  } while (::FindNextFileA(find.get(), &found));
  return true;
}
