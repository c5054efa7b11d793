// The colours a DIB's pixels stand for, and the conversion of rows that
// are stored plain, one after another. Internal to platform/gdi.
#pragma once

#include "platform/gdi/dib_channel.h"
#include "platform/gdi/gdi.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace gdi {

constexpr DWORD Rgb(BYTE r, BYTE g, BYTE b) {
  return (static_cast<DWORD>(r) << 16) | (static_cast<DWORD>(g) << 8) | b;
}

// Colour indices at or beyond the table's end show black.
using ColorLut = std::array<DWORD, 256>;

struct Masks {
  Channel r, g, b;
  DWORD Of(DWORD v) const { return Rgb(r.Of(v), g.Of(v), b.Of(v)); }
};

// What a plain DIB's pixels become: the colour table, the masks, and for a
// large 16-bit picture every pixel value's colour worked out once.
struct PlainColors {
  ColorLut lut;
  Masks masks;
  std::vector<DWORD> wide;             // 65536 entries, or none
  std::vector<ChannelTable> channels;  // red, green, blue of a large 32-bit picture, or none
};

// The colours of a DIB's pixels, worked out once for the whole picture.
PlainColors ColorsOf(const BITMAPINFOHEADER& h, const BYTE* colorTable, std::size_t cbColorTable);

// Converts rows [yBegin, yEnd), counted from the top, of a plain DIB into
// `out`, the whole picture's pixels. Rows the data holds only part of, or
// none of, read as 0 bytes.
void ConvertPlainRows(const BITMAPINFOHEADER& h, const PlainColors& c, const BYTE* bits,
                      std::size_t cbBits, DWORD* out, std::int64_t yBegin, std::int64_t yEnd);

}  // namespace gdi
