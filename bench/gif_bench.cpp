// GIF decode speed: a large image built in memory, read into a DIB by the
// reader alone. Bytes processed are the image's pixels, so the rate shown
// is megabytes of pixels decoded a second.
#include "readers/gif_reader.h"
#include "support/gif_lzw_encoder.h"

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
  writer.Image(kSide, kSide, MakePicture(colors, noisePercent), minCodeSize, interlaced ? 0x40 : 0).Trailer();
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
