// The LZW half of CGifReader: strings from the code table, lines into the
// rows of the DIB. The data comes in through gif_codes.cpp; rows are packed
// and the interlace passes walked in gif_rows.cpp.
#include "readers/gif_decoder_internal.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

using gif_decoder::DefineEntry;
using gif_decoder::kChunkBytes;
using gif_decoder::kMaxCodeSize;
using gif_decoder::kSpill;
using gif_decoder::kStackBytes;
using gif_decoder::Load64;
using gif_decoder::LzwTables;
using gif_decoder::WriteString;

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

// The code-table state that a step of the character-by-character walk
// reads and changes.
struct WalkState {
  unsigned nNext, nMask, nCodeSize, nOld, nFirstChar;
};

// One code as first built: its prefix chain walked onto the string stack, a
// character a step, the new entry made in the suffix and prefix tables. The
// string goes to lpOut in order: its length, or 0 when the chain is longer
// than the stack (it may loop), which ends the image.
[[gnu::noinline]] DWORD WalkCode(unsigned nCode, WalkState& s, unsigned nFirstFree, LzwTables& t) {
  BYTE* const lpSuffix = t.suffix;
  WORD* const lpPrefix = t.prefix;
  BYTE* const lpStack = t.stack;
  const unsigned nIncoming = nCode;
  DWORD nStack = 0;
  if (nCode >= s.nNext) {
    lpStack[nStack++] = static_cast<BYTE>(s.nFirstChar);
    nCode = s.nOld;
  }
  while (nCode >= nFirstFree && nStack < kStackBytes) {
    lpStack[nStack++] = lpSuffix[nCode];
    nCode = lpPrefix[nCode];
  }
  if (nStack >= kStackBytes) return 0;
  lpStack[nStack++] = static_cast<BYTE>(nCode);
  // The limit of the code width is nMask + 1.
  if (s.nNext <= s.nMask) {
    lpSuffix[s.nNext] = static_cast<BYTE>(nCode);
    lpPrefix[s.nNext] = static_cast<WORD>(s.nOld);
    ++s.nNext;
    s.nFirstChar = nCode;
    s.nOld = nIncoming;
  }
  if (s.nNext > s.nMask && s.nCodeSize < static_cast<unsigned>(kMaxCodeSize)) {
    s.nMask = s.nMask << 1 | 1;
    ++s.nCodeSize;
  }
  for (DWORD i = 0; i < nStack; ++i) t.scratch[i] = lpStack[nStack - 1 - i];
  return nStack;
}

// What the next code is read as.
enum class CodeMode {
  kTails,         // an ordinary code, written from the tails
  kFirstOfTable,  // the first code after a clear code: a root code
  kWalk,          // an ordinary code, walked character by character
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

int CGifReader::DecodeImage(int nWidth) {
  m_nBlockLeft = 0;
  m_nBitsLeft = 0;
  const int nMinCodeSize = GetByte();
  if (nMinCodeSize < 0) return GIF_NO_CODE_SIZE;
  if (nMinCodeSize < 2 || nMinCodeSize > 9) return GIF_BAD_CODE_SIZE;
  InitDecoder(nMinCodeSize);

  const DWORD nLineWidth = nWidth > 0 ? static_cast<DWORD>(nWidth) : 0;
  const DWORD cbLine = std::max(GIF_LINE_PIXELS, nLineWidth);
  const WorkArea line(cbLine);
  const WorkArea tables(sizeof(LzwTables));
  if (line.get() == nullptr || tables.get() == nullptr) return GIF_NO_MEMORY;

  // Once no further line can land in a row, the rest of the data cannot
  // change the DIB: it is skipped, which leaves the stream where decoding to
  // the end would have left it.
  if (nLineWidth == 0 || RowsComplete()) {
    SkipSubBlocks();
    return GIF_DECODED;
  }
  LzwTables& t = *reinterpret_cast<LzwTables*>(tables.get());

  // The decoder's state lives in locals: nothing it stores can change them.
  BYTE* const lpLine = line.get();
  const unsigned nClear = 1u << nMinCodeSize;
  const unsigned nEnd = nClear + 1;
  const unsigned nFirstFree = nClear + 2;
  for (unsigned c = 0; c < nClear; ++c) {
    t.tail[c] = static_cast<BYTE>(c);
    t.lengthLess1[c] = 0;
    t.blockPrefix[c] = 0;
    t.blockPrefix2[c] = 0;
    t.first[c] = static_cast<BYTE>(c);
  }
  // 8-bit lines are written straight into their rows when every line up to
  // the last row lands in a row, as it does with the layout the reader gives.
  const bool bInRows = m_nShift == 0 && m_lpBits != nullptr && nLineWidth == m_nWidth &&
                       m_nLines == m_nHeight && m_nRows == m_nHeight && m_nPaddedWidth >= nLineWidth &&
                       m_nRow < m_nHeight && m_nPass >= 0 && m_nPass <= 3;
  // A string that ends by nInPlace is written in place: it ends before the
  // line does, and its last 8-byte store stays inside the line.
  const DWORD nInPlace = bInRows ? (nLineWidth > kSpill ? nLineWidth - kSpill : 0)
                                 : std::min(nLineWidth - 1, cbLine - kSpill);
  BYTE* pLine = bInRows ? RowBits(m_nRow) : lpLine;
  BYTE* pInPlaceEnd = pLine + nInPlace;
  BYTE* pLineEnd = pLine + nLineWidth;

  unsigned nCodeSize = static_cast<unsigned>(nMinCodeSize) + 1;
  unsigned nNext = nFirstFree;
  // Codes of nCodeSize bits: the width grows when nNext passes the mask.
  unsigned nMask = (1u << nCodeSize) - 1;
  unsigned nOld = 0;
  unsigned nFirstChar = 0;
  // A stream that does not begin with a clear code is read as if it did.
  // Written from the tails, every entry below nNext and the old code name
  // the strings their lengths and tails say. A code above the next free one
  // makes the old code an entry not yet made, whose string can change
  // before it is used: from there to the next clear code the prefix chains
  // are walked one character a step, as the tables stand.
  CodeMode mode = CodeMode::kFirstOfTable;

  std::uint64_t bits = 0;
  unsigned nBits = 0;
  const BYTE* p = t.data;
  t.pDataEnd = t.data;
  bool bDataEnded = false;
  BYTE* pOut = pLine;
  bool bComplete = false;

  for (;;) {
    if (nBits < nCodeSize) {
      if (t.pDataEnd - p < 8 && !bDataEnded) {
        const auto nKept = static_cast<DWORD>(t.pDataEnd - p);
        std::memmove(t.data, p, nKept);
        const DWORD nGathered = GatherData(t.data, nKept, kChunkBytes);
        bDataEnded = (nGathered & GIF_DATA_ENDED) != 0;
        p = t.data;
        t.pDataEnd = t.data + (nGathered & ~GIF_DATA_ENDED);
      }
      if (t.pDataEnd - p >= 8) {
        bits |= Load64(p) << nBits;
        p += (63 - nBits) >> 3;
        nBits |= 56;
      } else {
        while (nBits <= 56 && p < t.pDataEnd) {
          bits |= std::uint64_t{*p++} << nBits;
          nBits += 8;
        }
        // The data ends inside this code: the stream is already past the
        // terminator, or at the end of the file.
        if (nBits < nCodeSize) break;
      }
    }
    unsigned nCode = static_cast<unsigned>(bits) & nMask;
    bits >>= nCodeSize;
    nBits -= nCodeSize;

    if (nCode - nClear < 2) {
      if (nCode == nEnd) break;
      nCodeSize = static_cast<unsigned>(nMinCodeSize) + 1;
      nNext = nFirstFree;
      nMask = (1u << nCodeSize) - 1;
      mode = CodeMode::kFirstOfTable;
      continue;
    }

    const BYTE* lpString;
    DWORD nLength;
    unsigned nString = nCode;
    if (mode == CodeMode::kTails) [[likely]] {
      if (nCode < nNext) {
        if (nNext <= nMask) {
          DefineEntry(t, nNext, nOld, t.first[nCode]);
          ++nNext;
          nOld = nCode;
        }
      } else {
        // The old code's string and its first character: the entry about
        // to be made.
        const BYTE ch = t.first[nOld];
        DefineEntry(t, nNext, nOld, ch);
        nString = nNext++;
        if (nCode != nString) {
          mode = CodeMode::kWalk;
          nFirstChar = ch;
        }
        nOld = nCode;
      }
      if (nNext > nMask && nCodeSize < static_cast<unsigned>(kMaxCodeSize)) {
        nMask = nMask << 1 | 1;
        ++nCodeSize;
      }
    } else if (mode == CodeMode::kFirstOfTable) {
      // The first code of a table is a root code and adds no entry.
      mode = CodeMode::kTails;
      if (nCode >= nNext) nCode = 0;
      nOld = nCode;
      nFirstChar = nCode;
      nString = nCode;
    } else {
      WalkState s{nNext, nMask, nCodeSize, nOld, nFirstChar};
      nLength = WalkCode(nCode, s, nFirstFree, t);
      nNext = s.nNext;
      nMask = s.nMask;
      nCodeSize = s.nCodeSize;
      nOld = s.nOld;
      nFirstChar = s.nFirstChar;
      if (nLength == 0) break;
      lpString = t.scratch;
      goto laid_out;
    }

    nLength = t.lengthLess1[nString] + 1u;
    if (pOut + nLength <= pInPlaceEnd) [[likely]] {
      WriteString(t, nString, pOut);
      pOut += nLength;
      continue;
    }
    WriteString(t, nString, t.scratch);
    lpString = t.scratch;

  laid_out : {
    // The string ends one line and may begin the next.
    for (;;) {
      const DWORD n = std::min<DWORD>(nLength, static_cast<DWORD>(pLineEnd - pOut));
      std::memcpy(pOut, lpString, n);
      lpString += n;
      nLength -= n;
      pOut += n;
      if (pOut != pLineEnd) break;
      if (bInRows) {
        AdvanceRow();
      } else {
        PutLine(lpLine, nLineWidth);
      }
      if (RowsComplete()) {
        bComplete = true;
        break;
      }
      if (bInRows) pLine = RowBits(m_nRow);
      pOut = pLine;
      pInPlaceEnd = pLine + nInPlace;
      pLineEnd = pLine + nLineWidth;
      if (nLength == 0) break;
    }
    if (bComplete) break;
  }
  }

  // A line the data ends in is not stored: written in its row, it is taken
  // out again, with what its last 8-byte store wrote past it. Rows are zero
  // before decoding.
  if (bInRows && !bComplete) {
    std::memset(pLine, 0, static_cast<std::size_t>(std::min(pOut + kSpill, pLineEnd) - pLine));
  }
  // The end code, a string too long for the stack, or every row stored:
  // the rest of the image's data is skipped.
  if (!bDataEnded) SkipSubBlocks();
  return GIF_DECODED;
}

// The row helpers the loop above calls at every line stay beside it, which
// lets the compiler take them inline.
bool CGifReader::RowsComplete() const {
  if (m_nHeight == 0) return true;
  // Interlaced, passes 0 to 2 are over once pass 3 has begun, and the rows
  // of pass 3 only grow.
  return m_nRow >= m_nHeight && (!m_bInterlaced || m_nPass == 3);
}

int CGifReader::PutLine(const BYTE* lpPixels, DWORD nCount) {
  const int nStored = StoreRow(m_nRow, lpPixels, nCount);
  AdvanceRow();
  return nStored;
}

BYTE* CGifReader::RowBits(DWORD nRow) const {
  // Image row 0 is the last row of the DIB.
  return m_lpBits + std::uint64_t{m_nRows - 1u - nRow} * m_nPaddedWidth;
}
