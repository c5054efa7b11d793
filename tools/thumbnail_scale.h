// Shrinks a picture by area sampling, on the calling thread: every target
// pixel is the average of the source pixels under it, each counted by the
// share of the target pixel it covers. This is Imlib2's smooth scaling as
// Qt's smooth transformation of a 32-bit opaque image runs it, to the last
// rounding (weights in 1/16384ths; a row's sum kept to 1/1024th before the
// rows are summed); Qt spreads the rows over a pool of threads, which a
// thumbnailer under a memory limit cannot count on starting.
#pragma once

#include <cstddef>
#include <cstdint>

namespace thumbnail {

// 32-bit pixels, 0x..RRGGBB (the top byte is not read), rows `stride`
// pixels apart.
struct SourcePixels {
  const std::uint32_t* pixels;
  int width;
  int height;
  std::ptrdiff_t stride;
};
struct TargetPixels {
  std::uint32_t* pixels;
  int width;
  int height;
  std::ptrdiff_t stride;
};

// Fills `target` with opaque pixels (0xFFRRGGBB) from `source`. Each side
// of the target is at least 1 and at most that of the source; false, with
// the target untouched, when they are not, or when the small tables the
// scaling needs cannot be had.
bool ShrinkByArea(const SourcePixels& source, const TargetPixels& target);

}  // namespace thumbnail
