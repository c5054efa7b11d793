// GIF decode speed: a large image built in memory, read into a DIB by the
// reader alone. Bytes processed are the image's pixels, so the rate shown
// is megabytes of pixels decoded a second.
#include "doc/kelvoran_doc.h"
#include "platform/framework/afx.h"
#include "readers/gif_reader.h"
#include "support/gif_lzw_encoder.h"
#include "platform/kernel/testing.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr unsigned kSide = 4096;

// A picture of smooth bands with some noise, so the code table fills and
// is cleared as with photographs, not only with flat colour.
std::vector<std::uint8_t> MakePicture(unsigned colors, unsigned noisePercent) {
  std::vector<std::uint8_t> p(std::size_t{kSide} * kSide);
  std::mt19937 gen(7);
  for (unsigned y = 0; y < kSide; ++y) {
    for (unsigned x = 0; x < kSide; ++x) {
      unsigned v = (x / 16 + y / 24 + (x * y) / 40000) % colors;
      if (gen() % 100 < noisePercent) v = static_cast<unsigned>(gen() % colors);
      p[std::size_t{y} * kSide + x] = static_cast<std::uint8_t>(v);
    }
  }
  return p;
}

void BM_DecodeGif(benchmark::State& state, unsigned colors, unsigned noisePercent, bool interlaced) {
  int minCodeSize = 2;
  while ((1u << minCodeSize) < colors) ++minCodeSize;
  gif_test::GifWriter writer(static_cast<int>(colors));
  writer.Image(kSide, kSide, MakePicture(colors, noisePercent), minCodeSize, interlaced ? 0x40 : 0)
      .Trailer();
  const std::string path = "/bench/big" + std::to_string(colors) + ".gif";
  kernel::RegisterMemoryFile(path, writer.Bytes());
  for (auto _ : state) {
    CGifReader reader;
    char* lpComment = nullptr;
    const HGLOBAL hDIB = reader.ReadGif(path.c_str(), 0, &lpComment);
    if (hDIB == nullptr) {
      state.SkipWithError("the GIF was not read");
      break;
    }
    GlobalFree(hDIB);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kSide * kSide);
  state.counters["file_bytes"] = static_cast<double>(writer.Bytes().size());
  kernel::UnregisterMemoryFile(path);
}

BENCHMARK_CAPTURE(BM_DecodeGif, colors256_noise5, 256, 5, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DecodeGif, colors256_noise40, 256, 40, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DecodeGif, colors256_interlaced, 256, 5, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DecodeGif, colors16, 16, 5, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DecodeGif, colors2, 2, 5, false)->Unit(benchmark::kMillisecond);

}  // namespace

// ---- Hostile files decided at once -----------------------------------------
//
// Each bomb is about 1 MB of 12-bit codes that every expand to a string of
// 4091 pixels, loaded by the document as File Open does, beside an
// ordinary 1600 x 1200 picture. Decoding stops with the image's last row,
// and an image whose device bitmap cannot be made is refused undecoded.

namespace {

// Image data: code size 2, codes that build entries 6 to 4095 each one
// pixel longer than the last, then code 4095 (4091 pixels) over and over,
// and the end code.
std::vector<std::uint8_t> MaximalStrings(std::size_t cbAbout) {
  gif_test::CodePacker packer;
  packer.Add(4, 3);
  packer.Add(0, 3);
  int width = 3;
  for (int c = 6; c < 4096; ++c) {
    packer.Add(c, width);
    if (c + 1 >= (1 << width) && width < 12) ++width;
  }
  for (std::size_t i = 0; i < cbAbout * 2 / 3; ++i) packer.Add(4095, 12);
  packer.Add(5, 12);
  return packer.Bytes();
}

std::vector<std::uint8_t> BombFile(unsigned width, unsigned height, int colors, bool interlaced) {
  gif_test::GifWriter writer(colors);
  writer.Descriptor(width, height, interlaced ? 0x40 : 0).Data(2, MaximalStrings(1u << 20));
  return writer.Trailer().Bytes();
}

struct Quiet {
  Quiet() {
    afx::ShellServices s;
    s.messageBox = [](const std::string&, UINT, UINT) { return IDOK; };
    afx::InstallShellServices(s);
  }
};

void BM_OpenGifDocument(benchmark::State& state, int which) {
  static const Quiet quiet;
  std::vector<std::uint8_t> file;
  switch (which) {
    case 0: {
      constexpr unsigned kW = 1600, kH = 1200;
      std::vector<std::uint8_t> p(std::size_t{kW} * kH);
      std::mt19937 gen(11);
      for (unsigned y = 0; y < kH; ++y) {
        for (unsigned x = 0; x < kW; ++x) {
          unsigned v = (x / 9 + y / 13 + (x * y) / 5000) % 256;
          if (gen() % 100 < 10) v = gen() % 256;
          p[std::size_t{y} * kW + x] = static_cast<std::uint8_t>(v);
        }
      }
      gif_test::GifWriter writer(256);
      file = writer.Image(kW, kH, p).Trailer().Bytes();
      break;
    }
    case 1: file = BombFile(4000, 4000, 256, false); break;
    case 2: file = BombFile(65535, 1, 256, false); break;
    case 3: file = BombFile(8, 65535, 256, true); break;
    default: file = BombFile(65535, 65535, 2, false); break;
  }
  const std::string path = "/bench/document" + std::to_string(which) + ".gif";
  kernel::RegisterMemoryFile(path, file);
  bool loaded = false;
  for (auto _ : state) {
    CKelvoranDoc doc;
    loaded = doc.OnOpenDocument(path.c_str()) != FALSE;
  }
  state.counters["loaded"] = loaded ? 1 : 0;
  state.counters["file_bytes"] = static_cast<double>(file.size());
  kernel::UnregisterMemoryFile(path);
}

BENCHMARK_CAPTURE(BM_OpenGifDocument, ordinary_1600x1200, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OpenGifDocument, bomb_4000x4000, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OpenGifDocument, bomb_65535x1, 2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OpenGifDocument, bomb_8x65535_interlaced, 3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OpenGifDocument, bomb_65535x65535_2colour, 4)->Unit(benchmark::kMillisecond);

}  // namespace
