// A DIB's header, colour table and pixel bytes read from a fuzzer's input,
// shared by the conversion fuzzers.
#pragma once

#include "platform/gdi/dib_convert.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace fuzz_dib {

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

struct Dib {
  BITMAPINFOHEADER h{};
  std::vector<BYTE> table;
  std::vector<BYTE> bits;
  // 0: the conversion's own slicing; 2 to 8: cut in that many slices at
  // most, whatever the picture's size and the machine's cores.
  unsigned slices = 0;

  std::size_t Pixels() const {
    return static_cast<std::size_t>(h.biWidth) * static_cast<std::size_t>(DibRows(h));
  }
  // Sets the conversion's slicing as asked.
  void SetSlicing() const {
    if (slices == 0) {
      gdi::SetSlicing(0, 0);
    } else {
      gdi::SetSlicing(std::max<std::size_t>(1, Pixels() / slices), 8);
    }
  }
};

// The rest of the input as a DIB; false for one the conversion does not
// define. A tall column has at most maxColumnRows rows.
inline bool ReadDib(Input& in, Dib* pDib, std::uint32_t maxColumnRows = 2200000) {
  constexpr WORD kDepths[] = {1, 4, 8, 16, 24, 32};
  constexpr DWORD kCompressions[] = {BI_RGB, BI_RLE8, BI_RLE4, BI_BITFIELDS};
  BITMAPINFOHEADER& h = pDib->h;
  h = BITMAPINFOHEADER{};
  h.biSize = 40;
  h.biPlanes = 1;
  // Mostly small pictures; now and then one large enough to be converted in
  // slices, or a tall column.
  const std::uint32_t shape = in.Take(1) % 128;
  const std::uint32_t maxWidth = shape == 0 ? 2048 : 64;
  const std::uint32_t maxRows = shape == 0 ? 1100 : shape == 1 ? maxColumnRows : 64;
  const std::uint32_t width = in.InRange(1, maxWidth, 2);
  h.biWidth = shape == 1 ? 1 : static_cast<LONG>(width);
  const auto rows = static_cast<LONG>(in.InRange(1, maxRows, 3));
  const std::uint32_t flags = in.Take(1);
  h.biHeight = (flags & 1) != 0 ? -rows : rows;
  // Bits 2 to 4: how many slices at most, so every slice boundary is reached
  // on pictures of any size.
  const std::uint32_t slicing = (flags >> 2) & 7;
  pDib->slices = slicing == 0 ? 0 : slicing + 1;
  h.biBitCount = kDepths[in.Take(1) % 6];
  h.biCompression = kCompressions[in.Take(1) % 4];
  const std::uint32_t clrUsed = in.Take(4);
  h.biClrUsed = (flags & 2) != 0 ? clrUsed : 0;
  if (!gdi::CanConvertDib(h)) return false;

  pDib->table = in.Bytes(in.InRange(0, 1100, 2));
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
  pDib->bits = std::move(bits);
  return true;
}

}  // namespace fuzz_dib
