#pragma once
// TFolderDialog: the shell's folder browser, as a component of the window it
// is modal to.

#include <windows.h>
#include <shlobj.h>

#include <string>
#include <string_view>

#include "platform/win32/Form.h"

class TFolderDialog : public TComponent {
 public:
  explicit TFolderDialog(TForm& owner) : TComponent(owner) {}

  // The instruction above the folder tree; at most 260 characters are shown.
  const std::string& Title() const { return title_; }
  void SetTitle(std::string_view title) { title_ = title; }
  // The display name of the item chosen by the last successful Execute.
  const std::string& SimpleName() const { return simpleName_; }
  void SetSimpleName(std::string_view) {}  // read-only: accepted, no effect
  // The folder chosen by the last Execute that found a file-system path,
  // ending with "\".
  const std::string& Path() const { return path_; }
  void SetPath(std::string_view) {}  // read-only: accepted, no effect

  // Runs the browser modally to the owner. True when an item was chosen
  // (even one without a file-system path, which leaves Path as it was);
  // false when cancelled, with SimpleName and Path unchanged.
  bool Execute();

  // The three shell calls Execute makes. Tests put their own in place to
  // choose items the real browser cannot be driven to; nullptr restores
  // the shell's.
  struct TShellCalls {
    decltype(&::SHBrowseForFolderA) browse;
    decltype(&::SHGetPathFromIDListA) getPath;
    decltype(&::CoTaskMemFree) free;
  };
  static void SetShellCalls(const TShellCalls* calls);

 private:
  std::string title_;
  std::string simpleName_;
  std::string path_;
};
