// One Apply, or one plain copy, in a process of its own: the cold figures of
// the benchmarks, a process that starts, does the one thing and ends, as
// morvi-cli apply runs.
//   morvi_apply_once apply GAMEFOLDER PATCHFILE   the engine's Apply, as
//                                                 morvi-cli apply makes it
//   morvi_apply_once copy GAMEFOLDER              FF7.EXE loaded and written
//                                                 back, flushed, the floor
// GAMEFOLDER ends with its separator. Exit 0, or 1 with the error.

#include <cstdio>
#include <string>

#include "engine/Apply.h"
#include "engine/BytePatch.h"
#include "platform/Error.h"
#include "platform/Files.h"
#include "platform/IniFile.h"
#include "platform/MemoryImage.h"

int main(int argc, char** argv) {
  const std::string mode = argc > 2 ? argv[1] : "";
  try {
    if (mode == "apply" && argc == 4) {
      const TIniFile patchFile(argv[3]);
      TApplyOptions options;
      options.checkFirst = true;
      ApplyPatchFile(patchFile, argv[2], options, [](const TProgress&) {});
      return 0;
    }
    if (mode == "copy" && argc == 3) {
      const std::string path = std::string(argv[2]) + kExeName;
      TMemoryImage image;
      LoadFileImage(path, image);
      RaiseOnWriteFailure(WriteFileReplacing(path, image.Data(), image.Size()), path);
      return 0;
    }
  } catch (const EMorviError& e) {
    std::fprintf(stderr, "%s\n", e.Message().c_str());
    return 1;
  }
  std::fprintf(stderr, "usage: morvi_apply_once apply GAMEFOLDER PATCHFILE | copy GAMEFOLDER\n");
  return 1;
}
