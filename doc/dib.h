// The packed DIB: one movable block holding a BITMAPINFOHEADER, the colour
// table and the pixel rows, and the few operations every reader and the
// document share.
#pragma once

#include "platform/gdi/gdi.h"
#include "platform/kernel/kernel.h"

// A header counts as an OS/2 core header when its first 4-byte value is 12.
inline bool IsCoreHeader(const BITMAPINFOHEADER* lpHeader) { return lpHeader->biSize == 12; }

// Entries in the colour table: 2, 16 or 256 by the bit count, or biClrUsed.
WORD DibColorCount(const BITMAPINFOHEADER* lpHeader);
// The colour table's size: 3 bytes an entry after a core header, else 4.
WORD DibColorTableBytes(const BITMAPINFOHEADER* lpHeader);
// Where the pixel rows begin, counted from the header's first byte.
DWORD DibBitsOffset(const BITMAPINFOHEADER* lpHeader);
// Bytes of one plain row: the row's bits rounded up to whole 4-byte words.
DWORD DibRowBytes(LONG lWidth, WORD wBitCount);

// Copies the block's first 40 bytes into *lpHeader and, unless it is a core
// header, fills in biSizeImage and biClrUsed where they are 0.
BOOL GetDibHeader(HGLOBAL hDIB, BITMAPINFOHEADER* lpHeader);

HPALETTE MakeDibPalette(const BITMAPINFOHEADER* lpHeader);
HPALETTE MakeDibPaletteFromHandle(HGLOBAL hDIB);
HBITMAP MakeDeviceBitmap(HGLOBAL hDIB, HPALETTE hPalette);
