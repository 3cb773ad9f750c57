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
#include <vector>

#include "platform/Files.h"
#include "platform/win32/FileListBox.h"
#include "platform/win32/Form.h"

struct TCheckReport;
struct TRemoveReport;

// The status line's first line: the check of the selected patch against the
// FF7.EXE of the game folder, worded for a player. %s are numbers, a
// patch's number, or the game folder.
inline constexpr char kLineChecking[] = "Checking...";
inline constexpr char kLineAllWillApply[] = "Fits your FF7.EXE: all %s byte patches will apply";
inline constexpr char kLineOneWillApply[] = "Fits your FF7.EXE: its byte patch will apply";
inline constexpr char kLineStillToApply[] =
    "Applied in part: %s of %s byte patches are still to apply";
inline constexpr char kLineOneStillToApply[] =
    "Applied in part: %s of %s byte patches is still to apply";
inline constexpr char kLineAlreadyApplied[] = "Already applied";
inline constexpr char kLineDoesNotFit[] =
    "Does not fit your FF7.EXE: %s of %s byte patches do not match";
inline constexpr char kLineOneDoesNotFit[] =
    "Does not fit your FF7.EXE: %s of %s byte patches does not match";
inline constexpr char kLineItDoesNotFit[] =
    "Does not fit your FF7.EXE: its byte patch does not match";
inline constexpr char kLineFitsInPart[] = "Fits in part: %s of %s byte patches do not match";
inline constexpr char kLineOneFitsInPart[] = "Fits in part: %s of %s byte patches does not match";
inline constexpr char kLineAppliedInPart[] = "Applied in part: %s of %s byte patches do not match";
inline constexpr char kLineOneAppliedInPart[] =
    "Applied in part: %s of %s byte patches does not match";
inline constexpr char kLineOutOfRange[] =
    "Does not fit your FF7.EXE: byte patch %s is out of range";
inline constexpr char kLineBadPatchFile[] = "Bad patch file: byte patch %s cannot be read";
inline constexpr char kLineNoBytePatches[] = "This patch file has no byte patches";
inline constexpr char kLineOnlyRegistry[] =
    "This file has no byte patches; it sets %s registry values";
inline constexpr char kLineOnlyRegistryOne[] =
    "This file has no byte patches; it sets %s registry value";
inline constexpr char kLineNoExe[] = "FF7.EXE not found in %s";
inline constexpr char kLineCannotRead[] = "FF7.EXE cannot be read in %s";
inline constexpr char kLineCannotCheck[] = "Cannot check: %s";

// Its second line: what the last Apply or Restore did, or else that the
// game folder has no backup yet.
// Each count in the form that agrees with it.
inline constexpr char kNoteApplied[] = "Applied: %s, %s";
inline constexpr char kBytePatchWritten[] = "%s byte patch written";
inline constexpr char kBytePatchesWritten[] = "%s byte patches written";
inline constexpr char kRegistryValueSet[] = "%s registry value set";
inline constexpr char kRegistryValuesSet[] = "%s registry values set";
inline constexpr char kNoteRestored[] = "Restored FF7.EXE from the backup";
inline constexpr char kNoteNotRestored[] =
    "FF7.EXE was not restored: it is in use or write-protected";
inline constexpr char kNoteNotRestoredWriteFailed[] =
    "FF7.EXE was not restored: writing it failed (is the disk full?)";
inline constexpr char kNoteNotRestoredBackupUnreadable[] =
    "FF7.EXE was not restored: the backup cannot be read";
inline constexpr char kNoteNoBackup[] = "No backup yet: one is made before the first Apply";

// What the last Remove did: %s are numbers of places (stretches of bytes).
inline constexpr char kNoteRemoved[] = "Removed: the original bytes are back in %s places";
inline constexpr char kNoteRemovedInPart[] =
    "Removed in part: %s of %s places changed since are kept";
inline constexpr char kNoteNotRemoved[] = "Nothing removed: the patch is not in FF7.EXE";
inline constexpr char kNoteNotRemovedChanged[] =
    "Nothing removed: %s of %s places were changed since";
// Added under the question when the patch has registry edits.
inline constexpr char kRemoveRegistryNote[] = "The registry values it set stay as they are.";

// After an Apply that left registry edits out (system edits the user did not
// allow, and those refused always; the description pane says which), and
// what a failed Apply had already written to the registry (%s: those values).
inline constexpr char kNoteAppliedLeftOut[] = "Applied: %s, %s, %s not made";
inline constexpr char kBytePatchOne[] = "%s byte patch";
inline constexpr char kBytePatchesMany[] = "%s byte patches";
inline constexpr char kNoteWrittenBeforeFailure[] = "Registry values written before it failed: %s";

// Asked before an Apply writes anything when the patch holds system edits:
// %s is the list, one edit a line, at most kShownSystemEdits of them, each
// cut to kShownEditLength characters. The default is "&No", which applies
// the patch without them.
inline constexpr char kSystemEditsQuestion[] =
    "This patch also changes Windows settings that are not the game's own:\r\n\r\n%s\r\n\r\n"
    "Make these changes too? No applies the patch without them.";
inline constexpr char kSystemEditsMore[] = "and %s more";
inline constexpr size_t kShownSystemEdits = 8;
inline constexpr size_t kShownEditLength = 90;

// The description pane lists the registry edits after the description.
inline constexpr char kInfoRegistryEdits[] = "Registry edits:";
inline constexpr char kInfoAskedFirst[] = "system edit, asked first";
inline constexpr char kInfoNotMade[] = "not made: %s";
inline constexpr char kInfoRefused[] = "refused: %s";

// "&Restore backup" where the game folder has no backup; %s is the folder.
inline constexpr char kSNoBackupToRestore[] = "There is no backup of FF7.EXE to restore in %s.";
inline constexpr char kOkButton[] = "OK";

// The first line for a check report; registryValues is the number of
// registry values an Apply would set (0 when registry edits are off).
std::string StatusOfCheck(const TCheckReport& report, int32_t registryValues);
// The second line after an Apply that wrote these.
std::string AppliedNote(size_t bytePatches, int32_t registryValues);

// The second line after a Remove.
std::string NoteOfRemove(const TRemoveReport& report);

// The second line after a Restore: done, or why not, each cause its own text.
const char* RestoreNote(TWriteResult result);

// Each patch file's state against FF7.EXE, shown by a mark before its name
// in the list; Unknown until a round has worked it out.
enum class TPatchState {
  Unknown,
  Applied,
  AppliedInPart,
  Fits,
  FitsInPart,
  DoesNotFit,
  BadPatchFile,
  NoBytePatches,  // a registry-only file, or an empty one
  CannotCheck,    // FF7.EXE or the file cannot be read
};

TPatchState StateOfCheck(const TCheckReport& report);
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

class TPatchChecker;

class TfrmMorviMain : public TForm {
 public:
  TfrmMorviMain();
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
  // The same, once the window is shown: for the file names Morvi.exe was
  // started with.
  void AddPatchFilesWhenShown(std::vector<std::string> paths);

  // Reads the patch folder again, keeping the selection where the file is
  // still there. With recheck, the selected patch is checked again too.
  void RefreshPatches(bool recheck);
  // Shows two lines in the status line, each cut to fit its width at the
  // window's DPI, and again after every change of DPI.
  void ShowStatusLines(const std::string& first, const std::string& second);
  // Ends the thread that runs the checks, before the windows, the settings
  // and the allocator go; a check that runs is abandoned, not waited for (it
  // only reads). No result of an earlier check is taken afterwards.
  void StopChecking();

 protected:
  void FormShow() override;
  bool FormMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  bool FormKeyDown(WPARAM key) override;
  void FormLayout() override;

 private:
  // Starts the check of the selected patch. "Checking..." stands in for the
  // verdict until the result comes, except where the same patch is checked
  // again while nothing was written (F5, coming back to the window).
  void CheckSelectedPatch(bool keepVerdict);
  // The selected file's description into the pane; an empty pane without one.
  void ShowDescription();
  void CheckDone(uint64_t id);
  void StatesDone(uint64_t id);
  // Starts a round that works out every listed file's mark.
  void MarkPatches(bool again);
  // Returns once neither checker reads FF7.EXE.
  void WaitChecksIdle();
  void FilesDropped(HDROP drop);
  void ShowStatus();
  void EnableRemove(bool enabled);
  std::string FitStatusLine(const std::string& line) const;

  std::unique_ptr<TPatchChecker> checker_;
  uint64_t checkId_ = 0;
  // The list's marks come from a checker of their own, so that a round over
  // every file never holds up the verdict of the selected one. A round runs
  // when its inputs differ from the last one's, or when asked to (F5,
  // activation: a file may have changed on disk).
  struct TMarkedRound {
    std::string gameFolder;
    TFileInfo exe;
    std::string listFolder;
    std::vector<std::string> names;
    bool operator==(const TMarkedRound&) const = default;
  };
  std::unique_ptr<TPatchChecker> marker_;
  uint64_t markId_ = 0;
  TMarkedRound marked_;
  std::string verdict_;
  // The check found the selected patch applied, in whole or in part.
  bool removable_ = false;
  std::string note_;
  bool noBackup_ = false;
  // The selected patch file when its description was read, and FF7.EXE when
  // it was last checked: a change of either is noticed on activation and F5.
  TFileInfo patchStamp_;
  TFileInfo exeStamp_;
  bool writing_ = false;
  std::string shownLines_[2];
  std::vector<std::string> filesAtStart_;
};

extern TfrmMorviMain* frmMorviMain;
