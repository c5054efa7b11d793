// The LZW half of CGifReader: codes from the image's data sub-blocks,
// strings from the code table, lines into the rows of the DIB.
#include "readers/gif_reader.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int kMaxCodeSize = 12;
constexpr DWORD kStackBytes = 4096;
// Past the last row of the largest image: the row cursor stops here.
constexpr DWORD kRowPastEnd = 0x10000;

constexpr int kCodeMask[kMaxCodeSize + 1] = {0,   1,   3,    7,    15,   31,  63,
                                             127, 255, 511, 1023, 2047, 4095};

struct InterlacePass {
  DWORD nFirstRow;
  DWORD nStep;
};
constexpr InterlacePass kPasses[4] = {{0, 8}, {4, 8}, {2, 4}, {1, 2}};

// One zero-filled work area of a DecodeImage run, locked while it lives.
class WorkArea {
 public:
  explicit WorkArea(DWORD cb) : hMem_(GlobalAlloc(GHND, cb)) {
    if (hMem_ != nullptr) p_ = static_cast<BYTE*>(GlobalLock(hMem_));
  }
  ~WorkArea() {
    if (hMem_ != nullptr) {
      GlobalUnlock(hMem_);
      GlobalFree(hMem_);
    }
  }
  WorkArea(const WorkArea&) = delete;
  WorkArea& operator=(const WorkArea&) = delete;
  BYTE* get() const { return p_; }

 private:
  HGLOBAL hMem_;
  BYTE* p_ = nullptr;
};

}  // namespace

void CGifReader::InitDecoder(int nMinCodeSize) {
  m_nCodeSize = nMinCodeSize + 1;
  m_nCodeLimit = 1 << m_nCodeSize;
  m_nClearCode = 1 << nMinCodeSize;
  m_nEndCode = m_nClearCode + 1;
  m_nFirstFree = m_nClearCode + 2;
  m_nNextCode = m_nFirstFree;
  m_nBitsLeft = 0;
  m_nBlockLeft = 0;
}

bool CGifReader::TakeByte() {
  if (m_nBlockLeft <= 0) {
    // A terminator met inside a code ends the image data there, and the
    // stream goes on with the byte after it.
    const int nCount = GetByte();
    if (nCount <= 0) return false;
    if (ReadBytes(m_block, static_cast<DWORD>(nCount)) != static_cast<DWORD>(nCount)) return false;
    m_lpBlockPos = m_block;
    m_nBlockLeft = nCount;
  }
  m_curByte = *m_lpBlockPos++;
  --m_nBlockLeft;
  return true;
}

int CGifReader::GetCode() {
  if (m_nBitsLeft == 0) {
    if (!TakeByte()) return -1;
    m_nBitsLeft = 8;
  }
  int nCode = m_curByte >> (8 - m_nBitsLeft);
  while (m_nCodeSize > m_nBitsLeft) {
    if (!TakeByte()) return -1;
    nCode |= m_curByte << m_nBitsLeft;
    m_nBitsLeft += 8;
  }
  m_nBitsLeft -= m_nCodeSize;
  return nCode & kCodeMask[m_nCodeSize];
}

int CGifReader::DecodeImage(int nWidth) {
  m_nBlockLeft = 0;
  m_nBitsLeft = 0;
  const int nMinCodeSize = GetByte();
  if (nMinCodeSize < 0) return GIF_NO_CODE_SIZE;
  if (nMinCodeSize < 2 || nMinCodeSize > 9) return GIF_BAD_CODE_SIZE;
  InitDecoder(nMinCodeSize);

  const DWORD nLineWidth = nWidth > 0 ? static_cast<DWORD>(nWidth) : 0;
  const WorkArea line(std::max(GIF_LINE_PIXELS, nLineWidth));
  const WorkArea stack(kStackBytes);
  const WorkArea suffix(GIF_TABLE_CODES);
  const WorkArea prefix(GIF_TABLE_CODES * sizeof(WORD));
  if (line.get() == nullptr || stack.get() == nullptr || suffix.get() == nullptr ||
      prefix.get() == nullptr) {
    return GIF_NO_MEMORY;
  }
  BYTE* const lpLine = line.get();
  BYTE* const lpStack = stack.get();
  BYTE* const lpSuffix = suffix.get();
  auto* const lpPrefix = reinterpret_cast<WORD*>(prefix.get());

  // Once no further line can land in a row, the rest of the data cannot
  // change the DIB: it is skipped, which leaves the stream where decoding to
  // the end would have left it.
  if (nLineWidth == 0 || RowsComplete()) {
    SkipSubBlocks();
    return GIF_DECODED;
  }

  int nOldCode = 0;
  int nFirstChar = 0;
  DWORD nStack = 0;
  DWORD nPos = 0;
  // A stream that does not begin with a clear code is read as if it did.
  bool bFirstOfTable = true;

  for (;;) {
    int nCode = GetCode();
    if (nCode == m_nEndCode) break;
    if (nCode < 0) return GIF_DECODED;

    if (nCode == m_nClearCode) {
      m_nCodeSize = nMinCodeSize + 1;
      m_nNextCode = m_nFirstFree;
      m_nCodeLimit = 1 << m_nCodeSize;
      do {
        nCode = GetCode();
      } while (nCode == m_nClearCode);
      if (nCode < 0) return GIF_DECODED;
      if (nCode == m_nEndCode) break;
      bFirstOfTable = true;
    }

    if (bFirstOfTable) {
      // The first code of a table is a root code and adds no entry.
      bFirstOfTable = false;
      if (nCode >= m_nNextCode) nCode = 0;
      nOldCode = nCode;
      nFirstChar = nCode;
      lpStack[nStack++] = static_cast<BYTE>(nCode);
    } else {
      const int nIncoming = nCode;
      if (nCode >= m_nNextCode) {
        lpStack[nStack++] = static_cast<BYTE>(nFirstChar);
        nCode = nOldCode;
      }
      // Only a malformed table has a chain longer than the stack, and it
      // may loop: such data ends the image.
      while (nCode >= m_nFirstFree && nStack < kStackBytes) {
        lpStack[nStack++] = lpSuffix[nCode];
        nCode = lpPrefix[nCode];
      }
      if (nStack >= kStackBytes) break;
      lpStack[nStack++] = static_cast<BYTE>(nCode);
      if (m_nNextCode < m_nCodeLimit) {
        lpSuffix[m_nNextCode] = static_cast<BYTE>(nCode);
        lpPrefix[m_nNextCode] = static_cast<WORD>(nOldCode);
        ++m_nNextCode;
        nFirstChar = nCode;
        nOldCode = nIncoming;
      }
      if (m_nNextCode >= m_nCodeLimit && m_nCodeSize < kMaxCodeSize) {
        m_nCodeLimit <<= 1;
        ++m_nCodeSize;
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
        PutLine(lpLine, nLineWidth);
        nPos = 0;
        bComplete = RowsComplete();
      }
    }
    if (bComplete) break;
  }

  // The end code, a string too long for the stack, or every row stored:
  // the rest of the image's data is skipped.
  SkipSubBlocks();
  return GIF_DECODED;
}

bool CGifReader::RowsComplete() const {
  if (m_nHeight == 0) return true;
  // Interlaced, the rows of passes 0 to 2 all lie below the first row that
  // pass 3 reaches past the image.
  return m_nRow >= m_nHeight && (!m_bInterlaced || m_nPass == 3);
}

int CGifReader::PutLine(const BYTE* lpPixels, DWORD nCount) {
  const int nStored = StoreRow(m_nRow, lpPixels, nCount);
  if (!m_bInterlaced) {
    m_nRow = std::min(m_nRow + 1, kRowPastEnd);
  } else {
    m_nRow = std::min(m_nRow + kPasses[m_nPass].nStep, kRowPastEnd);
    if (m_nPass < 3 && m_nRow >= m_nLines) {
      do {
        ++m_nPass;
        m_nRow = kPasses[m_nPass].nFirstRow;
      } while ((m_nPass == 1 || m_nPass == 2) && m_nRow >= m_nLines);
    }
  }
  return nStored;
}

int CGifReader::StoreRow(DWORD nRow, const BYTE* lpPixels, DWORD nCount) {
  if (nRow >= m_nHeight) return 0;
  const DWORD n = std::min<DWORD>(nCount, m_nWidth);
  // Image row 0 is the last row of the DIB.
  const std::uint64_t nFirst = std::uint64_t{m_nRows - 1u - nRow} * m_nPaddedWidth;
  if (m_nShift == 0) {
    std::memcpy(m_lpBits + nFirst, lpPixels, n);
    return 1;
  }
  const auto nColors = static_cast<unsigned>(m_nColors);
  for (DWORD i = 0; i < n; ++i) {
    const std::uint64_t p = nFirst + i;
    BYTE& b = m_lpBits[p >> m_nShift];
    const auto k = static_cast<unsigned>(p & static_cast<unsigned>(m_nPixelMask));
    b = static_cast<BYTE>((b & m_keepMask[k]) + ((lpPixels[i] % nColors) << m_pixelShift[k]));
  }
  return 1;
}
