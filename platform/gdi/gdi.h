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

// ---- Coordinates ---------------------------------------------------------

// A context maps logical coordinates to device pixels:
//   device = (logical - window origin) x viewport extent / window extent
//            + viewport origin,
// rounded to the nearest pixel, halves away from zero. Under MM_TEXT both
// extents are 1 and setting them changes nothing; under MM_ANISOTROPIC they
// are what was set, and a copy of pixels stretches to the extent its
// destination maps to.
inline constexpr int MM_TEXT = 1;
inline constexpr int MM_ANISOTROPIC = 8;

// The mode the context had, or 0 when the handle or the mode is bad.
// Changing to MM_TEXT makes both extents 1 again.
int SetMapMode(HDC hDC, int iMode);
int GetMapMode(HDC hDC);
// The previous value goes to the last argument unless it is null. An
// extent of 0 is refused.
BOOL SetWindowExtEx(HDC hDC, int x, int y, SIZE* lpSize);
BOOL SetViewportExtEx(HDC hDC, int x, int y, SIZE* lpSize);
BOOL SetWindowOrgEx(HDC hDC, int x, int y, POINT* lpPoint);
BOOL SetViewportOrgEx(HDC hDC, int x, int y, POINT* lpPoint);
BOOL GetWindowExtEx(HDC hDC, SIZE* lpSize);
BOOL GetViewportExtEx(HDC hDC, SIZE* lpSize);
BOOL GetWindowOrgEx(HDC hDC, POINT* lpPoint);
BOOL GetViewportOrgEx(HDC hDC, POINT* lpPoint);
// Maps nCount points in place, logical to device and back.
BOOL LPtoDP(HDC hDC, POINT* lpPoints, int nCount);
BOOL DPtoLP(HDC hDC, POINT* lpPoints, int nCount);

// How a copy stretches. HALFTONE shrinks by the area average: each device
// pixel is the mean of the source pixels it covers, each weighted by the
// exact fraction of it that is covered; it enlarges by repeating pixels, so
// every source pixel becomes a sharp block. COLORONCOLOR takes the source
// pixel under each device pixel's centre, shrinking or enlarging; on this
// true-colour device BLACKONWHITE and WHITEONBLACK, the default, do the
// same. At one source pixel a device pixel every mode copies.
inline constexpr int BLACKONWHITE = 1;
inline constexpr int WHITEONBLACK = 2;
inline constexpr int COLORONCOLOR = 3;
inline constexpr int HALFTONE = 4;
inline constexpr int STRETCH_ANDSCANS = BLACKONWHITE;
inline constexpr int STRETCH_ORSCANS = WHITEONBLACK;
inline constexpr int STRETCH_DELETESCANS = COLORONCOLOR;
inline constexpr int STRETCH_HALFTONE = HALFTONE;

// The mode the context had, or 0 when the handle or the mode is bad.
int SetStretchBltMode(HDC hDC, int iStretchMode);
int GetStretchBltMode(HDC hDC);

// ---- Device bitmaps ------------------------------------------------------

// With CBM_INIT and DIB_RGB_COLORS: a bitmap of the DIB's width and height
// holding its pixels converted through its colour table. 0 when the DIB is
// one the conversion does not define, or its pixels cannot be held.
HBITMAP CreateDIBitmap(HDC hDC, const BITMAPINFOHEADER* lpbmih, DWORD fdwInit, const void* lpbInit,
                       const BITMAPINFO* lpbmi, UINT fuUsage);
int GetObject(HBITMAP hBitmap, int cbBuffer, BITMAP* lpObject);

// The copies take the destination in its context's logical coordinates and
// the source in the source context's (a DIB's in its own pixels, its origin
// counted from the bottom row, as stored). Where the source's extent and the
// extent the destination maps to differ, the source is stretched to the
// destination as the destination's stretch mode says; a source reaching
// beyond its picture is cut to it, and the destination by the same
// fraction. A destination that maps mirrored is refused.
BOOL BitBlt(HDC hdcDest, int nXDest, int nYDest, int nWidth, int nHeight, HDC hdcSrc, int nXSrc,
            int nYSrc, DWORD dwRop);
BOOL StretchBlt(HDC hdcDest, int nXDest, int nYDest, int nWidthDest, int nHeightDest, HDC hdcSrc,
                int nXSrc, int nYSrc, int nWidthSrc, int nHeightSrc, DWORD dwRop);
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
  // The part of the surface that shows, in device pixels, the coordinates
  // DrawPixels takes; false when all of it may. Pixels drawn outside it are
  // not asked for, so a bitmap's rows that do not show are not converted,
  // nor stretched.
  virtual bool VisibleBox(SurfaceBox* pBox) const {
    (void)pBox;
    return false;
  }
  // Draws the pixels of `source` within (srcX, srcY, width, height) with
  // their top-left corner at device pixel (x, y) of the surface. The
  // pixels are the caller's only for the call.
  virtual void DrawPixels(int x, int y, const PixelView& source, int srcX, int srcY, int width,
                          int height) = 0;
};

HDC CreateSurfaceDC(HWND hWnd, PaintSurface* surface);

// Whether a device bitmap of width x rows can be made at all: 4 bytes a
// pixel, within the memory cap and within 32 bits. Readers ask before they
// read a pixel, so that a file that can never be shown costs no decoding.
bool DeviceBitmapFits(LONG width, std::int64_t rows);

// Under the kernel's total cap, DeviceBitmapFits also asks that the
// bitmap's pixels fit in what the cap leaves, together with `bytes` more a
// pixel that its holder will keep beside them (the DIB yet to be read, a copy
// of the pixels). 0, the default, counts the bitmap alone.
void SetBytesBesideEachPixel(unsigned bytes);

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
