/*
 * Traits for TUniqueHandle, one per Windows handle kind: each names the value that means no handle
 * and the call that releases one, and the aliases at the end name the owners the rest of the code
 * uses.
 */
#pragma once
// The Windows handle kinds, each owned by the portable TUniqueHandle.

#include <windows.h>

#include "platform/UniqueHandle.h"

// CreateFile reports failure as INVALID_HANDLE_VALUE rather than null, so that is the empty value
// here.
struct TFileHandleTraits {
  using Type = HANDLE;
  static Type Invalid() { return INVALID_HANDLE_VALUE; }
  static void Close(Type h) { ::CloseHandle(h); }
};
// A search handle shares the files' empty value but must be released with FindClose, not
// CloseHandle.
struct TFindHandleTraits {
  using Type = HANDLE;
  static Type Invalid() { return INVALID_HANDLE_VALUE; }
  static void Close(Type h) { ::FindClose(h); }
};
struct TKeyHandleTraits {
  using Type = HKEY;
  static Type Invalid() { return nullptr; }
  static void Close(Type h) { ::RegCloseKey(h); }
};
struct TModuleHandleTraits {
  using Type = HMODULE;
  static Type Invalid() { return nullptr; }
  static void Close(Type h) { ::FreeLibrary(h); }
};
// DeleteObject releases fonts, bitmaps, brushes and pens alike, so one template serves them all,
// while T keeps each alias's handle type distinct.
template <typename T>
struct TGdiObjectTraits {
  using Type = T;
  static Type Invalid() { return nullptr; }
  static void Close(Type h) { ::DeleteObject(h); }
};

using TFileHandle = TUniqueHandle<TFileHandleTraits>;
using TFindHandle = TUniqueHandle<TFindHandleTraits>;
using TKeyHandle = TUniqueHandle<TKeyHandleTraits>;
using TModuleHandle = TUniqueHandle<TModuleHandleTraits>;
using TFontHandle = TUniqueHandle<TGdiObjectTraits<HFONT>>;
using TBitmapHandle = TUniqueHandle<TGdiObjectTraits<HBITMAP>>;
using TBrushHandle = TUniqueHandle<TGdiObjectTraits<HBRUSH>>;
using TPenHandle = TUniqueHandle<TGdiObjectTraits<HPEN>>;
