// Bitmap files generated for the benchmarks: deterministic, built in memory.
#pragma once

#include "platform/gdi/dib_layout.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/testing.h"
#include "platform/kernel/win_types.h"

#include <malloc.h>

#include <cstdint>
#include <vector>

namespace dib_bench {

enum class BitmapFile {
  kPhoto8,         // 8-bit, 256 grey levels, noisy like a dithered photo
  kPhoto24,        // 24-bit, the same noise in three channels
  kPhotoRle8,      // kPhoto8 run-length encoded: short runs, many literals
  kFlatRle8,       // flat areas: long encoded runs
  kColumn1,        // 62 bytes: 1 x 268,435,000, 1 bit, "BM" header
  kColumn1Packed,  // the same as a packed DIB without the file header
  kBitfields32,    // 66 bytes: 16384 x 16383, 32-bit bitfields, masks as 3 table entries
  kRgb16,          // 58 bytes: 16384 x 16383, 16-bit 5-5-5, one table entry
};

// Big blocks come fresh from the system, as in a fresh process.
inline void FreshPages() { mallopt(M_MMAP_THRESHOLD, 128 * 1024); }

// Large blocks on huge pages or not for a benchmark's length; the default
// (on) comes back after it.
class HugePagesScope {
 public:
  explicit HugePagesScope(bool bOn) { kernel::SetHugePages(bOn); }
  ~HugePagesScope() { kernel::SetHugePages(true); }
  HugePagesScope(const HugePagesScope&) = delete;
  HugePagesScope& operator=(const HugePagesScope&) = delete;
};

class Writer {
 public:
  Writer& u8(unsigned v) {
    m_bytes.push_back(static_cast<BYTE>(v));
    return *this;
  }
  Writer& u16(unsigned v) { return u8(v & 0xFF).u8((v >> 8) & 0xFF); }
  Writer& u32(std::uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
  std::vector<BYTE> m_bytes;
};

// A small deterministic generator (xorshift), so every run sees the same file.
class Noise {
 public:
  unsigned Next() {
    m_state ^= m_state << 13;
    m_state ^= m_state >> 7;
    m_state ^= m_state << 17;
    return static_cast<unsigned>(m_state >> 32);
  }

 private:
  std::uint64_t m_state = 0x9E3779B97F4A7C15ull;
};

// Photo-like indices: a smooth field with grain; `flat` posterizes it into
// areas of one value.
inline std::vector<BYTE> Indices(std::uint32_t side, bool flat) {
  std::vector<BYTE> v(std::size_t{side} * side);
  Noise noise;
  for (std::uint32_t y = 0; y < side; ++y) {
    for (std::uint32_t x = 0; x < side; ++x) {
      const unsigned smooth = (x * 3 / 16 + y * 5 / 32 + ((x ^ y) >> 6)) & 0xFF;
      v[std::size_t{y} * side + x] =
          static_cast<BYTE>(flat ? smooth & 0xE0 : (smooth + (noise.Next() % 9)) & 0xFF);
    }
  }
  return v;
}

// Run-length encodes rows of 8-bit indices, bottom row first: runs of two
// or more are encoded, the rest go into absolute runs of three or more.
inline std::vector<BYTE> EncodeRle8(const std::vector<BYTE>& px, std::uint32_t side) {
  std::vector<BYTE> out;
  for (std::uint32_t r = 0; r < side; ++r) {
    const BYTE* row = px.data() + std::size_t{side - 1 - r} * side;
    std::uint32_t x = 0;
    while (x < side) {
      std::uint32_t run = 1;
      while (x + run < side && run < 255 && row[x + run] == row[x]) ++run;
      if (run >= 2 || side - x < 3) {
        out.push_back(static_cast<BYTE>(run));
        out.push_back(row[x]);
        x += run;
        continue;
      }
      std::uint32_t lit = 1;
      while (x + lit < side && lit < 255 && !(x + lit + 1 < side && row[x + lit] == row[x + lit + 1])) {
        ++lit;
      }
      if (lit < 3) {
        for (std::uint32_t i = 0; i < lit; ++i) {
          out.push_back(1);
          out.push_back(row[x + i]);
        }
      } else {
        out.push_back(0);
        out.push_back(static_cast<BYTE>(lit));
        out.insert(out.end(), row + x, row + x + lit);
        if ((lit & 1) != 0) out.push_back(0);
      }
      x += lit;
    }
    out.push_back(0);
    out.push_back(0);
  }
  out.push_back(0);
  out.push_back(1);
  return out;
}

struct Geometry {
  std::int32_t width, height;
  unsigned bits;
  std::uint32_t compression, colors;
  bool fileHeader = true;
};

inline std::vector<BYTE> WithHeaders(const Geometry& g, const std::vector<std::uint32_t>& table,
                                     const std::vector<BYTE>& pixels) {
  Writer w;
  const auto offBits = static_cast<std::uint32_t>(14 + 40 + 4 * table.size());
  if (g.fileHeader) {
    w.u8('B').u8('M').u32(offBits + static_cast<std::uint32_t>(pixels.size())).u32(0).u32(offBits);
  }
  w.u32(40)
      .u32(static_cast<std::uint32_t>(g.width))
      .u32(static_cast<std::uint32_t>(g.height))
      .u16(1)
      .u16(g.bits);
  w.u32(g.compression).u32(g.compression != 0 ? static_cast<std::uint32_t>(pixels.size()) : 0);
  w.u32(0).u32(0).u32(g.colors).u32(0);
  for (std::uint32_t c : table) w.u32(c);
  w.m_bytes.insert(w.m_bytes.end(), pixels.begin(), pixels.end());
  return w.m_bytes;
}

inline std::vector<std::uint32_t> GreyTable() {
  std::vector<std::uint32_t> t(256);
  for (std::uint32_t i = 0; i < 256; ++i) t[i] = i * 0x010101u;
  return t;
}

// A file of the kind; `side` is the width and height of the large ones.
inline std::vector<BYTE> MakeFile(BitmapFile kind, std::uint32_t side) {
  const auto s = static_cast<std::int32_t>(side);
  switch (kind) {
    case BitmapFile::kPhoto8: return WithHeaders({s, s, 8, 0, 256}, GreyTable(), Indices(side, false));
    case BitmapFile::kPhoto24: {
      const std::vector<BYTE> a = Indices(side, false);
      const auto rowBytes = static_cast<std::size_t>(dib::RowBytes(s, 24));
      std::vector<BYTE> px(rowBytes * side);
      for (std::size_t y = 0; y < side; ++y) {
        for (std::size_t x = 0; x < side; ++x) {
          const BYTE v = a[y * side + x];
          BYTE* p = px.data() + y * rowBytes + 3 * x;
          p[0] = v;
          p[1] = static_cast<BYTE>(v * 3);
          p[2] = static_cast<BYTE>(255 - v);
        }
      }
      return WithHeaders({s, s, 24, 0, 0}, {}, px);
    }
    case BitmapFile::kPhotoRle8:
    case BitmapFile::kFlatRle8:
      return WithHeaders({s, s, 8, 1, 256}, GreyTable(),
                         EncodeRle8(Indices(side, kind == BitmapFile::kFlatRle8), side));
    case BitmapFile::kColumn1:
    case BitmapFile::kColumn1Packed:
      return WithHeaders({1, 268435000, 1, 0, 0, kind == BitmapFile::kColumn1}, {0, 0xFFFFFF}, {});
    case BitmapFile::kBitfields32:
      return WithHeaders({16384, 16383, 32, 3, 3}, {0xFF0000, 0x00FF00, 0x0000FF}, {});
    case BitmapFile::kRgb16: return WithHeaders({16384, 16383, 16, 0, 1}, {0xFFFFFF}, {});
  }
  return {};
}

}  // namespace dib_bench
