// Image data of a GIF as CGifReader takes it in: bytes out of the data
// sub-blocks, one code at a time or whole chunks of sub-blocks at once.
#include "readers/gif_reader.h"

namespace {

constexpr int kCodeMask[] = {0, 1, 3, 7, 15, 31, 63, 127, 255, 511, 1023, 2047, 4095};

}  // namespace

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
