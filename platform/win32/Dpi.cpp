/*
 * Finds a monitor's DPI through shcore.dll's GetDpiForMonitor where the system has it, otherwise
 * from the screen's device context, with kDesignDpi as the last resort.
 */
#include "platform/win32/Dpi.h"

#include "platform/win32/Gdi.h"

namespace {

// MDT_EFFECTIVE_DPI of shcore.dll, which Windows 7 lacks.
using TGetDpiForMonitor = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);

TGetDpiForMonitor GetDpiForMonitorEntry() {
  // Looked up once, on the first call; null where shcore.dll or the function is missing.
  static TGetDpiForMonitor entry = [] {
    HMODULE shcore = ::LoadLibraryA("shcore.dll");
    return shcore ? reinterpret_cast<TGetDpiForMonitor>(
                        reinterpret_cast<void*>(::GetProcAddress(shcore, "GetDpiForMonitor")))
                  : nullptr;
  }();
  return entry;
}

}  // namespace

int MonitorDpi(HWND window) {
  HMONITOR monitor = window ? ::MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST)
                            : ::MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
  if (auto entry = GetDpiForMonitorEntry()) {
    UINT dpiX = 0, dpiY = 0;
    // A failed call or a zero DPI falls through to the system's DPI below.
    if (SUCCEEDED(entry(monitor, 0, &dpiX, &dpiY)) && dpiY > 0) return static_cast<int>(dpiY);
  }
  int dpi = ::GetDeviceCaps(TWindowDC(nullptr).get(), LOGPIXELSY);
  return dpi > 0 ? dpi : kDesignDpi;
}
