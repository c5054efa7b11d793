// Kernel block benchmarks: a fresh large block first touched, as a device
// bitmap is by its conversion, on huge pages and on the C heap's small
// pages; and a block grown a byte at a time, as a GIF comment is.
#include "platform/kernel/kernel.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>

namespace {

constexpr DWORD kFreshBlockBytes = 64u << 20;

// Args: 1 = huge pages, 0 = the C heap.
void BM_FreshBlockFirstTouch(benchmark::State& state) {
  kernel::SetHugePages(state.range(0) != 0);
  for (auto _ : state) {
    const HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, kFreshBlockBytes);
    if (h == nullptr) {
      state.SkipWithError("no block");
      break;
    }
    auto* p = static_cast<BYTE*>(GlobalLock(h));
    std::memset(p, 0x5A, kFreshBlockBytes);
    benchmark::DoNotOptimize(p);
    benchmark::ClobberMemory();
    GlobalUnlock(h);
    GlobalFree(h);
  }
  kernel::SetHugePages(true);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kFreshBlockBytes);
}
BENCHMARK(BM_FreshBlockFirstTouch)->ArgName("huge")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Half a million one-byte zero-filled growths.
void BM_GrowByOneByte(benchmark::State& state) {
  constexpr DWORD kSteps = 500000;
  for (auto _ : state) {
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 1);
    for (DWORD n = 2; n <= kSteps && h != nullptr; ++n) {
      h = GlobalReAlloc(h, n, GMEM_MOVEABLE | GMEM_ZEROINIT);
    }
    benchmark::DoNotOptimize(h);
    GlobalFree(h);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kSteps);
}
BENCHMARK(BM_GrowByOneByte)->Unit(benchmark::kMillisecond);

}  // namespace
