// The LZW decoder as first built, kept as the reference that the fast
// decoder in CGifReader::DecodeImage is held to: it walks each code's prefix
// chain onto the string stack, pops the stack into the line buffer and
// stores each full line with PutLine; it takes codes one at a time through
// GetCode. It stops once every row is stored, as the reader does.
#pragma once

#include "readers/gif_reader.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace gif_test {

namespace reference_detail {

constexpr int kCodeMask[13] = {0, 1, 3, 7, 15, 31, 63, 127, 255, 511, 1023, 2047, 4095};
constexpr DWORD kRowPastEnd = 0x10000;
struct InterlacePass {
  DWORD nFirstRow;
  DWORD nStep;
};
constexpr InterlacePass kPasses[4] = {{0, 8}, {4, 8}, {2, 4}, {1, 2}};

// Takes the next byte of the image data into m_curByte, reading a whole
// sub-block when the last is used up; false at the end of the data.
inline bool TakeByte(CGifReader& r) {
  if (r.m_nBlockLeft <= 0) {
    const int nCount = r.GetByte();
    if (nCount <= 0) return false;
    for (int i = 0; i < nCount; ++i) {
      const int b = r.GetByte();
      if (b < 0) return false;
      r.m_block[i] = static_cast<BYTE>(b);
    }
    r.m_lpBlockPos = r.m_block;
    r.m_nBlockLeft = nCount;
  }
  r.m_curByte = *r.m_lpBlockPos++;
  --r.m_nBlockLeft;
  return true;
}

inline int GetCode(CGifReader& r) {
  if (r.m_nBitsLeft == 0) {
    if (!TakeByte(r)) return -1;
    r.m_nBitsLeft = 8;
  }
  int nCode = r.m_curByte >> (8 - r.m_nBitsLeft);
  while (r.m_nCodeSize > r.m_nBitsLeft) {
    if (!TakeByte(r)) return -1;
    nCode |= r.m_curByte << r.m_nBitsLeft;
    r.m_nBitsLeft += 8;
  }
  r.m_nBitsLeft -= r.m_nCodeSize;
  return nCode & kCodeMask[r.m_nCodeSize];
}

inline void InitDecoder(CGifReader& r, int nMinCodeSize) {
  r.m_nCodeSize = nMinCodeSize + 1;
  r.m_nCodeLimit = 1 << r.m_nCodeSize;
  r.m_nClearCode = 1 << nMinCodeSize;
  r.m_nEndCode = r.m_nClearCode + 1;
  r.m_nFirstFree = r.m_nClearCode + 2;
  r.m_nNextCode = r.m_nFirstFree;
  r.m_nBitsLeft = 0;
  r.m_nBlockLeft = 0;
}

// Pixel by pixel through the keep masks and shifts.
inline int StoreRow(CGifReader& r, DWORD nRow, const BYTE* lpPixels, DWORD nCount) {
  if (nRow >= r.m_nHeight) return 0;
  const DWORD n = std::min<DWORD>(nCount, r.m_nWidth);
  const std::uint64_t nFirst = std::uint64_t{r.m_nRows - 1u - nRow} * r.m_nPaddedWidth;
  if (r.m_nShift == 0) {
    std::memcpy(r.m_lpBits + nFirst, lpPixels, n);
    return 1;
  }
  const auto nColors = static_cast<unsigned>(r.m_nColors);
  for (DWORD i = 0; i < n; ++i) {
    const std::uint64_t p = nFirst + i;
    BYTE& b = r.m_lpBits[p >> r.m_nShift];
    const auto k = static_cast<unsigned>(p & static_cast<unsigned>(r.m_nPixelMask));
    b = static_cast<BYTE>((b & r.m_keepMask[k]) + ((lpPixels[i] % nColors) << r.m_pixelShift[k]));
  }
  return 1;
}

inline int PutLine(CGifReader& r, const BYTE* lpPixels, DWORD nCount) {
  const int nStored = StoreRow(r, r.m_nRow, lpPixels, nCount);
  if (!r.m_bInterlaced) {
    r.m_nRow = std::min(r.m_nRow + 1, kRowPastEnd);
  } else {
    r.m_nRow = std::min(r.m_nRow + kPasses[r.m_nPass].nStep, kRowPastEnd);
    if (r.m_nPass < 3 && r.m_nRow >= r.m_nLines) {
      do {
        ++r.m_nPass;
        r.m_nRow = kPasses[r.m_nPass].nFirstRow;
      } while ((r.m_nPass == 1 || r.m_nPass == 2) && r.m_nRow >= r.m_nLines);
    }
  }
  return nStored;
}

inline bool RowsComplete(const CGifReader& r) {
  if (r.m_nHeight == 0) return true;
  return r.m_nRow >= r.m_nHeight && (!r.m_bInterlaced || r.m_nPass == 3);
}

}  // namespace reference_detail

// Skips data sub-blocks up to and including the terminator.
inline void ReferenceSkipSubBlocks(CGifReader& r) {
  for (;;) {
    const int nCount = r.GetByte();
    if (nCount <= 0) return;
    for (int i = 0; i < nCount; ++i) {
      if (r.GetByte() < 0) return;
    }
  }
}

// What CGifReader::DecodeImage(nWidth) does, step by step, with no state
// but the reader's fields and its GetByte.
inline int ReferenceDecodeImage(CGifReader& r, int nWidth) {
  using namespace reference_detail;
  constexpr int kMaxCodeSize = 12;
  constexpr DWORD kStackBytes = 4096;
  r.m_nBlockLeft = 0;
  r.m_nBitsLeft = 0;
  const int nMinCodeSize = r.GetByte();
  if (nMinCodeSize < 0) return GIF_NO_CODE_SIZE;
  if (nMinCodeSize < 2 || nMinCodeSize > 9) return GIF_BAD_CODE_SIZE;
  InitDecoder(r, nMinCodeSize);

  const DWORD nLineWidth = nWidth > 0 ? static_cast<DWORD>(nWidth) : 0;
  std::vector<BYTE> line(std::max(GIF_LINE_PIXELS, nLineWidth));
  std::vector<BYTE> stack(kStackBytes);
  std::vector<BYTE> suffix(GIF_TABLE_CODES);
  std::vector<WORD> prefix(GIF_TABLE_CODES);
  BYTE* const lpLine = line.data();
  BYTE* const lpStack = stack.data();
  BYTE* const lpSuffix = suffix.data();
  WORD* const lpPrefix = prefix.data();

  if (nLineWidth == 0 || RowsComplete(r)) {
    ReferenceSkipSubBlocks(r);
    return GIF_DECODED;
  }

  int nOldCode = 0;
  int nFirstChar = 0;
  DWORD nStack = 0;
  DWORD nPos = 0;
  // A stream that does not begin with a clear code is read as if it did.
  bool bFirstOfTable = true;

  for (;;) {
    int nCode = GetCode(r);
    if (nCode == r.m_nEndCode) break;
    if (nCode < 0) return GIF_DECODED;

    if (nCode == r.m_nClearCode) {
      r.m_nCodeSize = nMinCodeSize + 1;
      r.m_nNextCode = r.m_nFirstFree;
      r.m_nCodeLimit = 1 << r.m_nCodeSize;
      do {
        nCode = GetCode(r);
      } while (nCode == r.m_nClearCode);
      if (nCode < 0) return GIF_DECODED;
      if (nCode == r.m_nEndCode) break;
      bFirstOfTable = true;
    }

    if (bFirstOfTable) {
      // The first code of a table is a root code and adds no entry.
      bFirstOfTable = false;
      if (nCode >= r.m_nNextCode) nCode = 0;
      nOldCode = nCode;
      nFirstChar = nCode;
      lpStack[nStack++] = static_cast<BYTE>(nCode);
    } else {
      const int nIncoming = nCode;
      if (nCode >= r.m_nNextCode) {
        lpStack[nStack++] = static_cast<BYTE>(nFirstChar);
        nCode = nOldCode;
      }
      // Only a malformed table has a chain longer than the stack, and it
      // may loop: such data ends the image.
      while (nCode >= r.m_nFirstFree && nStack < kStackBytes) {
        lpStack[nStack++] = lpSuffix[nCode];
        nCode = lpPrefix[nCode];
      }
      if (nStack >= kStackBytes) break;
      lpStack[nStack++] = static_cast<BYTE>(nCode);
      if (r.m_nNextCode < r.m_nCodeLimit) {
        lpSuffix[r.m_nNextCode] = static_cast<BYTE>(nCode);
        lpPrefix[r.m_nNextCode] = static_cast<WORD>(nOldCode);
        ++r.m_nNextCode;
        nFirstChar = nCode;
        nOldCode = nIncoming;
      }
      if (r.m_nNextCode >= r.m_nCodeLimit && r.m_nCodeSize < kMaxCodeSize) {
        r.m_nCodeLimit <<= 1;
        ++r.m_nCodeSize;
      }
    }

    // The string ends one line and may begin the next.
    bool bComplete = false;
    while (nStack > 0 && !bComplete) {
      const DWORD n = std::min(nStack, nLineWidth - nPos);
      for (DWORD i = 0; i < n; ++i) lpLine[nPos + i] = lpStack[nStack - 1 - i];
      nStack -= n;
      nPos += n;
      if (nPos == nLineWidth) {
        PutLine(r, lpLine, nLineWidth);
        nPos = 0;
        bComplete = RowsComplete(r);
      }
    }
    if (bComplete) break;
  }

  // The end code, a string too long for the stack, or every row stored:
  // the rest of the image's data is skipped.
  ReferenceSkipSubBlocks(r);
  return GIF_DECODED;
}

}  // namespace gif_test
