#pragma once
// The files of one folder, by their names in the active code page, as the
// narrow Windows find functions give them.

#include <string>
#include <vector>

// The names of the plain files in folder (a folder text that ends with its
// separator, or empty for the current folder), in no particular order;
// folders are left out. False when the folder cannot be read.
bool ReadFolderFileNames(const std::string& folder, std::vector<std::string>& names);
