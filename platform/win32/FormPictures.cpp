// The pictures of a form's controls, scaled to its DPI: a picture control's
// bitmap and a button's glyph with its transparent colour.
#include <windows.h>
#include <commctrl.h>

#include <utility>

#include "platform/win32/Dpi.h"
#include "platform/win32/Form.h"
#include "platform/win32/FormItem.h"
#include "platform/win32/Gdi.h"

namespace {

constexpr int kGlyphSize = 16;

// A copy of the bitmap at another size, for the screen.
TBitmapHandle StretchBitmap(HBITMAP source, int width, int height, int mode) {
  // The source's own width and height become the rectangle StretchBlt reads from.
  BITMAP info{};
  ::GetObjectA(source, sizeof(info), &info);
  TWindowDC screen(nullptr);
  // Compatible with the screen, not a memory DC, whose first bitmap is monochrome, so the copy
  // keeps its colours.
  TBitmapHandle result(::CreateCompatibleBitmap(screen.get(), width, height));
  TMemoryDC from(::CreateCompatibleDC(screen.get()));
  TMemoryDC to(::CreateCompatibleDC(screen.get()));
  // Declared after both DCs so the old bitmaps go back before the DCs are deleted.
  TSelection fromSource(from.get(), source);
  TSelection toResult(to.get(), result.get());
  ::SetStretchBltMode(to.get(), mode);
  ::SetBrushOrgEx(to.get(), 0, 0, nullptr);
  ::StretchBlt(to.get(), 0, 0, width, height, from.get(), 0, 0, info.bmWidth, info.bmHeight,
               SRCCOPY);
  return result;
}

// Rows count down from the top in the DC, so bmHeight - 1 is the bottom row; its first pixel
// becomes the glyph's transparent colour.
COLORREF BottomLeftPixel(HBITMAP bitmap) {
  BITMAP info{};
  ::GetObjectA(bitmap, sizeof(info), &info);
  TMemoryDC dc(::CreateCompatibleDC(nullptr));
  TSelection selected(dc.get(), bitmap);
  return ::GetPixel(dc.get(), 0, info.bmHeight - 1);
}

}  // namespace

void TForm::ApplyPicture(TItem& item, HBITMAP bitmap) {
  BITMAP info{};
  // Anything GetObjectA cannot describe as a bitmap leaves the control unchanged.
  if (!::GetObjectA(bitmap, sizeof(info), &info)) return;
  if (item.row.kind == TControlKind::Picture) {
    // The control is resized to the scaled picture so none of it is cut off or padded.
    int width = ScaleToDpi(info.bmWidth, dpi_), height = ScaleToDpi(info.bmHeight, dpi_);
    item.shown = StretchBitmap(bitmap, width, height, HALFTONE);
    ::SendMessageA(item.handle, STM_SETIMAGE, IMAGE_BITMAP,
                   reinterpret_cast<LPARAM>(item.shown.get()));
    ::SetWindowPos(item.handle, nullptr, 0, 0, width, height,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  } else if (item.row.kind == TControlKind::BitButton) {
    int size = ScaleToDpi(kGlyphSize, dpi_);
    // Read from the unscaled source, before stretching could change it.
    COLORREF transparent = BottomLeftPixel(bitmap);
    // Nearest-pixel scaling keeps the transparent colour free of blends.
    item.shown = StretchBitmap(bitmap, size, size, COLORONCOLOR);
    // Room for one image; the list owns the mask made from the transparent colour.
    item.glyphs.reset(::ImageList_Create(size, size, ILC_COLOR24 | ILC_MASK, 1, 0));
    ::ImageList_AddMasked(item.glyphs.get(), item.shown.get(), transparent);
    // A left margin of 4 at 96 DPI between the glyph and the button's edge.
    BUTTON_IMAGELIST list{
        item.glyphs.get(), {ScaleToDpi(4, dpi_), 0, 0, 0}, BUTTON_IMAGELIST_ALIGN_LEFT};
    ::SendMessageA(item.handle, BCM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(&list));
  }
}

void TForm::SetPicture(std::string_view name, TBitmapHandle bitmap) {
  TItem& item = ItemByName(name);
  // An empty handle only clears the source; nothing is applied.
  item.source = std::move(bitmap);
  if (item.source) ApplyPicture(item, item.source.get());
}
