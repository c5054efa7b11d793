// PDS decode speed on a large Huffman first-difference compressed image
// built in memory: MB/s of pixels, for the whole load and for the line
// decoder alone.
#include "platform/kernel/kernel.h"
#include "readers/pds_reader.h"
#include "support/pds_encoder.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

constexpr std::size_t kWidth = 4096;
constexpr std::size_t kHeight = 4096;

// A smooth scene with some noise, as planetary images are: most differences
// are small, a few large.
std::vector<BYTE> Scene() {
  std::vector<BYTE> s(kWidth * kHeight);
  std::uint32_t seed = 1;
  for (std::size_t y = 0; y < kHeight; ++y) {
    for (std::size_t x = 0; x < kWidth; ++x) {
      seed = seed * 1103515245u + 12345u;
      const int noise = static_cast<int>((seed >> 16) % 7) - 3;
      const int edge = (x / 512 + y / 512) % 2 != 0 ? 60 : 0;
      s[y * kWidth + x] = static_cast<BYTE>((int((x + y) / 40) + edge + noise) & 0xFF);
    }
  }
  return s;
}

const std::vector<BYTE>& CompressedFile() {
  static const std::vector<BYTE> file = testing_support::PdsCompressedFile(kWidth, kHeight, Scene());
  return file;
}

void BM_PdsLoadCompressed(benchmark::State& state) {
  kernel::RegisterMemoryFile("/bench/big.imq", CompressedFile());
  for (auto _ : state) {
    PdsImageInfo info;
    const HGLOBAL hDIB = ReadPds("/bench/big.imq", &info);
    if (hDIB == nullptr) state.SkipWithError("the image did not load");
    GlobalFree(hDIB);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kWidth * kHeight));
  state.counters["file_MB"] = static_cast<double>(CompressedFile().size()) / 1e6;
  kernel::UnregisterMemoryFile("/bench/big.imq");
}
BENCHMARK(BM_PdsLoadCompressed)->Unit(benchmark::kMillisecond);

void BM_PdsDecompressLines(benchmark::State& state) {
  const std::vector<BYTE> scene = Scene();
  const auto counts = testing_support::PdsDifferenceCounts(scene, kWidth);
  const auto codes = testing_support::PdsHuffmanCodes(counts);
  std::vector<std::vector<BYTE>> records;
  for (std::size_t y = 0; y < kHeight; ++y) {
    records.push_back(testing_support::PdsEncodeLine(scene.data() + y * kWidth, kWidth, codes));
  }
  std::vector<BYTE> countBytes;
  for (std::uint32_t c : counts) {
    for (int i = 0; i < 4; ++i) countBytes.push_back(static_cast<BYTE>(c >> (8 * i)));
  }
  HuffmanNode* root = BuildHuffmanTree(countBytes.data());
  std::vector<BYTE> out(kWidth);
  for (auto _ : state) {
    for (const auto& r : records) {
      DecompressLine(r.data(), out.data(), static_cast<LONG>(r.size()), kWidth, root);
    }
    benchmark::DoNotOptimize(out.data());
  }
  if (out != std::vector<BYTE>(scene.end() - kWidth, scene.end())) state.SkipWithError("wrong pixels");
  FreeHuffmanTree(root);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kWidth * kHeight));
}
BENCHMARK(BM_PdsDecompressLines)->Unit(benchmark::kMillisecond);

}  // namespace
