// Run-length (RLE8, RLE4) data decoded into 32-bit pixels. Internal to
// platform/gdi.
#pragma once

#include "platform/gdi/dib_plain.h"

#include <cstddef>
#include <cstdint>

namespace gdi {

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

// Decodes from `s` while the current row lies below yStop. Every run
// writes into its own row only, so slices of rows can be decoded apart from
// one another from the states a walk found.
void DecodeRleRows(const RleInput& in, RleState& s, std::int64_t yStop);
// The same without writing a pixel: finds where each slice of rows begins.
void WalkRle(const RleInput& in, RleState& s, std::int64_t yStop);

// Decodes the whole picture into `out`, whose pixels the data leaves
// unwritten already hold the background.
void DecodeRle(const BITMAPINFOHEADER& h, const ColorLut& lut, const BYTE* d, std::size_t n, DWORD* out);

}  // namespace gdi
