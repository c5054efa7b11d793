// Any header, colour table and pixel bytes that the conversion accepts,
// converted by the fast conversion and by the reference: the two must give
// the same pixels, every one of them written.
#include "tests/support/dib_convert_reference.h"
#include "platform/gdi/dib_convert.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  constexpr WORD kDepths[] = {1, 4, 8, 16, 24, 32};
  constexpr DWORD kCompressions[] = {BI_RGB, BI_RLE8, BI_RLE4, BI_BITFIELDS};
  BITMAPINFOHEADER h{};
  h.biSize = 40;
  h.biPlanes = 1;
  // Mostly small pictures; now and then one large enough to be converted in
  // slices, or a tall column.
  const int shape = in.ConsumeIntegralInRange(0, 127);
  const LONG maxWidth = shape == 0 ? 2048 : 64;
  const LONG maxRows = shape == 0 ? 1100 : shape == 1 ? 2200000 : 64;
  h.biWidth = shape == 1 ? 1 : in.ConsumeIntegralInRange<LONG>(1, maxWidth);
  const LONG rows = in.ConsumeIntegralInRange<LONG>(1, maxRows);
  h.biHeight = in.ConsumeBool() ? -rows : rows;
  h.biBitCount = in.PickValueInArray(kDepths);
  h.biCompression = in.PickValueInArray(kCompressions);
  h.biClrUsed = in.ConsumeBool() ? 0 : in.ConsumeIntegral<DWORD>();
  if (!gdi::CanConvertDib(h)) return 0;

  const std::vector<BYTE> table = in.ConsumeBytes<BYTE>(in.ConsumeIntegralInRange<std::size_t>(0, 1100));
  const std::size_t cut = in.ConsumeIntegralInRange<std::size_t>(0, 300);
  std::vector<BYTE> bits = in.ConsumeRemainingBytes<BYTE>();
  if (shape <= 1 && !bits.empty()) {
    // A large picture's pixels: the input's bytes over and over, up to
    // the picture's size less a few, so the last rows lie past the data.
    const std::size_t need =
        static_cast<std::size_t>(dib::RowBytes(h.biWidth, h.biBitCount)) * static_cast<std::size_t>(rows);
    std::vector<BYTE> tiled(need > cut ? need - cut : 0);
    for (std::size_t i = 0; i < tiled.size(); ++i) tiled[i] = bits[i % bits.size()];
    bits = std::move(tiled);
  }
  const std::size_t pixels = static_cast<std::size_t>(h.biWidth) * static_cast<std::size_t>(rows);
  // Different fillings, so a pixel that either side leaves unwritten shows.
  std::vector<DWORD> fast(pixels, 0xA5A5A5A5);
  std::vector<DWORD> slow(pixels, 0x5A5A5A5A);
  gdi::ConvertDib(h, table.data(), table.size(), bits.data(), bits.size(), fast.data());
  reference::ConvertDib(h, table.data(), table.size(), bits.data(), bits.size(), slow.data());
  for (std::size_t i = 0; i < pixels; ++i) {
    if (fast[i] != slow[i]) {
      std::fprintf(stderr, "pixel %zu of %ld x %ld, %u bits, compression %u: %08X, reference %08X\n", i,
                   long{h.biWidth}, long{h.biHeight}, unsigned{h.biBitCount}, unsigned{h.biCompression},
                   unsigned{fast[i]}, unsigned{slow[i]});
      std::abort();
    }
  }
  return 0;
}
