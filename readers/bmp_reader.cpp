#include "readers/bmp_reader.h"

#include "doc/dib.h"
#include "platform/gdi/dib_layout.h"
#include "platform/kernel/checked_size.h"

#include <cstring>

namespace {

constexpr WORD kBitmapSignature = 0x4D42;  // "BM"
constexpr UINT kChunk = 32768;

// The bytes a plain DIB's rows need, or -1 when that does not fit 32 bits
// (or the width is negative).
std::int64_t PlainImageBytes(const BITMAPINFOHEADER& bi) {
  if (!dib::HasRowBytes(bi.biWidth, bi.biBitCount)) return -1;
  const auto rowBytes = static_cast<std::uint64_t>(dib::RowBytes(bi.biWidth, bi.biBitCount));
  std::uint64_t cb = 0;
  if (!dib::PlainImageBytes(rowBytes, static_cast<std::uint64_t>(DibRows(bi)), &cb)) return -1;
  return static_cast<std::int64_t>(cb);
}

bool IsRunLength(const BITMAPINFOHEADER& bi) {
  return bi.biCompression == BI_RLE8 || bi.biCompression == BI_RLE4;
}

}  // namespace

HGLOBAL ReadBmpHeader(HFILE hFile) {
  if (hFile == HFILE_ERROR) return nullptr;
  const LONG lStart = _llseek(hFile, 0, 1);

  BITMAPFILEHEADER bf;
  if (_lread(hFile, &bf, sizeof bf) != sizeof bf) return nullptr;
  if (bf.bfType != kBitmapSignature) {
    // A packed DIB stored as it lies in memory: the info header comes first.
    bf.bfOffBits = 0;
    _llseek(hFile, lStart, 0);
  }

  // A core header is read together with the 28 bytes that follow it.
  BITMAPINFOHEADER bi;
  if (_lread(hFile, &bi, sizeof bi) != sizeof bi) return nullptr;

  // The count comes from the header as the file holds it.
  const WORD n = DibColorCount(&bi);
  // Table sizes are 16-bit: a count whose largest table, count x 4 + 8,
  // would not fit is refused.
  if (DWORD{n} * 4 + 8 > 0xFFFF) return nullptr;

  bool bCore = false;
  switch (LOWORD(bi.biSize)) {
    case 12: {
      // An OS/2 core header: widen it to the Windows header.
      BITMAPCOREHEADER bc;
      std::memcpy(&bc, &bi, sizeof bc);
      bi.biSize = sizeof(BITMAPINFOHEADER);
      bi.biWidth = static_cast<std::int16_t>(bc.bcWidth);
      bi.biHeight = static_cast<std::int16_t>(bc.bcHeight);
      bi.biPlanes = bc.bcPlanes;
      bi.biBitCount = bc.bcBitCount;
      bi.biCompression = 0;
      bi.biSizeImage = 0;
      bi.biXPelsPerMeter = 0;
      bi.biYPelsPerMeter = 0;
      bi.biClrUsed = n;
      bi.biClrImportant = n;
      _llseek(hFile, -28, 1);  // back to the colour table
      bCore = true;
      break;
    }
    case 40: break;
    default: return nullptr;
  }

  // A size of 0 means "compute it"; a plain DIB whose stated size is too
  // small for its rows gets the size they need, so no row lies past the block.
  if (bi.biSizeImage == 0 || !IsRunLength(bi)) {
    const std::int64_t need = PlainImageBytes(bi);
    if (need < 0) return nullptr;
    if (bi.biSizeImage < need) bi.biSizeImage = static_cast<DWORD>(need);
  }
  if (bi.biClrUsed == 0) bi.biClrUsed = DibColorCount(&bi);

  const WORD cbTable = dib::ColorTableBytes(n, false);
  std::uint64_t cbBlock = 0;
  if (!checked::Add(bi.biSize, cbTable, &cbBlock) || !checked::FitsDword(cbBlock)) return nullptr;
  const HGLOBAL hDIB = GlobalAlloc(GHND, static_cast<DWORD>(cbBlock));
  if (hDIB == nullptr) return nullptr;
  auto* lpBlock = static_cast<BYTE*>(GlobalLock(hDIB));
  std::memcpy(lpBlock, &bi, sizeof bi);

  // Entries the file does not deliver stay 0.
  if (n > 0) {
    BYTE* lpTable = lpBlock + bi.biSize;
    if (bCore) {
      _lread(hFile, lpTable, static_cast<WORD>(3 * n));
      // Widen from the last entry back, so no triple is overwritten before
      // it has moved.
      for (int i = n - 1; i >= 0; --i) {
        const BYTE* t = lpTable + 3 * i;
        const RGBQUAD q{t[0], t[1], t[2], 0};
        std::memcpy(lpTable + 4 * i, &q, sizeof q);
      }
    } else {
      _lread(hFile, lpTable, cbTable);
    }
  }

  if (bf.bfOffBits != 0) {
    // An offset past anything a file position can hold reads as the end.
    const std::int64_t lPixels = std::int64_t{lStart} + bf.bfOffBits;
    if (lPixels <= 0x7FFFFFFF) {
      _llseek(hFile, static_cast<LONG>(lPixels), 0);
    } else {
      _llseek(hFile, 0, 2);
    }
  }

  GlobalUnlock(hDIB);
  return hDIB;
}

DWORD ReadHuge(HFILE hFile, void* lpDest, DWORD dwCount) {
  auto* dest = static_cast<BYTE*>(lpDest);
  DWORD remaining = dwCount;
  while (remaining > kChunk) {
    if (_lread(hFile, dest, kChunk) != kChunk) return 0;
    dest += kChunk;
    remaining -= kChunk;
  }
  return _lread(hFile, dest, remaining) == remaining ? dwCount : 0;
}

HGLOBAL ReadBmpFile(LPCSTR lpszPath) {
  OFSTRUCT of;
  const HFILE hFile = OpenFile(lpszPath, &of, OF_READ);
  if (hFile == HFILE_ERROR) return nullptr;
  HGLOBAL hDIB = ReadBmpHeader(hFile);
  if (hDIB != nullptr) {
    BITMAPINFOHEADER bi;
    GetDibHeader(hDIB, &bi);
    const std::uint64_t cbPixels = std::uint64_t{bi.biSize} + DibColorTableBytes(&bi);
    std::uint64_t cbBlock = 0;
    // A picture whose device bitmap can never be made is refused before a
    // pixel is read: the document would refuse it after reading them all.
    const bool bShowable = gdi::DeviceBitmapFits(bi.biWidth, DibRows(bi));
    const HGLOBAL hGrown =
        bShowable && checked::Add(cbPixels, bi.biSizeImage, &cbBlock) && checked::FitsDword(cbBlock)
            ? GlobalReAlloc(hDIB, static_cast<DWORD>(cbBlock), GHND)
            : nullptr;
    if (hGrown == nullptr) {
      GlobalFree(hDIB);
      hDIB = nullptr;
    } else {
      hDIB = hGrown;
      auto* lpBlock = static_cast<BYTE*>(GlobalLock(hDIB));
      // A file that ends early leaves the rest of the pixels 0.
      ReadHuge(hFile, lpBlock + cbPixels, bi.biSizeImage);
      GlobalUnlock(hDIB);
    }
  }
  _lclose(hFile);
  return hDIB;
}
