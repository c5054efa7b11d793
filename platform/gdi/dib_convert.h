// The conversion of a DIB's pixels into 32-bit colours, shared by device
// bitmaps and by painting a DIB straight to a context.
#pragma once

#include "platform/gdi/gdi.h"

#include <cstddef>
#include <cstdint>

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

}  // namespace gdi
