#include "support/HalvGarbage.h"

namespace {
// Created and freed by the unit's steps, not by static construction: global
// objects that allocate would do so before the allocator switch.
constinit TExitObjectList* gList = nullptr;
}  // namespace

void CreateExitObjectList() {
  if (!gList) gList = new TExitObjectList;
}

TExitObjectList* ExitObjectList() { return gList; }

void FreeExitObjectList() {
  TExitObjectList* list = gList;
  gList = nullptr;
  if (!list) return;
  for (auto it = list->rbegin(); it != list->rend(); ++it) it->reset();
  delete list;
}
