// A device bitmap's pixels converted from its DIB where and when they are
// first used, a band of rows at a time. Internal to platform/gdi.
#pragma once

#include "platform/gdi/dib_bands.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

namespace gdi {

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
  // calling thread, or with bThreads on several where there are many.
  // Safe on several threads at once.
  void EnsureRows(std::int64_t top, std::int64_t bottom, bool bThreads = false);
  // Converts every row not converted yet, and lets go of the DIB's bits.
  void Finish();
  // Whether the DIB's bits lie in [p, p + cb]: it then still reads them.
  bool Reads(const void* p, std::size_t cb) const;
  bool IsComplete() const { return m_progress.Complete(); }
  // Rows converted so far.
  std::int64_t ConvertedRows() const { return m_progress.Rows(); }

 private:
  // Which bands are converted, and so how many rows: the picture is
  // complete when they are all of its rows. A band is marked only with
  // the converter's mutex held, after its pixels are written.
  class Progress {
   public:
    explicit Progress(const BandLayout& layout);
    bool Done(std::int64_t band) const;
    bool AllDone(std::int64_t first, std::int64_t last) const;
    void MarkDone(std::int64_t band);
    std::int64_t Rows() const { return m_nRows.load(std::memory_order_acquire); }
    bool Complete() const { return Rows() == m_layout.rows; }

   private:
    BandLayout m_layout;
    std::unique_ptr<std::atomic<bool>[]> m_bDone;  // one a band
    std::atomic<std::int64_t> m_nRows{0};
  };

  // With m_mutex held: converts the bands of [first, last) not yet done.
  void ConvertBands(std::int64_t first, std::int64_t last, bool bThreads);

  DWORD* m_pOut;
  LONG m_nWidth;
  const BYTE* m_pBits;
  std::unique_ptr<DibBands> m_pBands;  // null once every band is done
  BandLayout m_layout;
  Progress m_progress;
  mutable std::mutex m_mutex;
};

}  // namespace gdi
