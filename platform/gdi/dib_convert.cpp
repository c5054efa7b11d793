/*
 * Decides which DIB headers can be converted and turns a whole DIB into 32-bit pixels. Colours are
 * worked out once, then plain rows are converted slice by slice, while run-length data is decoded
 * over a background filled in beforehand. ConvertDib does not check the header again, so it relies
 * on one that CanConvertDib accepts.
 */
#include "platform/gdi/dib_convert.h"

#include "platform/gdi/dib_plain.h"
#include "platform/gdi/dib_rle.h"
#include "platform/gdi/dib_slices.h"

#include <algorithm>

namespace gdi {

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
  // A negative width would wrap to a huge size here, which is why CanConvertDib's rule on widths
  // must hold.
  const auto cx = static_cast<std::size_t>(h.biWidth);
  const std::int64_t height = DibRows(h);
  const std::uint64_t pixels = std::uint64_t{cx} * static_cast<std::uint64_t>(height);
  const PlainColors c = ColorsOf(h, colorTable, cbColorTable);
  if (h.biCompression == BI_RLE8 || h.biCompression == BI_RLE4) {
    // Run-length data can leave pixels unwritten, and those show colour 0. The fill has to finish
    // before decoding starts, or it would wipe out decoded pixels.
    const DWORD background = c.lut[0];
    ForEachSlice(height, pixels, [&](std::int64_t y0, std::int64_t y1) {
      std::fill(out + static_cast<std::size_t>(y0) * cx, out + static_cast<std::size_t>(y1) * cx,
                background);
    });
    DecodeRle(h, c.lut, bits, cbBits, out);
    return;
  }
  ForEachSlice(height, pixels, [&](std::int64_t y0, std::int64_t y1) {
    ConvertPlainRows(h, c, bits, cbBits, out, y0, y1);
  });
}

void SetSlicing(std::uint64_t pixelsPerSlice, unsigned threads) {
  GetSliceGrain().pixels = pixelsPerSlice;
  GetSliceGrain().cores = threads;
}

}  // namespace gdi
