// Any header, colour table and pixel bytes that the conversion accepts,
// converted by the fast conversion and by the reference: the two must give
// the same pixels, every one of them written. The input also says how many
// slices the fast conversion may cut the picture in, so small pictures reach
// every slice boundary.
#include "fuzz/dib_fuzz_input.h"
#include "tests/support/dib_convert_reference.h"
#include "platform/gdi/dib_convert.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_dib::Input in(data, size);
  fuzz_dib::Dib d;
  if (!fuzz_dib::ReadDib(in, &d)) return 0;
  const BITMAPINFOHEADER& h = d.h;
  const std::size_t pixels = d.Pixels();
  // Different fillings, so a pixel that either side leaves unwritten shows.
  std::vector<DWORD> fast(pixels, 0xA5A5A5A5);
  std::vector<DWORD> slow(pixels, 0x5A5A5A5A);
  d.SetSlicing();
  gdi::ConvertDib(h, d.table.data(), d.table.size(), d.bits.data(), d.bits.size(), fast.data());
  gdi::SetSlicing(0, 0);
  reference::ConvertDib(h, d.table.data(), d.table.size(), d.bits.data(), d.bits.size(), slow.data());
  for (std::size_t i = 0; i < pixels; ++i) {
    if (fast[i] != slow[i]) {
      std::fprintf(stderr,
                   "pixel %zu of %ld x %ld, %u bits, compression %u, %u slices: %08X, reference %08X\n",
                   i, long{h.biWidth}, long{h.biHeight}, unsigned{h.biBitCount},
                   unsigned{h.biCompression}, d.slices, unsigned{fast[i]}, unsigned{slow[i]});
      std::abort();
    }
  }
  return 0;
}
