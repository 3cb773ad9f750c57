/*
 * Passes each line to the observer while one is set; otherwise the line is dropped.
 */
#include "support/DebugLog.h"

namespace {
constinit TDebugLogObserver gObserver = nullptr;
}

void DebugLogWrite(const std::string& text) {
  if (gObserver) gObserver(text);
}

void SetDebugLogObserver(TDebugLogObserver observer) { gObserver = observer; }
