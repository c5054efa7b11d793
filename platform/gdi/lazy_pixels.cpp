/*
 * Converts a DIB to DWORD pixels band by band, on demand. EnsureRows turns a row range into band
 * indices and Finish takes every band; both call ConvertBands under m_mutex, which skips bands
 * already flagged. A band's flag is set only after its pixels are written, so EnsureRows can
 * return without the lock when its bands are done. After the last band the DibBands object is
 * dropped.
 */
#include "platform/gdi/lazy_pixels.h"

#include "platform/gdi/dib_slices.h"

#include <algorithm>
#include <vector>

namespace gdi {

std::int64_t BandRowsFor(LONG width, std::uint64_t bandPixels) {
  // A width below 1 counts as 1, which keeps the division defined. 1000 pixels at width 300 give 3
  // rows; at width 4000 the quotient 0 is raised to 1.
  const auto cx = static_cast<std::uint64_t>(std::max<LONG>(width, 1));
  return static_cast<std::int64_t>(std::max<std::uint64_t>(1, bandPixels / cx));
}

LazyPixels::LazyPixels(const BITMAPINFOHEADER& header, const BYTE* colorTable, std::size_t cbColorTable,
                       const BYTE* bits, std::size_t cbBits, DWORD* out, std::int64_t bandRows)
    : m_pOut(out),
      m_nWidth(header.biWidth),
      m_nRows(DibRows(header)),
      m_pBits(bits),
      m_cbBits(cbBits),
      m_pBands(std::make_unique<DibBands>(header, colorTable, cbColorTable, bits, cbBits, bandRows)) {
  m_nBandRows = m_pBands->BandRows();
  m_nBands = m_pBands->BandCount();
  // Value-initialized: no band done.
  m_bDone = std::make_unique<std::atomic<bool>[]>(static_cast<std::size_t>(m_nBands));
}

LazyPixels::~LazyPixels() = default;

void LazyPixels::EnsureRows(std::int64_t top, std::int64_t bottom) {
  top = std::max<std::int64_t>(top, 0);
  bottom = std::min(bottom, m_nRows);
  if (top >= bottom || IsComplete()) return;
  const std::int64_t first = top / m_nBandRows;
  // One past the band holding row bottom - 1: with 16-row bands, rows [10, 33) give first 0 and
  // last 3.
  const std::int64_t last = (bottom - 1) / m_nBandRows + 1;
  bool bAllDone = true;
  for (std::int64_t i = first; i < last && bAllDone; ++i) {
    bAllDone = m_bDone[static_cast<std::size_t>(i)].load(std::memory_order_acquire);
  }
  if (bAllDone) return;
  // Another thread may finish some of these bands before the lock is obtained, so ConvertBands
  // tests the flags again.
  const std::lock_guard<std::mutex> lock(m_mutex);
  ConvertBands(first, last, false);
}

void LazyPixels::Finish() {
  if (IsComplete()) return;
  const std::lock_guard<std::mutex> lock(m_mutex);
  ConvertBands(0, m_nBands, true);
}

bool LazyPixels::Reads(const void* p, std::size_t cb) const {
  const std::lock_guard<std::mutex> lock(m_mutex);
  if (m_pBands == nullptr) return false;
  const auto from = reinterpret_cast<std::uintptr_t>(p);
  const auto at = reinterpret_cast<std::uintptr_t>(m_pBits);
  // Comparing first keeps the unsigned subtraction from wrapping when the bits lie below p.
  return at >= from && at - from <= cb;
}

void LazyPixels::ConvertBands(std::int64_t first, std::int64_t last, bool bThreads) {
  if (m_pBands == nullptr) return;
  std::vector<std::int64_t> todo;
  for (std::int64_t i = first; i < last; ++i) {
    // Relaxed is enough here: flags are stored only under m_mutex, which the caller holds.
    if (!m_bDone[static_cast<std::size_t>(i)].load(std::memory_order_relaxed)) todo.push_back(i);
  }
  if (todo.empty()) return;
  const DibBands& bands = *m_pBands;
  auto convert = [&](std::int64_t i0, std::int64_t i1) {
    for (std::int64_t i = i0; i < i1; ++i) bands.Convert(todo[static_cast<std::size_t>(i)], m_pOut);
  };
  const auto n = static_cast<std::int64_t>(todo.size());
  // Slices of whole bands, each on pages no other slice touches, where a
  // whole read is large enough to pay for threads.
  const std::uint64_t pixels = static_cast<std::uint64_t>(n) * static_cast<std::uint64_t>(m_nBandRows) *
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
  std::int64_t rows = 0;
  for (const std::int64_t i : todo) {
    // The last band may be short: 40 rows in bands of 16 add 16, 16 and 8.
    rows += std::min(m_nRows, (i + 1) * m_nBandRows) - i * m_nBandRows;
    // Pairs with the acquire load in EnsureRows: a thread that sees true also sees the band's
    // pixels.
    m_bDone[static_cast<std::size_t>(i)].store(true, std::memory_order_release);
  }
  m_nRowsDone.fetch_add(rows, std::memory_order_release);
  m_nDone += n;
  if (m_nDone == m_nBands) {
    m_pBands.reset();
    m_bComplete.store(true, std::memory_order_release);
  }
}

}  // namespace gdi
