#pragma once
// mainwin: the main window with the patch list, the description pane, the
// commands and the status line that tells what the selected patch will do
// to FF7.EXE and what the last command did.

#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/GameFolderLock.h"
#include "platform/Files.h"
#include "platform/IniFile.h"
#include "platform/win32/FileListBox.h"
#include "platform/win32/Form.h"
#include "ui/MisfitLine.h"
#include "ui/RegistryText.h"
#include "ui/StatusText.h"

// "&Restore backup" where the game folder has no backup; %s is the folder.
inline constexpr char kSNoBackupToRestore[] = "There is no backup of FF7.EXE to restore in %s.";
inline constexpr char kOkButton[] = "OK";

// Each state its own shape.
TListMark MarkOf(TPatchState state);

// Patch files added by dropping them on the window or by starting Morvi.exe
// with their names. %s is a file name.
inline constexpr char kReplacePatchQuestion[] =
    "Replace the patch %s in the patch folder? The file there has other content.";
inline constexpr char kNotAddedIntro[] = "These files were not added to the patch folder:";
inline constexpr char kNotAPatchFile[] = "%s: not a patch file (only \".morvi\" files are added)";
inline constexpr char kCannotReadDropped[] = "%s: it cannot be read";
inline constexpr char kCannotCopyDropped[] = "%s: it could not be copied into the patch folder";

// The main window's class, by which another Morvi.exe finds it.
inline constexpr char kMainWindowClass[] = "TfrmMorviMain";

// A second Morvi.exe hands its files to the running one's main window
// (WM_COPYDATA with this tag: full paths, each ended by a NUL) and ends.
inline constexpr ULONG_PTR kHandOverFilesTag = 0x4D6F7276;  // "Morv"

class TChecker;
class TfrmProgress;
struct TMorviSettings;

// Whether a check of the selected patch shows "Checking..." until its result
// comes, or keeps the verdict shown (the same patch checked again while
// nothing was written, so that coming back to the window does not flicker).
enum class TVerdict { Clear, Keep };
// Whether a refresh of the list checks the selected patch and the marks again.
enum class TRecheck { No, Yes };
// Whether a round of marks runs even where its inputs are those of the last.
enum class TMarksRound { IfChanged, Again };

class TfrmMorviMain : public TForm {
 public:
  TfrmMorviMain(TMorviSettings& settings, TfrmProgress& progress);
  ~TfrmMorviMain() override;

  void lstPatchesChange();
  void btnApplyClick();
  void btnConfigurationClick();
  void btnAboutClick();
  void btnCloseClick();
  void btnRestoreClick();
  void btnRemoveClick();

  // Copies the ".morvi" files among paths into the patch folder, asking
  // before one replaces a file of the same name with other content; selects
  // and checks the last one added, and says which others were not added and
  // why. Without a patch folder, the configuration dialog opens first.
  void AddPatchFiles(const std::vector<std::string>& paths);
  // The same, once the window is shown and no dialog of it is open: for the
  // file names Morvi.exe was started with, and those another Morvi.exe
  // handed over. Files that come while an earlier lot is added wait for it.
  void AddPatchFilesWhenShown(std::vector<std::string> paths);

  // Reads the patch folder again, keeping the selection where the file is
  // still there. With TRecheck::Yes, the selected patch is checked again too.
  void RefreshPatches(TRecheck recheck);
  // Shows two lines in the status line, each cut to fit its width at the
  // window's DPI, and again after every change of DPI.
  void ShowStatusLines(const std::string& first, const std::string& second);
  // Ends the threads that run the checks, before the windows, the settings
  // and the allocator go; a check that runs is abandoned, not waited for (it
  // only reads). No result of an earlier check is taken afterwards.
  void StopChecking();

 protected:
  void FormShow() override;
  bool FormMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  bool FormKeyDown(WPARAM key) override;
  void FormLayout() override;

 private:
  static const TControlDef<TfrmMorviMain> kControls[];

  // Starts the check of the selected patch, and a round of marks where the
  // list or FF7.EXE changed.
  void CheckSelectedPatch(TVerdict verdict);
  // The selected file's description into the pane; an empty pane without one.
  void ShowDescription();
  void VerdictDone();
  void MarksDone();
  // Starts a round that works out every listed file's mark.
  void MarkPatches(TMarksRound round);
  // Gives up the checks that run or wait, and returns once FF7.EXE is open
  // in neither: it is about to be written.
  void CancelChecks();
  // Points the list at the patch folder's patch files.
  void ListPatchFolder();
  void FilesDropped(HDROP drop);
  void FilesHandedOver(const COPYDATASTRUCT& data);
  // Adds the files that wait, unless the window is hidden or a dialog, a
  // command or another lot is under way; their ends post for it again.
  void AddWaitingFiles();
  void PostWaitingFiles();
  // After OK in the configuration: the list, its marks and the verdict
  // follow the folders at once. TVerdict::Keep where the game folder is the
  // same.
  void FollowFolders(TVerdict verdict);
  void ShowStatus();
  // The description, and under it when the patch was applied.
  void ShowPane();
  void EnableRemove(bool enabled);
  std::string FitStatusLine(const std::string& line) const;
  std::string GamePath(const char* name) const;
  // For a writing run: when it takes over the lock a run that ended left, the
  // note says so at once (so that a run that then fails leaves it said), and
  // tookOver is set.
  TLockTakenOver NoteLockTakenOver(bool& tookOver);

  TMorviSettings& settings_;
  TfrmProgress& progress_;

  // The controls, bound by the table.
  TFileListBox* lstPatches_ = nullptr;
  TControl mmoInfo_;
  TControl btnApply_;
  TControl btnRemove_;
  TControl lblStatus_;

  // The selected patch's verdict, and the list's marks from a checker of
  // their own, so that a round over every file never holds up the verdict
  // of the selected one. Made when first needed.
  std::unique_ptr<TChecker> verdicts_;
  std::unique_ptr<TChecker> marks_;
  // A round of marks runs when its inputs differ from the last one's, or
  // when asked to (F5, activation: a file may have changed on disk).
  struct TMarkedRound {
    std::string gameFolder;
    TFileInfo exe;
    std::string listFolder;
    std::vector<std::string> names;
    bool operator==(const TMarkedRound&) const = default;
  };
  TMarkedRound marked_;
  std::string verdict_;
  // The check found the selected patch applied, in whole or in part.
  bool removable_ = false;
  std::string note_;
  bool noBackup_ = false;
  // The selected patch file when its description was read, and FF7.EXE when
  // it was last checked: a change of either is noticed on activation and F5.
  TFileInfo patchStamp_;
  // The selected patch file as the description pane read it; the question
  // before an Apply and the Apply itself read the same.
  std::unique_ptr<TIniFile> reading_;
  // The pane's text from the file, and the line under it for a patch the
  // check finds applied that the record holds.
  std::string description_;
  std::string appliedLine_;
  // Each listed file's clashes with the folder's others, by name, from the
  // last round of marks: the pane lists the selected file's.
  std::unordered_map<std::string, std::vector<TFileClash>> clashesOf_;
  TFileInfo exeStamp_;
  bool writing_ = false;
  std::string shownLines_[2];
  std::vector<std::string> filesWaiting_;
  bool adding_ = false;
};

extern TfrmMorviMain* frmMorviMain;
