// A 4096 x 4096 device bitmap from a DIB already read, to its first use: the
// time to the first painted region (a 1024 x 768 view at the top-left, as a
// window first shows the picture) and to the whole bitmap (as the tools
// read it), with the bitmap converted where first used (lazy 1) or all at
// once when made (lazy 0, the conversion as it was). Each iteration has its
// storage on fresh pages, as in a fresh process; touched_MiB is what the
// process's resident memory grew by at that moment.
#include "bench/dib_bench_doc.h"
#include "bench/dib_bench_files.h"
#include "doc/dib.h"
#include "doc/kelvoran_doc.h"
#include "platform/framework/afx.h"
#include "platform/gdi/dib_convert.h"
#include "platform/gdi/gdi.h"
#include "platform/kernel/kernel.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <limits>
#include <vector>

namespace {

using dib_bench::BitmapFile;

constexpr int kViewWidth = 1024;
constexpr int kViewHeight = 768;

// Resident memory in bytes, from /proc/self/statm.
double ResidentBytes() {
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  if (f == nullptr) return 0;
  unsigned long size = 0, resident = 0;
  const int n = std::fscanf(f, "%lu %lu", &size, &resident);
  std::fclose(f);
  return n == 2 ? static_cast<double>(resident) * 4096.0 : 0;
}

// A window's paint: takes the pixels it is given, one read a row.
class ViewSurface : public gdi::PaintSurface {
 public:
  bool VisibleBox(gdi::SurfaceBox* pBox) const override {
    *pBox = {0, 0, kViewWidth, kViewHeight};
    return true;
  }
  void DrawPixels(int, int, const gdi::PixelView& src, int srcX, int srcY, int width,
                  int height) override {
    for (int row = 0; row < height; ++row) {
      sum += src.pixels[static_cast<std::size_t>(srcY + row) * static_cast<std::size_t>(src.width) +
                        static_cast<std::size_t>(srcX + width - 1)];
    }
  }
  DWORD sum = 0;
};

// The document's DIB, read once for each benchmark.
class Loaded : public dib_bench::LoadedDib {
 public:
  explicit Loaded(BitmapFile kind) : LoadedDib(kind, 4096, "/bench/first-use.bmp") {}
};

// Arguments: lazy (1) or all at once (0); the threads a whole read may use
// (0: as many as pay, 1: the calling thread alone); whether large blocks
// are asked for on huge pages.
class Mode {
 public:
  explicit Mode(const benchmark::State& state) : m_pages(state.range(2) != 0) {
    gdi::SetBandPixels(state.range(0) != 0 ? 0 : std::numeric_limits<std::uint64_t>::max());
    gdi::SetSlicing(0, state.range(1) == 1 ? 1u : 0u);
  }
  ~Mode() {
    gdi::SetBandPixels(0);
    gdi::SetSlicing(0, 0);
  }
  Mode(const Mode&) = delete;
  Mode& operator=(const Mode&) = delete;

 private:
  dib_bench::HugePagesScope m_pages;
};

void BM_FirstPaintedRegion(benchmark::State& state, BitmapFile kind) {
  Loaded doc(kind);
  if (!doc.IsLoaded()) {
    state.SkipWithError("the file does not load");
    return;
  }
  const Mode mode(state);
  double touched = 0;
  for (auto _ : state) {
    const double before = ResidentBytes();
    const HBITMAP hBitmap = MakeDeviceBitmap(doc.Dib(), nullptr);
    ViewSurface surface;
    const HDC hdc = gdi::CreateSurfaceDC(nullptr, &surface);
    const HDC hMem = CreateCompatibleDC(hdc);
    SelectObject(hMem, hBitmap);
    BitBlt(hdc, 0, 0, 4096, 4096, hMem, 0, 0, SRCCOPY);
    benchmark::DoNotOptimize(surface.sum);
    state.PauseTiming();
    touched = ResidentBytes() - before;
    DeleteDC(hMem);
    ReleaseDC(nullptr, hdc);
    DeleteObject(hBitmap);
    state.ResumeTiming();
  }
  state.counters["touched_MiB"] = touched / (1024.0 * 1024.0);
}

void BM_WholeBitmap(benchmark::State& state, BitmapFile kind) {
  Loaded doc(kind);
  if (!doc.IsLoaded()) {
    state.SkipWithError("the file does not load");
    return;
  }
  const Mode mode(state);
  for (auto _ : state) {
    const HBITMAP hBitmap = MakeDeviceBitmap(doc.Dib(), nullptr);
    const gdi::PixelView view = gdi::BitmapPixels(hBitmap);
    benchmark::DoNotOptimize(view.pixels[view.width * view.height - 1]);
    state.PauseTiming();
    DeleteObject(hBitmap);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * std::int64_t{4096} * 4096 * 4);
}

void Args(benchmark::internal::Benchmark* b) {
  b->ArgNames({"lazy", "one_thread", "huge_pages"});
  for (int huge : {1, 0}) b->Args({0, 0, huge})->Args({1, 0, huge})->Args({1, 1, huge});
  b->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK_CAPTURE(BM_FirstPaintedRegion, bpp8, BitmapFile::kPhoto8)->Apply(Args);
BENCHMARK_CAPTURE(BM_FirstPaintedRegion, bpp24, BitmapFile::kPhoto24)->Apply(Args);
BENCHMARK_CAPTURE(BM_FirstPaintedRegion, rle8, BitmapFile::kPhotoRle8)->Apply(Args);
BENCHMARK_CAPTURE(BM_WholeBitmap, bpp8, BitmapFile::kPhoto8)->Apply(Args);
BENCHMARK_CAPTURE(BM_WholeBitmap, bpp24, BitmapFile::kPhoto24)->Apply(Args);
BENCHMARK_CAPTURE(BM_WholeBitmap, rle8, BitmapFile::kPhotoRle8)->Apply(Args);

}  // namespace
