#include "ui/Checker.h"

#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

#include "engine/Backup.h"
#include "engine/BytePatch.h"
#include "engine/Check.h"
#include "engine/RegistryEdit.h"
#include "platform/Error.h"
#include "platform/Files.h"
#include "platform/IniFile.h"
#include "platform/MemoryImage.h"
#include "platform/PathText.h"
#include "ui/MisfitLine.h"

namespace {

// FF7.EXE as a job reads it, once for the checks of every file: the image,
// or else the status line's text of why there is none.
struct TJobExe {
  TMemoryImage image;
  std::string failure;
};

// Read shared, so that the game or a copy of it is not locked out while a
// job runs.
void ReadJobExe(const std::string& gameFolder, TJobExe& exe) noexcept {
  // Joined as the engine joins it, so the check reads the FF7.EXE a command writes.
  const std::string path = InFolder(gameFolder, kExeName);
  try {
    if (FileInfoOf(path).Kind == TFileKind::Missing) {
      exe.failure = Fmt(kLineNoExe, gameFolder);
    } else if (!ReadSharedFile(path, exe.image)) {
      exe.failure = Fmt(kLineCannotRead, gameFolder);
    }
  } catch (const std::exception& error) {
    exe.failure = Fmt(kLineCannotCheck, error.what());
  }
}

// An error may not end the thread, and with it the program: it becomes the
// status line's text, as the error presenter would have shown it.
// Why the rows that do not match do not, read under readLock as FF7.EXE is
// (the backup, the record and the patch folder); none when any of it cannot
// be read, and the line then stays the count's.
std::vector<TMisfit> Misfits(const TCheckReport& report, const TVerdictJob& job,
                             const std::function<bool()>& cancelled, std::mutex& readLock) {
  std::lock_guard<std::mutex> reading(readLock);
  if (cancelled()) return {};
  try {
    return MisfitsOfPatch(report, job.gameFolder, job.patchPath);
  } catch (const EMorviError&) {
    return {};
  }
}

TVerdictResult Verdict(const TVerdictJob& job, TJobExe& exe, const std::function<bool()>& cancelled,
                       std::mutex& readLock) noexcept {
  if (!exe.failure.empty()) return {exe.failure};
  try {
    TIniFile patchFile(job.patchPath);
    // Planned as Apply would, system edits allowed (the user is asked), so
    // that refused and skipped edits are not counted as set.
    const std::vector<TRegistryEdit> plan =
        job.registryEdits ? PlanRegistryEdits(patchFile, {TRegistryEditsSwitch::On, true})
                          : std::vector<TRegistryEdit>();
    const TCheckReport report = CheckBytePatches(patchFile, exe.image, cancelled);
    // A patch that does not match names what holds its bytes, when that is known.
    std::string line =
        MisfitLine(report, StateOfCheck(report), Misfits(report, job, cancelled, readLock));
    if (line.empty()) line = StatusOfCheck(report, plan);
    return {line, CountStatuses(report).alreadyApplied > 0};
  } catch (const std::exception& error) {
    return {Fmt(kLineCannotCheck, error.what())};
  }
}

// The check puts back every byte it tries, so that the next file of the job
// finds the image unchanged.
TPatchState StateOfFile(const std::string& path, TJobExe& exe,
                        const std::function<bool()>& cancelled) noexcept {
  if (!exe.failure.empty()) return TPatchState::CannotCheck;
  try {
    TIniFile patchFile(path);
    return StateOfCheck(CheckBytePatches(patchFile, exe.image, cancelled));
  } catch (const std::exception&) {
    return TPatchState::CannotCheck;
  }
}

// The original the clashes are worked out against: the backup, or FF7.EXE
// where there is none, read shared as the checks read FF7.EXE, so that the
// other checker, the game or a copy is not locked out meanwhile. False when
// one cannot be read.
bool ReadOriginal(const std::string& gameFolder, TClashSources& sources) {
  if (gameFolder.empty()) return true;
  const std::string backup = InFolder(gameFolder, kBackupName);
  sources.HasBackup = FileInfoOf(backup).Kind == TFileKind::Regular;
  return sources.HasBackup ? ReadSharedFile(backup, sources.Backup)
                           : ReadSharedFile(InFolder(gameFolder, kExeName), sources.Exe);
}

// The clashes of a marks job's files with the others of their folder: the
// original read under readLock, as FF7.EXE is, the patch files and the
// sweep outside it, so that a Cancel before a write never waits for them.
// None where the original cannot be read.
std::vector<std::vector<TFileClash>> Clashes(const TMarksJob& job,
                                             const std::vector<TPatchState>& states,
                                             const std::function<bool()>& cancelled,
                                             std::mutex& readLock) noexcept {
  try {
    TClashSources sources;
    {
      std::lock_guard<std::mutex> reading(readLock);
      if (cancelled() || !ReadOriginal(job.gameFolder, sources)) return {};
    }
    const std::string folder = job.paths.empty() ? "" : FolderOf(job.paths.front(), "\\/");
    return ClashesOfNames(job.names, states, sources, folder, cancelled);
  } catch (const std::exception&) {
    return {};
  }
}

// A job's FF7.EXE is read under readLock, which CancelAndCloseExe takes too, and not
// at all once the job is cancelled.
std::optional<TCheckResult> RunJob(const TCheckJob& job, const std::function<bool()>& cancelled,
                                   std::mutex& readLock) {
  TJobExe exe;
  auto read = [&](const std::string& gameFolder) {
    std::lock_guard<std::mutex> reading(readLock);
    if (cancelled()) return false;
    ReadJobExe(gameFolder, exe);
    return true;
  };
  if (const auto* verdict = std::get_if<TVerdictJob>(&job)) {
    if (!read(verdict->gameFolder)) return std::nullopt;
    TVerdictResult result = Verdict(*verdict, exe, cancelled, readLock);
    if (cancelled()) return std::nullopt;
    return result;
  }
  const auto& marks = std::get<TMarksJob>(job);
  if (!read(marks.gameFolder)) return std::nullopt;
  TMarksResult result;
  result.states.reserve(marks.paths.size());
  for (const std::string& path : marks.paths) {
    if (cancelled()) return std::nullopt;
    result.states.push_back(StateOfFile(path, exe, cancelled));
  }
  // A state worked out by a check given up part way is not one to show.
  if (cancelled()) return std::nullopt;
  result.clashes = Clashes(marks, result.states, cancelled, readLock);
  if (cancelled()) return std::nullopt;
  result.names = marks.names;
  return result;
}

}  // namespace

struct TChecker::TState {
  explicit TState(std::function<void()> ready) : resultReady(std::move(ready)) {}

  std::function<void()> resultReady;
  std::mutex mutex;
  std::condition_variable wake;
  // Taken around each reading of FF7.EXE, and by CancelAndCloseExe.
  std::mutex readLock;
  std::optional<std::pair<TGeneration, TCheckJob>> pending;
  std::optional<std::pair<TGeneration, TCheckResult>> result;
  TGeneration newest = 0;
  // The newest generation, for the running job to look at without the mutex.
  std::atomic<TGeneration> current{0};
  std::atomic<bool> stop{false};
  bool running = false;
  std::thread thread;

  bool Cancelled(TGeneration generation) const {
    return stop.load() || current.load() != generation;
  }

  void Run() {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      wake.wait(lock, [this] { return stop.load() || pending.has_value(); });
      if (stop.load()) return;
      auto [generation, job] = std::move(*pending);
      pending.reset();
      running = true;
      lock.unlock();
      std::optional<TCheckResult> done = RunJob(
          job, [this, generation = generation] { return Cancelled(generation); }, readLock);
      lock.lock();
      running = false;
      if (stop.load()) return;
      if (done && generation == newest) {
        result.emplace(generation, std::move(*done));
        // Posted, never waited for: the window's thread may be in CancelAndCloseExe.
        resultReady();
      }
    }
  }
};

TChecker::TChecker(std::function<void()> resultReady)
    : state_(std::make_shared<TState>(std::move(resultReady))) {}

TChecker::~TChecker() {
  std::unique_lock<std::mutex> lock(state_->mutex);
  state_->stop = true;
  state_->pending.reset();
  state_->wake.notify_one();
  if (!state_->thread.joinable()) return;
  if (state_->running) {
    // The job's thread keeps the state to the end of the process: the
    // program is ending, and nothing may be freed after the allocator goes.
    state_->thread.detach();
    static_cast<void>(new std::shared_ptr<TState>(state_));
    return;
  }
  lock.unlock();
  state_->thread.join();
}

TGeneration TChecker::Start(TCheckJob job) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  const TGeneration generation = ++state_->newest;
  state_->current = generation;
  state_->result.reset();
  if (state_->stop.load()) return generation;
  // The thread first: a start that fails must leave no job pending.
  if (!state_->thread.joinable())
    state_->thread = std::thread([state = state_.get()] { state->Run(); });
  state_->pending.emplace(generation, std::move(job));
  state_->wake.notify_one();
  return generation;
}

void TChecker::Cancel() {
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->current = ++state_->newest;
    state_->pending.reset();
    state_->result.reset();
  }
}

void TChecker::CancelAndCloseExe() {
  Cancel();
  // A reading of FF7.EXE that began before is let end; none begins after.
  std::lock_guard<std::mutex> reading(state_->readLock);
}

std::optional<TCheckResult> TChecker::Take() {
  std::lock_guard<std::mutex> lock(state_->mutex);
  if (!state_->result || state_->result->first != state_->newest) return std::nullopt;
  std::optional<TCheckResult> taken(std::move(state_->result->second));
  state_->result.reset();
  return taken;
}
