// The rows of the DIB as CGifReader fills them: the row cursor through the
// interlace passes, and a line of pixels packed into its row.
#include "readers/gif_decoder_internal.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

namespace {

using gif_decoder::Load64;

// Past the last row of the largest image: the row cursor stops here.
constexpr DWORD kRowPastEnd = 0x10000;

struct InterlacePass {
  DWORD nFirstRow;
  DWORD nStep;
};
constexpr InterlacePass kPasses[4] = {{0, 8}, {4, 8}, {2, 4}, {1, 2}};

}  // namespace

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
