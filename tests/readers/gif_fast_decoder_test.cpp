// The fast LZW decoder against the reference decoder on the streams where
// the two ways of decoding part: malformed codes, odd tables, lines and
// files that end anywhere. Every DIB byte, the result, the row cursor and
// the rest of the stream must agree.
#include "support/gif_decode_pair.h"
#include "support/gif_lzw_encoder.h"
#include "support/gif_reference_decoder.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using gif_test::DecodeOutcome;
using gif_test::DecodeWith;
using gif_test::LzwEncode;
using gif_test::LzwOptions;
using gif_test::PackCodes;
using gif_test::SubBlocks;
using Bytes = std::vector<BYTE>;

struct Layout {
  WORD width, height;
  int colors;
  bool interlaced;
};

void ExpectSame(const Bytes& data, const Layout& l) {
  const DecodeOutcome fast =
      DecodeWith(data, l.width, l.height, l.colors, l.interlaced, gif_test::FastDecodeImage);
  const DecodeOutcome ref =
      DecodeWith(data, l.width, l.height, l.colors, l.interlaced, gif_test::ReferenceDecodeImage);
  EXPECT_EQ(fast.nResult, ref.nResult);
  EXPECT_EQ(fast.bits, ref.bits);
  EXPECT_EQ(fast.nRow, ref.nRow);
  EXPECT_EQ(fast.nPass, ref.nPass);
  EXPECT_EQ(fast.rest, ref.rest);
}

Bytes Noise(std::size_t n, unsigned colors, unsigned seed, unsigned run = 1) {
  std::mt19937 gen(seed);
  Bytes p(n);
  for (std::size_t i = 0; i < n; i += run) {
    const auto v = static_cast<BYTE>(gen() % colors);
    for (std::size_t k = i; k < i + run && k < n; ++k) p[k] = v;
  }
  return p;
}

Bytes Periodic(std::size_t n, unsigned period) {
  Bytes p(n);
  for (std::size_t i = 0; i < n; ++i) p[i] = static_cast<BYTE>(i * 7 % period);
  return p;
}

// Code size byte, sub-blocks, and a comment and trailer after them.
Bytes ImageData(int minCodeSize, const Bytes& codes, std::size_t most = 255) {
  Bytes d = {static_cast<BYTE>(minCodeSize)};
  const Bytes blocks = SubBlocks(codes, most);
  d.insert(d.end(), blocks.begin(), blocks.end());
  d.insert(d.end(), {0x21, 0xFE, 1, 'x', 0, 0x3B});
  return d;
}

// Codes that build entries 6 to 4095 at code size 2, each one character
// longer than the last, then the given codes at 12 bits.
std::vector<std::pair<int, int>> LongestChain(const std::vector<int>& then) {
  std::vector<std::pair<int, int>> codes = {{4, 3}, {0, 3}};
  int width = 3;
  for (int c = 6; c < 4096; ++c) {
    codes.push_back({c, width});
    if (c + 1 >= (1 << width) && width < 12) ++width;
  }
  for (const int c : then) codes.push_back({c, 12});
  return codes;
}

TEST(GifFastDecoder, AgreesWithTheReferenceOnMalformedStreams) {
  struct Case {
    const char* name;
    Bytes data;
    Layout layout;
  };
  const std::vector<Case> cases = {
      // clear, 1, then 7 above the next free code 6, 6, 7 (a chain that loops)
      {"code above the next free code, looping chain",
       ImageData(2, PackCodes({{4, 3}, {1, 3}, {7, 3}, {6, 3}, {7, 4}, {1, 4}, {5, 4}})), {5, 2, 16, false}},
      {"codes above the next free code, then a clear code",
       ImageData(2, PackCodes({{4, 3}, {1, 3}, {7, 3}, {7, 3}, {2, 4}, {4, 4}, {3, 3}, {6, 3}, {7, 3}, {5, 4}})),
       {3, 3, 256, false}},
      {"the longest chain, then the full table repeated without a clear",
       ImageData(2, PackCodes(LongestChain({4095, 4095, 4094, 4095, 5}))), {4091, 3, 2, false}},
      {"a full table followed by a code above it as a 12-bit code",
       ImageData(2, PackCodes(LongestChain({4095, 4, 0, 7, 6, 5}))), {300, 40, 16, true}},
      {"a terminator inside a code", Bytes{2, 1, 0x0C, 0, 1, 0xFF, 0, 0x3B}, {4, 4, 16, false}},
      {"a zero count before the first code, then data", Bytes{8, 0, 2, 0x00, 0x01, 0}, {2, 2, 256, false}},
      {"a line wider than the line buffer",
       ImageData(8, LzwEncode(Noise(20000 * 2 + 7, 256, 3, 3), 8)), {20000, 3, 256, false}},
      {"a string that fills many narrow lines, interlaced",
       ImageData(2, PackCodes(LongestChain({4095, 5}))), {3, 2000, 256, true}},
      // A period of 13 pixels: strings grow to hundreds of varying pixels.
      {"long strings of varying pixels", ImageData(8, LzwEncode(Periodic(1000 * 300, 13), 8)),
       {1000, 300, 256, false}},
      {"a stream without a leading clear code",
       ImageData(3, LzwEncode(Noise(300, 8, 4, 2), 3, LzwOptions{false, true, true})), {30, 10, 16, false}},
      {"code size 9 and root codes above 255", ImageData(9, PackCodes({{512, 10}, {300, 10}, {511, 10}, {514, 10},
                                                                       {516, 10}, {513, 10}})),
       {7, 1, 256, false}},
      {"sub-blocks of one byte", ImageData(4, LzwEncode(Noise(500, 16, 5, 4), 4), 1), {25, 20, 16, true}},
      {"data with no end code and no terminator",
       [] {
         Bytes d = {8};
         const Bytes b = SubBlocks(LzwEncode(Noise(100, 256, 6), 8, LzwOptions{true, false, true}), 255, false);
         d.insert(d.end(), b.begin(), b.end());
         return d;
       }(),
       {10, 12, 256, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectSame(c.data, c.layout);
  }
}

TEST(GifFastDecoder, AgreesWithTheReferenceWhereverTheFileEnds) {
  // An image of three depths in sub-blocks of 13 bytes, cut after every
  // byte: inside codes, counts and sub-blocks, and after the terminator.
  const Bytes whole = ImageData(4, LzwEncode(Noise(9 * 7, 16, 7, 2), 4), 13);
  for (const int colors : {2, 16, 256}) {
    for (std::size_t n = 0; n <= whole.size(); ++n) {
      SCOPED_TRACE(std::to_string(colors) + " colours, cut at " + std::to_string(n));
      ExpectSame(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n)),
                 {9, 7, colors, n % 2 == 1});
    }
  }
}

TEST(GifFastDecoder, AgreesWithTheReferenceOnOrdinaryImagesOfEveryDepth) {
  for (const int colors : {2, 16, 256}) {
    for (const bool interlaced : {false, true}) {
      SCOPED_TRACE(std::to_string(colors) + (interlaced ? " interlaced" : ""));
      const unsigned values = colors == 256 ? 256 : colors * 2;  // beyond the count in packed rows
      int minCodeSize = 2;
      while ((1u << minCodeSize) < values) ++minCodeSize;
      ExpectSame(ImageData(minCodeSize, LzwEncode(Noise(123 * 45, values, 8, 5), minCodeSize)),
                 {123, 45, colors, interlaced});
    }
  }
}

}  // namespace
