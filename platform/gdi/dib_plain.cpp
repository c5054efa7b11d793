/*
 * Turns rows of an uncompressed DIB into 32-bit colours. ColorsOf builds the lookup tables once,
 * and ConvertPlainRows then only reads them, so separate row ranges can share one set. Rows are
 * converted according to bit depth, with a shorter loop for pictures one pixel wide, and bytes the
 * data lacks count as 0.
 */
#include "platform/gdi/dib_plain.h"

#include <algorithm>
#include <cstring>

namespace gdi {
namespace {

// Entries past the count stay 0, so a pixel may name a colour the table does not hold. A 4-bit DIB
// with biClrUsed 0 and a 40-byte table fills min(16, 10) = 10 entries.
ColorLut MakeLut(const BITMAPINFOHEADER& h, const BYTE* table, std::size_t cbTable) {
  ColorLut lut{};
  // Counted as the packed DIB counts it: biClrUsed's low 16 bits.
  const std::size_t n =
      std::min({std::size_t{dib::InfoHeaderColors(h.biClrUsed, h.biBitCount)}, lut.size(), cbTable / 4});
  for (std::size_t i = 0; i < n; ++i) {
    const BYTE* q = table + 4 * i;
    // An entry is stored blue, green, red, and its fourth byte is ignored.
    lut[i] = Rgb(q[2], q[1], q[0]);
  }
  return lut;
}

Masks MasksOf(const BITMAPINFOHEADER& h, const BYTE* table, std::size_t cbTable) {
  if (h.biCompression == BI_BITFIELDS) {
    DWORD m[3] = {0, 0, 0};
    // A table too short for three masks leaves them 0, and a channel with mask 0 gives 0 for every
    // pixel.
    if (cbTable >= 12) std::memcpy(m, table, 12);
    return {Channel(m[0]), Channel(m[1]), Channel(m[2])};
  }
  // Five bits a channel: a value of 16 scales to (16 x 255 + 15) / 31 = 132.
  if (h.biBitCount == 16) return {Channel(0x7C00), Channel(0x03E0), Channel(0x001F)};
  return {Channel(0xFF0000), Channel(0x00FF00), Channel(0x0000FF)};
}

// Reads four bytes to use three, so the caller must know that a fourth one exists.
DWORD Load24(const BYTE* p) {
  DWORD v;
  std::memcpy(&v, p, 4);
  return v & 0xFFFFFF;
}

// Does no bounds checks: `row` must hold the full width's bytes. The width must be at least 1, as
// the 24-bit case converts a last pixel unconditionally.
void ConvertRow(const BITMAPINFOHEADER& h, const PlainColors& c, const BYTE* row, LONG width,
                DWORD* out) {
  const ColorLut& lut = c.lut;
  switch (h.biBitCount) {
    case 1: {
      // The leftmost pixel is a byte's highest bit. At width 10 the first loop takes pixels 0 to 7
      // from byte 0, and the second takes 8 and 9 from bits 7 and 6 of byte 1.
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
      // An odd width ends in the high half of a byte whose low half is padding.
      if (x < width) out[x] = lut[row[x >> 1] >> 4];
      break;
    }
    case 8:
      for (LONG x = 0; x < width; ++x) out[x] = lut[row[x]];
      break;
    case 16:
      // The table has an entry for each 16-bit value, so no pixel can index past it.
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
    // A positive height means the bottom row is stored first: of 10 rows, output row 0 is stored
    // row 9.
    const std::int64_t stored = h.biHeight < 0 ? y : height - 1 - y;
    const std::size_t offset = static_cast<std::size_t>(stored) * rowBytes;
    DWORD* o = out + static_cast<std::size_t>(y) * cx;
    if (offset + rowBytes <= cbBits) {
      ConvertRow(h, c, bits + offset, width, o);
    } else if (offset < cbBits) {
      // The row is completed with zeros in a buffer, because ConvertRow would read past the data.
      // With 8-byte rows and 20 bytes of data, stored row 2 gets 4 real bytes and 4 zeros.
      partial.assign(rowBytes, 0);
      std::memcpy(partial.data(), bits + offset, cbBits - offset);
      ConvertRow(h, c, partial.data(), width, o);
    } else {
      // Zero bytes give every pixel the same colour, so one pixel is converted once and then fills
      // each missing row.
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
    // Bottom-up, the missing stored rows are the top ones of the picture: with height 10 and 24
    // bytes of data, whole is 6 and output rows 4 to 9 are covered.
    inBegin = std::max(yBegin, height - whole);
  }
  // Without this exit the split below could leave the requested range. Top-down with 3 whole rows
  // and yBegin 5, the last call would start at row 3.
  if (inBegin >= inEnd) {
    ConvertPlain(h, c, bits, cbBits, out, yBegin, yEnd);
    return;
  }
  // One of the two outer calls has an empty range: this one for a top-down picture, the last one
  // for a bottom-up picture.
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

}  // namespace

PlainColors ColorsOf(const BITMAPINFOHEADER& h, const BYTE* colorTable, std::size_t cbColorTable) {
  const std::uint64_t pixels =
      static_cast<std::uint64_t>(h.biWidth) * static_cast<std::uint64_t>(DibRows(h));
  PlainColors c{MakeLut(h, colorTable, cbColorTable), MasksOf(h, colorTable, cbColorTable), {}, {}};
  if (h.biCompression == BI_RLE8 || h.biCompression == BI_RLE4) return c;
  // Filling the table takes 65536 conversions, so it is built only when the whole picture has at
  // least that many pixels: 256 x 256 gets it, 300 x 200 does not.
  if (h.biBitCount == 16 && pixels >= 65536) {
    c.wide.resize(65536);
    for (DWORD v = 0; v < 65536; ++v) c.wide[v] = c.masks.Of(v);
  }
  // A ChannelTable has max + 1 entries, so this caps each at 65536. All three channels must fit,
  // since ConvertRow uses either the tables or the masks for a whole row.
  constexpr DWORD kWidestTable = 0xFFFF;
  if (h.biBitCount == 32 && h.biCompression == BI_BITFIELDS && pixels >= 65536 &&
      c.masks.r.max <= kWidestTable && c.masks.g.max <= kWidestTable && c.masks.b.max <= kWidestTable) {
    c.channels = {ChannelTable(c.masks.r), ChannelTable(c.masks.g), ChannelTable(c.masks.b)};
  }
  return c;
}

// `out` is the start of the whole picture, not of the range, and the range must lie within the
// picture's rows.
void ConvertPlainRows(const BITMAPINFOHEADER& h, const PlainColors& c, const BYTE* bits,
                      std::size_t cbBits, DWORD* out, std::int64_t yBegin, std::int64_t yEnd) {
  if (h.biWidth == 1) {
    ConvertColumnRows(h, c, bits, cbBits, out, yBegin, yEnd);
  } else {
    ConvertPlain(h, c, bits, cbBits, out, yBegin, yEnd);
  }
}

}  // namespace gdi
