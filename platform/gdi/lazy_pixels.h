// A device bitmap's pixels converted from its DIB where and when they are
// first used, a band of rows at a time. Internal to platform/gdi.
#pragma once

#include "platform/gdi/dib_convert.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

namespace gdi {

// Rows of `width` pixels a band holds: about `bandPixels` pixels, at least
// one row.
std::int64_t BandRowsFor(LONG width, std::uint64_t bandPixels);

class LazyPixels {
 public:
  // `out` is the picture's storage, width x rows pixels, top row first,
  // whose pages need not have been touched; the DIB's bits [bits, bits +
  // cbBits) are read where they lie until Finish.
  LazyPixels(const BITMAPINFOHEADER& header, const BYTE* colorTable, std::size_t cbColorTable,
             const BYTE* bits, std::size_t cbBits, DWORD* out, std::int64_t bandRows);
  ~LazyPixels();
  LazyPixels(const LazyPixels&) = delete;
  LazyPixels& operator=(const LazyPixels&) = delete;

  // Converts whatever of rows [top, bottom) is not converted yet, on the
  // calling thread. Safe on several threads at once.
  void EnsureRows(std::int64_t top, std::int64_t bottom);
  // Converts every row not converted yet, and lets go of the DIB's bits.
  void Finish();
  // Whether the DIB's bits lie in [p, p + cb]: it then still reads them.
  bool Reads(const void* p, std::size_t cb) const;
  bool IsComplete() const { return m_bComplete.load(std::memory_order_acquire); }
  // Rows converted so far.
  std::int64_t ConvertedRows() const { return m_nRowsDone.load(std::memory_order_acquire); }

 private:
  // With m_mutex held: converts the bands of [first, last) not yet done.
  void ConvertBands(std::int64_t first, std::int64_t last, bool bThreads);

  DWORD* m_pOut;
  LONG m_nWidth;
  std::int64_t m_nRows;
  std::int64_t m_nBandRows;
  std::int64_t m_nBands;
  const BYTE* m_pBits;
  std::size_t m_cbBits;
  std::unique_ptr<DibBands> m_pBands;            // null once every band is done
  std::unique_ptr<std::atomic<bool>[]> m_bDone;  // one a band
  std::atomic<bool> m_bComplete{false};
  std::int64_t m_nDone = 0;
  std::atomic<std::int64_t> m_nRowsDone{0};
  mutable std::mutex m_mutex;
};

}  // namespace gdi
