// Device contexts, and the copies of pixels onto whatever they stand for.
#include "platform/gdi/device_bitmap.h"

#include "platform/kernel/kernel.h"

#include <algorithm>
#include <memory>
#include <new>

using gdi::GetGdiState;

namespace {

// A copy of width x height pixels from (srcX, srcY) of a source to (x, y)
// of a destination, in 64 bits so no clipping overflows.
struct Blit {
  std::int64_t x, y, srcX, srcY, width, height;

  // Keeps the part whose source lies within a picture of cx x cy pixels.
  void ClipSource(std::int64_t cx, std::int64_t cy) {
    if (srcX < 0) {
      x -= srcX;
      width += srcX;
      srcX = 0;
    }
    if (srcY < 0) {
      y -= srcY;
      height += srcY;
      srcY = 0;
    }
    width = std::min(width, cx - srcX);
    height = std::min(height, cy - srcY);
  }
  // Keeps the part whose destination lies within [left, right) x [top, bottom).
  void ClipDest(std::int64_t left, std::int64_t top, std::int64_t right, std::int64_t bottom) {
    if (x < left) {
      srcX += left - x;
      width -= left - x;
      x = left;
    }
    if (y < top) {
      srcY += top - y;
      height -= top - y;
      y = top;
    }
    width = std::min(width, right - x);
    height = std::min(height, bottom - y);
  }
  bool Empty() const { return width <= 0 || height <= 0; }
};

// Draws a bitmap's pixels onto whatever the context stands for. Only the
// rows that land where the destination shows are read, and converted
// first where they are not yet.
BOOL DrawOnto(HDC hdcDest, int x, int y, const gdi::Bitmap& source, int srcX, int srcY, int width,
              int height) {
  gdi::Dc* dest = GetGdiState().FindDc(hdcDest);
  if (dest == nullptr) return FALSE;
  Blit b{x, y, srcX, srcY, width, height};
  b.ClipSource(source.width, source.height);
  if (b.Empty()) return TRUE;
  const gdi::PixelView src = source.View();
  if (dest->surface != nullptr) {
    gdi::SurfaceBox box;
    if (dest->surface->VisibleBox(&box)) {
      b.ClipDest(box.left, box.top, box.right, box.bottom);
      if (b.Empty()) return TRUE;
    }
    source.EnsureRows(b.srcY, b.srcY + b.height);
    dest->surface->DrawPixels(static_cast<int>(b.x), static_cast<int>(b.y), src,
                              static_cast<int>(b.srcX), static_cast<int>(b.srcY),
                              static_cast<int>(b.width), static_cast<int>(b.height));
    return TRUE;
  }
  gdi::Bitmap* target = GetGdiState().FindBitmap(dest->hBitmap);
  if (target == nullptr) return TRUE;  // nothing to draw on
  b.ClipDest(0, 0, target->width, target->height);
  if (b.Empty()) return TRUE;
  // Drawn-on pixels must never be overwritten by a later conversion.
  target->EnsureAll();
  source.EnsureRows(b.srcY, b.srcY + b.height);
  for (std::int64_t row = 0; row < b.height; ++row) {
    // Pixel by pixel, front to back, so a bitmap drawn onto itself copies
    // as it always has.
    const DWORD* from = src.pixels + (b.srcY + row) * src.width + b.srcX;
    DWORD* to = target->pixels + (b.y + row) * target->width + b.x;
    for (std::int64_t col = 0; col < b.width; ++col) to[col] = from[col];
  }
  return TRUE;
}

}  // namespace

HDC GetDC(HWND hWnd) {
  gdi::Dc dc;
  dc.hWnd = hWnd;
  dc.bScreenOrWindow = true;
  return GetGdiState().NewDc(dc);
}

int ReleaseDC(HWND, HDC hDC) {
  gdi::Dc* dc = GetGdiState().FindDc(hDC);
  if (dc == nullptr || !dc->bScreenOrWindow) return 0;
  GetGdiState().dcs.erase(hDC);
  return 1;
}

HDC CreateCompatibleDC(HDC hDC) {
  gdi::Dc dc;
  if (const gdi::Dc* from = GetGdiState().FindDc(hDC)) dc.hWnd = from->hWnd;
  return GetGdiState().NewDc(dc);
}

BOOL DeleteDC(HDC hDC) {
  gdi::Dc* dc = GetGdiState().FindDc(hDC);
  if (dc == nullptr || dc->bScreenOrWindow) return FALSE;
  GetGdiState().dcs.erase(hDC);
  return TRUE;
}

HBITMAP SelectObject(HDC hDC, HBITMAP hBitmap) {
  gdi::Dc* dc = GetGdiState().FindDc(hDC);
  if (dc == nullptr || dc->bScreenOrWindow || GetGdiState().FindBitmap(hBitmap) == nullptr)
    return nullptr;
  const HBITMAP previous = dc->hBitmap;
  dc->hBitmap = hBitmap;
  // A fresh memory context holds a 1 x 1 stock bitmap; null stands for it.
  return previous != nullptr ? previous : hBitmap;
}

HDC gdi::CreateSurfaceDC(HWND hWnd, PaintSurface* surface) {
  Dc dc;
  dc.hWnd = hWnd;
  dc.bScreenOrWindow = true;
  dc.surface = surface;
  return GetGdiState().NewDc(dc);
}

BOOL BitBlt(HDC hdcDest, int nXDest, int nYDest, int nWidth, int nHeight, HDC hdcSrc, int nXSrc,
            int nYSrc, DWORD dwRop) {
  if (dwRop != SRCCOPY) return FALSE;
  const gdi::Dc* src = GetGdiState().FindDc(hdcSrc);
  if (src == nullptr) return FALSE;
  const gdi::Bitmap* bitmap = GetGdiState().FindBitmap(src->hBitmap);
  if (bitmap == nullptr || bitmap->pixels == nullptr) return FALSE;
  return DrawOnto(hdcDest, nXDest, nYDest, *bitmap, nXSrc, nYSrc, nWidth, nHeight);
}

int SetDIBitsToDevice(HDC hDC, int xDest, int yDest, DWORD dwWidth, DWORD dwHeight, int xSrc, int ySrc,
                      UINT uStartScan, UINT cScanLines, const void* lpvBits, const BITMAPINFO* lpbmi,
                      UINT fuColorUse) {
  if (lpbmi == nullptr || lpvBits == nullptr || fuColorUse != DIB_RGB_COLORS) return 0;
  const BITMAPINFOHEADER& h = lpbmi->bmiHeader;
  if (!gdi::CanHoldDib(h) || uStartScan != 0) return 0;
  const std::int64_t height = DibRows(h);
  // Room for the whole picture, of which only the rows drawn are converted
  // and so touched.
  const auto count = static_cast<std::size_t>(h.biWidth) * static_cast<std::size_t>(height);
  const std::unique_ptr<DWORD[]> pixels(new (std::nothrow) DWORD[count]);
  if (pixels == nullptr) return 0;
  const gdi::Bitmap view{h.biWidth, static_cast<LONG>(height), nullptr, pixels.get(),
                         gdi::MakeLazyPixels(gdi::SourceOf(h, lpvBits, lpbmi), pixels.get())};
  // The source origin counts from the DIB's bottom row, as stored.
  const std::int64_t top = height - ySrc - dwHeight;
  if (!DrawOnto(hDC, xDest, yDest, view, xSrc, static_cast<int>(top), static_cast<int>(dwWidth),
                static_cast<int>(dwHeight))) {
    return 0;
  }
  return static_cast<int>(std::min<std::uint64_t>(cScanLines, static_cast<std::uint64_t>(height)));
}
