// Palettes, device contexts and device bitmaps: the part of GDI the
// program relies on, for a true-colour display.
#pragma once

#include "platform/gdi/dib_layout.h"
#include "platform/kernel/win_types.h"

#include <cstddef>
#include <functional>

// ---- Bitmap structures, little-endian as stored in files -----------------

#pragma pack(push, 2)
struct BITMAPFILEHEADER {
  WORD bfType;
  DWORD bfSize;
  WORD bfReserved1;
  WORD bfReserved2;
  DWORD bfOffBits;
};
#pragma pack(pop)
static_assert(sizeof(BITMAPFILEHEADER) == 14);

struct BITMAPINFOHEADER {
  DWORD biSize;
  LONG biWidth;
  LONG biHeight;
  WORD biPlanes;
  WORD biBitCount;
  DWORD biCompression;
  DWORD biSizeImage;
  LONG biXPelsPerMeter;
  LONG biYPelsPerMeter;
  DWORD biClrUsed;
  DWORD biClrImportant;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40);

struct BITMAPCOREHEADER {
  DWORD bcSize;
  WORD bcWidth;
  WORD bcHeight;
  WORD bcPlanes;
  WORD bcBitCount;
};
static_assert(sizeof(BITMAPCOREHEADER) == 12);

struct RGBQUAD {
  BYTE rgbBlue;
  BYTE rgbGreen;
  BYTE rgbRed;
  BYTE rgbReserved;
};

struct RGBTRIPLE {
  BYTE rgbtBlue;
  BYTE rgbtGreen;
  BYTE rgbtRed;
};
static_assert(sizeof(RGBTRIPLE) == 3);

struct BITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  RGBQUAD bmiColors[1];
};

// A DIB's rows: a top-down DIB stores its height negated.
inline std::int64_t DibRows(const BITMAPINFOHEADER& h) {
  return h.biHeight < 0 ? -std::int64_t{h.biHeight} : h.biHeight;
}

struct PALETTEENTRY {
  BYTE peRed;
  BYTE peGreen;
  BYTE peBlue;
  BYTE peFlags;
};

struct LOGPALETTE {
  WORD palVersion;
  WORD palNumEntries;
  PALETTEENTRY palPalEntry[1];
};

// A device bitmap's description; the sizes are 32-bit so that wide images
// keep their full extent.
struct BITMAP {
  LONG bmType;
  LONG bmWidth;
  LONG bmHeight;
  LONG bmWidthBytes;
  WORD bmPlanes;
  WORD bmBitsPixel;
  void* bmBits;
};

inline constexpr DWORD CBM_INIT = 0x04;
inline constexpr UINT DIB_RGB_COLORS = 0;
inline constexpr DWORD SRCCOPY = 0x00CC0020;

// ---- Palettes ------------------------------------------------------------

HPALETTE CreatePalette(const LOGPALETTE* lpLogPalette);
// Entries copied out of a palette; the count of entries it holds when
// lpEntries is null.
UINT GetPaletteEntries(HPALETTE hPal, UINT iStart, UINT nEntries, PALETTEENTRY* lpEntries);
BOOL DeleteObject(HPALETTE hObject);
BOOL DeleteObject(HBITMAP hObject);

// ---- Device contexts -----------------------------------------------------

// A context for a window's client area; GetDC(nullptr) is the screen's.
HDC GetDC(HWND hWnd);
int ReleaseDC(HWND hWnd, HDC hDC);
HDC CreateCompatibleDC(HDC hDC);
BOOL DeleteDC(HDC hDC);

// Gives the palette the context held before (a new context holds the
// default palette), or null when either handle is bad.
HPALETTE SelectPalette(HDC hDC, HPALETTE hPal, BOOL bForceBackground);
// Maps the context's palette into the system palette. Realized in the
// foreground it may take over the free entries; the result is how many
// system-palette entries changed.
UINT RealizePalette(HDC hDC);

HBITMAP SelectObject(HDC hDC, HBITMAP hBitmap);

// ---- Device bitmaps ------------------------------------------------------

// With CBM_INIT and DIB_RGB_COLORS: a bitmap of the DIB's width and height
// holding its pixels converted through its colour table. 0 when the DIB is
// one the conversion does not define, or its pixels cannot be held.
HBITMAP CreateDIBitmap(HDC hDC, const BITMAPINFOHEADER* lpbmih, DWORD fdwInit, const void* lpbInit,
                       const BITMAPINFO* lpbmi, UINT fuUsage);
int GetObject(HBITMAP hBitmap, int cbBuffer, BITMAP* lpObject);

BOOL BitBlt(HDC hdcDest, int nXDest, int nYDest, int nWidth, int nHeight, HDC hdcSrc, int nXSrc,
            int nYSrc, DWORD dwRop);
int SetDIBitsToDevice(HDC hDC, int xDest, int yDest, DWORD dwWidth, DWORD dwHeight, int xSrc, int ySrc,
                      UINT uStartScan, UINT cScanLines, const void* lpvBits, const BITMAPINFO* lpbmi,
                      UINT fuColorUse);

namespace gdi {

// Pixels are 0x00RRGGBB, rows top first, `width` pixels a row.
struct PixelView {
  const DWORD* pixels = nullptr;
  LONG width = 0;
  LONG height = 0;
};

// A rectangle [left, right) x [top, bottom).
struct SurfaceBox {
  std::int64_t left = 0, top = 0, right = 0, bottom = 0;
};

// Where a window's context draws: the framework gives each paint context
// a surface that puts the pixels on the screen.
class PaintSurface {
 public:
  virtual ~PaintSurface() = default;
  // The part of the surface that shows, in the coordinates DrawPixels
  // takes; false when all of it may. Pixels drawn outside it are not
  // asked for, so a bitmap's rows that do not show are not converted.
  virtual bool VisibleBox(SurfaceBox* pBox) const {
    (void)pBox;
    return false;
  }
  // Draws the pixels of `source` within (srcX, srcY, width, height) with
  // their top-left corner at (x, y) of the surface.
  virtual void DrawPixels(int x, int y, const PixelView& source, int srcX, int srcY, int width,
                          int height) = 0;
};

HDC CreateSurfaceDC(HWND hWnd, PaintSurface* surface);

// Whether a device bitmap of width x rows can be made at all: 4 bytes a
// pixel, within the memory cap and within 32 bits. Readers ask before they
// read a pixel, so that a file that can never be shown costs no decoding.
bool DeviceBitmapFits(LONG width, std::int64_t rows);

// Under the kernel's total cap, DeviceBitmapFits also asks that the
// bitmap's pixels fit in what the cap leaves, together with the kernel's
// BytesBesideEachPixel a pixel that its holder will keep beside them.

// A device bitmap's pixels, all of them converted, valid until the bitmap
// is deleted. Empty for a bad handle.
PixelView BitmapPixels(HBITMAP hBitmap);

// For tests and fuzzers: about how many pixels a device bitmap made from a
// DIB converts at a time (0 gives back the default).
void SetBandPixels(std::uint64_t pixels);
// For tests: the rows of a device bitmap converted so far (all of them for
// one made whole at once); 0 for a bad handle.
std::int64_t ConvertedRows(HBITMAP hBitmap);

// The window whose context realized a palette that changed the system
// palette; the framework turns it into WM_PALETTECHANGED for the frames.
void SetPaletteChangedHandler(std::function<void(HWND hWndPalChange)> handler);

// Puts the system palette back to its static colours alone.
void ResetSystemPalette();
// The system palette's 256 entries.
void GetSystemPalette(PALETTEENTRY entries[256]);

// Live objects, for tests that check nothing is left behind.
std::size_t PaletteCount();
std::size_t BitmapCount();
std::size_t DcCount();

}  // namespace gdi
