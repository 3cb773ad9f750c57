#pragma once
// The file list: the names of the files of one folder that match a mask, in
// a standard list box. A form makes one for each FileList row of its table.

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

// The texts of a folder that cannot be entered, by the system's error code.
inline constexpr char kSFileNotFound[] = "File not found";
inline constexpr char kSInvalidFilename[] = "Invalid filename";
inline constexpr char kSTooManyOpenFiles[] = "Too many open files";
inline constexpr char kSAccessDenied[] = "File access denied";
inline constexpr char kSInOutError[] = "I/O error %d";

// The mark drawn before an entry's name: shapes that differ, drawn in the
// text's system colour, so that they read in high contrast and without colour.
enum class TListMark : LPARAM {
  None,
  FilledCircle,
  HalfCircle,
  EmptyCircle,
  DottedCircle,
  Cross,
  Triangle,
  Square,
  Question,
};

// The sign drawn at the end of an entry that is flagged, in the text's
// colour: a character, so that it reads without colour.
inline constexpr wchar_t kListFlagSign[] = L"!";

// The error text for entering a folder that failed with this code.
std::string FolderErrorText(unsigned long code);

class TFileListBox {
 public:
  // Takes the list box window; its folder is the process's current folder
  // and its mask the given one. Call Fill() once the form is complete.
  TFileListBox(HWND handle, std::string mask, std::function<void()> onChange);
  ~TFileListBox();
  TFileListBox(const TFileListBox&) = delete;
  TFileListBox& operator=(const TFileListBox&) = delete;

  HWND Handle() const { return handle_; }
  // Full path, as the system gave it when the list entered it.
  const std::string& Folder() const { return folder_; }
  const std::string& Mask() const { return mask_; }

  // Points the list at "folder\mask": split at the last "\" or "/" (none means
  // the current folder and the whole text as mask; a bare drive or an empty
  // folder keeps its "\", meaning the root). A folder that differs, without
  // regard to case, from the list's becomes the list's and the process's
  // current folder; a mask that differs in any character becomes the list's;
  // either reads the list again. Neither: nothing happens. A folder that
  // cannot be entered raises EMorviError (FolderErrorText) and the list keeps
  // its folder, mask and items.
  void ApplyFilePath(const std::string& folderAndMask);
  // The same two steps alone.
  void SetFolder(const std::string& folder);
  void SetMask(const std::string& mask);

  // Empties the list, fills it with the names of the files of the folder
  // that match the mask (no folders, hidden or system files), sorted without
  // regard to case, none selected, and raises the change event.
  void Fill();
  // Reads the folder again and, only when its names differ from the list's,
  // takes them, keeping the selected name selected where it is still there.
  // The change event is raised only when the selection is lost. True when
  // the list changed.
  bool Refresh();

  int Count() const;
  std::string Item(int index) const;
  std::vector<std::string> Items() const;
  int ItemIndex() const;  // -1 when nothing is selected
  // Selects an item (-1: none) as a program does: no change event.
  void SetItemIndex(int index);
  // Folder, a "\" unless it ends with one, and the selected name; empty when
  // nothing is selected.
  std::string SelectedPath() const;

  // The list box told its form that the user selected another item.
  void SelectionChanged();

  // Each entry's mark, kept as its item data; a new reading of the folder
  // starts every entry without one.
  TListMark Mark(int index) const;
  void SetMark(int index, TListMark mark);
  // Whether the entry shows kListFlagSign at its end, kept with its mark.
  bool Flagged(int index) const;
  void SetFlagged(int index, bool flagged);
  // Draws one entry (the list is owner-drawn): its mark, then its name as
  // Windows names the file (through the UTF-16 functions, whatever the
  // font's character set), in the system's colours, at the form's DPI, and
  // the flag's sign at its right end. A name cut off at the list's edge, or
  // at the sign, ends in "...".
  void DrawItem(const DRAWITEMSTRUCT& item, int dpi) const;

  // The tooltip that shows a name cut off in the list in full while the
  // mouse rests on it: the name, or empty where the whole name is shown.
  HWND ToolTip() const { return tip_; }
  std::wstring ToolTipText() const { return tipText_; }

 private:
  static LRESULT CALLBACK ListProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                   UINT_PTR id, DWORD_PTR self);
  std::wstring WideItem(int index) const;
  // Whether the name of the entry does not fit beside its mark.
  bool NameCutOff(int index) const;
  // The mouse is over this entry (-1: none): the tooltip gets its name when
  // the list cuts it off.
  void PointAt(int index);
  // The item data: the mark, and the flag above it.
  LPARAM Data(int index) const;
  void SetData(int index, LPARAM data);
  bool EnterFolder(const std::string& folder);
  std::vector<std::string> ReadNames() const;
  void ShowNames(const std::vector<std::string>& names);
  void Read();

  HWND handle_;
  std::string folder_;
  std::string mask_;
  std::function<void()> onChange_;
  HWND tip_ = nullptr;
  int tipIndex_ = -1;
  // The DPI the entries were last drawn at, which places their names.
  mutable int drawnDpi_ = 96;
  std::wstring tipText_;
};
