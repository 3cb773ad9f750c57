#pragma once
// What the parts of the form layer (Form.cpp, FormKeyboard.cpp,
// FormPictures.cpp, FormModal.cpp) share of a form's controls: its record of
// each, inside the form layer only.

#include <windows.h>
#include <commctrl.h>

#include <memory>

#include "platform/win32/FileListBox.h"
#include "platform/win32/Form.h"
#include "platform/win32/Gdi.h"
#include "platform/win32/Handle.h"

struct TImageListTraits {
  using Type = HIMAGELIST;
  static Type Invalid() { return nullptr; }
  static void Close(Type h) { ::ImageList_Destroy(h); }
};
using TImageListHandle = TUniqueHandle<TImageListTraits>;

inline bool IsButton(TControlKind kind) {
  return kind == TControlKind::BitButton || kind == TControlKind::Button;
}

struct TForm::TItem {
  TRow row;
  int id = 0;
  HWND handle = nullptr;
  int left = 0, top = 0;  // in the form's client area, 96 DPI
  std::unique_ptr<TFileListBox> fileList;
  TBitmapHandle source;
  TBitmapHandle shown;
  TImageListHandle glyphs;
};
