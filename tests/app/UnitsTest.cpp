// The start-up and shutdown driver, with units that record what ran.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/Units.h"
#include "platform/Error.h"

namespace {

// Each step and report in the order it ran. Each case clears it before running, so the traces of
// earlier cases never mix in.
std::vector<std::string> gTrace;
std::string gFailing;  // the step that raises, as "start B" or "stop C"

// Records the step before raising, so a step that fails still shows in the trace, followed by
// whatever the driver does about it.
void Step(const std::string& step) {
  gTrace.push_back(step);
  if (step == gFailing) Raise("failed: " + step);
}

// One function per unit letter, so each unit's start and stop lines name their unit, such as
// "start A" or "stop D".
template <char Name>
void Start() {
  Step(std::string("start ") + Name);
}
template <char Name>
void Stop() {
  Step(std::string("stop ") + Name);
}

void Body() { Step("body"); }
// Lets the trace show where the driver reports an error relative to the stops that follow.
void Report(const std::exception& error) {
  gTrace.push_back(std::string("report ") + error.what());
}

// B has no stop and C has neither. The cases show that a missing stop is simply skipped at
// shutdown, and that C adds no line at all.
constexpr TUnit kUnits[] = {
    {"A", Start<'A'>, Stop<'A'>},
    {"B", Start<'B'>, nullptr},
    {"C", nullptr, nullptr},
    {"D", Start<'D'>, Stop<'D'>},
};

// Traced for "start D": A, B and D have started, D's own stop does not run, A stops (B has none),
// and then the report follows with exit code 1. A failing "stop D" is reported at once, yet A
// still stops and the exit code stays 0.
TEST(RunUnits, RunsStepsInOrderAndShutsDownInReverse) {
  using TTrace = std::vector<std::string>;
  const struct {
    const char* failing;
    int exitCode;
    TTrace trace;
  } cases[] = {
      {"", 0, {"start A", "start B", "start D", "body", "stop D", "stop A"}},
      {"start B", 1, {"start A", "start B", "stop A", "report failed: start B"}},
      {"start D", 1, {"start A", "start B", "start D", "stop A", "report failed: start D"}},
      {"start A", 1, {"start A", "report failed: start A"}},
      {"body",
       1,
       {"start A", "start B", "start D", "body", "stop D", "stop A", "report failed: body"}},
      {"stop D",
       0,
       {"start A", "start B", "start D", "body", "stop D", "report failed: stop D", "stop A"}},
  };
  for (const auto& c : cases) {
    gTrace.clear();
    gFailing = c.failing;
    EXPECT_EQ(RunUnits(kUnits, Body, Report), c.exitCode) << c.failing;
    EXPECT_EQ(gTrace, c.trace) << c.failing;
  }
}

}  // namespace
