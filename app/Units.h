#pragma once
// The start-up and shutdown driver: units with optional steps, started in
// table order and shut down in the reverse order.

#include <cstddef>
#include <exception>
#include <span>

struct TUnit {
  const char* Name;
  void (*StartUp)();   // may be null
  void (*Shutdown)();  // may be null
};

// How a failure outside the windows reaches the user.
using TFailureReport = void (*)(const std::exception& error);

// Runs every start-up step in order, then body, then the shutdown steps from
// the last unit up. A start-up step that fails stops the start-up: the
// shutdown steps of the units whose start-up had completed run (not the
// failing unit's own), then report shows the error. A failing body is
// reported after the shutdown. A failing shutdown step is reported and the
// remaining ones still run. Returns the exit code: 0, or 1 after a failure
// of start-up or body.
int RunUnits(std::span<const TUnit> units, void (*body)(), TFailureReport report);
