// The LZW half of CGifReader: codes from the image's data sub-blocks,
// strings from the code table, lines into the rows of the DIB.
#include "readers/gif_reader.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

namespace {

constexpr int kMaxCodeSize = 12;
constexpr DWORD kStackBytes = 4096;
// Past the last row of the largest image: the row cursor stops here.
constexpr DWORD kRowPastEnd = 0x10000;

constexpr int kCodeMask[kMaxCodeSize + 1] = {0, 1, 3, 7, 15, 31, 63, 127, 255, 511, 1023, 2047, 4095};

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

DWORD CGifReader::GatherData(BYTE* lpData, DWORD nHeld, DWORD nRoom) {
  DWORD n = nHeld;
  while (n + 255 <= nRoom) {
    // A terminator, the end of the file, or a sub-block the file cuts
    // short ends the data; the bytes of a cut sub-block are not data.
    const int nCount = GetByte();
    if (nCount <= 0) return n | GIF_DATA_ENDED;
    const auto cb = static_cast<DWORD>(nCount);
    if (ReadBytes(lpData + n, cb) != cb) return n | GIF_DATA_ENDED;
    n += cb;
  }
  return n;
}

namespace {

// Bytes of image data gathered at a time, sub-block counts taken out.
constexpr DWORD kChunkBytes = 16384;
// A string is written 8 bytes at a time: its last store may run up to 7
// bytes past its end.
constexpr DWORD kSpill = 8;

// The code table as the decoder walks it. Beside the suffix and prefix of
// each code, an entry knows its string's length and first character and
// holds the string's last 1 to 8 characters, the first of them in the low
// byte and zeros after the last; the characters before them are the whole
// string of blockPrefix, whose length is a multiple of 8. A string is thus
// written backwards 8 characters a step.
//
// The suffix and prefix tables and the string stack serve the character-
// by-character walk. The block is zero-filled: a walk through entries never
// made reads zeros, as it always has.
struct LzwTables {
  std::uint64_t tail[GIF_TABLE_CODES];
  WORD lengthLess1[GIF_TABLE_CODES];
  WORD blockPrefix[GIF_TABLE_CODES];
  // blockPrefix of blockPrefix: two chains, every other block each, are
  // walked side by side.
  WORD blockPrefix2[GIF_TABLE_CODES];
  BYTE first[GIF_TABLE_CODES];
  WORD prefix[GIF_TABLE_CODES];
  BYTE suffix[GIF_TABLE_CODES];
  BYTE stack[kStackBytes];
  BYTE scratch[kStackBytes + kSpill];
  const BYTE* pDataEnd;  // the end of the gathered bytes in data
  BYTE data[kChunkBytes + kSpill];
};

std::uint64_t Load64(const BYTE* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  return v;
}

void Store64(BYTE* p, std::uint64_t v) {
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  std::memcpy(p, &v, sizeof v);
}

// Writes the string of code c to lpDest[0 .. length), and up to 7 bytes more.
inline void WriteString(const LzwTables& t, unsigned c, BYTE* lpDest) {
  BYTE* q = lpDest + (t.lengthLess1[c] & ~7u);
  Store64(q, t.tail[c]);
  if (q == lpDest) return;
  unsigned a = t.blockPrefix[c];
  unsigned b = t.blockPrefix[a];
  for (;;) {
    q -= 8;
    Store64(q, t.tail[a]);
    if (q == lpDest) return;
    q -= 8;
    Store64(q, t.tail[b]);
    if (q == lpDest) return;
    a = t.blockPrefix2[a];
    b = t.blockPrefix2[b];
  }
}

// Entry e: the string of code old followed by ch, in both forms. The tail
// is made in a register and stored whole, so that reading it back soon, as
// LZW streams do, takes it straight from that one store.
inline void DefineEntry(LzwTables& t, unsigned e, unsigned old, BYTE ch) {
  t.suffix[e] = ch;
  t.prefix[e] = static_cast<WORD>(old);
  const unsigned nLess1 = t.lengthLess1[old] + 1u;
  t.lengthLess1[e] = static_cast<WORD>(nLess1);
  t.first[e] = t.first[old];
  const unsigned nAt = nLess1 & 7;
  if (nAt == 0) {
    // old's tail is full: e's starts afresh after the whole of old.
    t.tail[e] = ch;
    t.blockPrefix[e] = static_cast<WORD>(old);
    t.blockPrefix2[e] = t.blockPrefix[old];
  } else {
    t.tail[e] = t.tail[old] | std::uint64_t{ch} << (8 * nAt);
    t.blockPrefix[e] = t.blockPrefix[old];
    t.blockPrefix2[e] = t.blockPrefix2[old];
  }
}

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

void CGifReader::AdvanceRow() {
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
  DWORD i = 0;
  BYTE* const lpRow = m_lpBits + (nFirst >> m_nShift);
  // With the layout the reader gives, a row starts on a byte, and every
  // whole byte of it takes its pixels alone: a byte is packed at once, the
  // colour count (2 or 16) reduced by a mask.
  if ((nFirst & static_cast<unsigned>(m_nPixelMask)) == 0 && StandardPacking()) {
    if (m_nShift == 3) {
      for (; i + 8 <= n; i += 8) {
        if constexpr (std::endian::native == std::endian::little) {
          // Bit 0 of pixel k moves to bit 7 - k of the top byte.
          lpRow[i >> 3] = static_cast<BYTE>(
              ((Load64(lpPixels + i) & 0x0101010101010101u) * 0x8040201008040201u) >> 56);
        } else {
          unsigned b = 0;
          for (DWORD k = 0; k < 8; ++k) b = b << 1 | (lpPixels[i + k] & 1u);
          lpRow[i >> 3] = static_cast<BYTE>(b);
        }
      }
    } else {
      for (; i + 2 <= n; i += 2) {
        lpRow[i >> 1] = static_cast<BYTE>((lpPixels[i] & 0x0Fu) << 4 | (lpPixels[i + 1] & 0x0Fu));
      }
    }
  }
  // The rest one pixel at a time, keeping the pixels around it.
  const auto nColors = static_cast<unsigned>(m_nColors);
  for (; i < n; ++i) {
    const std::uint64_t p = nFirst + i;
    BYTE& b = m_lpBits[p >> m_nShift];
    const auto k = static_cast<unsigned>(p & static_cast<unsigned>(m_nPixelMask));
    b = static_cast<BYTE>((b & m_keepMask[k]) + ((lpPixels[i] % nColors) << m_pixelShift[k]));
  }
  return 1;
}

bool CGifReader::StandardPacking() const {
  static constexpr BYTE kKeep16[2] = {0x0F, 0xF0};
  static constexpr BYTE kShift16[2] = {4, 0};
  static constexpr BYTE kKeep2[8] = {0x7F, 0xBF, 0xDF, 0xEF, 0xF7, 0xFB, 0xFD, 0xFE};
  static constexpr BYTE kShift2[8] = {7, 6, 5, 4, 3, 2, 1, 0};
  if (m_nShift == 1) {
    return m_nColors == 16 && m_nPixelMask == 1 && std::memcmp(m_keepMask, kKeep16, 2) == 0 &&
           std::memcmp(m_pixelShift, kShift16, 2) == 0;
  }
  return m_nShift == 3 && m_nColors == 2 && m_nPixelMask == 7 &&
         std::memcmp(m_keepMask, kKeep2, 8) == 0 && std::memcmp(m_pixelShift, kShift2, 8) == 0;
}
