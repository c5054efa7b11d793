// The stream of records of a compressed PDS file, shared by the reader's
// histogram and image passes.
#pragma once

#include "platform/kernel/kernel.h"

#include <cstddef>
#include <cstdint>

// The records of a compressed file, walked in large chunks read into
// memory: each record is handed out where it lies in the chunk, and a seek
// to a record ahead goes on from the current one.
class CPdsRecordStream {
 public:
  explicit CPdsRecordStream(HFILE hFile) : m_hFile(hFile) {}
  ~CPdsRecordStream() { _ffree(m_lpBuffer); }
  CPdsRecordStream(const CPdsRecordStream&) = delete;
  CPdsRecordStream& operator=(const CPdsRecordStream&) = delete;

  // FALSE when the chunk's block cannot be obtained.
  BOOL Open() {
    const LONG lFileBytes = _llseek(m_hFile, 0, 2);
    // A chunk holds the largest record, or the whole of a smaller file.
    std::size_t n = kChunkBytes;
    if (lFileBytes >= 0 && static_cast<std::size_t>(lFileBytes) < n)
      n = static_cast<std::size_t>(lFileBytes);
    m_nCapacity = n != 0 ? n : 1;
    m_lpBuffer = static_cast<BYTE*>(_fmalloc(m_nCapacity));
    Rewind();
    return m_lpBuffer != nullptr ? TRUE : FALSE;
  }

  // Makes record nRecord (from 1; 0 and 1 are the first) the next one.
  void SeekRecord(LONG nRecord) {
    if (nRecord < 1) nRecord = 1;
    if (nRecord < m_nNext) Rewind();
    LONG n = 0;
    while (m_nNext < nRecord && Next(&n) != nullptr) {
    }
  }

  // The next record's data, valid until the next call, and their count in
  // *length; null at the end of the file. A record cut by the end of the
  // file gives the bytes it has.
  const BYTE* Next(LONG* length);

 private:
  static constexpr std::size_t kChunkBytes = 1 << 20;

  void Rewind() {
    m_nNext = 1;
    if (m_lBufferStart == 0) {
      m_nAt = 0;  // the file's first bytes are at hand already
      return;
    }
    _llseek(m_hFile, 0, 0);
    m_lBufferStart = 0;
    m_nAt = m_nEnd = 0;
    m_bEnd = false;
  }

  // Whether n bytes from the current one are in the buffer; reads on
  // until they are, the file ends or the buffer is full.
  bool Ensure(std::size_t n);

  HFILE m_hFile;
  BYTE* m_lpBuffer = nullptr;
  std::size_t m_nCapacity = 0;
  std::size_t m_nAt = 0;             // the next byte to hand out
  std::size_t m_nEnd = 0;            // the end of the bytes read
  std::int64_t m_lBufferStart = -1;  // the file offset of the buffer's first byte
  bool m_bEnd = false;
  LONG m_nNext = 1;  // the number of the next record
};
