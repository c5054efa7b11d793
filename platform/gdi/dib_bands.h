// A DIB's conversion into 32-bit pixels a band of rows at a time, for
// pixels converted where and when they are first used.
#pragma once

#include "platform/gdi/gdi.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace gdi {

// Rows [top, bottom) of a picture, counted from the top.
struct RowSpan {
  std::int64_t top = 0;
  std::int64_t bottom = 0;
  std::int64_t Rows() const { return bottom - top; }
};

// How a picture of `rows` rows is cut into bands of `bandRows` rows, the
// last one shorter: the one place a band's rows are worked out.
struct BandLayout {
  std::int64_t rows = 0;
  std::int64_t bandRows = 1;

  std::int64_t Count() const { return (rows + bandRows - 1) / bandRows; }
  RowSpan Span(std::int64_t band) const {
    return {band * bandRows, std::min(rows, (band + 1) * bandRows)};
  }
  // The bands [first, last) that hold any of rows [top, bottom), which lie
  // within the picture and are not empty.
  std::int64_t FirstOver(RowSpan span) const { return span.top / bandRows; }
  std::int64_t EndOver(RowSpan span) const { return (span.bottom - 1) / bandRows + 1; }
};

// Rows of `width` pixels a band holds: about `bandPixels` pixels, at least
// one row.
std::int64_t BandRowsFor(LONG width, std::uint64_t bandPixels);

// The same conversion a band of rows at a time, in any order: band i is
// the rows Layout().Span(i) names, and each band gives exactly the pixels
// ConvertDib gives those rows. It keeps
// the colours it needs and reads the bits where they lie, so they must stay
// there, unchanged, while bands remain to be converted.
class DibBands {
 public:
  DibBands(const BITMAPINFOHEADER& header, const BYTE* colorTable, std::size_t cbColorTable,
           const BYTE* bits, std::size_t cbBits, std::int64_t bandRows);
  ~DibBands();
  DibBands(const DibBands&) = delete;
  DibBands& operator=(const DibBands&) = delete;

  const BandLayout& Layout() const;
  // Makes band i ready to be converted: run-length data is walked, once,
  // as far as the band's first row. Not to be called on two threads at once.
  void Prepare(std::int64_t band);
  // Writes band i's rows into `out`, the whole picture's pixels, top row
  // first. Prepared bands may be converted on several threads at once.
  void Convert(std::int64_t band, DWORD* out) const;
  // The same for a prepared band on one thread; where the walk through
  // run-length data stands at this band, it goes on past it as the band is
  // decoded, so the band's data is read once, not walked and then decoded.
  void ConvertOnward(std::int64_t band, DWORD* out);

 private:
  struct Impl;
  std::unique_ptr<Impl> m_pImpl;
};

}  // namespace gdi
