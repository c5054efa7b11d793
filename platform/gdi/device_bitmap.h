// What a device bitmap, or a DIB painted straight to a context, reads of a
// packed DIB. Internal to platform/gdi.
#pragma once

#include "platform/gdi/gdi_objects.h"

#include <cstddef>
#include <cstdint>

namespace gdi {

// The parts of a DIB its conversion reads: the colour table and the bits,
// each bounded by the block it lies in.
struct DibSource {
  const BITMAPINFOHEADER* header = nullptr;
  const BYTE* table = nullptr;
  std::size_t cbTable = 0;
  const BYTE* bits = nullptr;
  std::size_t cbBits = 0;
};
DibSource SourceOf(const BITMAPINFOHEADER& h, const void* bits, const BITMAPINFO* info);

// Whether a DIB's pixels can be converted and held: the one check for
// making a device bitmap and for painting a DIB straight.
bool CanHoldDib(const BITMAPINFOHEADER& h);

// A converter of the source's pixels into `out`, band by band as they are
// asked for, with today's band size.
LazyPtr MakeLazyPixels(const DibSource& source, DWORD* out);

}  // namespace gdi
