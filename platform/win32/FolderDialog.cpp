#include "platform/win32/FolderDialog.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "platform/PathText.h"

namespace {

constexpr size_t kBufferSize = 261;  // MAX_PATH and its terminating zero

const TFolderDialog::TShellCalls kShell{::SHBrowseForFolderA, ::SHGetPathFromIDListA,
                                        ::CoTaskMemFree};
const TFolderDialog::TShellCalls* gShell = &kShell;

// The browser's item list belongs to the caller, freed by the shell's allocator.
struct TItemListFree {
  void operator()(ITEMIDLIST_ABSOLUTE* item) const { gShell->free(item); }
};
using TItemList = std::unique_ptr<ITEMIDLIST_ABSOLUTE, TItemListFree>;

}  // namespace

void TFolderDialog::SetShellCalls(const TShellCalls* calls) { gShell = calls ? calls : &kShell; }

bool TFolderDialog::Execute() {
  char displayName[kBufferSize] = "";
  char title[kBufferSize] = "";
  std::memcpy(title, title_.data(), std::min(title_.size(), kBufferSize - 1));

  // No root, no flags, no callback: the browser as the shell offers it.
  BROWSEINFOA info{};
  info.hwndOwner = Owner().Handle();
  info.pszDisplayName = displayName;
  info.lpszTitle = title;
  TItemList item(gShell->browse(&info));
  if (!item) return false;

  displayName[kBufferSize - 1] = '\0';
  simpleName_ = displayName;
  if (gShell->getPath(item.get(), displayName) && displayName[0]) {
    path_ = WithFinalBackslash(displayName);
  }
  return true;
}
