// A colour channel of a 16- or 32-bit DIB: its mask, and its values scaled
// to 0..255 without a division per pixel.
#pragma once

#include "platform/kernel/win_types.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace gdi {

// One colour channel of a 16- or 32-bit pixel, scaled to 0..255 with
// rounding: (c x 255 + max / 2) div max. The division is by a constant, so
// it is a multiply by ceil(2^s / max) and a shift by s = 40 + bits of max:
// the dividend stays below 2^40, which keeps the result exact for every
// dividend (the multiplier's error times the dividend stays below 2^s).
struct Channel {
  DWORD mask = 0;
  int shift = 0;
  DWORD max = 0;
  unsigned __int128 multiplier = 0;
  int post = 0;

  explicit Channel(DWORD m) : mask(m) {
    if (m == 0) return;
    while (((m >> shift) & 1u) == 0) ++shift;
    max = m >> shift;
    int bits = 0;
    while (bits < 32 && (std::uint64_t{1} << bits) < max) ++bits;
    post = 40 + bits;
    const unsigned __int128 one = 1;
    multiplier = ((one << post) + max - 1) / max;
  }
  BYTE Scale(std::uint64_t c) const {
    const std::uint64_t n = c * 255 + max / 2;
    return static_cast<BYTE>(static_cast<std::uint64_t>((n * multiplier) >> post));
  }
  BYTE Of(DWORD v) const {
    if (max == 0) return 0;
    return Scale((v & mask) >> shift);
  }
};

// A channel of at most 16 bits, its every value scaled once.
class ChannelTable {
 public:
  explicit ChannelTable(const Channel& c)
      : m_mask(c.mask), m_shift(c.shift), m_scaled(std::size_t{c.max} + 1) {
    for (std::size_t i = 0; i < m_scaled.size(); ++i) m_scaled[i] = c.max == 0 ? 0 : c.Scale(i);
  }
  BYTE Of(DWORD v) const { return m_scaled[(v & m_mask) >> m_shift]; }

 private:
  DWORD m_mask;
  int m_shift;
  std::vector<BYTE> m_scaled;
};

}  // namespace gdi
