/*
 * Converts a DIB into a pixel buffer band by band, as rows are asked for. EnsureRows turns rows
 * into a range of bands and returns without locking when all their flags are set; otherwise it
 * takes the mutex and ConvertBands handles those still unmarked. The flags are stored with release
 * order after the pixels are written, which is what the check without the lock relies on. Once
 * every row is counted, the DibBands is destroyed.
 */
#include "platform/gdi/lazy_pixels.h"

#include "platform/gdi/dib_slices.h"

#include <algorithm>
#include <vector>

namespace gdi {

LazyPixels::Progress::Progress(const BandLayout& layout)
    : m_layout(layout),
      // Value-initialized: no band done.
      m_bDone(std::make_unique<std::atomic<bool>[]>(static_cast<std::size_t>(layout.Count()))) {}

bool LazyPixels::Progress::Done(std::int64_t band) const {
  return m_bDone[static_cast<std::size_t>(band)].load(std::memory_order_acquire);
}

bool LazyPixels::Progress::AllDone(std::int64_t first, std::int64_t last) const {
  for (std::int64_t i = first; i < last; ++i) {
    if (!Done(i)) return false;
  }
  return true;
}

// Must run once a band: a second call would add its rows again, and Complete compares the total
// for equality.
void LazyPixels::Progress::MarkDone(std::int64_t band) {
  m_bDone[static_cast<std::size_t>(band)].store(true, std::memory_order_release);
  m_nRows.fetch_add(m_layout.Span(band).Rows(), std::memory_order_acq_rel);
}

LazyPixels::LazyPixels(const BITMAPINFOHEADER& header, const BYTE* colorTable, std::size_t cbColorTable,
                       const BYTE* bits, std::size_t cbBits, DWORD* out, std::int64_t bandRows)
    : m_pOut(out),
      m_nWidth(header.biWidth),
      m_pBits(bits),
      m_pBands(std::make_unique<DibBands>(header, colorTable, cbColorTable, bits, cbBits, bandRows)),
      m_layout(m_pBands->Layout()),
      m_progress(m_layout) {}

LazyPixels::~LazyPixels() = default;

void LazyPixels::EnsureRows(std::int64_t top, std::int64_t bottom, bool bThreads) {
  // Clamps the request to the picture: rows -5 to 20 of a 12-row picture become 0 to 12, and an
  // empty span returns below.
  const RowSpan span{std::max<std::int64_t>(top, 0), std::min(bottom, m_layout.rows)};
  if (span.Rows() <= 0 || IsComplete()) return;
  const std::int64_t first = m_layout.FirstOver(span);
  const std::int64_t last = m_layout.EndOver(span);
  if (m_progress.AllDone(first, last)) return;
  const std::lock_guard<std::mutex> lock(m_mutex);
  ConvertBands(first, last, bThreads);
}

void LazyPixels::Finish() {
  if (IsComplete()) return;
  const std::lock_guard<std::mutex> lock(m_mutex);
  ConvertBands(0, m_layout.Count(), true);
}

bool LazyPixels::Reads(const void* p, std::size_t cb) const {
  const std::lock_guard<std::mutex> lock(m_mutex);
  if (m_pBands == nullptr) return false;
  const auto from = reinterpret_cast<std::uintptr_t>(p);
  const auto at = reinterpret_cast<std::uintptr_t>(m_pBits);
  // Testing at >= from first keeps the subtraction from wrapping, and no end address is computed
  // that could overflow.
  return at >= from && at - from <= cb;
}

void LazyPixels::ConvertBands(std::int64_t first, std::int64_t last, bool bThreads) {
  // Another thread may have finished the picture while this one waited for the mutex; for the same
  // reason the flags are read again below.
  if (m_pBands == nullptr) return;
  std::vector<std::int64_t> todo;
  for (std::int64_t i = first; i < last; ++i) {
    if (!m_progress.Done(i)) todo.push_back(i);
  }
  if (todo.empty()) return;
  const DibBands& bands = *m_pBands;
  auto convert = [&](std::int64_t i0, std::int64_t i1) {
    for (std::int64_t i = i0; i < i1; ++i) bands.Convert(todo[static_cast<std::size_t>(i)], m_pOut);
  };
  const auto n = static_cast<std::int64_t>(todo.size());
  // Slices of whole bands, each on pages no other slice touches, where a
  // whole read is large enough to pay for threads.
  const std::uint64_t pixels = static_cast<std::uint64_t>(n) *
                               static_cast<std::uint64_t>(m_layout.bandRows) *
                               static_cast<std::uint64_t>(m_nWidth);
  const unsigned nSlices = bThreads ? SliceCount(n, pixels) : 1;
  if (nSlices > 1) {
    // Run-length data is walked once, up to the topmost band wanted, and
    // the bands are then decoded side by side.
    m_pBands->Prepare(todo.front());
    RunSlices(nSlices, n, convert);
  } else {
    // From the bottom band up, as run-length data runs.
    for (auto it = todo.rbegin(); it != todo.rend(); ++it) {
      m_pBands->Prepare(*it);
      m_pBands->ConvertOnward(*it, m_pOut);
    }
  }
  // Marked only after the whole batch, so if a conversion throws, its bands stay unmarked and are
  // converted on a later request.
  for (const std::int64_t i : todo) m_progress.MarkDone(i);
  if (m_progress.Complete()) m_pBands.reset();
}

}  // namespace gdi
