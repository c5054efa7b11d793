// The conversion of a DIB's pixels as first written: row by row, pixel by
// pixel, each run-length pixel placed on its own. It defines the result the
// fast conversion in platform/gdi must give for every header, table and
// pixel bytes; the differential fuzzer and the tests hold the two together.
#pragma once

#include "platform/gdi/gdi.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace reference {
namespace detail {
inline constexpr DWORD Rgb(BYTE r, BYTE g, BYTE b) {
  return (static_cast<DWORD>(r) << 16) | (static_cast<DWORD>(g) << 8) | b;
}

// Colour indices at or beyond the table's end show black.
using ColorLut = std::array<DWORD, 256>;

inline ColorLut MakeLut(const BITMAPINFOHEADER& h, const BYTE* table, std::size_t cbTable) {
  ColorLut lut{};
  // Counted as the packed DIB counts it: biClrUsed's low 16 bits.
  std::size_t n = h.biClrUsed != 0 ? LOWORD(h.biClrUsed) : (h.biBitCount <= 8 ? 1u << h.biBitCount : 0);
  n = std::min({n, lut.size(), cbTable / 4});
  for (std::size_t i = 0; i < n; ++i) {
    const BYTE* q = table + 4 * i;
    lut[i] = Rgb(q[2], q[1], q[0]);
  }
  return lut;
}

struct Channel {
  DWORD mask = 0;
  int shift = 0;
  DWORD max = 0;

  explicit Channel(DWORD m) : mask(m) {
    if (m == 0) return;
    while (((m >> shift) & 1u) == 0) ++shift;
    max = m >> shift;
  }
  BYTE Of(DWORD v) const {
    if (max == 0) return 0;
    const std::uint64_t c = (v & mask) >> shift;
    return static_cast<BYTE>((c * 255 + max / 2) / max);
  }
};

struct Masks {
  Channel r, g, b;
};

inline Masks MasksOf(const BITMAPINFOHEADER& h, const BYTE* table, std::size_t cbTable) {
  if (h.biCompression == BI_BITFIELDS) {
    DWORD m[3] = {0, 0, 0};
    if (cbTable >= 12) std::memcpy(m, table, 12);
    return {Channel(m[0]), Channel(m[1]), Channel(m[2])};
  }
  if (h.biBitCount == 16) return {Channel(0x7C00), Channel(0x03E0), Channel(0x001F)};
  return {Channel(0xFF0000), Channel(0x00FF00), Channel(0x0000FF)};
}

inline void ConvertRow(const BITMAPINFOHEADER& h, const ColorLut& lut, const Masks& masks,
                       const BYTE* row, LONG width, DWORD* out) {
  switch (h.biBitCount) {
    case 1:
      for (LONG x = 0; x < width; ++x) out[x] = lut[(row[x >> 3] >> (7 - (x & 7))) & 1];
      break;
    case 4:
      for (LONG x = 0; x < width; ++x) {
        const BYTE b = row[x >> 1];
        out[x] = lut[(x & 1) != 0 ? b & 0x0F : b >> 4];
      }
      break;
    case 8:
      for (LONG x = 0; x < width; ++x) out[x] = lut[row[x]];
      break;
    case 16:
      for (LONG x = 0; x < width; ++x) {
        const DWORD v = row[2 * x] | (static_cast<DWORD>(row[2 * x + 1]) << 8);
        out[x] = Rgb(masks.r.Of(v), masks.g.Of(v), masks.b.Of(v));
      }
      break;
    case 24:
      for (LONG x = 0; x < width; ++x) {
        const BYTE* p = row + 3 * x;
        out[x] = Rgb(p[2], p[1], p[0]);
      }
      break;
    case 32:
      if (h.biCompression == BI_RGB) {
        for (LONG x = 0; x < width; ++x) {
          const BYTE* p = row + 4 * x;
          out[x] = Rgb(p[2], p[1], p[0]);
        }
      } else {
        for (LONG x = 0; x < width; ++x) {
          DWORD v;
          std::memcpy(&v, row + 4 * x, 4);
          out[x] = Rgb(masks.r.Of(v), masks.g.Of(v), masks.b.Of(v));
        }
      }
      break;
    default: break;
  }
}

// Run-length data is clipped, never refused: pixels beyond the right edge
// or above the last row are dropped, and the data's end ends the picture.
inline void DecodeRle(const BITMAPINFOHEADER& h, const ColorLut& lut, const BYTE* d, std::size_t n,
                      DWORD* out) {
  const std::int64_t width = h.biWidth;
  const std::int64_t height = h.biHeight;  // never top-down here
  const bool four = h.biCompression == BI_RLE4;
  std::int64_t x = 0;
  std::int64_t y = 0;  // rows counted from the bottom
  auto put = [&](BYTE index) {
    if (x < width && y < height) out[(height - 1 - y) * width + x] = lut[index];
    ++x;
  };
  std::size_t p = 0;
  while (p + 2 <= n && y < height) {
    const BYTE count = d[p];
    const BYTE value = d[p + 1];
    p += 2;
    if (count != 0) {
      if (x >= width) {
        x += count;
        continue;
      }
      for (unsigned i = 0; i < count; ++i) {
        put(four ? ((i & 1) != 0 ? value & 0x0F : value >> 4) : value);
      }
      continue;
    }
    switch (value) {
      case 0:  // end of line
        x = 0;
        ++y;
        break;
      case 1:  // end of bitmap
        return;
      case 2:  // delta
        if (p + 2 > n) return;
        x += d[p];
        y += d[p + 1];
        p += 2;
        break;
      default: {  // absolute run, padded to a word
        const std::size_t bytes = four ? (value + 1u) / 2 : value;
        for (unsigned i = 0; i < value; ++i) {
          const std::size_t at = four ? p + i / 2 : p + i;
          if (at >= n) return;
          put(four ? ((i & 1) != 0 ? d[at] & 0x0F : d[at] >> 4) : d[at]);
        }
        p += bytes + (bytes & 1);
        break;
      }
    }
  }
}

}  // namespace detail

// Converts as gdi::ConvertDib does, for a DIB gdi::CanConvertDib accepts.
inline void ConvertDib(const BITMAPINFOHEADER& h, const BYTE* colorTable, std::size_t cbColorTable,
                       const BYTE* bits, std::size_t cbBits, DWORD* out) {
  const LONG width = h.biWidth;
  const std::int64_t height = DibRows(h);
  const detail::ColorLut lut = detail::MakeLut(h, colorTable, cbColorTable);
  if (h.biCompression == BI_RLE8 || h.biCompression == BI_RLE4) {
    std::fill(out, out + static_cast<std::size_t>(width) * static_cast<std::size_t>(height), lut[0]);
    detail::DecodeRle(h, lut, bits, cbBits, out);
    return;
  }
  const detail::Masks masks = detail::MasksOf(h, colorTable, cbColorTable);
  const std::size_t rowBytes = ((static_cast<std::size_t>(width) * h.biBitCount + 31) / 32) * 4;
  std::vector<BYTE> partial;  // a row the data holds only part of
  for (std::int64_t y = 0; y < height; ++y) {
    const std::int64_t stored = h.biHeight < 0 ? y : height - 1 - y;
    const std::size_t offset = static_cast<std::size_t>(stored) * rowBytes;
    const BYTE* row = nullptr;
    if (offset + rowBytes <= cbBits) {
      row = bits + offset;
    } else {
      partial.assign(rowBytes, 0);
      if (offset < cbBits) std::memcpy(partial.data(), bits + offset, cbBits - offset);
      row = partial.data();
    }
    detail::ConvertRow(h, lut, masks, row, width, out + static_cast<std::size_t>(y) * width);
  }
}

}  // namespace reference
