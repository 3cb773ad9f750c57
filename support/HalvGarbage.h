#pragma once
// HalvGarbage: objects to be freed at shutdown. Nothing adds to the list
// today; it exists from start-up to shutdown.

#include <memory>
#include <vector>

class TExitObject {
 public:
  virtual ~TExitObject() = default;
};

using TExitObjectList = std::vector<std::unique_ptr<TExitObject>>;

// Creates the list, empty (start-up).
void CreateExitObjectList();
// The list; null before CreateExitObjectList and after FreeExitObjectList.
TExitObjectList* ExitObjectList();
// Frees the listed objects, the one added last first (null entries are
// passed over), then the list (shutdown).
void FreeExitObjectList();
