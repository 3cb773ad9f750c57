#include "platform/win32/FileListBox.h"

#include <algorithm>

#include "platform/Error.h"
#include "platform/PathText.h"
#include "platform/win32/BufferText.h"
#include "platform/win32/Handle.h"

namespace {

std::string CurrentFolder() {
  auto fill = [](char* buffer, DWORD size) { return ::GetCurrentDirectoryA(size, buffer); };
  return BufferText(fill).value_or(std::string());
}

// The folder without its final "\", unless it is a root ("C:\").
std::string WithoutFinalBackslash(const std::string& folder) {
  return EndsWithBackslash(folder) && folder.size() > 3 ? folder.substr(0, folder.size() - 1)
                                                        : folder;
}

// Folders of the same name in another case or spelling ("C:\A\" and "c:\a").
bool SameFolder(const std::string& a, const std::string& b) {
  return ::lstrcmpiA(WithoutFinalBackslash(a).c_str(), WithoutFinalBackslash(b).c_str()) == 0;
}

}  // namespace

std::string FolderErrorText(unsigned long code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND: return kSFileNotFound;
    case ERROR_PATH_NOT_FOUND: return kSInvalidFilename;
    case ERROR_TOO_MANY_OPEN_FILES: return kSTooManyOpenFiles;
    case ERROR_ACCESS_DENIED: return kSAccessDenied;
    default: return Fmt(kSInOutError, std::to_string(code));
  }
}

TFileListBox::TFileListBox(HWND handle, std::string mask, std::function<void()> onChange)
    : handle_(handle),
      folder_(CurrentFolder()),
      mask_(std::move(mask)),
      onChange_(std::move(onChange)) {}

void TFileListBox::ApplyFilePath(const std::string& folderAndMask) {
  size_t slash = folderAndMask.rfind('\\');
  std::string folder, mask;
  if (slash == std::string::npos) {
    folder = CurrentFolder();
    mask = folderAndMask;
  } else {
    folder = folderAndMask.substr(0, slash);
    mask = folderAndMask.substr(slash + 1);
    // "\*.x" and "C:\*.x" mean the root; "C:" alone would be that drive's current folder.
    if (folder.empty() || (folder.size() == 2 && folder[1] == ':')) folder += '\\';
  }
  bool newFolder = EnterFolder(folder);
  bool newMask = mask != mask_;
  if (newMask) mask_ = mask;
  if (newFolder || newMask) Fill();
}

void TFileListBox::SetFolder(const std::string& folder) {
  if (EnterFolder(folder)) Fill();
}

void TFileListBox::SetMask(const std::string& mask) {
  if (mask == mask_) return;
  mask_ = mask;
  Fill();
}

bool TFileListBox::EnterFolder(const std::string& folder) {
  if (SameFolder(FullPathName(folder), folder_)) return false;
  if (!::SetCurrentDirectoryA(folder.c_str())) Raise(FolderErrorText(::GetLastError()));
  folder_ = CurrentFolder();
  return true;
}

std::vector<std::string> TFileListBox::ReadNames() const {
  std::vector<std::string> names;
  std::string pattern = InFolder(folder_, mask_);
  WIN32_FIND_DATAA found;
  TFindHandle find(::FindFirstFileA(pattern.c_str(), &found));
  if (find) {
    constexpr DWORD kSkipped =
        FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    do {
      if (!(found.dwFileAttributes & kSkipped)) names.emplace_back(found.cFileName);
    } while (::FindNextFileA(find.get(), &found));
  }
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return ::lstrcmpiA(a.c_str(), b.c_str()) < 0;
  });
  return names;
}

void TFileListBox::ShowNames(const std::vector<std::string>& names) {
  ::SendMessageA(handle_, WM_SETREDRAW, FALSE, 0);
  ::SendMessageA(handle_, LB_RESETCONTENT, 0, 0);
  for (const auto& name : names)
    ::SendMessageA(handle_, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
  ::SendMessageA(handle_, LB_SETCURSEL, static_cast<WPARAM>(-1), 0);
  ::SendMessageA(handle_, WM_SETREDRAW, TRUE, 0);
  ::InvalidateRect(handle_, nullptr, TRUE);
}

void TFileListBox::Read() { ShowNames(ReadNames()); }

bool TFileListBox::Refresh() {
  std::vector<std::string> names = ReadNames();
  if (names == Items()) return false;
  const int selected = ItemIndex();
  const std::string name = selected >= 0 ? Item(selected) : std::string();
  const int top = static_cast<int>(::SendMessageA(handle_, LB_GETTOPINDEX, 0, 0));
  ShowNames(names);
  ::SendMessageA(handle_, LB_SETTOPINDEX, static_cast<WPARAM>(std::max(top, 0)), 0);
  auto kept = std::find(names.begin(), names.end(), name);
  if (selected >= 0 && kept != names.end()) {
    SetItemIndex(static_cast<int>(kept - names.begin()));
  } else if (selected >= 0 && onChange_) {
    onChange_();
  }
  return true;
}

void TFileListBox::Fill() {
  Read();
  if (onChange_) onChange_();
}

int TFileListBox::Count() const {
  return static_cast<int>(::SendMessageA(handle_, LB_GETCOUNT, 0, 0));
}

std::string TFileListBox::Item(int index) const {
  auto length = ::SendMessageA(handle_, LB_GETTEXTLEN, static_cast<WPARAM>(index), 0);
  if (length < 0) return {};
  std::string text(static_cast<size_t>(length) + 1, '\0');
  length = ::SendMessageA(handle_, LB_GETTEXT, static_cast<WPARAM>(index),
                          reinterpret_cast<LPARAM>(text.data()));
  text.resize(static_cast<size_t>(length < 0 ? 0 : length));
  return text;
}

std::vector<std::string> TFileListBox::Items() const {
  std::vector<std::string> items;
  for (int i = 0, count = Count(); i < count; ++i) items.push_back(Item(i));
  return items;
}

int TFileListBox::ItemIndex() const {
  return static_cast<int>(::SendMessageA(handle_, LB_GETCURSEL, 0, 0));
}

void TFileListBox::SetItemIndex(int index) {
  ::SendMessageA(handle_, LB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

std::string TFileListBox::SelectedPath() const {
  int index = ItemIndex();
  if (index < 0) return {};
  return InFolder(folder_, Item(index));
}

void TFileListBox::SelectionChanged() {
  if (onChange_) onChange_();
}
