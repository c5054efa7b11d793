// The stretch of a picture's rectangle as its rule reads, one device pixel
// at a time: the reference the stretching code is held to. Slow on purpose;
// for small pictures only.
#pragma once

#include "platform/gdi/gdi.h"

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace reference {

// What a stretched copy puts on the device: width x height pixels from
// device pixel (x, y), rows top first.
struct Stretched {
  std::int64_t x = 0, y = 0, width = 0, height = 0;
  std::vector<DWORD> pixels;
};

// One axis: each source index with its weight, and the weights' sum.
struct AxisPixels {
  std::vector<std::int64_t> index;
  std::vector<std::uint64_t> weight;
  std::uint64_t total = 0;
};

// Index i of an axis stretched from s source pixels at s0 to d: averaged,
// every source pixel j weighted by how much of [j d, (j + 1) d) lies in
// [i s, (i + 1) s); else the pixel under the centre, (2i + 1) s / 2d.
inline AxisPixels AxisOf(std::int64_t s0, std::int64_t s, std::int64_t d, std::int64_t i,
                         bool bAverage) {
  AxisPixels a;
  if (!bAverage) {
    a.index.push_back(s0 + (2 * i + 1) * s / (2 * d));
    a.weight.push_back(1);
    a.total = 1;
    return a;
  }
  for (std::int64_t j = 0; j < s; ++j) {
    const std::int64_t lo = std::max(j * d, i * s);
    const std::int64_t hi = std::min((j + 1) * d, (i + 1) * s);
    if (hi <= lo) continue;
    a.index.push_back(s0 + j);
    a.weight.push_back(static_cast<std::uint64_t>(hi - lo));
    a.total += static_cast<std::uint64_t>(hi - lo);
  }
  return a;
}

// The copy of source rectangle (srcX, srcY, srcWidth, srcHeight) of a
// width x height picture to the device pixels (x, y, cx, cy). The source is
// first cut to the picture, and the device pixels by the same fraction,
// their ends rounded down.
inline Stretched Stretch(const std::vector<DWORD>& picture, std::int64_t width, std::int64_t height,
                         std::int64_t srcX, std::int64_t srcY, std::int64_t srcWidth,
                         std::int64_t srcHeight, std::int64_t x, std::int64_t y, std::int64_t cx,
                         std::int64_t cy, int mode) {
  Stretched out;
  auto cut = [](std::int64_t* s0, std::int64_t* s, std::int64_t* d0, std::int64_t* d,
                std::int64_t extent) {
    const std::int64_t a0 = std::max<std::int64_t>(*s0, 0);
    const std::int64_t a1 = std::min(*s0 + *s, extent);
    if (a1 <= a0) return false;
    const std::int64_t e0 = (a0 - *s0) * *d / *s;
    const std::int64_t e1 = (a1 - *s0) * *d / *s;
    *d0 += e0;
    *d = e1 - e0;
    *s0 = a0;
    *s = a1 - a0;
    return *d > 0;
  };
  if (!cut(&srcX, &srcWidth, &x, &cx, width) || !cut(&srcY, &srcHeight, &y, &cy, height)) return out;
  const bool bAverageX = mode == HALFTONE && srcWidth > cx;
  const bool bAverageY = mode == HALFTONE && srcHeight > cy;
  out = {x, y, cx, cy, {}};
  for (std::int64_t i = 0; i < cy; ++i) {
    const AxisPixels ay = AxisOf(srcY, srcHeight, cy, i, bAverageY);
    for (std::int64_t k = 0; k < cx; ++k) {
      const AxisPixels ax = AxisOf(srcX, srcWidth, cx, k, bAverageX);
      const std::uint64_t total = ax.total * ay.total;
      std::uint64_t sum[3] = {0, 0, 0};
      for (std::size_t b = 0; b < ay.index.size(); ++b) {
        for (std::size_t a = 0; a < ax.index.size(); ++a) {
          const DWORD c = picture[static_cast<std::size_t>(ay.index[b] * width + ax.index[a])];
          const std::uint64_t w = ax.weight[a] * ay.weight[b];
          sum[0] += ((c >> 16) & 0xFF) * w;
          sum[1] += ((c >> 8) & 0xFF) * w;
          sum[2] += (c & 0xFF) * w;
        }
      }
      DWORD pixel = 0;
      for (const std::uint64_t s : sum)
        pixel = (pixel << 8) | static_cast<DWORD>((2 * s + total) / (2 * total));
      out.pixels.push_back(pixel);
    }
  }
  return out;
}

// Device pixels by (x, y), as a surface records what is drawn on it.
using Canvas = std::map<std::pair<std::int64_t, std::int64_t>, DWORD>;

// The pixels of `s` that lie within `box`.
inline Canvas Within(const Stretched& s, const gdi::SurfaceBox& box) {
  Canvas out;
  for (std::int64_t row = 0; row < s.height; ++row) {
    for (std::int64_t col = 0; col < s.width; ++col) {
      const std::int64_t x = s.x + col, y = s.y + row;
      if (x < box.left || x >= box.right || y < box.top || y >= box.bottom) continue;
      out[{x, y}] = s.pixels[static_cast<std::size_t>(row * s.width + col)];
    }
  }
  return out;
}

}  // namespace reference
