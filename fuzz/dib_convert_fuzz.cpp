// Any header, colour table and pixel bytes that the conversion accepts,
// converted by the fast conversion and by the reference: the two must give
// the same pixels, every one of them written.
#include "tests/support/dib_convert_reference.h"
#include "platform/gdi/dib_convert.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// The input read front to back as the picture's fields; past its end every
// field is 0.
class Input {
 public:
  Input(const std::uint8_t* p, std::size_t n) : m_p(p), m_n(n) {}
  std::uint32_t Take(int nBytes) {
    std::uint32_t v = 0;
    for (int i = 0; i < nBytes; ++i) {
      std::uint32_t b = 0;
      if (m_n > 0) {
        b = *m_p++;
        --m_n;
      }
      v |= b << (8 * i);
    }
    return v;
  }
  // A value in [lo, hi] from nBytes bytes.
  std::uint32_t InRange(std::uint32_t lo, std::uint32_t hi, int nBytes) {
    return lo + Take(nBytes) % (hi - lo + 1);
  }
  std::vector<BYTE> Bytes(std::size_t n) {
    n = n < m_n ? n : m_n;
    std::vector<BYTE> v(m_p, m_p + n);
    m_p += n;
    m_n -= n;
    return v;
  }
  std::vector<BYTE> Rest() { return Bytes(m_n); }

 private:
  const std::uint8_t* m_p;
  std::size_t m_n;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  constexpr WORD kDepths[] = {1, 4, 8, 16, 24, 32};
  constexpr DWORD kCompressions[] = {BI_RGB, BI_RLE8, BI_RLE4, BI_BITFIELDS};
  BITMAPINFOHEADER h{};
  h.biSize = 40;
  h.biPlanes = 1;
  // Mostly small pictures; now and then one large enough to be converted in
  // slices, or a tall column.
  const std::uint32_t shape = in.Take(1) % 128;
  const std::uint32_t maxWidth = shape == 0 ? 2048 : 64;
  const std::uint32_t maxRows = shape == 0 ? 1100 : shape == 1 ? 2200000 : 64;
  const std::uint32_t width = in.InRange(1, maxWidth, 2);
  h.biWidth = shape == 1 ? 1 : static_cast<LONG>(width);
  const auto rows = static_cast<LONG>(in.InRange(1, maxRows, 3));
  const std::uint32_t flags = in.Take(1);
  h.biHeight = (flags & 1) != 0 ? -rows : rows;
  h.biBitCount = kDepths[in.Take(1) % 6];
  h.biCompression = kCompressions[in.Take(1) % 4];
  const std::uint32_t clrUsed = in.Take(4);
  h.biClrUsed = (flags & 2) != 0 ? clrUsed : 0;
  if (!gdi::CanConvertDib(h)) return 0;

  const std::vector<BYTE> table = in.Bytes(in.InRange(0, 1100, 2));
  const std::size_t cut = in.InRange(0, 300, 2);
  std::vector<BYTE> bits = in.Rest();
  if (shape <= 1 && !bits.empty()) {
    // A large picture's pixels: the input's bytes over and over, up to
    // the picture's size less a few, so the last rows lie past the data.
    const std::size_t need = static_cast<std::size_t>(dib::RowBytes(h.biWidth, h.biBitCount)) *
                             static_cast<std::size_t>(rows);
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
