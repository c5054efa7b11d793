#include "platform/gdi/gdi.h"

#include "platform/gdi/dib_convert.h"
#include "platform/kernel/checked_size.h"
#include "platform/kernel/kernel.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace {

struct Palette {
  std::vector<PALETTEENTRY> entries;
};

// The pixel buffer is a kernel block, so it counts against the memory cap
// and shows in the block tally; blocks never move unless resized, so its
// address stays valid for the bitmap's life.
struct Bitmap {
  LONG width = 0;
  LONG height = 0;
  HGLOBAL hPixels = nullptr;
  DWORD* pixels = nullptr;
};

struct Dc {
  HWND hWnd = nullptr;
  bool bScreenOrWindow = false;  // from GetDC, released by ReleaseDC
  gdi::PaintSurface* surface = nullptr;
  HPALETTE hPalette = nullptr;
  bool bBackground = true;
  HBITMAP hBitmap = nullptr;  // memory contexts
};

constexpr std::array<PALETTEENTRY, 20> kStaticColors = {{
    {0, 0, 0, 0},       {128, 0, 0, 0},     {0, 128, 0, 0},     {128, 128, 0, 0},   {0, 0, 128, 0},
    {128, 0, 128, 0},   {0, 128, 128, 0},   {192, 192, 192, 0}, {192, 220, 192, 0}, {166, 202, 240, 0},
    {255, 251, 240, 0}, {160, 160, 164, 0}, {128, 128, 128, 0}, {255, 0, 0, 0},     {0, 255, 0, 0},
    {255, 255, 0, 0},   {0, 0, 255, 0},     {255, 0, 255, 0},   {0, 255, 255, 0},   {255, 255, 255, 0},
}};
constexpr std::size_t kFirstFree = 10;
constexpr std::size_t kEndFree = 246;

bool SameColor(const PALETTEENTRY& a, const PALETTEENTRY& b) {
  return a.peRed == b.peRed && a.peGreen == b.peGreen && a.peBlue == b.peBlue;
}

struct GdiState {
  std::uintptr_t nextHandle = 1;
  std::unordered_map<HPALETTE, Palette> palettes;
  std::unordered_map<HBITMAP, Bitmap> bitmaps;
  std::unordered_map<HDC, Dc> dcs;
  HPALETTE hDefaultPalette = nullptr;
  std::array<PALETTEENTRY, 256> system{};
  std::function<void(HWND)> onPaletteChanged;

  GdiState() {
    hDefaultPalette = reinterpret_cast<HPALETTE>(nextHandle++);
    palettes[hDefaultPalette].entries.assign(kStaticColors.begin(), kStaticColors.end());
    ResetSystem();
  }

  void ResetSystem() {
    system.fill(PALETTEENTRY{0, 0, 0, 0});
    for (std::size_t i = 0; i < 10; ++i) {
      system[i] = kStaticColors[i];
      system[kEndFree + i] = kStaticColors[10 + i];
    }
  }

  template <typename H>
  H NewHandle() {
    return reinterpret_cast<H>(nextHandle++);
  }

  Dc* FindDc(HDC h) {
    auto it = dcs.find(h);
    return it == dcs.end() ? nullptr : &it->second;
  }
  Bitmap* FindBitmap(HBITMAP h) {
    auto it = bitmaps.find(h);
    return it == bitmaps.end() ? nullptr : &it->second;
  }

  HDC NewDc(Dc dc) {
    const HDC h = NewHandle<HDC>();
    dc.hPalette = hDefaultPalette;
    dcs.emplace(h, dc);
    return h;
  }
};

// The one GDI of the process, made on first use.
GdiState& GetGdiState() {
  static GdiState gdi;
  return gdi;
}

// Draws converted pixels onto whatever the context stands for.
BOOL DrawOnto(HDC hdcDest, int x, int y, const gdi::PixelView& src, int srcX, int srcY, int width,
              int height) {
  Dc* dest = GetGdiState().FindDc(hdcDest);
  if (dest == nullptr) return FALSE;
  // Clip the source rectangle to the pixels there are.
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
  width = static_cast<int>(std::min<std::int64_t>(width, std::int64_t{src.width} - srcX));
  height = static_cast<int>(std::min<std::int64_t>(height, std::int64_t{src.height} - srcY));
  if (width <= 0 || height <= 0) return TRUE;
  if (dest->surface != nullptr) {
    dest->surface->DrawPixels(x, y, src, srcX, srcY, width, height);
    return TRUE;
  }
  Bitmap* target = GetGdiState().FindBitmap(dest->hBitmap);
  if (target == nullptr) return TRUE;  // nothing to draw on
  for (int row = 0; row < height; ++row) {
    const std::int64_t ty = std::int64_t{y} + row;
    if (ty < 0 || ty >= target->height) continue;
    for (int col = 0; col < width; ++col) {
      const std::int64_t tx = std::int64_t{x} + col;
      if (tx < 0 || tx >= target->width) continue;
      target->pixels[ty * target->width + tx] =
          src.pixels[static_cast<std::int64_t>(srcY + row) * src.width + srcX + col];
    }
  }
  return TRUE;
}

// The bytes of a DIB's pixels: as much as the block they lie in holds,
// never more than the DIB itself needs. A packed DIB's pixels follow its
// header in the same block, so that block bounds them, even when they
// would begin at its very end.
std::size_t PixelBytes(const BITMAPINFOHEADER& h, const void* bits) {
  const std::int64_t height = DibRows(h);
  const bool rle = h.biCompression == BI_RLE8 || h.biCompression == BI_RLE4;
  const std::uint64_t need = rle ? h.biSizeImage
                                 : static_cast<std::uint64_t>(dib::RowBytes(h.biWidth, h.biBitCount)) *
                                       static_cast<std::uint64_t>(height);
  const auto header = reinterpret_cast<std::uintptr_t>(&h);
  const auto start = reinterpret_cast<std::uintptr_t>(bits);
  std::size_t inBlock = kernel::BytesFrom(&h);
  if (inBlock != 0 && start >= header && start - header <= inBlock) {
    inBlock -= start - header;
  } else {
    inBlock = kernel::BytesFrom(bits);
    if (inBlock == 0) return static_cast<std::size_t>(need);  // not in a block: as given
  }
  return static_cast<std::size_t>(std::min<std::uint64_t>(need, inBlock));
}

std::size_t TableBytes(const BITMAPINFO* info) {
  const BITMAPINFOHEADER& h = info->bmiHeader;
  const std::size_t want = 4 * dib::ConvertTableEntries(h.biClrUsed, h.biCompression, h.biBitCount);
  const std::size_t inBlock = kernel::BytesFrom(info);
  if (inBlock == 0) return want;
  const std::size_t size = info->bmiHeader.biSize;
  return inBlock > size ? std::min(want, inBlock - size) : 0;
}

// Bytes of the 32-bit pixels a converted DIB needs.
std::uint64_t ConvertedBytes(const BITMAPINFOHEADER& h) {
  return static_cast<std::uint64_t>(h.biWidth) * static_cast<std::uint64_t>(DibRows(h)) * 4;
}

const BYTE* TableOf(const BITMAPINFO* info) {
  return reinterpret_cast<const BYTE*>(info) + info->bmiHeader.biSize;
}

}  // namespace

// ---- Palettes ------------------------------------------------------------

HPALETTE CreatePalette(const LOGPALETTE* lpLogPalette) {
  if (lpLogPalette == nullptr || lpLogPalette->palVersion != 0x300 || lpLogPalette->palNumEntries == 0) {
    return nullptr;
  }
  Palette p;
  p.entries.assign(lpLogPalette->palPalEntry, lpLogPalette->palPalEntry + lpLogPalette->palNumEntries);
  const HPALETTE h = GetGdiState().NewHandle<HPALETTE>();
  GetGdiState().palettes.emplace(h, std::move(p));
  return h;
}

UINT GetPaletteEntries(HPALETTE hPal, UINT iStart, UINT nEntries, PALETTEENTRY* lpEntries) {
  auto it = GetGdiState().palettes.find(hPal);
  if (it == GetGdiState().palettes.end()) return 0;
  const auto& entries = it->second.entries;
  if (lpEntries == nullptr) return static_cast<UINT>(entries.size());
  if (iStart >= entries.size()) return 0;
  const UINT n = std::min<UINT>(nEntries, static_cast<UINT>(entries.size()) - iStart);
  std::copy_n(entries.begin() + iStart, n, lpEntries);
  return n;
}

BOOL DeleteObject(HPALETTE hObject) {
  if (hObject == GetGdiState().hDefaultPalette) return FALSE;
  return GetGdiState().palettes.erase(hObject) != 0 ? TRUE : FALSE;
}

BOOL DeleteObject(HBITMAP hObject) {
  auto it = GetGdiState().bitmaps.find(hObject);
  if (it == GetGdiState().bitmaps.end()) return FALSE;
  GlobalFree(it->second.hPixels);
  GetGdiState().bitmaps.erase(it);
  return TRUE;
}

// ---- Device contexts -----------------------------------------------------

HDC GetDC(HWND hWnd) {
  Dc dc;
  dc.hWnd = hWnd;
  dc.bScreenOrWindow = true;
  return GetGdiState().NewDc(dc);
}

int ReleaseDC(HWND, HDC hDC) {
  Dc* dc = GetGdiState().FindDc(hDC);
  if (dc == nullptr || !dc->bScreenOrWindow) return 0;
  GetGdiState().dcs.erase(hDC);
  return 1;
}

HDC CreateCompatibleDC(HDC hDC) {
  Dc dc;
  if (const Dc* from = GetGdiState().FindDc(hDC)) dc.hWnd = from->hWnd;
  return GetGdiState().NewDc(dc);
}

BOOL DeleteDC(HDC hDC) {
  Dc* dc = GetGdiState().FindDc(hDC);
  if (dc == nullptr || dc->bScreenOrWindow) return FALSE;
  GetGdiState().dcs.erase(hDC);
  return TRUE;
}

HPALETTE SelectPalette(HDC hDC, HPALETTE hPal, BOOL bForceBackground) {
  Dc* dc = GetGdiState().FindDc(hDC);
  if (dc == nullptr || !GetGdiState().palettes.contains(hPal)) return nullptr;
  const HPALETTE previous = dc->hPalette;
  dc->hPalette = hPal;
  dc->bBackground = bForceBackground != FALSE;
  return previous;
}

UINT RealizePalette(HDC hDC) {
  GdiState& g = GetGdiState();
  Dc* dc = g.FindDc(hDC);
  if (dc == nullptr) return 0;
  if (dc->hPalette == g.hDefaultPalette || dc->bBackground) return 0;
  // In the foreground the palette takes the free entries, in its own order;
  // colours the static entries hold need none.
  const auto& entries = g.palettes[dc->hPalette].entries;
  std::array<PALETTEENTRY, 256> next = g.system;
  std::size_t slot = kFirstFree;
  for (const PALETTEENTRY& e : entries) {
    if (slot == kEndFree) break;
    auto isStatic = [&](const PALETTEENTRY& s) { return SameColor(s, e); };
    if (std::any_of(kStaticColors.begin(), kStaticColors.end(), isStatic)) continue;
    if (std::any_of(next.begin() + kFirstFree, next.begin() + static_cast<long>(slot), isStatic)) {
      continue;
    }
    next[slot++] = PALETTEENTRY{e.peRed, e.peGreen, e.peBlue, 0};
  }
  UINT changed = 0;
  for (std::size_t i = kFirstFree; i < kEndFree; ++i) {
    if (!SameColor(next[i], g.system[i])) ++changed;
  }
  g.system = next;
  if (changed != 0 && g.onPaletteChanged) g.onPaletteChanged(dc->hWnd);
  return changed;
}

HBITMAP SelectObject(HDC hDC, HBITMAP hBitmap) {
  Dc* dc = GetGdiState().FindDc(hDC);
  if (dc == nullptr || dc->bScreenOrWindow || GetGdiState().FindBitmap(hBitmap) == nullptr)
    return nullptr;
  const HBITMAP previous = dc->hBitmap;
  dc->hBitmap = hBitmap;
  // A fresh memory context holds a 1 x 1 stock bitmap; null stands for it.
  return previous != nullptr ? previous : hBitmap;
}

// ---- Device bitmaps ------------------------------------------------------

namespace {
unsigned g_cbBesideEachPixel = 0;
}  // namespace

void gdi::SetBytesBesideEachPixel(unsigned bytes) { g_cbBesideEachPixel = bytes; }

bool gdi::DeviceBitmapFits(LONG width, std::int64_t rows) {
  if (width < 0 || rows < 0) return false;
  std::uint64_t pixels = 0;
  std::uint64_t bytes = 0;
  std::uint64_t held = 0;
  return checked::Mul(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(rows), &pixels) &&
         checked::Mul(pixels, 4, &bytes) && checked::FitsDword(bytes) && bytes <= kernel::MemoryCap() &&
         checked::Mul(pixels, 4 + std::uint64_t{g_cbBesideEachPixel}, &held) &&
         kernel::FitsTotalCap(held);
}

HBITMAP CreateDIBitmap(HDC, const BITMAPINFOHEADER* lpbmih, DWORD fdwInit, const void* lpbInit,
                       const BITMAPINFO* lpbmi, UINT fuUsage) {
  if (lpbmih == nullptr || lpbmih->biSize != sizeof(BITMAPINFOHEADER)) return nullptr;
  const BITMAPINFOHEADER& h = *lpbmih;
  if (!gdi::CanConvertDib(h) || fuUsage != DIB_RGB_COLORS) return nullptr;
  const bool init = (fdwInit & CBM_INIT) != 0 && lpbInit != nullptr && lpbmi != nullptr;
  if (!gdi::DeviceBitmapFits(h.biWidth, DibRows(h))) return nullptr;
  const std::uint64_t bytes = ConvertedBytes(h);
  const HGLOBAL hPixels = GlobalAlloc(init ? GMEM_MOVEABLE : GHND, static_cast<DWORD>(bytes));
  if (hPixels == nullptr) return nullptr;
  auto* pixels = static_cast<DWORD*>(GlobalLock(hPixels));
  if (init) {
    gdi::ConvertDib(h, TableOf(lpbmi), TableBytes(lpbmi), static_cast<const BYTE*>(lpbInit),
                    PixelBytes(h, lpbInit), pixels);
  }
  GlobalUnlock(hPixels);
  const HBITMAP hBitmap = GetGdiState().NewHandle<HBITMAP>();
  GetGdiState().bitmaps.emplace(hBitmap,
                                Bitmap{h.biWidth, static_cast<LONG>(DibRows(h)), hPixels, pixels});
  return hBitmap;
}

int GetObject(HBITMAP hBitmap, int cbBuffer, BITMAP* lpObject) {
  const Bitmap* b = GetGdiState().FindBitmap(hBitmap);
  if (b == nullptr) return 0;
  if (lpObject == nullptr) return sizeof(BITMAP);
  if (cbBuffer < static_cast<int>(sizeof(BITMAP))) return 0;
  *lpObject = BITMAP{0, b->width, b->height, b->width * 4, 1, 32, nullptr};
  return sizeof(BITMAP);
}

BOOL BitBlt(HDC hdcDest, int nXDest, int nYDest, int nWidth, int nHeight, HDC hdcSrc, int nXSrc,
            int nYSrc, DWORD dwRop) {
  if (dwRop != SRCCOPY) return FALSE;
  const Dc* src = GetGdiState().FindDc(hdcSrc);
  if (src == nullptr) return FALSE;
  const gdi::PixelView view = gdi::BitmapPixels(src->hBitmap);
  if (view.pixels == nullptr) return FALSE;
  return DrawOnto(hdcDest, nXDest, nYDest, view, nXSrc, nYSrc, nWidth, nHeight);
}

int SetDIBitsToDevice(HDC hDC, int xDest, int yDest, DWORD dwWidth, DWORD dwHeight, int xSrc, int ySrc,
                      UINT uStartScan, UINT cScanLines, const void* lpvBits, const BITMAPINFO* lpbmi,
                      UINT fuColorUse) {
  if (lpbmi == nullptr || lpvBits == nullptr || fuColorUse != DIB_RGB_COLORS) return 0;
  const BITMAPINFOHEADER& h = lpbmi->bmiHeader;
  if (h.biSize != sizeof(BITMAPINFOHEADER) || !gdi::CanConvertDib(h) || uStartScan != 0) return 0;
  const std::uint64_t bytes = ConvertedBytes(h);
  if (bytes > kernel::MemoryCap()) return 0;
  std::vector<DWORD> pixels(static_cast<std::size_t>(bytes / 4));
  gdi::ConvertDib(h, TableOf(lpbmi), TableBytes(lpbmi), static_cast<const BYTE*>(lpvBits),
                  PixelBytes(h, lpvBits), pixels.data());
  const gdi::PixelView view{pixels.data(), h.biWidth, static_cast<LONG>(DibRows(h))};
  // The source origin counts from the DIB's bottom row, as stored.
  const std::int64_t height = DibRows(h);
  const std::int64_t top = height - ySrc - dwHeight;
  if (!DrawOnto(hDC, xDest, yDest, view, xSrc, static_cast<int>(top), static_cast<int>(dwWidth),
                static_cast<int>(dwHeight))) {
    return 0;
  }
  return static_cast<int>(std::min<std::uint64_t>(cScanLines, static_cast<std::uint64_t>(height)));
}

namespace gdi {

HDC CreateSurfaceDC(HWND hWnd, PaintSurface* surface) {
  Dc dc;
  dc.hWnd = hWnd;
  dc.bScreenOrWindow = true;
  dc.surface = surface;
  return GetGdiState().NewDc(dc);
}

PixelView BitmapPixels(HBITMAP hBitmap) {
  const Bitmap* b = GetGdiState().FindBitmap(hBitmap);
  if (b == nullptr) return {};
  return {b->pixels, b->width, b->height};
}

void SetPaletteChangedHandler(std::function<void(HWND)> handler) {
  GetGdiState().onPaletteChanged = std::move(handler);
}

void ResetSystemPalette() { GetGdiState().ResetSystem(); }

void GetSystemPalette(PALETTEENTRY entries[256]) {
  std::copy(GetGdiState().system.begin(), GetGdiState().system.end(), entries);
}

std::size_t PaletteCount() { return GetGdiState().palettes.size() - 1; }
std::size_t BitmapCount() { return GetGdiState().bitmaps.size(); }
std::size_t DcCount() { return GetGdiState().dcs.size(); }

}  // namespace gdi
