#pragma once
// The checker: one worker thread that checks patch files against FF7.EXE, so
// that a patch file of tens of thousands of patches, a large FF7.EXE or
// hundreds of files never hold up the window. Latest wins: a job replaces the
// one that waits, and the one that runs gives up at its next look at the
// cancel flag (between byte patches, and between files). Each job gets a
// generation; a result is taken only when it is of the newest job, so no
// result of a job replaced or cancelled ever reaches the window. Portable:
// the window is told through a callback, which posts to it.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "ui/MisfitLine.h"
#include "ui/StatusText.h"

// The selected patch, for the status line's first line.
struct TVerdictJob {
  std::string patchPath;
  std::string gameFolder;
  bool registryEdits = false;  // its registry values count in the line
};

// Every file of the list, for its mark, against one reading of FF7.EXE.
struct TMarksJob {
  std::string gameFolder;
  std::vector<std::string> names;  // as the list shows them
  std::vector<std::string> paths;  // each name's file, in the same order
};

using TCheckJob = std::variant<TVerdictJob, TMarksJob>;

struct TVerdictResult {
  std::string line;
  bool applied = false;  // some byte patch is already applied
};

// The states of a marks job's files, in the order of its names, and each
// one's clashes with the other patch files of its folder.
struct TMarksResult {
  std::vector<std::string> names;
  std::vector<TPatchState> states;
  std::vector<std::vector<TFileClash>> clashes;
};

using TCheckResult = std::variant<TVerdictResult, TMarksResult>;

// The number of a job: each job started or cancelled counts one up.
using TGeneration = uint64_t;

class TChecker {
 public:
  // resultReady runs on the worker's thread whenever a result is there to
  // take; it may only pass the word on (the window posts itself a message).
  explicit TChecker(std::function<void()> resultReady);
  TChecker(const TChecker&) = delete;
  TChecker& operator=(const TChecker&) = delete;
  // Ends the worker without waiting for a job that runs: it only reads, and
  // gives up at its next look at the cancel flag. Its thread then keeps what
  // it uses to the end of the process.
  ~TChecker();

  // Replaces the job that waits, cancels the one that runs, and returns the
  // new job's generation.
  TGeneration Start(TCheckJob job);
  // No result of a job started before is taken from now on, and the job that
  // runs gives up at its next look at the cancel flag.
  void Cancel();
  // Cancel, and return once the worker has FF7.EXE no longer open (a read,
  // never a check, is waited for): it is about to be written, and a file
  // open for reading cannot be replaced.
  void CancelAndCloseExe();
  // The newest job's result, once; nothing while it runs, once taken, or
  // after a newer job or a Cancel.
  std::optional<TCheckResult> Take();

 private:
  struct TState;
  std::shared_ptr<TState> state_;
};
