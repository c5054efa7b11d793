#include "platform/gdi/dib_bands.h"

#include "platform/gdi/dib_plain.h"
#include "platform/gdi/dib_rle.h"

#include <algorithm>
#include <vector>

namespace gdi {

std::int64_t BandRowsFor(LONG width, std::uint64_t bandPixels) {
  const auto cx = static_cast<std::uint64_t>(std::max<LONG>(width, 1));
  return static_cast<std::int64_t>(std::max<std::uint64_t>(1, bandPixels / cx));
}

struct DibBands::Impl {
  Impl(const BITMAPINFOHEADER& header, const BYTE* colorTable, std::size_t cbColorTable)
      : h(header), c(ColorsOf(header, colorTable, cbColorTable)) {}

  BITMAPINFOHEADER h;
  PlainColors c;
  const BYTE* bits = nullptr;
  std::size_t cbBits = 0;
  BandLayout layout;
  bool rle = false;
  // For run-length data: the state at each band's first row, known for
  // the bands from `known` on (the data runs from the bottom band up).
  std::vector<RleState> starts;
  std::int64_t known = 0;
  RleState walk;

  // The row below band i, counted from the bottom as the data counts: where
  // the band's data begins.
  std::int64_t RleStart(std::int64_t band) const { return layout.rows - layout.Span(band).bottom; }
  // The run-length data, decoded into `out` (or only walked, when null).
  RleInput Rle(DWORD* out) const {
    return {&c.lut, bits, cbBits, h.biWidth, layout.rows, h.biCompression == BI_RLE4, out};
  }
  // Band i's rows in `out` given the colour of pixels that run-length data
  // leaves unwritten; gives the band's rows.
  RowSpan ClearBand(std::int64_t band, DWORD* out) const {
    const auto cx = static_cast<std::size_t>(h.biWidth);
    const RowSpan span = layout.Span(band);
    std::fill(out + static_cast<std::size_t>(span.top) * cx,
              out + static_cast<std::size_t>(span.bottom) * cx, c.lut[0]);
    return span;
  }
};

DibBands::DibBands(const BITMAPINFOHEADER& h, const BYTE* colorTable, std::size_t cbColorTable,
                   const BYTE* bits, std::size_t cbBits, std::int64_t bandRows)
    : m_pImpl(std::make_unique<Impl>(h, colorTable, cbColorTable)) {
  Impl& m = *m_pImpl;
  m.bits = bits;
  m.cbBits = cbBits;
  m.layout = BandLayout{DibRows(h), std::max<std::int64_t>(1, bandRows)};
  m.rle = h.biCompression == BI_RLE8 || h.biCompression == BI_RLE4;
  if (m.rle) {
    m.starts.resize(static_cast<std::size_t>(m.layout.Count()));
    m.known = m.layout.Count() - 1;  // the bottom band starts where the data does
  }
}

DibBands::~DibBands() = default;

const BandLayout& DibBands::Layout() const { return m_pImpl->layout; }

void DibBands::Prepare(std::int64_t band) {
  Impl& m = *m_pImpl;
  if (!m.rle) return;
  const RleInput in = m.Rle(nullptr);
  while (m.known > band) {
    if (!m.walk.bEnded) WalkRle(in, m.walk, m.RleStart(m.known - 1));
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
  if (!m.walk.bEnded) DecodeRleRows(m.Rle(out), m.walk, m.RleStart(band - 1));
  m.starts[static_cast<std::size_t>(--m.known)] = m.walk;
}

void DibBands::Convert(std::int64_t band, DWORD* out) const {
  const Impl& m = *m_pImpl;
  if (m.rle) {
    const RowSpan span = m.ClearBand(band, out);
    RleState s = m.starts[static_cast<std::size_t>(band)];
    if (!s.bEnded) DecodeRleRows(m.Rle(out), s, m.layout.rows - span.top);
    return;
  }
  const RowSpan span = m.layout.Span(band);
  ConvertPlainRows(m.h, m.c, m.bits, m.cbBits, out, span.top, span.bottom);
}

}  // namespace gdi
