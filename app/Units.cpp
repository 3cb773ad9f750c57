#include "app/Units.h"

namespace {

// Runs the shutdown steps of units[0, count) from the last one up; a failure
// is reported and does not stop the others.
void ShutDown(std::span<const TUnit> units, size_t count, TFailureReport report) {
  while (count > 0) {
    const TUnit& unit = units[--count];
    if (!unit.Shutdown) continue;
    try {
      unit.Shutdown();
    } catch (const std::exception& error) {
      report(error);
    }
  }
}

}  // namespace

int RunUnits(std::span<const TUnit> units, void (*body)(), TFailureReport report) {
  size_t started = 0;
  try {
    for (; started < units.size(); ++started)
      if (units[started].StartUp) units[started].StartUp();
  } catch (const std::exception& error) {
    ShutDown(units, started, report);
    report(error);
    return 1;
  }
  try {
    body();
  } catch (const std::exception& error) {
    ShutDown(units, units.size(), report);
    report(error);
    return 1;
  }
  ShutDown(units, units.size(), report);
  return 0;
}
