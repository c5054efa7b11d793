#include "platform/gdi/dib_rle.h"

#include "platform/gdi/dib_slices.h"

#include <algorithm>
#include <array>

namespace gdi {
namespace {

// Decodes from `s` while the current row lies below yStop; with kWrite
// false it only walks the data, to find where each slice of rows begins.
// Every run writes into its own row only, so slices of rows can be decoded
// apart from one another from the states the walk found.
template <bool kWrite>
void RunRle(const RleInput& in, RleState& s, std::int64_t yStop) {
  const BYTE* d = in.d;
  const std::size_t n = in.n;
  const std::int64_t width = in.width;
  const std::int64_t yEnd = std::min(in.height, yStop);
  const ColorLut& lut = *in.lut;
  std::size_t p = s.p;
  std::int64_t x = s.x, y = s.y;
  // Pixels [x, x + count) of the current row that lie within the picture.
  auto clip = [&](std::int64_t count) -> std::int64_t {
    return x < width ? std::min(count, width - x) : 0;
  };
  auto row = [&]() { return in.out + (in.height - 1 - y) * width; };
  auto end = [&]() { s = RleState{p, x, y, true}; };
  while (p + 2 <= n && y < yEnd) {
    const BYTE count = d[p];
    const BYTE value = d[p + 1];
    p += 2;
    if (count != 0) {
      const std::int64_t shown = clip(count);
      if (kWrite && shown > 0) {
        DWORD* o = row() + x;
        if (!in.four) {
          std::fill(o, o + shown, lut[value]);
        } else {
          const DWORD c0 = lut[value >> 4];
          const DWORD c1 = lut[value & 0x0F];
          std::int64_t i = 0;
          for (; i + 2 <= shown; i += 2) {
            o[i] = c0;
            o[i + 1] = c1;
          }
          if (i < shown) o[i] = c0;
        }
      }
      x += count;
      continue;
    }
    switch (value) {
      case 0:  // end of line
        x = 0;
        ++y;
        break;
      case 1:  // end of bitmap
        return end();
      case 2:  // delta
        if (p + 2 > n) return end();
        x += d[p];
        y += d[p + 1];
        p += 2;
        break;
      default: {  // absolute run, padded to a word
        const std::size_t bytes = in.four ? (value + 1u) / 2 : value;
        // The pixels whose bytes the data holds; the data's end ends the picture.
        const std::size_t there = in.four ? 2 * (n - p) : n - p;
        const auto held = static_cast<std::int64_t>(std::min<std::size_t>(value, there));
        const std::int64_t shown = clip(held);
        if (kWrite && shown > 0) {
          DWORD* o = row() + x;
          const BYTE* b = d + p;
          if (!in.four) {
            for (std::int64_t i = 0; i < shown; ++i) o[i] = lut[b[i]];
          } else {
            for (std::int64_t i = 0; i < shown; ++i) {
              const BYTE v = b[i >> 1];
              o[i] = lut[(i & 1) != 0 ? v & 0x0F : v >> 4];
            }
          }
        }
        if (held < value) return end();
        x += value;
        p += bytes + (bytes & 1);
        break;
      }
    }
  }
  s = RleState{p, x, y, p + 2 > n};
}

}  // namespace

void DecodeRleRows(const RleInput& in, RleState& s, std::int64_t yStop) { RunRle<true>(in, s, yStop); }
void WalkRle(const RleInput& in, RleState& s, std::int64_t yStop) { RunRle<false>(in, s, yStop); }

void DecodeRle(const BITMAPINFOHEADER& h, const ColorLut& lut, const BYTE* d, std::size_t n,
               DWORD* out) {
  const RleInput in{&lut, d, n, h.biWidth, h.biHeight, h.biCompression == BI_RLE4, out};
  const std::uint64_t pixels =
      static_cast<std::uint64_t>(in.width) * static_cast<std::uint64_t>(in.height);
  const unsigned nSlices = SliceCount(in.height, pixels);
  if (nSlices <= 1) {
    RleState s;
    DecodeRleRows(in, s, in.height);
    return;
  }
  // One walk through the data finds the state at each slice's first row;
  // then the slices are decoded side by side. Slices here are rows counted
  // from the bottom, as the data counts them.
  std::array<RleState, kMaxSlices> starts{};
  RleState walk;
  for (unsigned i = 0; i < nSlices; ++i) {
    if (i > 0 && !walk.bEnded) WalkRle(in, walk, in.height * i / nSlices);
    starts[i] = walk;
  }
  RunSlices(nSlices, in.height, [&](std::int64_t y0, std::int64_t y1) {
    unsigned i = 0;
    while (in.height * i / nSlices != y0) ++i;
    RleState s = starts[i];
    if (!s.bEnded) DecodeRleRows(in, s, y1);
  });
}

}  // namespace gdi
