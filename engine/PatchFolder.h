#pragma once
// Adding patch files to the patch folder: the files a user drops on the main
// window or starts Morvi.exe with. What became of each file is returned, for
// the window to put into words.

#include <functional>
#include <string>
#include <vector>

// What became of one file.
enum class TAddOutcome {
  Added,          // copied in: no file of its name was there, or the user let it replace one
  AlreadyThere,   // the same content stands there already: nothing copied, nothing asked
  NotReplaced,    // a file of its name with other content is there, and the user said No
  NotAPatchFile,  // its name does not end in the patch files' extension
  CannotRead,     // it cannot be read
  CannotCopy,     // a folder or device of its name is there, or writing the copy failed
};

struct TAddedFile {
  std::string name;  // the name it has, and has in the patch folder
  TAddOutcome outcome;
};

// Asked before a file replaces one of the same name with other content;
// true lets it replace that file.
using TReplaceQuestion = std::function<bool(const std::string& name)>;

// A name the patch list shows: the patch mask's extension, in any case of
// its ASCII letters, after at least one character.
bool IsPatchFileName(const std::string& name);

// Copies each file of paths that is a patch file into the patch folder, under
// its own name (the folder text and the name joined by InFolder); in order,
// one outcome per path. A new file is made exclusively, never over a file
// that takes the name meanwhile; replace is asked only for a file of that
// name with other content, also one that appears while the copy is made, and
// a Yes replaces it through the crash-safe replace.
std::vector<TAddedFile> AddPatchFiles(const std::vector<std::string>& paths,
                                      const std::string& patchFolder,
                                      const TReplaceQuestion& replace);
