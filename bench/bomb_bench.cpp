// Files built to cost as much as possible, opened through the whole
// document (CKelvoranDoc::OnOpenDocument, files served from memory), next
// to an ordinary 1600x1200 GIF. Each should be decided, shown or refused,
// within a small multiple of the ordinary file's time; the `loaded` counter
// says which way it went.
#include "doc/kelvoran_doc.h"
#include "platform/framework/afx.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/testing.h"
#include "tests/support/bytes.h"
#include "tests/support/gif_lzw_encoder.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// 1 MB of 12-bit codes each of which stands for a 4091-pixel string of
// colour 0: after a clear, every code names the entry it makes (so each
// string is one longer than the last) until the table is full, then the
// longest code again and again. Widths follow the decoder's table.
Bytes MaximalStrings() {
  constexpr int kMin = 2, kClear = 1 << kMin;
  gif_test::CodePacker packer;
  int width = kMin + 1, next = kClear + 2;
  std::size_t bits = 0;
  auto emit = [&](int code) {
    packer.Add(code, width);
    bits += static_cast<std::size_t>(width);
  };
  emit(kClear);
  emit(0);
  while (next < 4096) {
    emit(next);
    ++next;
    if (next >= (1 << width) && width < 12) ++width;
  }
  while (bits < 8 * std::size_t{1000000}) emit(4095);
  emit(kClear + 1);
  return packer.Bytes();
}

Bytes LzwBomb(unsigned width, unsigned height, int colors, bool interlaced) {
  gif_test::GifWriter writer(colors);
  writer.Descriptor(width, height, interlaced ? 0x40 : 0).Data(2, MaximalStrings()).Trailer();
  return writer.Bytes();
}

// Smooth bands with some noise, so that the code table fills and is
// cleared as with a photograph.
Bytes OrdinaryGif() {
  constexpr unsigned kW = 1600, kH = 1200;
  std::vector<std::uint8_t> p(std::size_t{kW} * kH);
  std::mt19937 gen(7);
  for (unsigned y = 0; y < kH; ++y) {
    for (unsigned x = 0; x < kW; ++x) {
      unsigned v = (x / 16 + y / 24 + (x * y) / 40000) % 256;
      if (gen() % 100 < 5) v = static_cast<unsigned>(gen() % 256);
      p[std::size_t{y} * kW + x] = static_cast<std::uint8_t>(v);
    }
  }
  gif_test::GifWriter writer(256);
  writer.Image(kW, kH, p, 8).Trailer();
  return writer.Bytes();
}

// A bitmap of the given header and whatever follows it (masks, colours,
// pixels); `fileHeader` FALSE gives a headerless DIB. A colour table is
// what gives a 16- or 32-bit image a palette, so the small ones carry one.
Bytes Bitmap(std::int32_t width, std::int32_t height, unsigned bitCount, std::uint32_t compression,
             std::uint32_t clrUsed, const Bytes& after, bool fileHeader = true) {
  testing_support::Bytes b;
  if (fileHeader) {
    const auto size = static_cast<std::uint32_t>(14 + 40 + after.size());
    b.str("BM").u32(size).u32(0).u32(size);
  }
  b.u32(40).s32(width).s32(height).u16(1).u16(bitCount).u32(compression);
  b.u32(0).u32(0).u32(0).u32(clrUsed).u32(0).append(after);
  return b.data();
}

// 16384x16383 32-bit BI_BITFIELDS with 10-bit channels, the masks read as
// a table of three colours too: 66 bytes.
Bytes TinyBitfields() {
  testing_support::Bytes masks;
  masks.u32(0x3FF00000u).u32(0x000FFC00u).u32(0x000003FFu);
  return Bitmap(16384, 16383, 32, 3, 3, masks.data());
}

// 16384x16383 16-bit with a table of one colour: 58 bytes.
Bytes TinySixteen() { return Bitmap(16384, 16383, 16, 0, 1, Bytes{0x1F, 0x7C, 0xE0, 0x00}); }

// 1 x 268,435,000 1-bit with its two colours: 62 bytes, or 48 headerless.
Bytes TinyTall(bool fileHeader) {
  const Bytes colours = {0, 0, 0, 0, 255, 255, 255, 0};
  return Bitmap(1, 268435000, 1, 0, 0, colours, fileHeader);
}

// 1 MB whose label puts a line at every byte: 1,000,000 lines of 1000
// samples, each overlapping the next but one byte.
Bytes OverlappingPds() {
  const std::string label =
      "NJPL1I00PDS1 = SFDU_LABEL\nRECORD_TYPE = FIXED_LENGTH\nRECORD_BYTES = 1\n"
      "LABEL_RECORDS = 256\n^IMAGE = 257\nOBJECT = IMAGE\n LINES = 1000000\n"
      " LINE_SAMPLES = 1000\n SAMPLE_BITS = 8\nEND_OBJECT\nEND\n";
  Bytes b(label.begin(), label.end());
  b.resize(256, ' ');
  b.resize(1000000, 0x55);
  return b;
}

// 154 bytes claiming 268,435,000 lines, its image said to begin before
// the file does.
Bytes TallLabel() {
  const std::string label =
      "NJPL1I00PDS1 = SFDU_LABEL\nRECORD_TYPE = FIXED_LENGTH\nRECORD_BYTES = 4\n"
      "^IMAGE = -3\nOBJECT = IMAGE\n LINES = 268435000\n LINE_SAMPLES = 1\n"
      " SAMPLE_BITS = 8\nEND_OBJECT\nEND\n";
  Bytes b(label.begin(), label.end());
  b.resize(154, ' ');
  return b;
}

// Message boxes go nowhere: a refused bomb shows one.
class QuietShell {
 public:
  QuietShell() : m_saved(afx::Services()) {
    afx::ShellServices s = m_saved;
    s.messageBox = [](const std::string&, UINT, UINT) { return IDOK; };
    s.waitCursor = [](bool) {};
    afx::InstallShellServices(s);
  }
  ~QuietShell() { afx::InstallShellServices(m_saved); }
  QuietShell(const QuietShell&) = delete;
  QuietShell& operator=(const QuietShell&) = delete;

 private:
  afx::ShellServices m_saved;
};

void BM_Open(benchmark::State& state, const std::string& name, const std::function<Bytes()>& make) {
  const Bytes file = make();
  const std::string path = "/bomb/" + name;
  kernel::RegisterMemoryFile(path, file);
  QuietShell quiet;
  BOOL bLoaded = FALSE;
  for (auto _ : state) {
    CKelvoranDoc doc;
    bLoaded = doc.OnOpenDocument(path.c_str());
    benchmark::DoNotOptimize(doc.m_hDIB);
  }
  state.counters["file_bytes"] = static_cast<double>(file.size());
  state.counters["loaded"] = bLoaded ? 1 : 0;
  kernel::UnregisterMemoryFile(path);
}

#define KELVORAN_BOMB(label, name, ...)                               \
  BENCHMARK_CAPTURE(BM_Open, label, name, [] { return __VA_ARGS__; }) \
      ->Unit(benchmark::kMillisecond)                                 \
      ->MinTime(0.5)

KELVORAN_BOMB(ordinary_gif_1600x1200, "ordinary.gif", OrdinaryGif());
KELVORAN_BOMB(gif_lzw_4000x4000, "square.gif", LzwBomb(4000, 4000, 4, false));
KELVORAN_BOMB(gif_lzw_65535x1, "row.gif", LzwBomb(65535, 1, 4, false));
KELVORAN_BOMB(gif_lzw_8x65535_interlaced, "column.gif", LzwBomb(8, 65535, 4, true));
KELVORAN_BOMB(gif_lzw_65535x65535_2colour, "huge.gif", LzwBomb(65535, 65535, 2, false));
KELVORAN_BOMB(pds_overlapping_lines, "overlap.img", OverlappingPds());
KELVORAN_BOMB(bmp_66byte_bitfields_16384x16383, "bitfields.bmp", TinyBitfields());
KELVORAN_BOMB(bmp_58byte_16bit_16384x16383, "sixteen.bmp", TinySixteen());
KELVORAN_BOMB(bmp_62byte_1x268435000, "tall.bmp", TinyTall(true));
KELVORAN_BOMB(dib_48byte_1x268435000, "tall.dib", TinyTall(false));
KELVORAN_BOMB(pds_154byte_label_268435000_lines, "tall.img", TallLabel());

}  // namespace
