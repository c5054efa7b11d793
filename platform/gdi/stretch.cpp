/*
 * Scales a rectangle of 32-bit pixels to another size and keeps finished pictures by shape.
 * StretchPart turns each axis into a Taps table of source indices and weights, then hands ranges
 * of output rows to NearestRows or AverageRows, which share those tables read-only.
 * StretchCache::Rows finds or makes an entry and fills just the bands a request touches and lacks,
 * calling ensureSource before StretchPart reads. SourceRowsOf repeats the arithmetic of MakeTaps,
 * so the two must change together, or rows would be read that ensureSource was not asked for.
 */
#include "platform/gdi/stretch.h"

#include "platform/gdi/dib_slices.h"
#include "platform/kernel/limits.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <numeric>

namespace gdi {
namespace {

using Wide = unsigned __int128;

// One axis of a stretch for the picture's indices [i0, i1): for each, the
// first source index it reads and its weights, which sum to `total`.
struct Taps {
  std::vector<std::int64_t> first;
  // Index k owns the weights from start[k] up to start[k + 1]; the extra last entry closes the
  // final range without a special case.
  std::vector<std::uint32_t> start;  // into weights; one more than there are indices
  std::vector<std::uint32_t> weights;
  std::uint64_t total = 1;
  std::uint32_t widest = 1;  // the most weights one index has

  std::int64_t Count() const { return static_cast<std::int64_t>(first.size()); }
};

// The source pixel under the centre of index i.
std::int64_t Nearest(std::int64_t s0, std::int64_t s, std::int64_t d, std::int64_t i) {
  // i must not be negative, as the unsigned cast would wrap. With i below d the quotient stays
  // below s: for s = 10 and d = 4, indices 0 to 3 give 1, 3, 6 and 8.
  return s0 + static_cast<std::int64_t>((Wide(2 * i + 1) * Wide(s)) / (Wide(2) * Wide(d)));
}

// Entry k describes picture index i0 + k, so the tables are indexed from 0 within a part, while
// `first` holds absolute source positions.
Taps MakeTaps(std::int64_t s0, std::int64_t s, std::int64_t d, std::int64_t i0, std::int64_t i1,
              bool bAverage) {
  Taps t;
  const auto n = static_cast<std::size_t>(i1 - i0);
  t.first.resize(n);
  t.start.resize(n + 1);
  // A nearest axis gets one weight of 1 per index and leaves total at 1, so AverageRows can run it
  // unchanged when just the other axis averages.
  if (!bAverage) {
    t.weights.assign(n, 1);
    for (std::size_t k = 0; k < n; ++k) {
      t.first[k] = Nearest(s0, s, d, i0 + static_cast<std::int64_t>(k));
      t.start[k] = static_cast<std::uint32_t>(k);
    }
    t.start[n] = static_cast<std::uint32_t>(n);
    return t;
  }
  // In units of 1 / d' of a source pixel, with s' and d' in lowest terms:
  // index i covers [i s', (i + 1) s'), source pixel j [j d', (j + 1) d').
  const std::int64_t g = std::gcd(s, d);
  const auto sr = static_cast<std::uint64_t>(s / g);
  const auto dr = static_cast<std::uint64_t>(d / g);
  t.total = sr;
  // Shrinking 5 pixels to 2 gives sr = 5 and dr = 2. Index 0 spans units 0 to 5 and takes pixels 0
  // to 2 with weights 2, 2, 1; index 1 spans 5 to 10 and takes pixels 2 to 4 with 1, 2, 2. Both
  // sum to 5, and pixel 2 is shared.
  for (std::size_t k = 0; k < n; ++k) {
    const auto i = static_cast<std::uint64_t>(i0) + k;
    const Wide lo = Wide(i) * sr;
    const Wide hi = lo + sr;
    const auto j0 = static_cast<std::uint64_t>(lo / dr);
    const auto j1 = static_cast<std::uint64_t>((hi + dr - 1) / dr);
    t.first[k] = s0 + static_cast<std::int64_t>(j0);
    t.start[k] = static_cast<std::uint32_t>(t.weights.size());
    for (std::uint64_t j = j0; j < j1; ++j) {
      const Wide a = std::max(lo, Wide(j) * dr);
      const Wide b = std::min(hi, Wide(j + 1) * dr);
      t.weights.push_back(static_cast<std::uint32_t>(b - a));
    }
    t.widest = std::max(t.widest, static_cast<std::uint32_t>(j1 - j0));
  }
  t.start[n] = static_cast<std::uint32_t>(t.weights.size());
  return t;
}

// floor((2 sum + total) / (2 total)), exact: the sums stay below 2^40 and
// the total below 2^31, so the quotient's double is never off by a whole.
inline DWORD Rounded(std::uint64_t sum, double twiceTotal, std::uint64_t total) {
  // Channel values 10 and 11, weighted 1 each, give sum 21 and total 2: (42 + 2) / 4 is 11, the
  // half rounded up.
  return static_cast<DWORD>(static_cast<double>(2 * sum + total) / twiceTotal);
}

void NearestRows(const PixelView& source, const Taps& xs, const Taps& ys, std::int64_t r0,
                 std::int64_t r1, DWORD* out) {
  const std::int64_t nx = xs.Count();
  const std::int64_t* cols = xs.first.data();
  for (std::int64_t r = r0; r < r1; ++r) {
    DWORD* o = out + r * nx;
    const std::int64_t y = ys.first[static_cast<std::size_t>(r)];
    // Enlarging repeats source rows, so the output row above is copied. The test r > r0 limits
    // this to rows written by this call; the one before r0 may belong to another slice still at
    // work.
    if (r > r0 && y == ys.first[static_cast<std::size_t>(r - 1)]) {
      std::memcpy(o, o - nx, static_cast<std::size_t>(nx) * 4);
      continue;
    }
    const DWORD* row = source.pixels + y * source.width;
    for (std::int64_t c = 0; c < nx; ++c) o[c] = row[cols[c]];
  }
}

// Red and blue side by side in one word, each in 32 bits of its own; green
// alone. Sums of channel x weight stay within their 32 bits while a row's
// weights sum to below 2^24.
inline std::uint64_t RedBlue(DWORD c) { return (std::uint64_t{c & 0xFF0000u} << 16) | (c & 0xFFu); }

// Sums stay in whole numbers: each source row is weighted across by xs, that sum is multiplied by
// the row's weight from ys, and the one division comes last, so rounding happens once. acc is
// local, so slices share no sums.
void AverageRows(const PixelView& source, const Taps& xs, const Taps& ys, std::int64_t r0,
                 std::int64_t r1, DWORD* out) {
  const std::int64_t nx = xs.Count();
  const auto cx = static_cast<std::size_t>(nx);
  const std::uint64_t total = xs.total * ys.total;
  const double twiceTotal = 2.0 * static_cast<double>(total);
  std::vector<std::uint64_t> acc(3 * cx);
  // 255 times a total below 2^24 stays below 2^32, so blue cannot carry into red. The ys weights
  // do not count here, because wy is applied after the halves are split.
  const bool bPacked = xs.total < (std::uint64_t{1} << 24);
  for (std::int64_t r = r0; r < r1; ++r) {
    std::fill(acc.begin(), acc.end(), 0);
    const auto ry = static_cast<std::size_t>(r);
    for (std::uint32_t ty = ys.start[ry]; ty < ys.start[ry + 1]; ++ty) {
      const std::uint64_t wy = ys.weights[ty];
      const DWORD* row = source.pixels + (ys.first[ry] + (ty - ys.start[ry])) * source.width;
      for (std::size_t c = 0; c < cx; ++c) {
        const DWORD* p = row + xs.first[c];
        const std::uint32_t* w = xs.weights.data() + xs.start[c];
        const std::uint32_t n = xs.start[c + 1] - xs.start[c];
        std::uint64_t red = 0, green = 0, blue = 0;
        if (bPacked) {
          std::uint64_t rb = 0;
          for (std::uint32_t k = 0; k < n; ++k) {
            rb += RedBlue(p[k]) * w[k];
            green += std::uint64_t{p[k] & 0xFF00u} * w[k];
          }
          red = rb >> 32;
          blue = rb & 0xFFFFFFFFu;
          // Green was summed where it lies, at bits 8 to 15; this one shift brings it to the scale
          // of red and blue.
          green >>= 8;
        } else {
          for (std::uint32_t k = 0; k < n; ++k) {
            red += std::uint64_t{(p[k] >> 16) & 0xFFu} * w[k];
            green += std::uint64_t{(p[k] >> 8) & 0xFFu} * w[k];
            blue += std::uint64_t{p[k] & 0xFFu} * w[k];
          }
        }
        acc[3 * c] += red * wy;
        acc[3 * c + 1] += green * wy;
        acc[3 * c + 2] += blue * wy;
      }
    }
    DWORD* o = out + r * nx;
    for (std::size_t c = 0; c < cx; ++c) {
      // A weighted mean cannot pass 255, so the fields do not overlap. The top byte comes out 0,
      // whereas NearestRows copies the source's.
      o[c] = (Rounded(acc[3 * c], twiceTotal, total) << 16) |
             (Rounded(acc[3 * c + 1], twiceTotal, total) << 8) |
             Rounded(acc[3 * c + 2], twiceTotal, total);
    }
  }
}

}  // namespace

// At equal sizes an axis is not averaged: Nearest then gives s0 + i, a plain copy.
bool AveragesX(const StretchShape& s) { return s.mode == HALFTONE && s.srcWidth > s.width; }
bool AveragesY(const StretchShape& s) { return s.mode == HALFTONE && s.srcHeight > s.height; }

RowSpan SourceRowsOf(const StretchShape& s, std::int64_t top, std::int64_t bottom) {
  if (top >= bottom) return {s.srcY, s.srcY};
  if (!AveragesY(s)) {
    // Nearest does not decrease as i grows, so the first and last picture rows bound the source
    // rows read.
    return {Nearest(s.srcY, s.srcHeight, s.height, top),
            Nearest(s.srcY, s.srcHeight, s.height, bottom - 1) + 1};
  }
  const Wide sh = Wide(static_cast<std::uint64_t>(s.srcHeight));
  const Wide h = Wide(static_cast<std::uint64_t>(s.height));
  // With 5 rows shrunk to 2, picture rows [1, 2) give first = 5 / 2 = 2 and last = (10 + 1) / 2 =
  // 5, the rows MakeTaps picks.
  const auto first = static_cast<std::int64_t>(Wide(static_cast<std::uint64_t>(top)) * sh / h);
  const auto last =
      static_cast<std::int64_t>((Wide(static_cast<std::uint64_t>(bottom)) * sh + h - 1) / h);
  return {s.srcY + first, s.srcY + last};
}

void StretchPart(const PixelView& source, const StretchShape& shape, const SurfaceBox& part, DWORD* out,
                 bool bThreads) {
  // Returning here also keeps a shape of zero width or height from reaching the divisions in
  // MakeTaps.
  if (part.right <= part.left || part.bottom <= part.top) return;
  const bool bAverage = AveragesX(shape) || AveragesY(shape);
  const Taps xs =
      MakeTaps(shape.srcX, shape.srcWidth, shape.width, part.left, part.right, AveragesX(shape));
  const Taps ys =
      MakeTaps(shape.srcY, shape.srcHeight, shape.height, part.top, part.bottom, AveragesY(shape));
  const std::int64_t rows = part.bottom - part.top;
  // Row numbers are relative to the part. The lambda refers to locals, so it must not outlive this
  // call.
  auto run = [&](std::int64_t r0, std::int64_t r1) {
    if (bAverage) {
      AverageRows(source, xs, ys, r0, r1, out);
    } else {
      NearestRows(source, xs, ys, r0, r1, out);
    }
  };
  // What the part reads: each of its pixels, times the source pixels it
  // averages.
  const std::uint64_t work = static_cast<std::uint64_t>(rows) * static_cast<std::uint64_t>(xs.Count()) *
                             (bAverage ? xs.widest * ys.widest : 1u);
  const unsigned nSlices = bThreads ? SliceCount(rows, work) : 1;
  RunSlices(nSlices, rows, run);
}

// ---- Kept pictures ---------------------------------------------------------

struct StretchCache::Entry {
  StretchShape shape;
  std::unique_ptr<DWORD[]> pixels;  // width x height, made a band at a time
  BandLayout layout;
  // While a band's flag is false, its pixels are indeterminate and must not be read.
  std::vector<bool> done;  // one a band
  std::uint64_t bytes = 0;
  std::uint64_t lastUse = 0;
};

StretchCache::StretchCache(std::uint64_t budgetBytes) : m_budget(budgetBytes) {}
// Defined here because destroying the entries needs the complete Entry type, which the header only
// declares.
StretchCache::~StretchCache() = default;

std::uint64_t StretchCache::Bytes() const {
  std::uint64_t bytes = 0;
  for (const auto& e : m_entries) bytes += e->bytes;
  return bytes;
}

// The pointer survives growth of the vector, which moves only the owning pointers, but not a Drop
// of this entry.
StretchCache::Entry* StretchCache::Find(const StretchShape& shape) {
  for (const auto& e : m_entries) {
    if (e->shape == shape) return e.get();
  }
  return nullptr;
}

// The bytes are given back first, since erasing destroys the entry that records them.
void StretchCache::Drop(std::vector<std::unique_ptr<Entry>>::iterator it) {
  kernel::ReleaseBytes((*it)->bytes);
  m_entries.erase(it);
}

void StretchCache::Clear() {
  while (!m_entries.empty()) Drop(m_entries.end() - 1);
}

// A picture over the budget is refused before anything is evicted. Later failures return null too,
// but the pictures already dropped stay gone.
StretchCache::Entry* StretchCache::Make(const StretchShape& shape) {
  const Wide bytes =
      Wide(static_cast<std::uint64_t>(shape.width)) * Wide(static_cast<std::uint64_t>(shape.height)) * 4;
  if (bytes > m_budget || bytes > kernel::MemoryCap()) return nullptr;
  const auto cb = static_cast<std::uint64_t>(bytes);
  // Room is made by letting the least recently used pictures go.
  while (Bytes() + cb > m_budget && !m_entries.empty()) {
    Drop(std::min_element(m_entries.begin(), m_entries.end(),
                          [](const auto& a, const auto& b) { return a->lastUse < b->lastUse; }));
  }
  // Reserved before allocating, so each entry's bytes are counted; a failed allocation must hand
  // them back.
  if (!kernel::ReserveBytes(cb)) return nullptr;
  auto e = std::make_unique<Entry>();
  e->shape = shape;
  // Not value-initialized: the pages of rows never painted stay untouched.
  e->pixels.reset(new (std::nothrow) DWORD[static_cast<std::size_t>(cb / 4)]);
  if (e->pixels == nullptr) {
    kernel::ReleaseBytes(cb);
    return nullptr;
  }
  // The clamp keeps the cast within LONG and affects only the argument to BandRowsFor; stored rows
  // keep the full width.
  const auto rowWidth = static_cast<LONG>(std::min<std::int64_t>(shape.width, LONG{1} << 30));
  e->layout = BandLayout{shape.height, BandRowsFor(rowWidth, std::uint64_t{1} << 16)};
  e->done.assign(static_cast<std::size_t>(e->layout.Count()), false);
  e->bytes = cb;
  m_entries.push_back(std::move(e));
  return m_entries.back().get();
}

PixelView StretchCache::Rows(const PixelView& source, const StretchShape& shape, std::int64_t top,
                             std::int64_t bottom, const std::function<void(RowSpan)>& ensureSource) {
  Entry* e = Find(shape);
  if (e == nullptr) e = Make(shape);
  if (e == nullptr) return {};
  // The clock rises on each request, so no two entries tie when Make looks for the oldest.
  e->lastUse = ++m_clock;
  const RowSpan want{std::max<std::int64_t>(top, 0), std::min(bottom, shape.height)};
  if (want.Rows() > 0) {
    const std::int64_t first = e->layout.FirstOver(want);
    const std::int64_t last = e->layout.EndOver(want);
    // Each run of bands not yet made, made at once.
    for (std::int64_t i = first; i < last;) {
      if (e->done[static_cast<std::size_t>(i)]) {
        ++i;
        continue;
      }
      // With bands 0 to 3 wanted and band 1 already made, two runs result: band 0, then bands 2
      // and 3.
      std::int64_t j = i;
      while (j < last && !e->done[static_cast<std::size_t>(j)])
        e->done[static_cast<std::size_t>(j++)] = true;
      const RowSpan rows{e->layout.Span(i).top, e->layout.Span(j - 1).bottom};
      ensureSource(SourceRowsOf(shape, rows.top, rows.bottom));
      // StretchPart writes the part's first row at `out`, so the pointer is advanced to where that
      // row lies in the whole picture.
      StretchPart(source, shape, SurfaceBox{0, rows.top, shape.width, rows.bottom},
                  e->pixels.get() + rows.top * shape.width, true);
      i = j;
    }
  }
  // The view covers the whole picture, though only rows in finished bands hold pixels. It borrows
  // the entry's memory, which a later call for another shape, or Clear, may free.
  return {e->pixels.get(), static_cast<LONG>(shape.width), static_cast<LONG>(shape.height)};
}

}  // namespace gdi
