// Holds a game folder's lock until a file appears, for the test that runs it
// natively and under Wine beside morvi-cli of the other kind.
//   morvi_hold_lock GAME_FOLDER READY_FILE RELEASE_FILE
// Exits 0 after letting go, 3 when the lock was not to be had.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "engine/GameFolderLock.h"
#include "platform/Error.h"

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  try {
    TGameFolderLock lock(argv[1], TGameFolderLock::TWait::None);
    if (!lock.Held()) return 3;
    std::ofstream(argv[2]) << "held\n";
    // Bounded, so that a test that dies first leaves no process behind.
    for (int i = 0; i < 6000 && !std::filesystem::exists(argv[3]); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
  } catch (const EMorviError&) {
    return 3;
  }
  return 0;
}
