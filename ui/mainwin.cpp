#include "ui/mainwin.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <utility>

#include "engine/Apply.h"
#include "engine/Backup.h"
#include "engine/BytePatch.h"
#include "engine/Check.h"
#include "engine/Preflight.h"
#include "engine/RegistryEdit.h"
#include "engine/Remove.h"
#include "platform/Error.h"
#include "platform/Files.h"
#include "platform/IniFile.h"
#include "platform/MemoryImage.h"
#include "platform/PathText.h"
#include "platform/Text.h"
#include "platform/win32/Application.h"
#include "platform/win32/Dpi.h"
#include "platform/win32/FileListBox.h"
#include "platform/win32/Gdi.h"
#include "platform/win32/MessageDialog.h"
#include "settings/MorviSetup.h"
#include "ui/Resources.h"
#include "ui/aboutmorvi.h"
#include "ui/morviconfig.h"
#include "ui/progress.h"

TfrmMorviMain* frmMorviMain = nullptr;

namespace {

constexpr int kStatusWidth = 385;

// clang-format off
constexpr TFormDesc kForm{"TfrmMorviMain", "Morvi", 401, 276, TBorderStyle::Single, kSystemMenu | kMinimize, 11, kDefaultColor, kDefaultColor, IDI_MORVI};

using T = TfrmMorviMain;
constexpr TControlDef<T> kControls[] = {
    {"GroupBox1", TControlKind::GroupBox, nullptr, 8, 8, 185, 161, "Available patches", kNoSettings, 0, nullptr},
    {"lstPatches", TControlKind::FileList, "GroupBox1", 8, 24, 169, 129, kPatchMask, kNoSettings, 0, &T::lstPatchesChange},
    {"GroupBox2", TControlKind::GroupBox, nullptr, 200, 8, 193, 161, "Information", kNoSettings, 0, nullptr},
    {"mmoInfo", TControlKind::Memo, "GroupBox2", 8, 24, 177, 129, "", kReadOnly, 0, nullptr},
    {"btnApply", TControlKind::BitButton, nullptr, 8, 176, 121, 25, "&Apply patch", kDisabled, IDB_APPLY, &T::btnApplyClick},
    {"btnConfiguration", TControlKind::BitButton, nullptr, 140, 176, 121, 25, "&Configuration", kNoSettings, IDB_CONFIG, &T::btnConfigurationClick},
    {"btnAbout", TControlKind::BitButton, nullptr, 272, 176, 121, 25, "&About", kNoSettings, IDB_QUESTION, &T::btnAboutClick},
    {"btnClose", TControlKind::BitButton, nullptr, 8, 208, 121, 25, "&Close", kNoSettings, IDB_CLOSE, &T::btnCloseClick},
    {"btnRemove", TControlKind::BitButton, nullptr, 140, 208, 121, 25, "Re&move patch", kDisabled, IDB_REMOVE, &T::btnRemoveClick},
    {"btnRestore", TControlKind::BitButton, nullptr, 272, 208, 121, 25, "&Restore backup", kNoSettings, IDB_RESTORE, &T::btnRestoreClick},
    // Two lines: the check of the selected patch, then what the last command did.
    {"lblStatus", TControlKind::Label, nullptr, 8, 240, kStatusWidth, 28, "", kWordWrap | kNoPrefix, 0, nullptr},
};
// clang-format on

// The checker thread tells the window that a result is there, the selected
// patch's verdict or the list's states; wParam is the round's number.
constexpr UINT kCheckDoneMessage = WM_APP + 1;
constexpr UINT kStatesDoneMessage = WM_APP + 2;
// Posted to itself before the main loop: the files of the command line.
constexpr UINT kAddFilesAtStartMessage = WM_APP + 3;

bool ConfirmReplacePatch(const std::string& name) {
  return MessageDlg(kConfirmCaption, Fmt(kReplacePatchQuestion, name), TMsgDlgIcon::Question,
                    {kYesButton, kNoButton}, 1, 1) == 0;
}

// A name the list shows: the mask's extension, in any case.
bool IsPatchFileName(const std::string& name) {
  const char* extension = kPatchMask + 1;  // past the "*"
  const size_t length = std::strlen(extension);
  return name.size() > length && ::lstrcmpiA(name.c_str() + name.size() - length, extension) == 0;
}

bool ConfirmRestore() {
  return MessageDlg(kConfirmCaption, kRestoreQuestion, TMsgDlgIcon::Question,
                    {kYesButton, kNoButton}, 0, 1) == 0;
}

bool ConfirmRemove(const std::string& name, int32_t registryEdits) {
  std::string question = Fmt(kRemoveQuestion, name);
  if (registryEdits > 0) question.append("\r\n\r\n").append(kRemoveRegistryNote);
  return MessageDlg(kConfirmCaption, question, TMsgDlgIcon::Question, {kYesButton, kNoButton}, 0,
                    1) == 0;
}

std::string Count(size_t count) { return std::to_string(count); }

std::string Shortened(const std::string& text) {
  return text.size() <= kShownEditLength ? text : text.substr(0, kShownEditLength - 3) + "...";
}

// The registry policy of one Apply, asked before anything is written: the
// patch's system edits are made only when the user says Yes.
TRegistryPolicy AskRegistryPolicy(const TIniFile& patchFile) {
  if (!MorviSettings.RegEdit) return {TRegistryEditsSwitch::Off, false};
  std::string list;
  size_t count = 0;
  for (const TRegistryEdit& edit : PlanRegistryEdits(patchFile, {TRegistryEditsSwitch::On, true})) {
    if (edit.Class != TRegistryEditClass::SystemEdit || edit.Outcome != TRegistryEditOutcome::Write)
      continue;
    if (++count <= kShownSystemEdits)
      list += (list.empty() ? "" : "\r\n") + Shortened(EditText(edit));
  }
  if (count == 0) return {TRegistryEditsSwitch::On, false};
  if (count > kShownSystemEdits)
    list += "\r\n" + Fmt(kSystemEditsMore, Count(count - kShownSystemEdits));
  const bool yes = MessageDlg(kConfirmCaption, Fmt(kSystemEditsQuestion, list),
                              TMsgDlgIcon::Warning, {kYesButton, kNoButton}, 1, 1) == 0;
  return {TRegistryEditsSwitch::On, yes};
}

// The description pane's list: each edit, and what an Apply makes of it.
std::string RegistryEditsInfo(const TIniFile& patchFile) {
  const TRegistryPolicy policy{
      MorviSettings.RegEdit ? TRegistryEditsSwitch::On : TRegistryEditsSwitch::Off, true};
  std::string info;
  for (const TRegistryEdit& edit : PlanRegistryEdits(patchFile, policy)) {
    info += "\r\n" + EditText(edit);
    if (edit.Outcome == TRegistryEditOutcome::Refuse) {
      info += " - " + Fmt(kInfoRefused, edit.Why);
    } else if (edit.Outcome != TRegistryEditOutcome::Write) {
      info += " - " + Fmt(kInfoNotMade, edit.Why);
    } else if (edit.Class == TRegistryEditClass::SystemEdit) {
      info += std::string(" - ") + kInfoAskedFirst;
    }
  }
  return info.empty() ? info : std::string("\r\n\r\n") + kInfoRegistryEdits + info;
}

// What the status line says an Apply did.
std::string AppliedNote(size_t bytePatches, const std::vector<TRegistryEdit>& edits) {
  const size_t set = CountOutcome(edits, TRegistryEditOutcome::Write);
  const size_t leftOut = CountLeftOut(edits);
  if (leftOut == 0) return ::AppliedNote(bytePatches, static_cast<int32_t>(set));
  return Fmt(Fmt(kNoteAppliedLeftOut,
                 Fmt(ByCount(bytePatches, kBytePatchOne, kBytePatchesMany), Count(bytePatches)),
                 Fmt(ByCount(set, kRegistryValueSet, kRegistryValuesSet), Count(set))),
             Count(leftOut));
}

std::string WrittenBeforeFailure(const std::vector<TRegistryEdit>& edits) {
  std::string written;
  for (const TRegistryEdit& edit : edits)
    if (edit.Outcome == TRegistryEditOutcome::Write)
      written += (written.empty() ? "" : "; ") + KeyText(edit) + ": " + edit.Name;
  return written.empty() ? written : Fmt(kNoteWrittenBeforeFailure, written);
}

// Set while a command writes FF7.EXE, whatever way it ends.
class TWriting {
 public:
  explicit TWriting(bool& flag) : flag_(flag) { flag_ = true; }
  TWriting(const TWriting&) = delete;
  TWriting& operator=(const TWriting&) = delete;
  ~TWriting() { Done(); }
  void Done() { flag_ = false; }

 private:
  bool& flag_;
};

struct TCheckResult {
  std::string verdict;
  bool applied = false;  // some byte patch is already applied
};

// One round: the selected patch for the status line (none: empty), then
// every file of the list for its mark, all against one reading of FF7.EXE.
struct TCheckRequest {
  uint32_t id = 0;
  std::string patchPath;
  std::string gameFolder;
  bool regEdit = false;
  std::string listFolder;
  std::vector<std::string> listNames;
};

// The states of a round's files, in the order of its names.
struct TStatesResult {
  std::vector<std::string> names;
  std::vector<TPatchState> states;
};

// FF7.EXE as a round reads it, once for the checks of every file: the image,
// or else the status line's text of why there is none.
struct TRoundExe {
  TMemoryImage image;
  std::string failure;
};

// Runs on the checker thread: it reads files and touches no window. FF7.EXE
// is read shared, so that the game or a copy of it is not locked out while a
// round runs.
void ReadRoundExe(const std::string& gameFolder, TRoundExe& exe) noexcept {
  const std::string path = gameFolder + kExeName;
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

// The first status line for the selected patch. The check puts back every
// byte it tries, so that the next file of the round finds the image unchanged.
TCheckResult CheckVerdict(const TCheckRequest& request, TRoundExe& exe) {
  if (!exe.failure.empty()) return {exe.failure};
  TIniFile patchFile(request.patchPath);
  const int32_t registryValues = request.regEdit ? RegistryEditCount(patchFile) : 0;
  const TCheckReport report = CheckBytePatches(patchFile, exe.image);
  return {StatusOfCheck(report, registryValues), CountStatuses(report).alreadyApplied > 0};
}

TPatchState StateOfFile(const std::string& path, TRoundExe& exe) noexcept {
  if (!exe.failure.empty()) return TPatchState::CannotCheck;
  try {
    TIniFile patchFile(path);
    return StateOfCheck(CheckBytePatches(patchFile, exe.image));
  } catch (const std::exception&) {
    return TPatchState::CannotCheck;
  }
}

}  // namespace

// Checks patches on a thread of its own, so that a patch file of tens of
// thousands of patches, a large FF7.EXE or hundreds of files never hold up
// the list. Only the latest round counts: one that waits is replaced by a
// newer one, one that runs stops between files when a newer one comes, and
// the window takes a result only when it is of the round it asked for last.
class TPatchChecker {
 public:
  TPatchChecker(HWND window, UINT verdictMessage, UINT statesMessage)
      : window_(window), verdictMessage_(verdictMessage), statesMessage_(statesMessage) {}
  TPatchChecker(const TPatchChecker&) = delete;
  TPatchChecker& operator=(const TPatchChecker&) = delete;
  ~TPatchChecker() { Stop(); }

  uint32_t Start(TCheckRequest request) {
    std::lock_guard<std::mutex> lock(mutex_);
    request.id = ++lastId_;
    if (stop_) return request.id;
    // The thread first: a start that fails must leave no request pending,
    // which WaitIdle would wait for forever. It takes the request only once
    // this lock is let go.
    if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
    pending_ = std::move(request);
    cancel_ = false;
    wake_.notify_one();
    return lastId_;
  }

  // Returns once no check runs or waits: FF7.EXE is about to be written, and
  // a file open for reading cannot be replaced. The marks of the round that
  // runs are given up; the command starts a new round once it has written.
  void WaitIdle() {
    std::unique_lock<std::mutex> lock(mutex_);
    cancel_ = true;
    idle_.wait(lock, [this] { return !busy_ && !pending_; });
  }

  bool TakeResult(uint32_t id, TCheckResult& result) {
    return Take(id, resultId_, result_, result);
  }
  bool TakeStates(uint32_t id, TStatesResult& states) {
    return Take(id, statesId_, states_, states);
  }

  void Stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
      pending_.reset();
    }
    wake_.notify_one();
    if (thread_.joinable()) thread_.join();
    idle_.notify_all();
  }

  // Stops the thread without waiting for a check that runs: the check only
  // reads, and the program is ending. True when one runs: its thread then
  // keeps this object to the end of the process, and the caller lets it go.
  bool Abandon() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (busy_) {
        stop_ = true;
        pending_.reset();
        thread_.detach();
        return true;
      }
    }
    Stop();
    return false;
  }

 private:
  void Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return stop_ || pending_; });
      if (stop_) return;
      TCheckRequest request = std::move(*pending_);
      pending_.reset();
      busy_ = true;
      lock.unlock();
      TRoundExe exe;
      ReadRoundExe(request.gameFolder, exe);
      if (!request.patchPath.empty()) {
        TCheckResult result = Verdict(request, exe);
        lock.lock();
        if (stop_) return;
        result_ = std::move(result);
        resultId_ = request.id;
        // Posted, never sent: the window's thread may be waiting in WaitIdle.
        ::PostMessageA(window_, verdictMessage_, static_cast<WPARAM>(request.id), 0);
        lock.unlock();
      }
      TStatesResult states;
      bool whole = true;
      for (const std::string& name : request.listNames) {
        if (Superseded()) {
          whole = false;
          break;
        }
        states.states.push_back(StateOfFile(InFolder(request.listFolder, name), exe));
      }
      lock.lock();
      busy_ = false;
      if (stop_) return;
      if (whole && !request.listNames.empty()) {
        states.names = std::move(request.listNames);
        states_ = std::move(states);
        statesId_ = request.id;
        ::PostMessageA(window_, statesMessage_, static_cast<WPARAM>(request.id), 0);
      }
      idle_.notify_all();
    }
  }

  // A result is taken once, and only by the round it belongs to.
  template <class T>
  bool Take(uint32_t id, uint32_t& heldId, T& held, T& taken) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (heldId != id) return false;
    taken = std::move(held);
    heldId = 0;
    return true;
  }

  bool Superseded() {
    std::lock_guard<std::mutex> lock(mutex_);
    return stop_ || cancel_ || pending_.has_value();
  }

  // An error may not end the thread, and with it the program: it becomes
  // the status line's text, as the error presenter would have shown it.
  static TCheckResult Verdict(const TCheckRequest& request, TRoundExe& exe) noexcept {
    try {
      return CheckVerdict(request, exe);
    } catch (const std::exception& error) {
      return {Fmt(kLineCannotCheck, error.what())};
    }
  }

  HWND window_;
  UINT verdictMessage_;
  UINT statesMessage_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::optional<TCheckRequest> pending_;
  bool busy_ = false;
  bool stop_ = false;
  bool cancel_ = false;
  uint32_t lastId_ = 0;
  uint32_t resultId_ = 0;
  TCheckResult result_;
  uint32_t statesId_ = 0;
  TStatesResult states_;
  std::thread thread_;
};

TPatchState StateOfCheck(const TCheckReport& report) {
  const auto [willApply, applied] = CountStatuses(report);
  switch (VerdictOf(report)) {
    case TCheckVerdict::NoPatches: return TPatchState::NoBytePatches;
    case TCheckVerdict::AllWillApply: return TPatchState::Fits;
    case TCheckVerdict::PartlyApplied: return TPatchState::AppliedInPart;
    case TCheckVerdict::AlreadyApplied: return TPatchState::Applied;
    case TCheckVerdict::BadPatchFile: return TPatchState::BadPatchFile;
    case TCheckVerdict::DoesNotFit: break;
  }
  // As the status line words it: out of range does not fit at all.
  if (report.StopsAt) return TPatchState::DoesNotFit;
  if (applied > 0) return TPatchState::AppliedInPart;
  if (willApply > 0) return TPatchState::FitsInPart;
  return TPatchState::DoesNotFit;
}

TListMark MarkOf(TPatchState state) {
  switch (state) {
    case TPatchState::Unknown: break;
    case TPatchState::Applied: return TListMark::FilledCircle;
    case TPatchState::AppliedInPart: return TListMark::HalfCircle;
    case TPatchState::Fits: return TListMark::EmptyCircle;
    case TPatchState::FitsInPart: return TListMark::DottedCircle;
    case TPatchState::DoesNotFit: return TListMark::Cross;
    case TPatchState::BadPatchFile: return TListMark::Triangle;
    case TPatchState::NoBytePatches: return TListMark::Square;
    case TPatchState::CannotCheck: return TListMark::Question;
  }
  return TListMark::None;
}

std::string StatusOfCheck(const TCheckReport& report, int32_t registryValues) {
  const size_t total = report.Patches.size();
  const auto [willApply, applied] = CountStatuses(report);
  const size_t notMatching = total - willApply - applied;
  switch (VerdictOf(report)) {
    case TCheckVerdict::NoPatches:
      return registryValues > 0 ? Fmt(ByCount(static_cast<size_t>(registryValues),
                                              kLineOnlyRegistryOne, kLineOnlyRegistry),
                                      Count(static_cast<size_t>(registryValues)))
                                : kLineNoBytePatches;
    case TCheckVerdict::AllWillApply:
      return total == 1 ? kLineOneWillApply : Fmt(kLineAllWillApply, Count(total));
    case TCheckVerdict::PartlyApplied:
      return Fmt(ByCount(willApply, kLineOneStillToApply, kLineStillToApply), Count(willApply),
                 Count(total));
    case TCheckVerdict::AlreadyApplied: return kLineAlreadyApplied;
    case TCheckVerdict::BadPatchFile: return Fmt(kLineBadPatchFile, std::to_string(report.StopsAt));
    case TCheckVerdict::DoesNotFit: break;
  }
  if (report.StopsAt) return Fmt(kLineOutOfRange, std::to_string(report.StopsAt));
  // The verb agrees with the patches that do not match.
  if (applied > 0)
    return Fmt(ByCount(notMatching, kLineOneAppliedInPart, kLineAppliedInPart), Count(notMatching),
               Count(total));
  if (willApply > 0)
    return Fmt(ByCount(notMatching, kLineOneFitsInPart, kLineFitsInPart), Count(notMatching),
               Count(total));
  if (total == 1) return kLineItDoesNotFit;
  return Fmt(ByCount(notMatching, kLineOneDoesNotFit, kLineDoesNotFit), Count(notMatching),
             Count(total));
}

std::string AppliedNote(size_t bytePatches, int32_t registryValues) {
  const size_t values = static_cast<size_t>(std::max(registryValues, 0));
  return Fmt(kNoteApplied,
             Fmt(ByCount(bytePatches, kBytePatchWritten, kBytePatchesWritten), Count(bytePatches)),
             Fmt(ByCount(values, kRegistryValueSet, kRegistryValuesSet), Count(values)));
}

const char* RestoreNote(TWriteResult result) {
  switch (result) {
    case TWriteResult::Ok: return kNoteRestored;
    case TWriteResult::SourceUnreadable: return kNoteNotRestoredBackupUnreadable;
    case TWriteResult::WriteFailed: return kNoteNotRestoredWriteFailed;
    case TWriteResult::CannotCreate: break;
  }
  return kNoteNotRestored;
}

TfrmMorviMain::TfrmMorviMain() {
  Create(kForm, kControls);
  ::DragAcceptFiles(Handle(), TRUE);
}

TfrmMorviMain::~TfrmMorviMain() { StopChecking(); }

namespace {

void LetGo(std::unique_ptr<TPatchChecker>& checker) {
  if (!checker) return;
  if (checker->Abandon()) {
    // The abandoned check's thread still uses the checker; the process ends
    // before it would be freed.
    static_cast<void>(checker.release());
    return;
  }
  // A stopped checker runs no more checks: the next check makes a new one.
  checker.reset();
}

}  // namespace

void TfrmMorviMain::StopChecking() {
  // No result of a check asked for before is taken from now on.
  ++checkId_;
  ++markId_;
  marked_ = {};
  LetGo(checker_);
  LetGo(marker_);
}

void TfrmMorviMain::WaitChecksIdle() {
  if (checker_) checker_->WaitIdle();
  if (marker_) marker_->WaitIdle();
  // The marks of a round given up are worked out again, even where nothing changed.
  marked_ = {};
}

void TfrmMorviMain::MarkPatches(bool again) {
  if (writing_) return;
  const TFileListBox& list = FileList("lstPatches");
  TMarkedRound round{MorviSettings.FF7Dir, FileInfoOf(MorviSettings.FF7Dir + kExeName),
                     list.Folder(), list.Items()};
  if (!again && round == marked_) return;
  marked_ = round;
  if (round.names.empty()) {
    ++markId_;
    return;
  }
  if (!marker_)
    marker_ = std::make_unique<TPatchChecker>(Handle(), kCheckDoneMessage, kStatesDoneMessage);
  markId_ = marker_->Start(
      {0, "", round.gameFolder, MorviSettings.RegEdit, round.listFolder, std::move(round.names)});
}

bool TfrmMorviMain::FormMessage(UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case kCheckDoneMessage: CheckDone(static_cast<uint32_t>(wParam)); return true;
    case kStatesDoneMessage: StatesDone(static_cast<uint32_t>(wParam)); return true;
    case WM_DROPFILES: FilesDropped(reinterpret_cast<HDROP>(wParam)); return true;
    case kAddFilesAtStartMessage: AddPatchFiles(std::exchange(filesAtStart_, {})); return true;
    case WM_ACTIVATE:
      // Back from another program or a dialog: files may have come or gone.
      if (LOWORD(wParam) != WA_INACTIVE && !HIWORD(wParam)) RefreshPatches(true);
      return false;
    default: return false;
  }
}

bool TfrmMorviMain::FormKeyDown(WPARAM key) {
  if (key != VK_F5) return false;
  RefreshPatches(true);
  return true;
}

void TfrmMorviMain::RefreshPatches(bool recheck) {
  TFileListBox& list = FileList("lstPatches");
  // A selected file that has gone loses the selection, which runs lstPatchesChange.
  list.Refresh();
  if (!recheck) return;
  // A selected file rewritten in place, or FF7.EXE changed, is read again,
  // and its old verdict is not shown meanwhile.
  // Any file may have changed on disk: every mark is worked out again.
  MarkPatches(true);
  const std::string path = list.SelectedPath();
  if (!path.empty() && FileInfoOf(path) != patchStamp_) {
    ShowDescription();
    CheckSelectedPatch(false);
    return;
  }
  CheckSelectedPatch(FileInfoOf(MorviSettings.FF7Dir + kExeName) == exeStamp_);
}

void TfrmMorviMain::CheckSelectedPatch(bool keepVerdict) {
  // A check reads FF7.EXE, which then cannot be replaced; the command checks
  // again once it has written.
  if (writing_) return;
  const TFileListBox& list = FileList("lstPatches");
  const std::string path = list.SelectedPath();
  const std::string& folder = MorviSettings.FF7Dir;
  exeStamp_ = FileInfoOf(folder + kExeName);
  noBackup_ = exeStamp_.Kind != TFileKind::Missing &&
              FileInfoOf(folder + kBackupName).Kind == TFileKind::Missing;
  // Until the check says the patch is there, there is nothing to remove.
  if (path.empty() || !keepVerdict) removable_ = false;
  EnableRemove(removable_);
  if (path.empty()) {
    verdict_.clear();
  } else if (!keepVerdict || verdict_.empty()) {
    // A check of the same patch again keeps the verdict until the new one
    // comes, so that coming back to the window does not make the line flicker.
    verdict_ = kLineChecking;
  }
  if (path.empty()) {
    ++checkId_;
  } else {
    if (!checker_)
      checker_ = std::make_unique<TPatchChecker>(Handle(), kCheckDoneMessage, kStatesDoneMessage);
    checkId_ = checker_->Start({0, path, folder, MorviSettings.RegEdit, "", {}});
  }
  ShowStatus();
  MarkPatches(false);
}

void TfrmMorviMain::CheckDone(uint64_t id) {
  TCheckResult result;
  if (id != checkId_ || !checker_) return;
  if (!checker_->TakeResult(static_cast<uint32_t>(id), result)) return;
  verdict_ = std::move(result.verdict);
  removable_ = result.applied;
  EnableRemove(removable_);
  ShowStatus();
}

void TfrmMorviMain::StatesDone(uint64_t id) {
  TStatesResult result;
  if (id != markId_ || !marker_) return;
  if (!marker_->TakeStates(static_cast<uint32_t>(id), result)) return;
  // The list may have been read again since the round began: names match up.
  std::unordered_map<std::string_view, TPatchState> stateOf;
  for (size_t k = 0; k < result.names.size(); ++k)
    stateOf.emplace(result.names[k], result.states[k]);
  TFileListBox& list = FileList("lstPatches");
  const std::vector<std::string> items = list.Items();
  for (size_t i = 0; i < items.size(); ++i) {
    const auto at = stateOf.find(items[i]);
    list.SetMark(static_cast<int>(i),
                 MarkOf(at == stateOf.end() ? TPatchState::Unknown : at->second));
  }
}

void TfrmMorviMain::EnableRemove(bool enabled) {
  TControl remove = Control("btnRemove");
  // A disabled button would keep the keyboard's focus and answer no key.
  if (!enabled && remove.Focused()) Control("lstPatches").SetFocus();
  remove.SetEnabled(enabled);
}

void TfrmMorviMain::ShowStatus() {
  const std::string backupNote = noBackup_ ? kNoteNoBackup : "";
  ShowStatusLines(verdict_, !note_.empty() ? note_ : backupNote);
}

void TfrmMorviMain::ShowStatusLines(const std::string& first, const std::string& second) {
  shownLines_[0] = first;
  shownLines_[1] = second;
  std::string text = FitStatusLine(first);
  if (!text.empty() && !second.empty()) text += "\r\n";
  text += FitStatusLine(second);
  Control("lblStatus").SetText(text);
}

void TfrmMorviMain::FormLayout() {
  if (!shownLines_[0].empty() || !shownLines_[1].empty())
    ShowStatusLines(shownLines_[0], shownLines_[1]);
}

// A folder or a message can be longer than the line: a path loses its middle
// ("C:\Games\...\FF7\"), any other text its end, so that each stays on its line.
std::string TfrmMorviMain::FitStatusLine(const std::string& line) const {
  if (line.empty()) return line;
  TMemoryDC dc(::CreateCompatibleDC(nullptr));
  TSelection font(dc.get(), Font());
  // DrawText writes up to four characters more than it was given.
  std::string buffer = line + std::string(4, '\0');
  RECT rect{0, 0, ScaleToDpi(kStatusWidth, Dpi()), ScaleToDpi(kForm.fontHeight, Dpi()) * 2};
  const UINT ellipsis = line.find('\\') != std::string::npos ? DT_PATH_ELLIPSIS : DT_END_ELLIPSIS;
  ::DrawTextA(dc.get(), buffer.data(), static_cast<int>(line.size()), &rect,
              DT_SINGLELINE | DT_NOPREFIX | DT_EXPANDTABS | DT_MODIFYSTRING | ellipsis);
  return buffer.substr(0, buffer.find('\0'));
}

void TfrmMorviMain::FormShow() {
  if (MorviSettings.FF7Dir.empty()) btnConfigurationClick();
  CreateBackup(MorviSettings.FF7Dir);
  FileList("lstPatches").ApplyFilePath(MorviSettings.MorviDir + kPatchMask);
}

void TfrmMorviMain::lstPatchesChange() {
  TFileListBox& list = FileList("lstPatches");
  Control("btnApply").SetEnabled(list.ItemIndex() >= 0);
  note_.clear();
  CheckSelectedPatch(false);
  ShowDescription();
}

void TfrmMorviMain::ShowDescription() {
  const std::string path = FileList("lstPatches").SelectedPath();
  // Without a selection the pane is empty: a description beside no file, or
  // beside another file's verdict, would tell of a patch that is not there.
  if (path.empty()) {
    patchStamp_ = {};
    Control("mmoInfo").SetText("");
    return;
  }
  // Taken before the file is read, so that a change while it is read shows next time.
  patchStamp_ = FileInfoOf(path);
  TIniFile patchFile(path);
  Control("mmoInfo").SetText(
      FileTextToActive(patchFile.ReadString(kPatchSection, kDescriptionKey, kNoDescription)) +
      RegistryEditsInfo(patchFile));
}

void TfrmMorviMain::btnApplyClick() {
  std::string path = FileList("lstPatches").SelectedPath();
  if (path.empty()) return;
  // The list may still show a file that has gone since it was selected.
  TIniFile patchFile(path);
  RefuseUnreadable(patchFile);
  WaitChecksIdle();
  TWriting writing(writing_);
  // What can be known before anything is written stops the Apply here, the
  // registry untouched: FF7.EXE that cannot be read or written, or a byte
  // patch that stops the Apply.
  const TApplyPreflight preflight = PreflightApply(patchFile, MorviSettings.FF7Dir);
  const TRegistryPolicy registryPolicy = preflight.RegistryPhase
                                             ? AskRegistryPolicy(patchFile)
                                             : TRegistryPolicy{TRegistryEditsSwitch::Off, false};
  Hide();
  frmProgress->Show();
  frmProgress->BringToFront();
  // The windows come back whatever happens; the failure then goes on to the
  // error presenter, which shows it over the main window. A game folder
  // chosen through Configuration gets its backup from the Apply itself, which
  // stops before writing anything where none exists and none can be made.
  std::exception_ptr failure;
  std::vector<TRegistryEdit> edits;
  TApplyResult result;
  try {
    TApplyOptions options;
    options.registry = registryPolicy;
    options.registryDone = [&edits](const std::vector<TRegistryEdit>& made) { edits = made; };
    result = ApplyPatchFile(patchFile, MorviSettings.FF7Dir, options,
                            [](const TProgress& event) { frmProgress->ShowProgress(event); });
  } catch (...) {
    failure = std::current_exception();
  }
  frmProgress->Hide();
  Show();
  // Back in front and active, so the keyboard and the next click reach it.
  BringToFront();
  writing.Done();
  // What a failed Apply did is the error's to tell, and the registry values
  // it wrote before it failed stay on the line as well.
  note_ = failure ? WrittenBeforeFailure(edits) : AppliedNote(result.bytePatches, edits);
  CheckSelectedPatch(false);
  if (failure) std::rethrow_exception(failure);
}

void TfrmMorviMain::btnConfigurationClick() { frmMorviConfig->ShowModal(); }

void TfrmMorviMain::btnAboutClick() { frmAboutMorvi->ShowModal(); }

void TfrmMorviMain::btnCloseClick() { Close(); }

void TfrmMorviMain::btnRestoreClick() {
  const std::string& folder = MorviSettings.FF7Dir;
  // Asking first would promise a restore that cannot happen.
  if (FileInfoOf(folder + kBackupName).Kind == TFileKind::Missing) {
    MessageDlg(Application().Title(), Fmt(kSNoBackupToRestore, folder), TMsgDlgIcon::Information,
               {kOkButton}, 0, 0);
    return;
  }
  RefuseRestore(folder);
  if (!ConfirmRestore()) return;
  // The answer reactivated this window, which started a check that reads FF7.EXE.
  WaitChecksIdle();
  TWriting writing(writing_);
  note_ = RestoreNote(CopyBackupBack(folder));
  writing.Done();
  CheckSelectedPatch(false);
}

std::string NoteOfRemove(const TRemoveReport& report) {
  const size_t kept = report.Count(TStretchState::ChangedSince);
  const size_t total = report.Stretches.size();
  switch (VerdictOf(report)) {
    case TRemoveVerdict::Removed:
      return Fmt(kNoteRemoved, Count(report.Count(TStretchState::PutBack)));
    case TRemoveVerdict::RemovedInPart: return Fmt(kNoteRemovedInPart, Count(kept), Count(total));
    case TRemoveVerdict::NotThere: break;
  }
  return kept > 0 ? Fmt(kNoteNotRemovedChanged, Count(kept), Count(total)) : kNoteNotRemoved;
}

void TfrmMorviMain::btnRemoveClick() {
  TFileListBox& list = FileList("lstPatches");
  const std::string path = list.SelectedPath();
  if (path.empty()) return;
  const std::string& folder = MorviSettings.FF7Dir;
  // Asking first would promise a removal that cannot happen.
  RefuseRemove(folder);
  TIniFile patchFile(path);
  if (!ConfirmRemove(list.Item(list.ItemIndex()), RegistryEditCount(patchFile))) return;
  // The answer reactivated this window, which started a check that reads FF7.EXE.
  WaitChecksIdle();
  TWriting writing(writing_);
  const TRemoveReport report = RemovePatch(patchFile, folder);
  writing.Done();
  note_ = NoteOfRemove(report);
  CheckSelectedPatch(false);
}

void TfrmMorviMain::FilesDropped(HDROP drop) {
  std::vector<std::string> paths;
  const UINT count = ::DragQueryFileA(drop, 0xFFFFFFFF, nullptr, 0);
  for (UINT i = 0; i < count; ++i) {
    std::string path(::DragQueryFileA(drop, i, nullptr, 0) + 1, '\0');
    path.resize(::DragQueryFileA(drop, i, path.data(), static_cast<UINT>(path.size())));
    paths.push_back(std::move(path));
  }
  ::DragFinish(drop);
  AddPatchFiles(paths);
}

void TfrmMorviMain::AddPatchFilesWhenShown(std::vector<std::string> paths) {
  if (paths.empty()) return;
  filesAtStart_ = std::move(paths);
  ::PostMessageA(Handle(), kAddFilesAtStartMessage, 0, 0);
}

void TfrmMorviMain::AddPatchFiles(const std::vector<std::string>& paths) {
  if (paths.empty()) return;
  if (MorviSettings.MorviDir.empty()) btnConfigurationClick();
  if (MorviSettings.MorviDir.empty()) return;
  std::string added;
  std::string notAdded;
  auto refuse = [&notAdded](const char* why, const std::string& name) {
    notAdded += "\r\n" + Fmt(why, name);
  };
  for (const std::string& path : paths) {
    const std::string name = NameOf(path, "\\/");
    if (!IsPatchFileName(name)) {
      refuse(kNotAPatchFile, name);
      continue;
    }
    std::string content;
    if (!ReadSharedFile(path, content)) {
      refuse(kCannotReadDropped, name);
      continue;
    }
    const std::string target = InFolder(MorviSettings.MorviDir, name);
    const TFileKind kind = FileInfoOf(target).Kind;
    // A folder or device of that name is nothing to offer to replace.
    if (kind == TFileKind::NotRegular) {
      refuse(kCannotCopyDropped, name);
      continue;
    }
    std::string there;
    const bool exists = kind == TFileKind::Regular;
    // The same content is there already: nothing to copy, and nothing to ask.
    if (exists && ReadSharedFile(target, there) && there == content) {
      added = name;
      continue;
    }
    if (exists && !ConfirmReplacePatch(name)) continue;
    if (WriteFileReplacing(target, reinterpret_cast<const uint8_t*>(content.data()),
                           content.size()) != TWriteResult::Ok) {
      refuse(kCannotCopyDropped, name);
      continue;
    }
    added = name;
  }
  TFileListBox& list = FileList("lstPatches");
  list.ApplyFilePath(MorviSettings.MorviDir + kPatchMask);
  list.Refresh();
  const std::vector<std::string> items = list.Items();
  const auto at = std::find(items.begin(), items.end(), added);
  if (!added.empty() && at != items.end()) {
    list.SetItemIndex(static_cast<int>(at - items.begin()));
    lstPatchesChange();
  } else {
    CheckSelectedPatch(false);
  }
  if (!notAdded.empty())
    MessageDlg(Application().Title(), kNotAddedIntro + notAdded, TMsgDlgIcon::Warning, {kOkButton},
               0, 0);
}
