#include "platform/gdi/dib_convert.h"

#include "platform/gdi/dib_channel.h"
#include "platform/gdi/dib_slices.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace gdi {
namespace {

constexpr DWORD Rgb(BYTE r, BYTE g, BYTE b) {
  return (static_cast<DWORD>(r) << 16) | (static_cast<DWORD>(g) << 8) | b;
}

// Colour indices at or beyond the table's end show black.
using ColorLut = std::array<DWORD, 256>;

ColorLut MakeLut(const BITMAPINFOHEADER& h, const BYTE* table, std::size_t cbTable) {
  ColorLut lut{};
  // Counted as the packed DIB counts it: biClrUsed's low 16 bits.
  const std::size_t n =
      std::min({std::size_t{dib::InfoHeaderColors(h.biClrUsed, h.biBitCount)}, lut.size(), cbTable / 4});
  for (std::size_t i = 0; i < n; ++i) {
    const BYTE* q = table + 4 * i;
    lut[i] = Rgb(q[2], q[1], q[0]);
  }
  return lut;
}

struct Masks {
  Channel r, g, b;
  DWORD Of(DWORD v) const { return Rgb(r.Of(v), g.Of(v), b.Of(v)); }
};

Masks MasksOf(const BITMAPINFOHEADER& h, const BYTE* table, std::size_t cbTable) {
  if (h.biCompression == BI_BITFIELDS) {
    DWORD m[3] = {0, 0, 0};
    if (cbTable >= 12) std::memcpy(m, table, 12);
    return {Channel(m[0]), Channel(m[1]), Channel(m[2])};
  }
  if (h.biBitCount == 16) return {Channel(0x7C00), Channel(0x03E0), Channel(0x001F)};
  return {Channel(0xFF0000), Channel(0x00FF00), Channel(0x0000FF)};
}

// What a plain DIB's pixels become: the colour table, the masks, and for a
// large 16-bit picture every pixel value's colour worked out once.
struct PlainColors {
  ColorLut lut;
  Masks masks;
  std::vector<DWORD> wide;             // 65536 entries, or none
  std::vector<ChannelTable> channels;  // red, green, blue of a large 32-bit picture, or none
};

DWORD Load24(const BYTE* p) {
  DWORD v;
  std::memcpy(&v, p, 4);
  return v & 0xFFFFFF;
}

void ConvertRow(const BITMAPINFOHEADER& h, const PlainColors& c, const BYTE* row, LONG width,
                DWORD* out) {
  const ColorLut& lut = c.lut;
  switch (h.biBitCount) {
    case 1: {
      LONG x = 0;
      for (; x + 8 <= width; x += 8) {
        const unsigned b = row[x >> 3];
        for (int i = 0; i < 8; ++i) out[x + i] = lut[(b >> (7 - i)) & 1];
      }
      for (; x < width; ++x) out[x] = lut[(row[x >> 3] >> (7 - (x & 7))) & 1];
      break;
    }
    case 4: {
      LONG x = 0;
      for (; x + 2 <= width; x += 2) {
        const BYTE b = row[x >> 1];
        out[x] = lut[b >> 4];
        out[x + 1] = lut[b & 0x0F];
      }
      if (x < width) out[x] = lut[row[x >> 1] >> 4];
      break;
    }
    case 8:
      for (LONG x = 0; x < width; ++x) out[x] = lut[row[x]];
      break;
    case 16:
      if (!c.wide.empty()) {
        for (LONG x = 0; x < width; ++x) out[x] = c.wide[row[2 * x] | (unsigned{row[2 * x + 1]} << 8)];
      } else {
        for (LONG x = 0; x < width; ++x) out[x] = c.masks.Of(row[2 * x] | (DWORD{row[2 * x + 1]} << 8));
      }
      break;
    case 24: {
      // Four bytes at a time, the fourth dropped; the last pixel of a row
      // alone, so no load reaches past the row's data.
      LONG x = 0;
      for (; x + 1 < width; ++x) out[x] = Load24(row + 3 * x);
      const BYTE* p = row + 3 * x;
      out[x] = Rgb(p[2], p[1], p[0]);
      break;
    }
    case 32:
      if (h.biCompression == BI_RGB) {
        for (LONG x = 0; x < width; ++x) out[x] = Load24(row + 4 * x);
      } else if (!c.channels.empty()) {
        const ChannelTable& r = c.channels[0];
        const ChannelTable& g = c.channels[1];
        const ChannelTable& b = c.channels[2];
        for (LONG x = 0; x < width; ++x) {
          DWORD v;
          std::memcpy(&v, row + 4 * x, 4);
          out[x] = Rgb(r.Of(v), g.Of(v), b.Of(v));
        }
      } else {
        for (LONG x = 0; x < width; ++x) {
          DWORD v;
          std::memcpy(&v, row + 4 * x, 4);
          out[x] = c.masks.Of(v);
        }
      }
      break;
    default: break;
  }
}

void ConvertPlain(const BITMAPINFOHEADER& h, const PlainColors& c, const BYTE* bits, std::size_t cbBits,
                  DWORD* out, std::int64_t yBegin, std::int64_t yEnd) {
  const LONG width = h.biWidth;
  const std::int64_t height = DibRows(h);
  const auto rowBytes = static_cast<std::size_t>(dib::RowBytes(width, h.biBitCount));
  const auto cx = static_cast<std::size_t>(width);
  std::vector<BYTE> partial;  // a row the data holds only part of, or none of
  DWORD blank = 0;            // what a row of 0 bytes becomes
  bool bBlank = false;
  for (std::int64_t y = yBegin; y < yEnd; ++y) {
    const std::int64_t stored = h.biHeight < 0 ? y : height - 1 - y;
    const std::size_t offset = static_cast<std::size_t>(stored) * rowBytes;
    DWORD* o = out + static_cast<std::size_t>(y) * cx;
    if (offset + rowBytes <= cbBits) {
      ConvertRow(h, c, bits + offset, width, o);
    } else if (offset < cbBits) {
      partial.assign(rowBytes, 0);
      std::memcpy(partial.data(), bits + offset, cbBits - offset);
      ConvertRow(h, c, partial.data(), width, o);
    } else {
      if (!bBlank) {
        partial.assign(rowBytes, 0);
        ConvertRow(h, c, partial.data(), 1, &blank);
        bBlank = true;
      }
      std::fill(o, o + cx, blank);
    }
  }
}

// A one-pixel-wide picture is one long column: every row is one pixel at
// the same place in its row, so the rows are walked in one loop.
template <typename PixelOf>
void ConvertColumn(const BYTE* bits, std::size_t rowBytes, std::int64_t height, bool topDown,
                   std::int64_t yBegin, std::int64_t yEnd, DWORD* out, PixelOf pixelOf) {
  for (std::int64_t y = yBegin; y < yEnd; ++y) {
    const std::int64_t stored = topDown ? y : height - 1 - y;
    out[y] = pixelOf(bits + static_cast<std::size_t>(stored) * rowBytes);
  }
}

void ConvertColumnRows(const BITMAPINFOHEADER& h, const PlainColors& c, const BYTE* bits,
                       std::size_t cbBits, DWORD* out, std::int64_t yBegin, std::int64_t yEnd) {
  const std::int64_t height = DibRows(h);
  const bool topDown = h.biHeight < 0;
  const auto rowBytes = static_cast<std::size_t>(dib::RowBytes(1, h.biBitCount));
  // Rows wholly within the data are the stored rows 0 .. whole - 1; the
  // rest go through the general path, which pads them with 0.
  const auto whole = static_cast<std::int64_t>(cbBits / rowBytes);
  std::int64_t inBegin = yBegin, inEnd = yEnd;
  if (topDown) {
    inEnd = std::min(yEnd, whole);
  } else {
    inBegin = std::max(yBegin, height - whole);
  }
  if (inBegin >= inEnd) {
    ConvertPlain(h, c, bits, cbBits, out, yBegin, yEnd);
    return;
  }
  ConvertPlain(h, c, bits, cbBits, out, yBegin, inBegin);
  const ColorLut& lut = c.lut;
  switch (h.biBitCount) {
    case 1:
      ConvertColumn(bits, rowBytes, height, topDown, inBegin, inEnd, out,
                    [&](const BYTE* p) { return lut[*p >> 7]; });
      break;
    case 4:
      ConvertColumn(bits, rowBytes, height, topDown, inBegin, inEnd, out,
                    [&](const BYTE* p) { return lut[*p >> 4]; });
      break;
    case 8:
      ConvertColumn(bits, rowBytes, height, topDown, inBegin, inEnd, out,
                    [&](const BYTE* p) { return lut[*p]; });
      break;
    default: ConvertPlain(h, c, bits, cbBits, out, inBegin, inEnd); break;
  }
  ConvertPlain(h, c, bits, cbBits, out, inEnd, yEnd);
}

// Run-length data is clipped, never refused: pixels beyond the right edge
// or above the last row are dropped, and the data's end ends the picture.
// Each run is clipped once and written as a whole.
struct RleInput {
  const ColorLut* lut;
  const BYTE* d;
  std::size_t n;
  std::int64_t width, height;  // never top-down here
  bool four;
  DWORD* out;
};

// Where the decoding stands before an escape or run: the next byte, the
// pixel position (rows counted from the bottom), and whether the picture
// has ended.
struct RleState {
  std::size_t p = 0;
  std::int64_t x = 0, y = 0;
  bool bEnded = false;
};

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

void DecodeRle(const BITMAPINFOHEADER& h, const ColorLut& lut, const BYTE* d, std::size_t n,
               DWORD* out) {
  const RleInput in{&lut, d, n, h.biWidth, h.biHeight, h.biCompression == BI_RLE4, out};
  const std::uint64_t pixels =
      static_cast<std::uint64_t>(in.width) * static_cast<std::uint64_t>(in.height);
  const unsigned nSlices = SliceCount(in.height, pixels);
  if (nSlices <= 1) {
    RleState s;
    RunRle<true>(in, s, in.height);
    return;
  }
  // One walk through the data finds the state at each slice's first row;
  // then the slices are decoded side by side. Slices here are rows counted
  // from the bottom, as the data counts them.
  std::array<RleState, kMaxSlices> starts{};
  RleState walk;
  for (unsigned i = 0; i < nSlices; ++i) {
    if (i > 0 && !walk.bEnded) RunRle<false>(in, walk, in.height * i / nSlices);
    starts[i] = walk;
  }
  RunSlices(nSlices, in.height, [&](std::int64_t y0, std::int64_t y1) {
    unsigned i = 0;
    while (in.height * i / nSlices != y0) ++i;
    RleState s = starts[i];
    if (!s.bEnded) RunRle<true>(in, s, y1);
  });
}

// The colours of a DIB's pixels, worked out once for the whole picture.
PlainColors ColorsOf(const BITMAPINFOHEADER& h, const BYTE* colorTable, std::size_t cbColorTable) {
  const std::uint64_t pixels =
      static_cast<std::uint64_t>(h.biWidth) * static_cast<std::uint64_t>(DibRows(h));
  PlainColors c{MakeLut(h, colorTable, cbColorTable), MasksOf(h, colorTable, cbColorTable), {}, {}};
  if (h.biCompression == BI_RLE8 || h.biCompression == BI_RLE4) return c;
  if (h.biBitCount == 16 && pixels >= 65536) {
    c.wide.resize(65536);
    for (DWORD v = 0; v < 65536; ++v) c.wide[v] = c.masks.Of(v);
  }
  constexpr DWORD kWidestTable = 0xFFFF;
  if (h.biBitCount == 32 && h.biCompression == BI_BITFIELDS && pixels >= 65536 &&
      c.masks.r.max <= kWidestTable && c.masks.g.max <= kWidestTable && c.masks.b.max <= kWidestTable) {
    c.channels = {ChannelTable(c.masks.r), ChannelTable(c.masks.g), ChannelTable(c.masks.b)};
  }
  return c;
}

}  // namespace

bool CanConvertDib(const BITMAPINFOHEADER& h) {
  if (h.biWidth <= 0 || h.biHeight == 0 || h.biPlanes != 1) return false;
  const bool topDown = h.biHeight < 0;
  switch (h.biCompression) {
    case BI_RGB:
      return h.biBitCount == 1 || h.biBitCount == 4 || h.biBitCount == 8 || h.biBitCount == 16 ||
             h.biBitCount == 24 || h.biBitCount == 32;
    case BI_RLE8: return h.biBitCount == 8 && !topDown;
    case BI_RLE4: return h.biBitCount == 4 && !topDown;
    case BI_BITFIELDS: return h.biBitCount == 16 || h.biBitCount == 32;
    default: return false;
  }
}

void ConvertDib(const BITMAPINFOHEADER& h, const BYTE* colorTable, std::size_t cbColorTable,
                const BYTE* bits, std::size_t cbBits, DWORD* out) {
  const auto cx = static_cast<std::size_t>(h.biWidth);
  const std::int64_t height = DibRows(h);
  const std::uint64_t pixels = std::uint64_t{cx} * static_cast<std::uint64_t>(height);
  const PlainColors c = ColorsOf(h, colorTable, cbColorTable);
  if (h.biCompression == BI_RLE8 || h.biCompression == BI_RLE4) {
    const DWORD background = c.lut[0];
    ForEachSlice(height, pixels, [&](std::int64_t y0, std::int64_t y1) {
      std::fill(out + static_cast<std::size_t>(y0) * cx, out + static_cast<std::size_t>(y1) * cx,
                background);
    });
    DecodeRle(h, c.lut, bits, cbBits, out);
    return;
  }
  const bool column = cx == 1;
  ForEachSlice(height, pixels, [&](std::int64_t y0, std::int64_t y1) {
    if (column) {
      ConvertColumnRows(h, c, bits, cbBits, out, y0, y1);
    } else {
      ConvertPlain(h, c, bits, cbBits, out, y0, y1);
    }
  });
}

void SetSlicing(std::uint64_t pixelsPerSlice, unsigned threads) {
  GetSliceGrain().pixels = pixelsPerSlice;
  GetSliceGrain().cores = threads;
}

struct DibBands::Impl {
  Impl(const BITMAPINFOHEADER& header, const BYTE* colorTable, std::size_t cbColorTable)
      : h(header), c(ColorsOf(header, colorTable, cbColorTable)) {}

  BITMAPINFOHEADER h;
  PlainColors c;
  const BYTE* bits = nullptr;
  std::size_t cbBits = 0;
  std::int64_t height = 0;
  std::int64_t bandRows = 1;
  std::int64_t bandCount = 0;
  bool rle = false;
  // For run-length data: the state at each band's first row, known for
  // the bands from `known` on (the data runs from the bottom band up).
  std::vector<RleState> starts;
  std::int64_t known = 0;
  RleState walk;

  // The first row of band i, counted from the bottom as the data counts.
  std::int64_t RleStart(std::int64_t band) const {
    return height - std::min(height, (band + 1) * bandRows);
  }
  // The run-length data, decoded into `out` (or only walked, when null).
  RleInput Rle(DWORD* out) const {
    return {&c.lut, bits, cbBits, h.biWidth, height, h.biCompression == BI_RLE4, out};
  }
  // Band i's rows in `out` given the colour of pixels that run-length data
  // leaves unwritten; gives the band's first row, counted from the top.
  std::int64_t ClearBand(std::int64_t band, DWORD* out) const {
    const auto cx = static_cast<std::size_t>(h.biWidth);
    const std::int64_t y0 = band * bandRows;
    const std::int64_t y1 = std::min(height, y0 + bandRows);
    std::fill(out + static_cast<std::size_t>(y0) * cx, out + static_cast<std::size_t>(y1) * cx,
              c.lut[0]);
    return y0;
  }
};

DibBands::DibBands(const BITMAPINFOHEADER& h, const BYTE* colorTable, std::size_t cbColorTable,
                   const BYTE* bits, std::size_t cbBits, std::int64_t bandRows)
    : m_pImpl(std::make_unique<Impl>(h, colorTable, cbColorTable)) {
  Impl& m = *m_pImpl;
  m.bits = bits;
  m.cbBits = cbBits;
  m.height = DibRows(h);
  m.bandRows = std::max<std::int64_t>(1, bandRows);
  m.bandCount = (m.height + m.bandRows - 1) / m.bandRows;
  m.rle = h.biCompression == BI_RLE8 || h.biCompression == BI_RLE4;
  if (m.rle) {
    m.starts.resize(static_cast<std::size_t>(m.bandCount));
    m.known = m.bandCount - 1;  // the bottom band starts where the data does
  }
}

DibBands::~DibBands() = default;

std::int64_t DibBands::BandRows() const { return m_pImpl->bandRows; }
std::int64_t DibBands::BandCount() const { return m_pImpl->bandCount; }

void DibBands::Prepare(std::int64_t band) {
  Impl& m = *m_pImpl;
  if (!m.rle) return;
  const RleInput in = m.Rle(nullptr);
  while (m.known > band) {
    if (!m.walk.bEnded) RunRle<false>(in, m.walk, m.RleStart(m.known - 1));
    m.starts[static_cast<std::size_t>(--m.known)] = m.walk;
  }
}

void DibBands::ConvertOnward(std::int64_t band, DWORD* out) {
  Impl& m = *m_pImpl;
  if (!m.rle || band == 0 || m.known != band) {
    Convert(band, out);
    return;
  }
  m.ClearBand(band, out);
  // Decoding stops where the walk to the band above would: that band's start.
  if (!m.walk.bEnded) RunRle<true>(m.Rle(out), m.walk, m.RleStart(band - 1));
  m.starts[static_cast<std::size_t>(--m.known)] = m.walk;
}

void DibBands::Convert(std::int64_t band, DWORD* out) const {
  const Impl& m = *m_pImpl;
  if (m.rle) {
    const std::int64_t y0 = m.ClearBand(band, out);
    RleState s = m.starts[static_cast<std::size_t>(band)];
    if (!s.bEnded) RunRle<true>(m.Rle(out), s, m.height - y0);
    return;
  }
  const std::int64_t y0 = band * m.bandRows;
  const std::int64_t y1 = std::min(m.height, y0 + m.bandRows);
  if (m.h.biWidth == 1) {
    ConvertColumnRows(m.h, m.c, m.bits, m.cbBits, out, y0, y1);
  } else {
    ConvertPlain(m.h, m.c, m.bits, m.cbBits, out, y0, y1);
  }
}

}  // namespace gdi
