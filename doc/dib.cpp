/*
 * Works out the layout of a packed DIB from its header and turns the block into a palette or a
 * device bitmap. The colour count gives the table size, and that gives the offset of the pixel
 * rows. Functions that take a handle lock the block, work on it in place and unlock it before
 * returning, so the caller keeps the block and owns the GDI object it gets back.
 */
#include "doc/dib.h"

#include <cstring>

WORD DibColorCount(const BITMAPINFOHEADER* lpHeader) {
  if (IsCoreHeader(lpHeader)) {
    // A core header has 16-bit width and height, so its bit count lies at byte 10, not 14 as in
    // the info header.
    BITMAPCOREHEADER core;
    std::memcpy(&core, lpHeader, sizeof core);
    return dib::ColorsForBitCount(core.bcBitCount);
  }
  return dib::InfoHeaderColors(lpHeader->biClrUsed, lpHeader->biBitCount);
}

WORD DibColorTableBytes(const BITMAPINFOHEADER* lpHeader) {
  return dib::ColorTableBytes(DibColorCount(lpHeader), IsCoreHeader(lpHeader));
}

DWORD DibBitsOffset(const BITMAPINFOHEADER* lpHeader) {
  // Uses biSize, not a fixed 40, so other header lengths work: 256 colours give 40 + 1024 = 1064,
  // or 12 + 768 = 780 after a core header.
  return dib::BitsOffset(lpHeader->biSize, DibColorTableBytes(lpHeader));
}

DWORD DibRowBytes(LONG lWidth, WORD wBitCount) {
  return static_cast<DWORD>(dib::RowBytes(lWidth, wBitCount));
}

BOOL GetDibHeader(HGLOBAL hDIB, BITMAPINFOHEADER* lpHeader) {
  if (hDIB == nullptr) return FALSE;
  const void* p = GlobalLock(hDIB);
  if (p == nullptr) return FALSE;
  // A block is never shorter than a header in this program, but a copy
  // must not read past one that is.
  std::memset(lpHeader, 0, sizeof *lpHeader);
  const DWORD size = GlobalSize(hDIB);
  std::memcpy(lpHeader, p, size < sizeof *lpHeader ? size : sizeof *lpHeader);
  // After a core header's 12 bytes the copy holds colour table or pixel bytes, so the later fields
  // mean nothing and are left as copied.
  if (!IsCoreHeader(lpHeader)) {
    if (lpHeader->biSizeImage == 0) {
      // The plain row size times the height; a top-down DIB counts its
      // height's magnitude. Wraps as 32-bit arithmetic does.
      const auto rowBytes =
          static_cast<std::uint64_t>(dib::RowBytes(lpHeader->biWidth, lpHeader->biBitCount));
      lpHeader->biSizeImage =
          static_cast<DWORD>(rowBytes * static_cast<std::uint64_t>(DibRows(*lpHeader)));
    }
    if (lpHeader->biClrUsed == 0) lpHeader->biClrUsed = DibColorCount(lpHeader);
  }
  GlobalUnlock(hDIB);
  return TRUE;
}

HPALETTE MakeDibPalette(const BITMAPINFOHEADER* lpHeader) {
  // Other header sizes are refused; a core header's table has 3-byte entries, which the 4-byte
  // steps below would misread.
  if (lpHeader == nullptr || lpHeader->biSize != 40) return nullptr;
  const WORD n = DibColorCount(lpHeader);
  DWORD cbPalette = 0;
  if (n > 0) {
    // One 4-byte LOGPALETTE head plus 4 bytes an entry, with 4 to spare; 256 entries give the 1032
    // used below.
    cbPalette = (DWORD{n} + 2) * 4;
  } else if (lpHeader->biBitCount == 24) {
    cbPalette = 1032;
  } else {
    return nullptr;  // no palette for 16 or 32 bits without a colour table
  }
  const HGLOBAL hScratch = GlobalAlloc(GHND, cbPalette);
  if (hScratch == nullptr) return nullptr;
  auto* lpPal = static_cast<LOGPALETTE*>(GlobalLock(hScratch));
  lpPal->palVersion = 0x300;
  if (n > 0) {
    lpPal->palNumEntries = n;
    const auto* quads = reinterpret_cast<const BYTE*>(lpHeader) + lpHeader->biSize;
    for (WORD i = 0; i < n; ++i) {
      const BYTE* q = quads + 4 * i;
      // The table stores blue, green, red; a palette entry wants red first.
      lpPal->palPalEntry[i] = PALETTEENTRY{q[2], q[1], q[0], 0};
    }
  } else {
    // 8 levels of red (fastest), 8 of green and 4 of blue.
    lpPal->palNumEntries = 256;
    for (unsigned i = 0; i < 256; ++i) {
      // Entry 77 becomes red 160, green 32, blue 64.
      lpPal->palPalEntry[i] =
          PALETTEENTRY{static_cast<BYTE>(32 * (i % 8)), static_cast<BYTE>(32 * ((i / 8) % 8)),
                       static_cast<BYTE>(64 * (i / 64)), 0};
    }
  }
  const HPALETTE hPalette = CreatePalette(lpPal);
  // CreatePalette has copied the entries, so the scratch block can go.
  GlobalUnlock(hScratch);
  GlobalFree(hScratch);
  return hPalette;
}

HPALETTE MakeDibPaletteFromHandle(HGLOBAL hDIB) {
  if (hDIB == nullptr) return nullptr;
  const auto* lpHeader = static_cast<const BITMAPINFOHEADER*>(GlobalLock(hDIB));
  if (lpHeader == nullptr) return nullptr;
  HPALETTE hPalette = nullptr;
  // The colour table must lie within the block (sized in 32 bits, so a
  // table size that wraps at 16 bits cannot pass).
  if (GlobalSize(hDIB) >= sizeof(BITMAPINFOHEADER) &&
      GlobalSize(hDIB) >= std::uint64_t{lpHeader->biSize} + 4 * std::uint64_t{DibColorCount(lpHeader)}) {
    hPalette = MakeDibPalette(lpHeader);
  }
  GlobalUnlock(hDIB);
  return hPalette;
}

HBITMAP MakeDeviceBitmap(HGLOBAL hDIB, HPALETTE hPalette) {
  if (hDIB == nullptr) return nullptr;
  auto* lpHeader = static_cast<const BITMAPINFOHEADER*>(GlobalLock(hDIB));
  if (lpHeader == nullptr) return nullptr;
  HBITMAP hBitmap = nullptr;
  if (GlobalSize(hDIB) >= sizeof(BITMAPINFOHEADER) && GlobalSize(hDIB) >= DibBitsOffset(lpHeader)) {
    const HDC hdc = GetDC(nullptr);
    HPALETTE hOldPalette = nullptr;
    if (hPalette != nullptr) {
      // Must precede CreateDIBitmap, which matches the DIB's colours to the palette realized in
      // the DC.
      hOldPalette = SelectPalette(hdc, hPalette, FALSE);
      RealizePalette(hdc);
    }
    const auto* bits = reinterpret_cast<const BYTE*>(lpHeader) + DibBitsOffset(lpHeader);
    hBitmap = CreateDIBitmap(hdc, lpHeader, CBM_INIT, bits,
                             reinterpret_cast<const BITMAPINFO*>(lpHeader), DIB_RGB_COLORS);
    // Puts the old palette back before the DC is released, so the caller's palette is selected
    // nowhere and can be deleted.
    if (hOldPalette != nullptr) SelectPalette(hdc, hOldPalette, FALSE);
    ReleaseDC(nullptr, hdc);
  }
  GlobalUnlock(hDIB);
  return hBitmap;
}
