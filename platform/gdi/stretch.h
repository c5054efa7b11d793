// Pixels stretched from a picture's rectangle to another size, and the
// stretched pictures a device bitmap keeps for the paints that follow.
// Internal to platform/gdi.
#pragma once

#include "platform/gdi/dib_bands.h"
#include "platform/gdi/gdi.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace gdi {

// The source's rectangle (srcX, srcY, srcWidth, srcHeight) stretched to a
// picture of width x height pixels. Each axis maps on its own: index i of
// an axis whose source has extent S from s0 and whose picture has extent D
// stands for the source interval [s0 + i S / D, s0 + (i + 1) S / D).
//  - Averaged (HALFTONE, S > D): every source pixel that interval touches,
//    weighted by the length of its part within the interval.
//  - Otherwise: the one source pixel s0 + floor((2i + 1) S / 2D), the one
//    under the centre, weighted 1.
// A pixel's channel is the sum over both axes' source pixels of the channel
// times both weights, divided by the sum of those products, rounded to the
// nearest, halves up: floor((2 sum + total) / (2 total)).
struct StretchShape {
  std::int64_t srcX = 0, srcY = 0, srcWidth = 0, srcHeight = 0;
  std::int64_t width = 0, height = 0;
  int mode = COLORONCOLOR;
  bool operator==(const StretchShape&) const = default;
};

// Whether an axis of the stretch averages.
bool AveragesX(const StretchShape& shape);
bool AveragesY(const StretchShape& shape);

// The source rows that the picture's rows [top, bottom) read.
RowSpan SourceRowsOf(const StretchShape& shape, std::int64_t top, std::int64_t bottom);

// Writes the part of the stretched picture within `part` (inside
// [0, width) x [0, height)) into `out`, rows top first, part.right -
// part.left pixels a row. The rows of `source` the part reads must be
// converted. With bThreads, a large part is made in slices on several
// threads.
void StretchPart(const PixelView& source, const StretchShape& shape, const SurfaceBox& part, DWORD* out,
                 bool bThreads);

// The averaged pictures of one device bitmap, each made once and a band of
// rows at a time as the paints ask for them, so that a pan or a repaint at
// the same zoom only copies. They hold together at most the bitmap's own
// size, the least recently used going first, and count against the
// kernel's caps. For one thread at a time, as painting is.
class StretchCache {
 public:
  explicit StretchCache(std::uint64_t budgetBytes);
  ~StretchCache();
  StretchCache(const StretchCache&) = delete;
  StretchCache& operator=(const StretchCache&) = delete;

  // The stretched picture with at least its rows [top, bottom) made;
  // ensureSource is asked first for the source rows they read. Empty when
  // the picture cannot be held.
  PixelView Rows(const PixelView& source, const StretchShape& shape, std::int64_t top,
                 std::int64_t bottom, const std::function<void(RowSpan)>& ensureSource);
  // Bytes held now.
  std::uint64_t Bytes() const;
  // Lets every picture go, and gives their bytes back to the kernel's
  // total; the bitmap's deletion calls it (at the process's end the kernel
  // may be gone, so the destructor does not).
  void Clear();

 private:
  struct Entry;
  Entry* Find(const StretchShape& shape);
  Entry* Make(const StretchShape& shape);
  void Drop(std::vector<std::unique_ptr<Entry>>::iterator it);

  std::uint64_t m_budget;
  std::uint64_t m_clock = 0;
  std::vector<std::unique_ptr<Entry>> m_entries;
};

}  // namespace gdi
