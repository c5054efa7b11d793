#include "readers/pds_records.h"

#include <algorithm>
#include <cstring>

// Inline, as where it was written in the class: Next is its only caller.
inline bool CPdsRecordStream::Ensure(std::size_t n) {
  if (m_nEnd - m_nAt >= n) return true;
  if (m_bEnd || m_lpBuffer == nullptr) return false;
  std::memmove(m_lpBuffer, m_lpBuffer + m_nAt, m_nEnd - m_nAt);
  m_lBufferStart += m_nAt;
  m_nEnd -= m_nAt;
  m_nAt = 0;
  while (m_nEnd < n && m_nEnd < m_nCapacity) {
    const UINT got = _lread(m_hFile, m_lpBuffer + m_nEnd, static_cast<UINT>(m_nCapacity - m_nEnd));
    // A read error ends the file where it stands.
    if (got == 0 || got > m_nCapacity - m_nEnd) {
      m_bEnd = true;
      break;
    }
    m_nEnd += got;
  }
  return m_nEnd >= n;
}

const BYTE* CPdsRecordStream::Next(LONG* length) {
  *length = 0;
  if (!Ensure(2)) {
    m_nAt = m_nEnd;
    return nullptr;
  }
  const std::size_t n = m_lpBuffer[m_nAt] | (std::size_t{m_lpBuffer[m_nAt + 1]} << 8);
  m_nAt += 2;
  Ensure(n + (n & 1));
  const std::size_t got = std::min(n, m_nEnd - m_nAt);
  const BYTE* lpData = m_lpBuffer + m_nAt;
  m_nAt += got;
  if (got == n && (n & 1) != 0 && m_nAt < m_nEnd) ++m_nAt;  // the pad byte
  *length = static_cast<LONG>(got);
  ++m_nNext;
  return lpData;
}
