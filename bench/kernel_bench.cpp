// Kernel benchmarks: a fresh large block first touched, as a device
// bitmap is by its conversion, on huge pages and on the C heap's small
// pages; a block grown a byte at a time, as a GIF comment is; and a disk
// file read in many small pieces, as an uncompressed PDS image of short
// lines is.
#include "doc/kelvoran_doc.h"
#include "platform/framework/afx.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/testing.h"
#include "tests/support/temp_dir.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr DWORD kFreshBlockBytes = 64u << 20;

// Args: 1 = huge pages, 0 = the C heap.
void BM_FreshBlockFirstTouch(benchmark::State& state) {
  const bool bSaved = kernel::HugePages();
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
  kernel::SetHugePages(bSaved);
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

// A 1 MiB uncompressed PDS file on disk whose lines are one byte each:
// 1,048,064 lines after a 512-byte label, each read on its own.
std::vector<unsigned char> OneByteLinesPds() {
  constexpr std::size_t kFileBytes = std::size_t{1} << 20;
  constexpr std::size_t kLabelBytes = 512;
  const std::string label =
      "NJPL1I00PDS1 = SFDU_LABEL\nRECORD_TYPE = FIXED_LENGTH\nRECORD_BYTES = 1\n"
      "LABEL_RECORDS = 512\n^IMAGE = 513\nOBJECT = IMAGE\n LINES = " +
      std::to_string(kFileBytes - kLabelBytes) +
      "\n LINE_SAMPLES = 1\n SAMPLE_BITS = 8\nEND_OBJECT\nEND\n";
  std::vector<unsigned char> file(label.begin(), label.end());
  file.resize(kLabelBytes, ' ');
  for (std::size_t i = kLabelBytes; i < kFileBytes; ++i)
    file.push_back(static_cast<unsigned char>(i * 31));
  return file;
}

void BM_OpenPdsOfOneByteLines(benchmark::State& state) {
  const testing_support::TempDir dir;
  const std::string path = dir.File("lines.img");
  testing_support::WriteFile(path, OneByteLinesPds());
  const afx::ShellServices saved = afx::Services();
  afx::ShellServices quiet = saved;
  quiet.messageBox = [](const std::string&, UINT, UINT) { return IDOK; };
  quiet.waitCursor = [](bool) {};
  afx::InstallShellServices(quiet);
  BOOL bLoaded = FALSE;
  const std::uint64_t callsBefore = kernel::FileCallCount();
  for (auto _ : state) {
    CKelvoranDoc doc;
    bLoaded = doc.OnOpenDocument(path.c_str());
    benchmark::DoNotOptimize(doc.m_hDIB);
  }
  // Reads and size queries beneath the file calls, for each open.
  state.counters["file_calls"] = benchmark::Counter(
      static_cast<double>(kernel::FileCallCount() - callsBefore), benchmark::Counter::kAvgIterations);
  afx::InstallShellServices(saved);
  if (!bLoaded) state.SkipWithError("the file did not load");
}
BENCHMARK(BM_OpenPdsOfOneByteLines)->Unit(benchmark::kMillisecond);

}  // namespace
