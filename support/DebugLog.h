#pragma once
// DebugLog: the support units' progress lines. The shipped program discards
// them; tests may watch them.

#include <string>

void DebugLogWrite(const std::string& text);

// Called with every line while set; the shipped program never sets it.
using TDebugLogObserver = void (*)(const std::string& text);
void SetDebugLogObserver(TDebugLogObserver observer);
