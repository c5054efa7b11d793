// A small GIF writer for tests, fuzz seeds and benchmarks: LZW code
// streams (ordinary ones, or hand-made ones code by code) and the block
// structure around them.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace gif_test {

using ByteVector = std::vector<std::uint8_t>;

// Packs codes least significant bit first, as a GIF code stream holds them.
class CodePacker {
 public:
  void Add(int code, int width) {
    m_acc |= static_cast<std::uint32_t>(code) << m_bits;
    m_bits += width;
    while (m_bits >= 8) {
      m_bytes.push_back(static_cast<std::uint8_t>(m_acc & 0xFF));
      m_acc >>= 8;
      m_bits -= 8;
    }
  }
  // The bytes, the last one padded with zero bits.
  ByteVector Bytes() const {
    ByteVector out = m_bytes;
    if (m_bits > 0) out.push_back(static_cast<std::uint8_t>(m_acc & 0xFF));
    return out;
  }

 private:
  ByteVector m_bytes;
  std::uint32_t m_acc = 0;
  int m_bits = 0;
};

// Codes with explicit widths: {code, width} pairs.
inline ByteVector PackCodes(const std::vector<std::pair<int, int>>& codes) {
  CodePacker packer;
  for (const auto& [code, width] : codes) packer.Add(code, width);
  return packer.Bytes();
}

struct LzwOptions {
  bool leadingClear = true;
  bool endCode = true;
  // A clear code once the table holds 4096 entries; otherwise the stream
  // goes on with the full table.
  bool clearWhenFull = true;
};

// An LZW encoder whose code widths follow the decoder's: a table entry for
// every code but the first after a clear, one bit more once the next free
// code reaches 2 to the power of the width, never more than 12 bits.
class LzwEncoder {
 public:
  LzwEncoder(int minCodeSize, LzwOptions options)
      : m_min(minCodeSize), m_clear(1 << minCodeSize), m_options(options) {
    Reset();
  }

  ByteVector Encode(const std::vector<std::uint8_t>& pixels) {
    if (m_options.leadingClear) Emit(m_clear);
    int w = -1;
    for (const std::uint8_t p : pixels) {
      if (w < 0) {
        w = p;
        continue;
      }
      const std::uint32_t key = static_cast<std::uint32_t>(w) << 8 | p;
      const auto it = m_dict.find(key);
      if (it != m_dict.end()) {
        w = it->second;
        continue;
      }
      Emit(w);
      if (m_encNext < 4096) {
        m_dict.emplace(key, m_encNext++);
        if (m_encNext == 4096) {
          m_filledTable = true;
          if (m_options.clearWhenFull) {
            Emit(m_clear);
            m_dict.clear();
            m_encNext = m_clear + 2;
          }
        }
      }
      w = p;
    }
    if (w >= 0) Emit(w);
    if (m_options.endCode) Emit(m_clear + 1);
    return m_packer.Bytes();
  }

  // Whether the table reached 4096 entries on the way.
  bool FilledTable() const { return m_filledTable; }
  int CodesWritten() const { return m_codes; }

 private:
  void Reset() {
    m_width = m_min + 1;
    m_decNext = m_clear + 2;
    m_encNext = m_clear + 2;
    m_first = true;
  }

  // Writes a code and follows the decoder's table and width.
  void Emit(int code) {
    m_packer.Add(code, m_width);
    ++m_codes;
    if (code == m_clear) {
      m_width = m_min + 1;
      m_decNext = m_clear + 2;
      m_first = true;
      return;
    }
    if (m_first) {
      m_first = false;
      return;
    }
    if (m_decNext < 4096) ++m_decNext;
    if (m_decNext >= (1 << m_width) && m_width < 12) ++m_width;
  }

  int m_min;
  int m_clear;
  LzwOptions m_options;
  CodePacker m_packer;
  std::unordered_map<std::uint32_t, int> m_dict;
  int m_width = 0;
  int m_decNext = 0;
  int m_encNext = 0;
  bool m_first = true;
  bool m_filledTable = false;
  int m_codes = 0;
};

inline ByteVector LzwEncode(const std::vector<std::uint8_t>& pixels, int minCodeSize,
                            LzwOptions options = {}) {
  return LzwEncoder(minCodeSize, options).Encode(pixels);
}

// Data sub-blocks of at most `most` bytes each, with the terminator.
inline ByteVector SubBlocks(const ByteVector& data, std::size_t most = 255, bool terminator = true) {
  ByteVector out;
  for (std::size_t i = 0; i < data.size(); i += most) {
    const std::size_t n = data.size() - i < most ? data.size() - i : most;
    out.push_back(static_cast<std::uint8_t>(n));
    out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(i),
               data.begin() + static_cast<std::ptrdiff_t>(i + n));
  }
  if (terminator) out.push_back(0);
  return out;
}

// Builds a GIF stream block by block.
class GifWriter {
 public:
  // Header and logical screen descriptor with a global table of `entries`
  // colours (0 for none); entry i is (i, 2i, 3i) unless given.
  explicit GifWriter(int entries, std::string version = "GIF89a",
                     const std::vector<std::uint8_t>& colors = {}) {
    Str(version);
    U16(1).U16(1);  // logical screen, ignored
    int k = 0;
    while (entries > 0 && (2 << k) < entries) ++k;
    U8(entries > 0 ? 0x80 | k : 0).U8(0).U8(0);
    if (entries > 0) Table(2 << k, colors);
  }

  GifWriter& U8(unsigned v) {
    m_bytes.push_back(static_cast<std::uint8_t>(v));
    return *this;
  }
  GifWriter& U16(unsigned v) { return U8(v & 0xFF).U8(v >> 8); }
  GifWriter& Str(const std::string& s) {
    m_bytes.insert(m_bytes.end(), s.begin(), s.end());
    return *this;
  }
  GifWriter& Raw(const ByteVector& v) {
    m_bytes.insert(m_bytes.end(), v.begin(), v.end());
    return *this;
  }
  // A colour table of n entries: the given bytes, else (i, 2i, 3i).
  GifWriter& Table(int n, const std::vector<std::uint8_t>& colors = {}) {
    for (int i = 0; i < 3 * n; ++i) {
      U8(static_cast<std::size_t>(i) < colors.size() ? colors[static_cast<std::size_t>(i)]
                                                     : (((i % 3) + 1) * (i / 3)) & 0xFF);
    }
    return *this;
  }
  GifWriter& Comment(const std::vector<std::string>& subBlocks) {
    U8(0x21).U8(0xFE);
    for (const std::string& s : subBlocks) U8(static_cast<unsigned>(s.size())).Str(s);
    return U8(0);
  }
  // An image descriptor; `packed` carries the local table and interlace flags.
  GifWriter& Descriptor(unsigned width, unsigned height, unsigned packed = 0) {
    return U8(0x2C).U16(0).U16(0).U16(width).U16(height).U8(packed);
  }
  // Code size byte and the code stream in sub-blocks.
  GifWriter& Data(int minCodeSize, const ByteVector& codeBytes, std::size_t most = 255) {
    U8(static_cast<unsigned>(minCodeSize));
    return Raw(SubBlocks(codeBytes, most));
  }
  // A whole image: descriptor and its pixels, LZW-encoded.
  GifWriter& Image(unsigned width, unsigned height, const std::vector<std::uint8_t>& pixels,
                   int minCodeSize = 8, unsigned packed = 0, LzwOptions options = {}) {
    Descriptor(width, height, packed);
    return Data(minCodeSize, LzwEncode(pixels, minCodeSize, options));
  }
  GifWriter& Trailer() { return U8(0x3B); }

  const ByteVector& Bytes() const { return m_bytes; }

 private:
  ByteVector m_bytes;
};

}  // namespace gif_test
