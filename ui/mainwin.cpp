#include "ui/mainwin.h"

#include <algorithm>
#include <exception>
#include <unordered_map>
#include <utility>

#include "engine/Apply.h"
#include "engine/Backup.h"
#include "engine/BytePatch.h"
#include "engine/Outcome.h"
#include "engine/PatchFile.h"
#include "engine/PatchFolder.h"
#include "engine/Preflight.h"
#include "engine/Record.h"
#include "engine/RegistryEdit.h"
#include "engine/Remove.h"
#include "platform/Error.h"
#include "platform/Files.h"
#include "platform/IniFile.h"
#include "platform/PathText.h"
#include "platform/Text.h"
#include "platform/win32/Application.h"
#include "platform/win32/Dpi.h"
#include "platform/win32/FileListBox.h"
#include "platform/win32/Gdi.h"
#include "platform/win32/MessageDialog.h"
#include "settings/MorviSetup.h"
#include "ui/Checker.h"
#include "ui/Questions.h"
#include "ui/Resources.h"
#include "ui/aboutmorvi.h"
#include "ui/morviconfig.h"
#include "ui/progress.h"

TfrmMorviMain* frmMorviMain = nullptr;

namespace {

constexpr int kStatusWidth = 385;

// clang-format off
constexpr TFormDesc kForm{kMainWindowClass, "Morvi", 401, 276, TBorderStyle::Single, kSystemMenu | kMinimize, 11, kDefaultColor, kDefaultColor, IDI_MORVI};
// clang-format on

// The checkers tell the window that a result is there: the selected patch's
// verdict, or the list's marks.
constexpr UINT kVerdictDoneMessage = WM_APP + 1;
constexpr UINT kMarksDoneMessage = WM_APP + 2;
// Posted to itself when files wait to be added: those of the command line,
// or of another Morvi.exe.
constexpr UINT kAddWaitingFilesMessage = WM_APP + 3;

// Why a file was not added, as the message names it; nullptr for one added
// or left as the user chose.
const char* NotAddedText(TAddOutcome outcome) {
  switch (outcome) {
    case TAddOutcome::Added:
    case TAddOutcome::AlreadyThere:
    case TAddOutcome::NotReplaced: return nullptr;
    case TAddOutcome::NotAPatchFile: return kNotAPatchFile;
    case TAddOutcome::CannotRead: return kCannotReadDropped;
    case TAddOutcome::CannotCopy: return kCannotCopyDropped;
  }
  return nullptr;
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

// A checker that posts its word to the window as message.
TChecker& CheckerFor(std::unique_ptr<TChecker>& checker, HWND window, UINT message) {
  if (!checker)
    checker =
        std::make_unique<TChecker>([window, message] { ::PostMessageA(window, message, 0, 0); });
  return *checker;
}

}  // namespace

// clang-format off
using T = TfrmMorviMain;
const TControlDef<T> TfrmMorviMain::kControls[] = {
    {"GroupBox1", TControlKind::GroupBox, nullptr, 8, 8, 185, 161, "Available patches", kNoSettings, 0, nullptr},
    {"lstPatches", TControlKind::FileList, "GroupBox1", 8, 24, 169, 129, kPatchMask, kNoSettings, 0, &T::lstPatchesChange, &T::lstPatches_},
    {"GroupBox2", TControlKind::GroupBox, nullptr, 200, 8, 193, 161, "Information", kNoSettings, 0, nullptr},
    {"mmoInfo", TControlKind::Memo, "GroupBox2", 8, 24, 177, 129, "", kReadOnly, 0, nullptr, &T::mmoInfo_},
    {"btnApply", TControlKind::BitButton, nullptr, 8, 176, 121, 25, "&Apply patch", kDisabled, IDB_APPLY, &T::btnApplyClick, &T::btnApply_},
    {"btnConfiguration", TControlKind::BitButton, nullptr, 140, 176, 121, 25, "&Configuration", kNoSettings, IDB_CONFIG, &T::btnConfigurationClick},
    {"btnAbout", TControlKind::BitButton, nullptr, 272, 176, 121, 25, "&About", kNoSettings, IDB_QUESTION, &T::btnAboutClick},
    {"btnClose", TControlKind::BitButton, nullptr, 8, 208, 121, 25, "&Close", kNoSettings, IDB_CLOSE, &T::btnCloseClick},
    {"btnRemove", TControlKind::BitButton, nullptr, 140, 208, 121, 25, "Re&move patch", kDisabled, IDB_REMOVE, &T::btnRemoveClick, &T::btnRemove_},
    {"btnRestore", TControlKind::BitButton, nullptr, 272, 208, 121, 25, "&Restore backup", kNoSettings, IDB_RESTORE, &T::btnRestoreClick},
    // Two lines: the check of the selected patch, then what the last command did.
    {"lblStatus", TControlKind::Label, nullptr, 8, 240, kStatusWidth, 28, "", kWordWrap | kNoPrefix, 0, nullptr, &T::lblStatus_},
};
// clang-format on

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

TfrmMorviMain::TfrmMorviMain(TMorviSettings& settings, TfrmProgress& progress)
    : settings_(settings), progress_(progress) {
  Create(kForm, kControls);
  ::DragAcceptFiles(Handle(), TRUE);
}

TfrmMorviMain::~TfrmMorviMain() { StopChecking(); }

void TfrmMorviMain::StopChecking() {
  // A checker that goes gives up its job, and no result of it is taken.
  verdicts_.reset();
  marks_.reset();
  marked_ = {};
}

void TfrmMorviMain::CancelChecks() {
  if (verdicts_) verdicts_->CancelAndCloseExe();
  if (marks_) marks_->CancelAndCloseExe();
  // The marks of a round given up are worked out again, even where nothing changed.
  marked_ = {};
}

// Joined as the engine joins it, so that the checks read the files the
// commands write.
std::string TfrmMorviMain::GamePath(const char* name) const {
  return InFolder(settings_.FF7Dir, name);
}

void TfrmMorviMain::MarkPatches(TMarksRound again) {
  if (writing_) return;
  TMarkedRound round{settings_.FF7Dir, FileInfoOf(GamePath(kExeName)), lstPatches_->Folder(),
                     lstPatches_->Items()};
  if (again == TMarksRound::IfChanged && round == marked_) return;
  marked_ = round;
  TChecker& checker = CheckerFor(marks_, Handle(), kMarksDoneMessage);
  if (round.names.empty()) {
    // Nothing to mark: only a round that runs is given up.
    checker.Cancel();
    return;
  }
  TMarksJob job{round.gameFolder, std::move(round.names), {}};
  job.paths.reserve(job.names.size());
  for (const std::string& name : job.names) job.paths.push_back(InFolder(round.listFolder, name));
  checker.Start(std::move(job));
}

bool TfrmMorviMain::FormMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case kVerdictDoneMessage: VerdictDone(); return true;
    case kMarksDoneMessage: MarksDone(); return true;
    case WM_DROPFILES: FilesDropped(reinterpret_cast<HDROP>(wParam)); return true;
    case WM_COPYDATA:
      FilesHandedOver(*reinterpret_cast<const COPYDATASTRUCT*>(lParam));
      return true;
    case kAddWaitingFilesMessage: AddWaitingFiles(); return true;
    case WM_SHOWWINDOW:
    case WM_ENABLE:
      // Shown, or a dialog of this window has closed: files that waited for it wait no more.
      if (wParam) PostWaitingFiles();
      return false;
    case WM_ACTIVATE:
      // Back from another program or a dialog: files may have come or gone.
      if (LOWORD(wParam) != WA_INACTIVE && !HIWORD(wParam)) {
        RefreshPatches(TRecheck::Yes);
        PostWaitingFiles();
      }
      return false;
    default: return false;
  }
}

bool TfrmMorviMain::FormKeyDown(WPARAM key) {
  if (key != VK_F5) return false;
  RefreshPatches(TRecheck::Yes);
  return true;
}

void TfrmMorviMain::RefreshPatches(TRecheck recheck) {
  // A selected file that has gone loses the selection, which runs lstPatchesChange.
  lstPatches_->Refresh();
  if (recheck == TRecheck::No) return;
  // A selected file rewritten in place, or FF7.EXE changed, is read again,
  // and its old verdict is not shown meanwhile.
  // Any file may have changed on disk: every mark is worked out again.
  MarkPatches(TMarksRound::Again);
  const std::string path = lstPatches_->SelectedPath();
  if (!path.empty() && FileInfoOf(path) != patchStamp_) {
    ShowDescription();
    CheckSelectedPatch(TVerdict::Clear);
    return;
  }
  CheckSelectedPatch(FileInfoOf(GamePath(kExeName)) == exeStamp_ ? TVerdict::Keep
                                                                 : TVerdict::Clear);
}

void TfrmMorviMain::CheckSelectedPatch(TVerdict verdict) {
  // A check reads FF7.EXE, which then cannot be replaced; the command checks
  // again once it has written.
  if (writing_) return;
  const std::string path = lstPatches_->SelectedPath();
  const bool keep = verdict == TVerdict::Keep;
  exeStamp_ = FileInfoOf(GamePath(kExeName));
  noBackup_ = exeStamp_.Kind != TFileKind::Missing &&
              FileInfoOf(GamePath(kBackupName)).Kind == TFileKind::Missing;
  // Until the check says the patch is there, there is nothing to remove.
  if (path.empty() || !keep) removable_ = false;
  EnableRemove(removable_);
  // The line under the description waits for the check as well.
  if (!keep && !appliedLine_.empty()) {
    appliedLine_.clear();
    ShowPane();
  }
  if (path.empty()) {
    verdict_.clear();
  } else if (!keep || verdict_.empty()) {
    // A check of the same patch again keeps the verdict until the new one
    // comes, so that coming back to the window does not make the line flicker.
    verdict_ = kLineChecking;
  }
  TChecker& checker = CheckerFor(verdicts_, Handle(), kVerdictDoneMessage);
  if (path.empty()) {
    checker.Cancel();
  } else {
    checker.Start(TVerdictJob{path, settings_.FF7Dir, settings_.RegEdit});
  }
  ShowStatus();
  MarkPatches(TMarksRound::IfChanged);
}

void TfrmMorviMain::VerdictDone() {
  std::optional<TCheckResult> result = verdicts_ ? verdicts_->Take() : std::nullopt;
  const auto* verdict = result ? std::get_if<TVerdictResult>(&*result) : nullptr;
  if (!verdict) return;
  verdict_ = verdict->line;
  removable_ = verdict->applied;
  EnableRemove(removable_);
  ShowStatus();
  const std::string path = lstPatches_->SelectedPath();
  appliedLine_ = removable_ && !path.empty()
                     ? AppliedByMorviLine(RecordedTimeOf(settings_.FF7Dir, path))
                     : std::string();
  ShowPane();
}

void TfrmMorviMain::MarksDone() {
  std::optional<TCheckResult> result = marks_ ? marks_->Take() : std::nullopt;
  const auto* marks = result ? std::get_if<TMarksResult>(&*result) : nullptr;
  if (!marks) return;
  // The list may have been read again since the round began: names match up.
  std::unordered_map<std::string_view, TPatchState> stateOf;
  for (size_t k = 0; k < marks->names.size(); ++k)
    stateOf.emplace(marks->names[k], marks->states[k]);
  clashesOf_.clear();
  for (size_t k = 0; k < marks->names.size() && k < marks->clashes.size(); ++k)
    if (!marks->clashes[k].empty()) clashesOf_.emplace(marks->names[k], marks->clashes[k]);
  const std::vector<std::string> items = lstPatches_->Items();
  for (size_t i = 0; i < items.size(); ++i) {
    const auto at = stateOf.find(items[i]);
    lstPatches_->SetMark(static_cast<int>(i),
                         MarkOf(at == stateOf.end() ? TPatchState::Unknown : at->second));
    const auto clashes = clashesOf_.find(items[i]);
    lstPatches_->SetFlagged(static_cast<int>(i),
                            clashes != clashesOf_.end() && ClashesWithApplied(clashes->second));
  }
  if (!lstPatches_->SelectedPath().empty()) ShowPane();
}

void TfrmMorviMain::EnableRemove(bool enabled) {
  // A disabled button would keep the keyboard's focus and answer no key.
  if (!enabled && btnRemove_.Focused()) TControl(lstPatches_->Handle()).SetFocus();
  btnRemove_.SetEnabled(enabled);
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
  lblStatus_.SetText(text);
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

void TfrmMorviMain::ListPatchFolder() {
  // An empty patch folder text names no folder: the list stays in the
  // process's current folder, which is the list's own.
  const std::string& folder = settings_.MorviDir;
  lstPatches_->ApplyFilePath(folder.empty() ? std::string(kPatchMask)
                                            : InFolder(folder, kPatchMask));
}

TLockTakenOver TfrmMorviMain::NoteLockTakenOver(bool& tookOver) {
  return [this, &tookOver](uint32_t pid) {
    note_ = Fmt(kSLockTakenOver, std::to_string(pid));
    tookOver = true;
  };
}

void TfrmMorviMain::FormShow() {
  // The folders chosen there are followed once the backup is made, so that
  // no check reads FF7.EXE while it is copied.
  const bool configured =
      settings_.FF7Dir.empty() && frmMorviConfig->ShowModal() == TModalResult::Ok;
  bool tookOver = false;
  CreateBackup(settings_.FF7Dir, NoteLockTakenOver(tookOver));
  const std::string said = note_;
  if (configured) {
    FollowFolders(TVerdict::Clear);
  } else {
    ListPatchFolder();
  }
  // The list, filled, clears the note as a new selection does; a lock taken
  // over stays said.
  if (!tookOver) return;
  note_ = said;
  ShowStatus();
}

void TfrmMorviMain::lstPatchesChange() {
  btnApply_.SetEnabled(lstPatches_->ItemIndex() >= 0);
  note_.clear();
  CheckSelectedPatch(TVerdict::Clear);
  ShowDescription();
}

void TfrmMorviMain::ShowDescription() {
  const std::string path = lstPatches_->SelectedPath();
  // Without a selection the pane is empty: a description beside no file, or
  // beside another file's verdict, would tell of a patch that is not there.
  if (path.empty()) {
    patchStamp_ = {};
    description_.clear();
    appliedLine_.clear();
    mmoInfo_.SetText("");
    return;
  }
  // Taken before the file is read, so that a change while it is read shows next time.
  patchStamp_ = FileInfoOf(path);
  // Kept: the question and the Apply read the file as the pane shows it.
  reading_ = std::make_unique<TIniFile>(path);
  const TIniFile& patchFile = *reading_;
  description_ =
      FileTextToActive(patchFile.ReadString(kPatchSection, kDescriptionKey, kNoDescription)) +
      RegistryEditsInfo(PlanRegistryEdits(patchFile, {RegistrySwitch(settings_), true}));
  ShowPane();
}

void TfrmMorviMain::ShowPane() {
  // Only beside the check that finds the patch applied: the record alone is
  // not the bytes on disk.
  const bool applied = removable_ && !appliedLine_.empty();
  std::string text = applied ? description_ + "\r\n\r\n" + appliedLine_ : description_;
  // The selected file's clashes with the folder's others, as the last round of marks found them.
  const int index = lstPatches_->ItemIndex();
  const auto clashes = index >= 0 ? clashesOf_.find(lstPatches_->Item(index)) : clashesOf_.end();
  if (clashes != clashesOf_.end()) text += "\r\n\r\n" + ClashPaneLines(clashes->second);
  // Each round of marks shows the pane again: the same text keeps where it was scrolled to.
  if (mmoInfo_.Text() != text) mmoInfo_.SetText(text);
}

void TfrmMorviMain::btnApplyClick() {
  std::string path = lstPatches_->SelectedPath();
  if (path.empty()) return;
  // The pane, the question and the Apply come from one reading of the file:
  // a file changed since the pane was filled is read again, and shown.
  if (!reading_ || reading_->FileName() != path || FileInfoOf(path) != patchStamp_)
    ShowDescription();
  const TIniFile& patchFile = *reading_;
  // The list may still show a file that has gone since it was selected.
  RefuseUnreadable(patchFile);
  CancelChecks();
  TWriting writing(writing_);
  // What can be known before anything is written stops the Apply here, the
  // registry untouched: FF7.EXE that cannot be read or written, or a byte
  // patch that stops the Apply.
  const TApplyPreflight preflight = PreflightApply(patchFile, settings_.FF7Dir);
  // A patch that stops the Apply is told as morvi-cli tells it: the file,
  // the patch, what is wrong, and that nothing was changed.
  if (const TCheckReport& report = preflight.Report; report.StopsAt)
    Raise(StopMessage(report, path), report.StopPatch().Status == TCheckStatus::BadPattern
                                         ? TErrorKind::BadPatchFile
                                         : TErrorKind::DoesNotFit);
  // Half a patch can break a game worse than none: the user says whether.
  if (!ConfirmApplyInPart(lstPatches_->Item(lstPatches_->ItemIndex()), preflight.Report)) {
    writing.Done();
    CheckSelectedPatch(TVerdict::Keep);
    return;
  }
  const std::vector<TRegistryEdit> plan =
      PlanRegistryEdits(patchFile, {RegistrySwitch(settings_), true});
  // An Apply that writes no byte (already applied, or none that fits) writes
  // no registry value either, as in morvi-cli: no question is asked for it.
  const TRegistryPolicy registryPolicy =
      preflight.RegistryPhase && !ApplyWritesNothing(preflight.Report)
          ? AskRegistryPolicy(plan, settings_)
          : TRegistryPolicy{TRegistryEditsSwitch::Off, false};
  Hide();
  progress_.Show();
  progress_.BringToFront();
  // The windows come back whatever happens; the failure then goes on to the
  // error presenter, which shows it over the main window. A game folder
  // chosen through Configuration gets its backup from the Apply itself, which
  // stops before writing anything where none exists and none can be made.
  std::exception_ptr failure;
  std::vector<TRegistryEdit> edits;
  TApplyResult result;
  bool tookOver = false;
  try {
    TApplyOptions options;
    options.registry = registryPolicy;
    options.checkFirst = true;
    options.registryDone = [&edits](const std::vector<TRegistryEdit>& made) { edits = made; };
    options.lockTakenOver = NoteLockTakenOver(tookOver);
    result = ApplyPatchFile(patchFile, settings_.FF7Dir, options,
                            [this](const TProgress& event) { progress_.ShowProgress(event); });
  } catch (...) {
    failure = std::current_exception();
  }
  progress_.Hide();
  Show();
  // Back in front and active, so the keyboard and the next click reach it.
  BringToFront();
  writing.Done();
  // What a failed Apply did is the error's to tell, and the registry values
  // it wrote before it failed stay on the line as well. A lock taken over
  // stays said in place of what went through, which the check that follows shows.
  const std::string note = failure ? WrittenBeforeFailure(edits)
                                   : NoteOfApply(OutcomeOfApply(*result.before, edits), edits);
  if (!tookOver || (failure && !note.empty())) note_ = note;
  CheckSelectedPatch(TVerdict::Clear);
  if (failure) std::rethrow_exception(failure);
  // Told as morvi-cli tells it, once the line shows what was written; a
  // notice only for what the user may need to act on.
  TellApplyNotes(ApplyNotes(result, settings_.FF7Dir, TApplyNotes::Warnings));
}

void TfrmMorviMain::btnConfigurationClick() {
  const std::string gameFolder = settings_.FF7Dir;
  if (frmMorviConfig->ShowModal() != TModalResult::Ok) return;
  FollowFolders(settings_.FF7Dir == gameFolder ? TVerdict::Keep : TVerdict::Clear);
}

void TfrmMorviMain::FollowFolders(TVerdict verdict) {
  // A new game folder changes the verdict and every mark; a new patch folder
  // fills the list anew, which checks again by itself.
  CheckSelectedPatch(verdict);
  ListPatchFolder();
}

void TfrmMorviMain::btnAboutClick() { frmAboutMorvi->ShowModal(); }

void TfrmMorviMain::btnCloseClick() { Close(); }

void TfrmMorviMain::btnRestoreClick() {
  const std::string& folder = settings_.FF7Dir;
  // Asking first would promise a restore that cannot happen.
  if (FileInfoOf(GamePath(kBackupName)).Kind == TFileKind::Missing) {
    MessageDlg(Application().Title(), Fmt(kSNoBackupToRestore, folder), TMsgDlgIcon::Information,
               {kOkButton}, 0, 0);
    return;
  }
  if (!ConfirmRestore(PlanRestore(folder))) return;
  // The answer reactivated this window, which started a check that reads FF7.EXE.
  CancelChecks();
  TWriting writing(writing_);
  bool tookOver = false;
  const TRestoreResult restored = RestoreBackup(folder, NoteLockTakenOver(tookOver));
  if (!tookOver || restored.Write != TWriteResult::Ok) note_ = RestoreNote(restored);
  writing.Done();
  CheckSelectedPatch(TVerdict::Clear);
}

void TfrmMorviMain::btnRemoveClick() {
  const std::string path = lstPatches_->SelectedPath();
  if (path.empty()) return;
  const std::string& folder = settings_.FF7Dir;
  // Asking first would promise a removal that cannot happen.
  RefuseRemove(folder);
  TIniFile patchFile(path);
  if (!ConfirmRemove(RemoveQuestion(lstPatches_->Item(lstPatches_->ItemIndex()),
                                    PlanRemove(patchFile, folder))))
    return;
  // The answer reactivated this window, which started a check that reads FF7.EXE.
  CancelChecks();
  TWriting writing(writing_);
  bool tookOver = false;
  const TRemoveReport report = RemovePatch(patchFile, folder, NoteLockTakenOver(tookOver));
  writing.Done();
  if (!tookOver) note_ = NoteOfRemove(report);
  CheckSelectedPatch(TVerdict::Clear);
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
  filesWaiting_.insert(filesWaiting_.end(), std::make_move_iterator(paths.begin()),
                       std::make_move_iterator(paths.end()));
  PostWaitingFiles();
}

void TfrmMorviMain::PostWaitingFiles() {
  if (!filesWaiting_.empty()) ::PostMessageA(Handle(), kAddWaitingFilesMessage, 0, 0);
}

void TfrmMorviMain::FilesHandedOver(const COPYDATASTRUCT& data) {
  if (data.dwData != kHandOverFilesTag || !data.lpData) return;
  // Only stored here: the sender waits for this message, and the files may
  // have to wait for a dialog of this window.
  const char* text = static_cast<const char*>(data.lpData);
  std::vector<std::string> paths;
  for (const char *at = text, *end = text + data.cbData; at < end;) {
    const char* stop = std::find(at, end, '\0');
    if (stop > at) paths.emplace_back(at, stop);
    at = stop + 1;
  }
  AddPatchFilesWhenShown(std::move(paths));
}

void TfrmMorviMain::AddWaitingFiles() {
  // A dialog of this window is open (it is disabled then), a command runs,
  // or another lot is being added: the files wait until that ends.
  if (filesWaiting_.empty() || adding_ || writing_ || !::IsWindowEnabled(Handle()) ||
      !::IsWindowVisible(Handle()))
    return;
  AddPatchFiles(std::exchange(filesWaiting_, {}));
}

void TfrmMorviMain::AddPatchFiles(const std::vector<std::string>& paths) {
  if (paths.empty()) return;
  // Set while these are added, whatever way it ends; files handed over
  // meanwhile come next.
  struct TAdding {
    TfrmMorviMain& window;
    explicit TAdding(TfrmMorviMain& adder) : window(adder) { window.adding_ = true; }
    TAdding(const TAdding&) = delete;
    TAdding& operator=(const TAdding&) = delete;
    ~TAdding() {
      window.adding_ = false;
      window.PostWaitingFiles();
    }
  } adding(*this);
  if (settings_.MorviDir.empty()) btnConfigurationClick();
  if (settings_.MorviDir.empty()) return;
  // The last file copied in is selected; where none was, the last one that
  // was there already with the same content.
  std::string added;
  std::string alreadyThere;
  std::string notAdded;
  for (const TAddedFile& file : ::AddPatchFiles(paths, settings_.MorviDir, ConfirmReplacePatch)) {
    if (file.outcome == TAddOutcome::Added) added = file.name;
    if (file.outcome == TAddOutcome::AlreadyThere) alreadyThere = file.name;
    if (const char* why = NotAddedText(file.outcome)) notAdded += "\r\n" + Fmt(why, file.name);
  }
  if (added.empty()) added = alreadyThere;
  ListPatchFolder();
  lstPatches_->Refresh();
  const std::vector<std::string> items = lstPatches_->Items();
  const auto at = std::find(items.begin(), items.end(), added);
  if (!added.empty() && at != items.end()) {
    lstPatches_->SetItemIndex(static_cast<int>(at - items.begin()));
    lstPatchesChange();
  } else {
    CheckSelectedPatch(TVerdict::Clear);
  }
  if (!notAdded.empty())
    MessageDlg(Application().Title(), kNotAddedIntro + notAdded, TMsgDlgIcon::Warning, {kOkButton},
               0, 0);
}
