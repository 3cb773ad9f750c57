#pragma once
// Sizes are designed at 96 DPI and scaled to the screen's.

#include <windows.h>

inline constexpr int kDesignDpi = 96;

// A 96-DPI length at this DPI, rounded as MulDiv rounds.
inline int ScaleToDpi(int value, int dpi) { return ::MulDiv(value, dpi, kDesignDpi); }

// The smallest 96-DPI length that ScaleToDpi makes at least value pixels.
inline int ScaleFromDpiUp(int value, int dpi) { return (value * kDesignDpi + dpi - 1) / dpi; }

// The DPI of the monitor nearest to the window, or of the primary monitor
// when window is nullptr; the system's DPI where the system has no
// per-monitor DPI.
int MonitorDpi(HWND window);
