#include "tools/thumbnail_scale.h"

#include <algorithm>
#include <new>
#include <vector>

namespace thumbnail {
namespace {

// A target pixel's span of source pixels along one side: `count` pixels
// from `first`, the first weighing `firstWeight`, the last `lastWeight`
// and those between `middleWeight`, together 1 << kWeightBits. A side kept
// at its length takes its one pixel whole.
struct Span {
  int first;
  int count;
  std::uint32_t firstWeight;
  std::uint32_t middleWeight;
  std::uint32_t lastWeight;
};

constexpr int kWeightBits = 14;
constexpr std::uint32_t kWhole = 1u << kWeightBits;

// The spans of a side of `from` pixels shrunk to `to`: the target pixel i
// starts at i * from / to in 1/65536ths of a source pixel; a whole source
// pixel weighs to / from (rounded up), the first one only the part of it
// the target pixel covers, and the last what is left.
std::vector<Span> Spans(int from, int to) {
  std::vector<Span> spans(static_cast<std::size_t>(to));
  if (from == to) {
    for (int i = 0; i < to; ++i) spans[static_cast<std::size_t>(i)] = {i, 1, kWhole, 0, 0};
    return spans;
  }
  const std::int64_t step = (static_cast<std::int64_t>(from) << 16) / to;
  const auto whole =
      static_cast<std::uint32_t>(((static_cast<std::int64_t>(to) << kWeightBits) + from - 1) / from);
  std::int64_t at = 0;
  for (auto& span : spans) {
    const auto fraction = static_cast<std::uint32_t>(at & 0xffff);
    span.first = static_cast<int>(at >> 16);
    span.firstWeight =
        static_cast<std::uint32_t>((static_cast<std::uint64_t>(0x10000 - fraction) * whole) >> 16);
    span.middleWeight = whole;
    std::uint32_t left = kWhole - span.firstWeight;
    span.count = 2;
    for (; left > whole; left -= whole) ++span.count;
    span.lastWeight = left;
    at += step;
  }
  return spans;
}

struct Rgb {
  std::uint32_t r = 0, g = 0, b = 0;
  void Add(std::uint32_t pixel, std::uint32_t weight) {
    r += ((pixel >> 16) & 0xff) * weight;
    g += ((pixel >> 8) & 0xff) * weight;
    b += (pixel & 0xff) * weight;
  }
  void Add(const Rgb& sum, std::uint32_t weight) {
    r += sum.r * weight;
    g += sum.g * weight;
    b += sum.b * weight;
  }
  Rgb Shifted(int bits) const { return {r >> bits, g >> bits, b >> bits}; }
  std::uint32_t Opaque(int bits) const {
    return 0xff000000u | (std::min(r >> bits, 0xffu) << 16) | (std::min(g >> bits, 0xffu) << 8) |
           std::min(b >> bits, 0xffu);
  }
};

std::uint32_t WeightOf(const Span& span, int k) {
  if (span.count == 1) return kWhole;
  if (k == 0) return span.firstWeight;
  return k == span.count - 1 ? span.lastWeight : span.middleWeight;
}

// The weighted sum of a span of pixels `step` apart, the last pixel of the
// side (index `last`) standing in for any beyond it.
Rgb SumAlong(const std::uint32_t* line, std::ptrdiff_t step, const Span& span, int last) {
  Rgb sum;
  for (int k = 0; k < span.count; ++k)
    sum.Add(line[std::min(span.first + k, last) * step], WeightOf(span, k));
  return sum;
}

}  // namespace

bool ShrinkByArea(const SourcePixels& source, const TargetPixels& target) {
  if (target.width < 1 || target.height < 1 || target.width > source.width ||
      target.height > source.height)
    return false;
  std::vector<Span> across, down;
  try {
    across = Spans(source.width, target.width);
    down = Spans(source.height, target.height);
  } catch (const std::bad_alloc&) {
    return false;
  }
  const bool keepWidth = source.width == target.width, keepHeight = source.height == target.height;
  for (int y = 0; y < target.height; ++y) {
    const Span& rows = down[static_cast<std::size_t>(y)];
    std::uint32_t* out = target.pixels + y * target.stride;
    for (int x = 0; x < target.width; ++x) {
      const Span& columns = across[static_cast<std::size_t>(x)];
      if (keepHeight) {
        // One source row: its sum across, in 1/16384ths.
        const std::uint32_t* row = source.pixels + rows.first * source.stride;
        out[x] = SumAlong(row, 1, columns, source.width - 1).Opaque(kWeightBits);
      } else if (keepWidth) {
        // One source column: its sum down, in 1/16384ths.
        out[x] = SumAlong(source.pixels + columns.first, source.stride, rows, source.height - 1)
                     .Opaque(kWeightBits);
      } else {
        // Each row's sum across, kept to 1/1024th, weighed by the row's
        // share: the whole in 1/2^24ths.
        Rgb sum;
        for (int k = 0; k < rows.count; ++k) {
          const std::uint32_t* row =
              source.pixels + std::min(rows.first + k, source.height - 1) * source.stride;
          sum.Add(SumAlong(row, 1, columns, source.width - 1).Shifted(4), WeightOf(rows, k));
        }
        out[x] = sum.Opaque(2 * kWeightBits - 4);
      }
    }
  }
  return true;
}

}  // namespace thumbnail
