#pragma once
// Device contexts and the objects selected into them, each given back on
// every way out of the code that took it.

#include <windows.h>

#include "platform/win32/Handle.h"

struct TMemoryDCTraits {
  using Type = HDC;
  static Type Invalid() { return nullptr; }
  static void Close(Type h) { ::DeleteDC(h); }
};
using TMemoryDC = TUniqueHandle<TMemoryDCTraits>;

// A window's device context (the screen's for nullptr), released with the
// window it came from, which DeleteDC cannot do.
class TWindowDC {
 public:
  explicit TWindowDC(HWND window) : window_(window), dc_(::GetDC(window)) {}
  TWindowDC(const TWindowDC&) = delete;
  TWindowDC& operator=(const TWindowDC&) = delete;
  ~TWindowDC() {
    if (dc_) ::ReleaseDC(window_, dc_);
  }
  HDC get() const { return dc_; }

 private:
  HWND window_;
  HDC dc_;
};

// An object selected into a device context until the scope ends; the one it
// replaced goes back, so that the context can be released or deleted.
class TSelection {
 public:
  TSelection(HDC dc, HGDIOBJ object) : dc_(dc), old_(::SelectObject(dc, object)) {}
  TSelection(const TSelection&) = delete;
  TSelection& operator=(const TSelection&) = delete;
  ~TSelection() {
    if (old_) ::SelectObject(dc_, old_);
  }

 private:
  HDC dc_;
  HGDIOBJ old_;
};
