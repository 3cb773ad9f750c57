/*
 * Checks the ownership wrappers. TFileHandle closes its kernel handle on reset or destruction, a
 * move leaves the source empty, and release gives ownership back to the caller. TSelection selects
 * a GDI object into a DC and puts the one it replaced back when it leaves its scope.
 */
#include <windows.h>
#include <gtest/gtest.h>

#include "platform/win32/Gdi.h"
#include "platform/win32/Handle.h"

namespace {

bool IsOpen(HANDLE handle) {
  DWORD flags = 0;
  // GetHandleInformation fails on a handle that is not open, so it serves as an open/closed probe.
  return ::GetHandleInformation(handle, &flags) != FALSE;
}

TEST(UniqueHandle, OwnsARealKernelHandle) {
  const HANDLE event = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(event, nullptr);
  TFileHandle from(event);
  TFileHandle to(std::move(from));
  EXPECT_FALSE(from);
  EXPECT_TRUE(IsOpen(event));
  to.reset();
  EXPECT_FALSE(IsOpen(event));

  const HANDLE kept = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(kept, nullptr);
  {
    TFileHandle owner(kept);
    // release hands the handle back without closing it, so the end of this scope leaves it open.
    EXPECT_EQ(owner.release(), kept);
  }
  EXPECT_TRUE(IsOpen(kept));
  { TFileHandle again(kept); }
  EXPECT_FALSE(IsOpen(kept));
}

}  // namespace

namespace {

HGDIOBJ CurrentFont(HDC dc) { return ::GetCurrentObject(dc, OBJ_FONT); }

}  // namespace

// The object a scope selected goes out with it, innermost first, so that
// neither the context nor the font is freed while the other holds it.
TEST(GdiScope, SelectionPutsTheReplacedObjectBack) {
  TMemoryDC dc(::CreateCompatibleDC(nullptr));
  ASSERT_TRUE(dc);
  HGDIOBJ original = CurrentFont(dc.get());
  TFontHandle font(::CreateFontA(-11, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, ANSI_CHARSET,
                                 OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                                 DEFAULT_PITCH | FF_DONTCARE, "Verdana"));
  {
    TSelection selected(dc.get(), font.get());
    EXPECT_EQ(CurrentFont(dc.get()), font.get());
    {
      // A nested selection must restore the font selected by the outer scope, not the DC's
      // original font.
      TSelection stock(dc.get(), ::GetStockObject(SYSTEM_FONT));
      EXPECT_EQ(CurrentFont(dc.get()), ::GetStockObject(SYSTEM_FONT));
    }
    EXPECT_EQ(CurrentFont(dc.get()), font.get());
  }
  EXPECT_EQ(CurrentFont(dc.get()), original);
}
