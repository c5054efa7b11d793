// The conversion of a DIB's pixels into 32-bit colours, shared by device
// bitmaps and by painting a DIB straight to a context.
#pragma once

#include "platform/gdi/gdi.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace gdi {

// Whether the conversion defines this DIB: 1, 4, 8, 16, 24 or 32 bits, plain;
// 8-bit RLE8, 4-bit RLE4; 16- and 32-bit bitfields. The width must be
// positive, the height non-zero, one plane, and no run-length DIB top-down.
bool CanConvertDib(const BITMAPINFOHEADER& header);

// Converts the DIB into `out`: width x |height| pixels, top row first.
// `bits` holds `cbBits` bytes; rows or runs beyond them are colour index 0.
// `colorTable` holds `cbColorTable` bytes (the masks of a bitfields DIB).
// A large picture is converted in slices of rows on several threads; the
// result is the same as one thread's.
void ConvertDib(const BITMAPINFOHEADER& header, const BYTE* colorTable, std::size_t cbColorTable,
                const BYTE* bits, std::size_t cbBits, DWORD* out);

// For tests and fuzzers: the pixels a slice of the conversion must have,
// and the threads it may use, so that small pictures are cut in as many
// slices as large ones. 0 and 0 give back the defaults.
void SetSlicing(std::uint64_t pixelsPerSlice, unsigned threads);

// The same conversion a band of rows at a time, in any order: band i is
// rows [i x BandRows(), (i + 1) x BandRows()) counted from the top, and
// each band gives exactly the pixels ConvertDib gives those rows. It keeps
// the colours it needs and reads the bits where they lie, so they must stay
// there, unchanged, while bands remain to be converted.
class DibBands {
 public:
  DibBands(const BITMAPINFOHEADER& header, const BYTE* colorTable, std::size_t cbColorTable,
           const BYTE* bits, std::size_t cbBits, std::int64_t bandRows);
  ~DibBands();
  DibBands(const DibBands&) = delete;
  DibBands& operator=(const DibBands&) = delete;

  std::int64_t BandRows() const;
  std::int64_t BandCount() const;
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
