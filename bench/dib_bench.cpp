// Load-path benchmarks on in-memory files: how fast a file becomes a DIB
// and a device bitmap.
#include "doc/kelvoran_doc.h"
#include "platform/kernel/kernel.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

std::vector<BYTE> MakeBitmapFile(std::uint32_t width, std::uint32_t height, WORD bits) {
  const std::uint32_t colors = bits <= 8 ? 1u << bits : 0;
  const std::uint32_t rowBytes = ((width * bits + 31) / 32) * 4;
  const std::uint32_t offBits = 14 + 40 + colors * 4;
  std::vector<BYTE> f;
  auto u16 = [&](std::uint32_t v) { f.push_back(BYTE(v)); f.push_back(BYTE(v >> 8)); };
  auto u32 = [&](std::uint32_t v) { u16(v & 0xFFFF); u16(v >> 16); };
  f.push_back('B'); f.push_back('M'); u32(offBits + rowBytes * height); u32(0); u32(offBits);
  u32(40); u32(width); u32(height); u16(1); u16(bits); u32(0); u32(0); u32(0); u32(0); u32(0); u32(0);
  for (std::uint32_t i = 0; i < colors; ++i) { f.push_back(BYTE(i)); f.push_back(BYTE(i)); f.push_back(BYTE(i)); f.push_back(0); }
  for (std::uint64_t i = 0; i < std::uint64_t{rowBytes} * height; ++i) f.push_back(BYTE(i * 7));
  return f;
}

void BM_OpenBitmap(benchmark::State& state, WORD bits) {
  const auto file = MakeBitmapFile(4096, 4096, bits);
  kernel::RegisterMemoryFile("/bench/big.bmp", file);
  for (auto _ : state) {
    CKelvoranDoc doc;
    benchmark::DoNotOptimize(doc.OnOpenDocument("/bench/big.bmp"));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 4096 * 4096);
  kernel::UnregisterMemoryFile("/bench/big.bmp");
}

BENCHMARK_CAPTURE(BM_OpenBitmap, bpp8, WORD{8})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OpenBitmap, bpp24, WORD{24})->Unit(benchmark::kMillisecond);

}  // namespace
