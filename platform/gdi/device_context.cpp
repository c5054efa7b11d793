// Device contexts, and the copies of pixels onto whatever they stand for.
#include "platform/gdi/device_bitmap.h"

#include <algorithm>
#include <climits>
#include <vector>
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

// Draws a bitmap's pixels one for one at device pixel (x, y) onto whatever
// the context stands for. Only the rows that land where the destination
// shows are read, and converted first where they are not yet.
BOOL CopyOnto(const gdi::Dc& dest, std::int64_t x, std::int64_t y, const gdi::Bitmap& source,
              std::int64_t srcX, std::int64_t srcY, std::int64_t width, std::int64_t height) {
  Blit b{x, y, srcX, srcY, width, height};
  b.ClipSource(source.width, source.height);
  if (b.Empty()) return TRUE;
  const gdi::PixelView src = source.View();
  if (dest.surface != nullptr) {
    gdi::SurfaceBox box;
    if (dest.surface->VisibleBox(&box)) {
      b.ClipDest(box.left, box.top, box.right, box.bottom);
      if (b.Empty()) return TRUE;
    }
    source.EnsureRows(b.srcY, b.srcY + b.height);
    dest.surface->DrawPixels(static_cast<int>(b.x), static_cast<int>(b.y), src, static_cast<int>(b.srcX),
                             static_cast<int>(b.srcY), static_cast<int>(b.width),
                             static_cast<int>(b.height));
    return TRUE;
  }
  gdi::Bitmap* target = GetGdiState().FindBitmap(dest.hBitmap);
  if (target == nullptr) return TRUE;  // nothing to draw on
  b.ClipDest(0, 0, target->width, target->height);
  if (b.Empty()) return TRUE;
  // Drawn-on pixels must never be overwritten by a later conversion, nor
  // shown from what was kept of them before.
  target->EnsureAll();
  target->Forget();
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

// Cuts one axis of a stretch's source to [0, extent) of its picture, and
// the device pixels it lands on by the same fraction; false when nothing
// of it is left.
bool CutAxis(std::int64_t* pSrc, std::int64_t* pSrcExtent, std::int64_t* pDest,
             std::int64_t* pDestExtent, std::int64_t extent) {
  const std::int64_t a0 = std::max<std::int64_t>(*pSrc, 0);
  const std::int64_t a1 = std::min(*pSrc + *pSrcExtent, extent);
  if (a1 <= a0) return false;
  auto at = [&](std::int64_t a) {
    return static_cast<std::int64_t>(static_cast<__int128>(a - *pSrc) * *pDestExtent / *pSrcExtent);
  };
  const std::int64_t d0 = at(a0);
  const std::int64_t d1 = at(a1);
  *pDest += d0;
  *pDestExtent = d1 - d0;
  *pSrc = a0;
  *pSrcExtent = a1 - a0;
  return *pDestExtent > 0;
}

// About this many pixels are stretched at a time where none are kept.
constexpr std::int64_t kTilePixels = std::int64_t{1} << 20;

// Draws a bitmap's pixels stretched to the device pixels (x, y, width,
// height). Only the part that shows is made; where it is averaged onto a
// window, the averaged picture is kept for the paints that follow.
BOOL StretchOnto(const gdi::Dc& dest, std::int64_t x, std::int64_t y, std::int64_t width,
                 std::int64_t height, const gdi::Bitmap& source, std::int64_t srcX, std::int64_t srcY,
                 std::int64_t srcWidth, std::int64_t srcHeight) {
  gdi::StretchShape shape{srcX, srcY, srcWidth, srcHeight, width, height, dest.mapping.stretchMode};
  if (!CutAxis(&shape.srcX, &shape.srcWidth, &x, &shape.width, source.width) ||
      !CutAxis(&shape.srcY, &shape.srcHeight, &y, &shape.height, source.height)) {
    return TRUE;
  }
  // What shows, in device pixels: within the window's visible part or the
  // target bitmap, and within the coordinates a surface takes.
  gdi::SurfaceBox box{INT_MIN, INT_MIN, INT_MAX, INT_MAX};
  gdi::Bitmap* target = nullptr;
  if (dest.surface != nullptr) {
    gdi::SurfaceBox visible;
    if (dest.surface->VisibleBox(&visible)) box = visible;
  } else {
    target = GetGdiState().FindBitmap(dest.hBitmap);
    if (target == nullptr) return TRUE;
    box = {0, 0, target->width, target->height};
  }
  const gdi::SurfaceBox part{
      std::max<std::int64_t>(box.left - x, 0), std::max<std::int64_t>(box.top - y, 0),
      std::min(box.right - x, shape.width), std::min(box.bottom - y, shape.height)};
  if (part.right <= part.left || part.bottom <= part.top) return TRUE;
  const gdi::PixelView src = source.View();
  auto ensure = [&](gdi::RowSpan rows) { source.EnsureRows(rows.top, rows.bottom, true); };
  if (dest.surface != nullptr && (gdi::AveragesX(shape) || gdi::AveragesY(shape))) {
    if (gdi::StretchCache* cache = source.Stretched()) {
      const gdi::PixelView made = cache->Rows(src, shape, part.top, part.bottom, ensure);
      if (made.pixels != nullptr) {
        dest.surface->DrawPixels(static_cast<int>(x + part.left), static_cast<int>(y + part.top), made,
                                 static_cast<int>(part.left), static_cast<int>(part.top),
                                 static_cast<int>(part.right - part.left),
                                 static_cast<int>(part.bottom - part.top));
        return TRUE;
      }
    }
  }
  if (target != nullptr) {
    target->EnsureAll();
    target->Forget();
  }
  // Tile by tile, each made into one buffer and drawn.
  const std::int64_t tileWidth = std::min(part.right - part.left, kTilePixels);
  const std::int64_t tileRows = std::max<std::int64_t>(1, kTilePixels / tileWidth);
  thread_local std::vector<DWORD> scratch;
  scratch.resize(static_cast<std::size_t>(tileWidth * std::min(tileRows, part.bottom - part.top)));
  for (std::int64_t top = part.top; top < part.bottom; top += tileRows) {
    for (std::int64_t left = part.left; left < part.right; left += tileWidth) {
      const gdi::SurfaceBox tile{left, top, std::min(left + tileWidth, part.right),
                                 std::min(top + tileRows, part.bottom)};
      const std::int64_t cx = tile.right - tile.left;
      const std::int64_t cy = tile.bottom - tile.top;
      ensure(gdi::SourceRowsOf(shape, tile.top, tile.bottom));
      gdi::StretchPart(src, shape, tile, scratch.data(), true);
      if (target == nullptr) {
        dest.surface->DrawPixels(
            static_cast<int>(x + tile.left), static_cast<int>(y + tile.top),
            gdi::PixelView{scratch.data(), static_cast<LONG>(cx), static_cast<LONG>(cy)}, 0, 0,
            static_cast<int>(cx), static_cast<int>(cy));
        continue;
      }
      for (std::int64_t row = 0; row < cy; ++row) {
        std::copy_n(scratch.data() + row * cx, cx,
                    target->pixels + (y + tile.top + row) * target->width + x + tile.left);
      }
    }
  }
  return TRUE;
}

// A logical rectangle of a context in its device pixels.
struct DeviceBox {
  std::int64_t x, y, width, height;
};
DeviceBox ToDevice(const gdi::Mapping& m, std::int64_t x, std::int64_t y, std::int64_t width,
                   std::int64_t height) {
  const std::int64_t x0 = m.ToDeviceX(x);
  const std::int64_t y0 = m.ToDeviceY(y);
  return {x0, y0, m.ToDeviceX(x + width) - x0, m.ToDeviceY(y + height) - y0};
}

// Draws the source rectangle of a bitmap, in its own pixels, onto the
// destination's logical rectangle: one for one where the destination maps
// to as many device pixels, stretched where it does not.
BOOL DrawOnto(HDC hdcDest, std::int64_t x, std::int64_t y, std::int64_t width, std::int64_t height,
              const gdi::Bitmap& source, std::int64_t srcX, std::int64_t srcY, std::int64_t srcWidth,
              std::int64_t srcHeight) {
  const gdi::Dc* dest = GetGdiState().FindDc(hdcDest);
  if (dest == nullptr) return FALSE;
  if (width <= 0 || height <= 0 || srcWidth <= 0 || srcHeight <= 0) return TRUE;
  const DeviceBox d = ToDevice(dest->mapping, x, y, width, height);
  if (d.width < 0 || d.height < 0) return FALSE;  // mirrored
  if (d.width == srcWidth && d.height == srcHeight)
    return CopyOnto(*dest, d.x, d.y, source, srcX, srcY, d.width, d.height);
  if (d.width == 0 || d.height == 0) return TRUE;
  return StretchOnto(*dest, d.x, d.y, d.width, d.height, source, srcX, srcY, srcWidth, srcHeight);
}

// The bitmap a source context holds, or null.
const gdi::Bitmap* SourceBitmap(HDC hdcSrc, const gdi::Dc** ppSrc) {
  const gdi::Dc* src = GetGdiState().FindDc(hdcSrc);
  if (src == nullptr) return nullptr;
  const gdi::Bitmap* bitmap = GetGdiState().FindBitmap(src->hBitmap);
  if (bitmap == nullptr || bitmap->pixels == nullptr) return nullptr;
  *ppSrc = src;
  return bitmap;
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
  return StretchBlt(hdcDest, nXDest, nYDest, nWidth, nHeight, hdcSrc, nXSrc, nYSrc, nWidth, nHeight,
                    dwRop);
}

BOOL StretchBlt(HDC hdcDest, int nXDest, int nYDest, int nWidthDest, int nHeightDest, HDC hdcSrc,
                int nXSrc, int nYSrc, int nWidthSrc, int nHeightSrc, DWORD dwRop) {
  if (dwRop != SRCCOPY) return FALSE;
  const gdi::Dc* src = nullptr;
  const gdi::Bitmap* bitmap = SourceBitmap(hdcSrc, &src);
  if (bitmap == nullptr) return FALSE;
  // The source's rectangle in its device pixels, the bitmap's own.
  const DeviceBox box = ToDevice(src->mapping, nXSrc, nYSrc, nWidthSrc, nHeightSrc);
  if ((box.width >= 0) != (nWidthSrc >= 0) || (box.height >= 0) != (nHeightSrc >= 0))
    return FALSE;  // mirrored
  return DrawOnto(hdcDest, nXDest, nYDest, nWidthDest, nHeightDest, *bitmap, box.x, box.y, box.width,
                  box.height);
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
  const gdi::Bitmap view{h.biWidth,
                         static_cast<LONG>(height),
                         nullptr,
                         pixels.get(),
                         gdi::MakeLazyPixels(gdi::SourceOf(h, lpvBits, lpbmi), pixels.get()),
                         nullptr};
  // The source origin counts from the DIB's bottom row, as stored.
  const std::int64_t top = height - ySrc - dwHeight;
  const auto cx = static_cast<int>(dwWidth);
  const auto cy = static_cast<int>(dwHeight);
  if (!DrawOnto(hDC, xDest, yDest, cx, cy, view, xSrc, static_cast<int>(top), cx, cy)) {
    return 0;
  }
  return static_cast<int>(std::min<std::uint64_t>(cScanLines, static_cast<std::uint64_t>(height)));
}
