// One Apply, or one plain copy, in a process of its own: the cold figures of
// the benchmarks, a process that starts, does the one thing and ends, as
// morvi-cli apply runs. It prints the seconds the work took inside the
// process: starting the process and loading its libraries are the same for
// both and no part of patching, and timed from outside they would add their
// own noise to a difference of a few milliseconds.
//   morvi_apply_once apply GAMEFOLDER PATCHFILE   the engine's Apply, as
//                                                 morvi-cli apply makes it
//   morvi_apply_once copy GAMEFOLDER              FF7.EXE loaded and written
//                                                 back, flushed, the floor
// GAMEFOLDER ends with its separator. Exit 0, or 1 with the error.

#include <chrono>
#include <cstdio>
#include <string>

#include "engine/Apply.h"
#include "engine/BytePatch.h"
#include "platform/Error.h"
#include "platform/Files.h"
#include "platform/IniFile.h"
#include "platform/MemoryImage.h"

namespace {

// The work from its first step until all it held is released.
void Apply(const std::string& gameFolder, const std::string& patchPath) {
  const TIniFile patchFile(patchPath);
  TApplyOptions options;
  options.checkFirst = true;
  ApplyPatchFile(patchFile, gameFolder, options, [](const TProgress&) {});
}

void Copy(const std::string& gameFolder) {
  const std::string path = gameFolder + kExeName;
  TMemoryImage image;
  LoadFileImage(path, image);
  RaiseOnWriteFailure(WriteFileReplacing(path, image.Data(), image.Size()), path);
}

}  // namespace

int main(int argc, char** argv) {
  using TClock = std::chrono::steady_clock;
  const std::string mode = argc > 2 ? argv[1] : "";
  const auto start = TClock::now();
  try {
    if (mode == "apply" && argc == 4) {
      Apply(argv[2], argv[3]);
    } else if (mode == "copy" && argc == 3) {
      Copy(argv[2]);
    } else {
      std::fprintf(stderr,
                   "usage: morvi_apply_once apply GAMEFOLDER PATCHFILE | copy GAMEFOLDER\n");
      return 1;
    }
  } catch (const EMorviError& e) {
    std::fprintf(stderr, "%s\n", e.Message().c_str());
    return 1;
  }
  std::printf("%.9f\n", std::chrono::duration<double>(TClock::now() - start).count());
  return 0;
}
