// Load-path benchmarks: how fast a bitmap file becomes a DIB and a device
// bitmap, how fast a run-length DIB becomes a device bitmap, and how fast the
// tiny files that claim a gigabyte are decided.
#include "bench/dib_bench_files.h"
#include "doc/dib.h"
#include "doc/kelvoran_doc.h"
#include "platform/framework/afx.h"
#include "platform/gdi/gdi.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/testing.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

using dib_bench::BitmapFile;

// Large blocks come fresh from the system in each iteration, as in a fresh
// process, so no load inherits warm pages from the one before.
void Quiet() {
  static const bool once = [] {
    afx::ShellServices services;
    services.messageBox = [](const std::string&, UINT, UINT) { return IDOK; };
    afx::InstallShellServices(services);
    dib_bench::FreshPages();
    return true;
  }();
  (void)once;
}

// The argument says whether large blocks are asked for on huge pages.
void OpenInMemory(benchmark::State& state, const std::vector<BYTE>& file, const char* path,
                  std::int64_t pixels) {
  Quiet();
  const dib_bench::HugePagesScope pages(state.range(0) != 0);
  kernel::RegisterMemoryFile(path, file);
  BOOL bLoaded = FALSE;
  for (auto _ : state) {
    CKelvoranDoc doc;
    bLoaded = doc.OnOpenDocument(path);
    benchmark::DoNotOptimize(bLoaded);
  }
  state.counters["loaded"] = bLoaded;
  state.SetBytesProcessed(state.iterations() * pixels * 4);
  kernel::UnregisterMemoryFile(path);
}

void BM_OpenBitmap(benchmark::State& state, BitmapFile kind) {
  OpenInMemory(state, dib_bench::MakeFile(kind, 4096), "/bench/big.bmp", std::int64_t{4096} * 4096);
}

BENCHMARK_CAPTURE(BM_OpenBitmap, bpp8, BitmapFile::kPhoto8)
    ->ArgName("huge_pages")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_OpenBitmap, bpp24, BitmapFile::kPhoto24)
    ->ArgName("huge_pages")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_OpenBitmap, rle8, BitmapFile::kPhotoRle8)
    ->ArgName("huge_pages")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The device bitmap alone, from a DIB already read, to all of its pixels
// (a bitmap converts them when they are first read): bytes are those of the
// 32-bit output.
void BM_MakeDeviceBitmap(benchmark::State& state, BitmapFile kind) {
  Quiet();
  const dib_bench::HugePagesScope pages(state.range(0) != 0);
  kernel::RegisterMemoryFile("/bench/convert.bmp", dib_bench::MakeFile(kind, 4096));
  CKelvoranDoc doc;
  if (!doc.OnOpenDocument("/bench/convert.bmp")) {
    state.SkipWithError("the file does not load");
    return;
  }
  for (auto _ : state) {
    const HBITMAP hBitmap = MakeDeviceBitmap(doc.m_hDIB, nullptr);
    benchmark::DoNotOptimize(gdi::BitmapPixels(hBitmap).pixels);
    DeleteObject(hBitmap);
  }
  state.SetBytesProcessed(state.iterations() * std::int64_t{4096} * 4096 * 4);
  kernel::UnregisterMemoryFile("/bench/convert.bmp");
}

BENCHMARK_CAPTURE(BM_MakeDeviceBitmap, bpp8, BitmapFile::kPhoto8)
    ->ArgName("huge_pages")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_MakeDeviceBitmap, bpp24, BitmapFile::kPhoto24)
    ->ArgName("huge_pages")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_MakeDeviceBitmap, rle8, BitmapFile::kPhotoRle8)
    ->ArgName("huge_pages")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_MakeDeviceBitmap, rle8flat, BitmapFile::kFlatRle8)
    ->ArgName("huge_pages")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Files of a few bytes whose headers claim about a gigabyte of pixels; each
// loads, its pixels past the file's end being 0.
void BM_TinyGigabyteBitmap(benchmark::State& state, BitmapFile kind) {
  const std::vector<BYTE> file = dib_bench::MakeFile(kind, 0);
  state.counters["file_bytes"] = static_cast<double>(file.size());
  OpenInMemory(state, file, "/bench/tiny.bmp", 0);
}

BENCHMARK_CAPTURE(BM_TinyGigabyteBitmap, column1bit, BitmapFile::kColumn1)
    ->ArgName("huge_pages")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_TinyGigabyteBitmap, column1bitNoFileHeader, BitmapFile::kColumn1Packed)
    ->ArgName("huge_pages")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_TinyGigabyteBitmap, bitfields32, BitmapFile::kBitfields32)
    ->ArgName("huge_pages")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_TinyGigabyteBitmap, rgb16, BitmapFile::kRgb16)
    ->ArgName("huge_pages")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
