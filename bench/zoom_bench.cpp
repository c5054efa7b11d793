// Repainting a 4096 x 4096 device bitmap in a 1920 x 1080 window at several
// zoom levels, each given as viewport/window extents of the view's
// MM_ANISOTROPIC mapping (4096/4096 is 100 %; 1080/4096 is Best Fit):
//  - ZoomChange: the first paint at a zoom the bitmap has not been shown
//    at, its pixels all converted already (a zoom step or a resize in Best
//    Fit);
//  - Pan: a paint at a zoom already shown, the view moved (a drag, a
//    scroll);
//  - OpenToPixels: from the DIB as read to the first paint's pixels, at
//    100 % and in Best Fit.
// The window's paint copies the pixels it is given into a frame, as the
// painter does.
#include "bench/dib_bench_doc.h"
#include "bench/dib_bench_files.h"
#include "doc/dib.h"
#include "doc/kelvoran_doc.h"
#include "platform/framework/afx.h"
#include "platform/gdi/gdi.h"
#include "platform/kernel/kernel.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using dib_bench::BitmapFile;

constexpr int kSide = 4096;
constexpr int kViewWidth = 1920;
constexpr int kViewHeight = 1080;

class FrameSurface : public gdi::PaintSurface {
 public:
  FrameSurface() : m_frame(static_cast<std::size_t>(kViewWidth) * kViewHeight) {}
  bool VisibleBox(gdi::SurfaceBox* pBox) const override {
    *pBox = {0, 0, kViewWidth, kViewHeight};
    return true;
  }
  void DrawPixels(int x, int y, const gdi::PixelView& src, int srcX, int srcY, int width,
                  int height) override {
    for (int row = 0; row < height; ++row) {
      std::memcpy(
          m_frame.data() + static_cast<std::size_t>(y + row) * kViewWidth + x,
          src.pixels + static_cast<std::size_t>(srcY + row) * static_cast<std::size_t>(src.width) + srcX,
          static_cast<std::size_t>(width) * 4);
    }
  }
  DWORD First() const { return m_frame[0]; }

 private:
  std::vector<DWORD> m_frame;
};

// The document's DIB, read once for each benchmark.
class Loaded : public dib_bench::LoadedDib {
 public:
  explicit Loaded(BitmapFile kind) : LoadedDib(kind, kSide, "/bench/zoom.bmp") {}
};

// One paint of the view at zoom viewport/4096, scrolled to (x, y), as the
// scroll view prepares its context.
void Paint(HBITMAP hBitmap, FrameSurface* surface, int viewport, int x, int y) {
  const HDC hdc = gdi::CreateSurfaceDC(nullptr, surface);
  const HDC hMem = CreateCompatibleDC(hdc);
  SelectObject(hMem, hBitmap);
  SetMapMode(hdc, MM_ANISOTROPIC);
  SetWindowExtEx(hdc, kSide, kSide, nullptr);
  SetViewportExtEx(hdc, viewport, viewport, nullptr);
  SetViewportOrgEx(hdc, -x, -y, nullptr);
  SetStretchBltMode(hdc, HALFTONE);
  BitBlt(hdc, 0, 0, kSide, kSide, hMem, 0, 0, SRCCOPY);
  DeleteDC(hMem);
  ReleaseDC(nullptr, hdc);
}

// Where the view is scrolled to: the middle of the zoomed picture, less
// half the window, or 0 where it fits.
int Middle(int viewport, int window) { return std::max(0, (viewport - window) / 2); }

void BM_ZoomChange(benchmark::State& state, BitmapFile kind) {
  const Loaded doc(kind);
  if (!doc.IsLoaded()) {
    state.SkipWithError("the file does not load");
    return;
  }
  const int viewport = static_cast<int>(state.range(0));
  FrameSurface surface;
  for (auto _ : state) {
    state.PauseTiming();
    const HBITMAP hBitmap = MakeDeviceBitmap(doc.Dib(), nullptr);
    gdi::BitmapPixels(hBitmap);
    state.ResumeTiming();
    Paint(hBitmap, &surface, viewport, Middle(viewport, kViewWidth), Middle(viewport, kViewHeight));
    benchmark::DoNotOptimize(surface.First());
    state.PauseTiming();
    DeleteObject(hBitmap);
    state.ResumeTiming();
  }
}

void BM_Pan(benchmark::State& state, BitmapFile kind) {
  const Loaded doc(kind);
  if (!doc.IsLoaded()) {
    state.SkipWithError("the file does not load");
    return;
  }
  const int viewport = static_cast<int>(state.range(0));
  const HBITMAP hBitmap = MakeDeviceBitmap(doc.Dib(), nullptr);
  FrameSurface surface;
  const int x0 = Middle(viewport, kViewWidth), y0 = Middle(viewport, kViewHeight);
  Paint(hBitmap, &surface, viewport, x0, y0);
  int step = 0;
  for (auto _ : state) {
    // A drag: some tens of pixels each frame, back and forth.
    const int dx = (step % 16 < 8 ? step % 8 : 8 - step % 8) * 37;
    ++step;
    Paint(hBitmap, &surface, viewport, std::max(0, x0 - dx), std::max(0, y0 - dx / 2));
    benchmark::DoNotOptimize(surface.First());
  }
  DeleteObject(hBitmap);
}

void BM_OpenToPixels(benchmark::State& state, BitmapFile kind) {
  const Loaded doc(kind);
  if (!doc.IsLoaded()) {
    state.SkipWithError("the file does not load");
    return;
  }
  const int viewport = static_cast<int>(state.range(0));
  FrameSurface surface;
  for (auto _ : state) {
    const HBITMAP hBitmap = MakeDeviceBitmap(doc.Dib(), nullptr);
    Paint(hBitmap, &surface, viewport, 0, 0);
    benchmark::DoNotOptimize(surface.First());
    state.PauseTiming();
    DeleteObject(hBitmap);
    state.ResumeTiming();
  }
}

// 1/32, 1/8, 1/4, Best Fit, 1/2, 1/sqrt 2, 100 %, sqrt 2, 2, 4, 32.
void ZoomLevels(benchmark::internal::Benchmark* b) {
  for (const int v : {128, 512, 1024, 1080, 2048, 2896, 4096, 5793, 8192, 16384, 131072}) b->Arg(v);
  b->Unit(benchmark::kMillisecond)->UseRealTime();
}

void FitAndActual(benchmark::internal::Benchmark* b) {
  b->Arg(4096)->Arg(1080)->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK_CAPTURE(BM_ZoomChange, photo8, BitmapFile::kPhoto8)->Apply(ZoomLevels);
BENCHMARK_CAPTURE(BM_ZoomChange, photo24, BitmapFile::kPhoto24)->Apply(ZoomLevels);
BENCHMARK_CAPTURE(BM_ZoomChange, photoRle8, BitmapFile::kPhotoRle8)->Apply(ZoomLevels);
BENCHMARK_CAPTURE(BM_Pan, photo8, BitmapFile::kPhoto8)->Apply(ZoomLevels);
BENCHMARK_CAPTURE(BM_Pan, photo24, BitmapFile::kPhoto24)->Apply(ZoomLevels);
BENCHMARK_CAPTURE(BM_Pan, photoRle8, BitmapFile::kPhotoRle8)->Apply(ZoomLevels);
BENCHMARK_CAPTURE(BM_OpenToPixels, photo8, BitmapFile::kPhoto8)->Apply(FitAndActual);
BENCHMARK_CAPTURE(BM_OpenToPixels, photo24, BitmapFile::kPhoto24)->Apply(FitAndActual);
BENCHMARK_CAPTURE(BM_OpenToPixels, photoRle8, BitmapFile::kPhotoRle8)->Apply(FitAndActual);

}  // namespace
