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
    acc_ |= static_cast<std::uint32_t>(code) << bits_;
    bits_ += width;
    while (bits_ >= 8) {
      bytes_.push_back(static_cast<std::uint8_t>(acc_ & 0xFF));
      acc_ >>= 8;
      bits_ -= 8;
    }
  }
  // The bytes, the last one padded with zero bits.
  ByteVector Bytes() const {
    ByteVector out = bytes_;
    if (bits_ > 0) out.push_back(static_cast<std::uint8_t>(acc_ & 0xFF));
    return out;
  }

 private:
  ByteVector bytes_;
  std::uint32_t acc_ = 0;
  int bits_ = 0;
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
      : min_(minCodeSize), clear_(1 << minCodeSize), options_(options) {
    Reset();
  }

  ByteVector Encode(const std::vector<std::uint8_t>& pixels) {
    if (options_.leadingClear) Emit(clear_);
    int w = -1;
    for (const std::uint8_t p : pixels) {
      if (w < 0) {
        w = p;
        continue;
      }
      const std::uint32_t key = static_cast<std::uint32_t>(w) << 8 | p;
      const auto it = dict_.find(key);
      if (it != dict_.end()) {
        w = it->second;
        continue;
      }
      Emit(w);
      if (encNext_ < 4096) {
        dict_.emplace(key, encNext_++);
        if (encNext_ == 4096) {
          filledTable_ = true;
          if (options_.clearWhenFull) {
            Emit(clear_);
            dict_.clear();
            encNext_ = clear_ + 2;
          }
        }
      }
      w = p;
    }
    if (w >= 0) Emit(w);
    if (options_.endCode) Emit(clear_ + 1);
    return packer_.Bytes();
  }

  // Whether the table reached 4096 entries on the way.
  bool FilledTable() const { return filledTable_; }
  int CodesWritten() const { return codes_; }

 private:
  void Reset() {
    width_ = min_ + 1;
    decNext_ = clear_ + 2;
    encNext_ = clear_ + 2;
    first_ = true;
  }

  // Writes a code and follows the decoder's table and width.
  void Emit(int code) {
    packer_.Add(code, width_);
    ++codes_;
    if (code == clear_) {
      width_ = min_ + 1;
      decNext_ = clear_ + 2;
      first_ = true;
      return;
    }
    if (first_) {
      first_ = false;
      return;
    }
    if (decNext_ < 4096) ++decNext_;
    if (decNext_ >= (1 << width_) && width_ < 12) ++width_;
  }

  int min_;
  int clear_;
  LzwOptions options_;
  CodePacker packer_;
  std::unordered_map<std::uint32_t, int> dict_;
  int width_ = 0;
  int decNext_ = 0;
  int encNext_ = 0;
  bool first_ = true;
  bool filledTable_ = false;
  int codes_ = 0;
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
    bytes_.push_back(static_cast<std::uint8_t>(v));
    return *this;
  }
  GifWriter& U16(unsigned v) { return U8(v & 0xFF).U8(v >> 8); }
  GifWriter& Str(const std::string& s) {
    bytes_.insert(bytes_.end(), s.begin(), s.end());
    return *this;
  }
  GifWriter& Raw(const ByteVector& v) {
    bytes_.insert(bytes_.end(), v.begin(), v.end());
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

  const ByteVector& Bytes() const { return bytes_; }

 private:
  ByteVector bytes_;
};

}  // namespace gif_test
