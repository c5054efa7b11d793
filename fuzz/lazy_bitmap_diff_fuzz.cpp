// A device bitmap made from any DIB the conversion accepts, its rows
// converted where first used, against the whole conversion of the same DIB:
// regions painted in random order, through random visible boxes, onto a
// surface and onto another bitmap, the DIB painted straight, the whole read
// on several threads at once, with the DIB freed or resized part way. Every pixel any call sees must be
// the whole conversion's.
#include "fuzz/dib_fuzz_input.h"
#include "fuzz/fuzz_bytes.h"
#include "platform/gdi/gdi.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/testing.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <thread>
#include <vector>

namespace {

[[noreturn]] void Fail(const char* what, long long a, long long b) {
  std::fprintf(stderr, "%s (%lld, %lld)\n", what, a, b);
  std::abort();
}

// Checks every pixel drawn against the whole conversion, and that nothing
// is drawn outside the box that shows.
class CheckingSurface : public gdi::PaintSurface {
 public:
  CheckingSurface(const std::vector<DWORD>& want, gdi::SurfaceBox box) : m_want(want), m_box(box) {}
  bool VisibleBox(gdi::SurfaceBox* pBox) const override {
    *pBox = m_box;
    return true;
  }
  void DrawPixels(int x, int y, const gdi::PixelView& src, int srcX, int srcY, int width,
                  int height) override {
    if (x < m_box.left || y < m_box.top || x + std::int64_t{width} > m_box.right ||
        y + std::int64_t{height} > m_box.bottom) {
      Fail("drawn outside the visible box", x, y);
    }
    if (srcX < 0 || srcY < 0 || srcX + width > src.width || srcY + height > src.height) {
      Fail("read outside the bitmap", srcX, srcY);
    }
    for (int row = 0; row < height; ++row) {
      for (int col = 0; col < width; ++col) {
        const std::size_t i =
            static_cast<std::size_t>(srcY + row) * static_cast<std::size_t>(src.width) +
            static_cast<std::size_t>(srcX + col);
        if (src.pixels[i] != m_want[i])
          Fail("painted pixel differs from the whole conversion", srcX + col, srcY + row);
      }
    }
  }

 private:
  const std::vector<DWORD>& m_want;
  gdi::SurfaceBox m_box;
};

void ExpectPixels(HBITMAP hBitmap, const std::vector<DWORD>& want, const char* what) {
  const gdi::PixelView v = gdi::BitmapPixels(hBitmap);
  if (v.pixels == nullptr) Fail(what, 0, 0);
  for (std::size_t i = 0; i < want.size(); ++i) {
    if (v.pixels[i] != want[i])
      Fail(what, static_cast<long long>(i % static_cast<std::size_t>(v.width)),
           static_cast<long long>(i / static_cast<std::size_t>(v.width)));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_dib::Input in(data, size);
  const std::uint32_t bandPixels = in.Take(2);
  const std::uint32_t seed = in.Take(4);
  fuzz_dib::Dib d;
  // Columns tall enough for two bands of the default size, no taller: the
  // conversion fuzzer takes the tallest.
  if (!fuzz_dib::ReadDib(in, &d, 140000)) return 0;
  d.SetSlicing();
  const auto before = testing_support::ResourceTally::Now();

  // The packed DIB in a block of its own, as a reader leaves it.
  BITMAPINFOHEADER& h = d.h;
  h.biSizeImage = static_cast<DWORD>(d.bits.size());
  const std::size_t cb = sizeof h + d.table.size() + d.bits.size();
  HGLOBAL hDIB = GlobalAlloc(GHND, static_cast<DWORD>(cb));
  if (hDIB == nullptr) return 0;
  auto* p = static_cast<BYTE*>(GlobalLock(hDIB));
  std::memcpy(p, &h, sizeof h);
  if (!d.table.empty()) std::memcpy(p + sizeof h, d.table.data(), d.table.size());
  if (!d.bits.empty()) std::memcpy(p + sizeof h + d.table.size(), d.bits.data(), d.bits.size());
  const auto* info = reinterpret_cast<const BITMAPINFO*>(p);
  const BYTE* bits = p + sizeof h + d.table.size();
  // The reference: the same DIB converted whole, at once.
  gdi::SetBandPixels(std::numeric_limits<std::uint64_t>::max());
  const HBITMAP hWhole = CreateDIBitmap(nullptr, &info->bmiHeader, CBM_INIT, bits, info, DIB_RGB_COLORS);
  gdi::SetBandPixels(bandPixels);
  const HBITMAP hLazy = CreateDIBitmap(nullptr, &info->bmiHeader, CBM_INIT, bits, info, DIB_RGB_COLORS);
  const HBITMAP hTarget =
      CreateDIBitmap(nullptr, &info->bmiHeader, CBM_INIT, bits, info, DIB_RGB_COLORS);
  GlobalUnlock(hDIB);
  gdi::SetBandPixels(0);
  if (hWhole == nullptr || hLazy == nullptr || hTarget == nullptr) {
    if (hWhole != nullptr || hLazy != nullptr || hTarget != nullptr)
      Fail("bitmaps made differently", 0, 0);
    GlobalFree(hDIB);
    return 0;
  }
  const gdi::PixelView whole = gdi::BitmapPixels(hWhole);
  const std::vector<DWORD> want(whole.pixels, whole.pixels + d.Pixels());
  std::vector<DWORD> wantTarget = want;
  const LONG width = whole.width;
  const LONG rows = whole.height;

  std::mt19937 random(seed);
  auto pick = [&](std::int64_t lo, std::int64_t hi) {
    return lo + static_cast<std::int64_t>(random() % static_cast<std::uint32_t>(hi - lo + 1));
  };
  const HDC hMem = CreateCompatibleDC(nullptr);
  SelectObject(hMem, hLazy);
  const unsigned nOps = 1 + seed % 12;
  for (unsigned op = 0; op < nOps; ++op) {
    const auto kind = static_cast<unsigned>(random() % 10);
    const int x = static_cast<int>(pick(-width / 2, width));
    const int y = static_cast<int>(pick(-rows / 2, rows));
    const int srcX = static_cast<int>(pick(-2, width));
    const int srcY = static_cast<int>(pick(-2, rows));
    const int w = static_cast<int>(pick(0, width + 2));
    const int hgt = static_cast<int>(pick(0, rows + 2));
    if (kind < 5) {
      // A paint: what shows is a random box of the surface.
      gdi::SurfaceBox box;
      box.left = pick(-width, width);
      box.top = pick(-rows, rows);
      box.right = box.left + pick(0, width + 1);
      box.bottom = box.top + pick(0, rows + 1);
      CheckingSurface surface(want, box);
      const HDC hdc = gdi::CreateSurfaceDC(nullptr, &surface);
      BitBlt(hdc, x, y, w, hgt, hMem, srcX, srcY, SRCCOPY);
      ReleaseDC(nullptr, hdc);
    } else if (kind == 5 && hDIB != nullptr) {
      GlobalFree(hDIB);  // the bitmaps keep what they need
      hDIB = nullptr;
    } else if (kind == 6 && hDIB != nullptr) {
      const HGLOBAL hGrown =
          GlobalReAlloc(hDIB, static_cast<DWORD>(cb + 3 * 1024 * 1024), GMEM_MOVEABLE);
      if (hGrown != nullptr) hDIB = hGrown;
    } else if (kind == 7) {
      // Onto the other bitmap, itself not yet converted.
      const HDC hTo = CreateCompatibleDC(nullptr);
      SelectObject(hTo, hTarget);
      BitBlt(hTo, x, y, w, hgt, hMem, srcX, srcY, SRCCOPY);
      DeleteDC(hTo);
      for (int row = 0; row < hgt; ++row) {
        for (int col = 0; col < w; ++col) {
          const std::int64_t sx = std::int64_t{srcX} + col, sy = std::int64_t{srcY} + row;
          const std::int64_t tx = std::int64_t{x} + col, ty = std::int64_t{y} + row;
          if (sx < 0 || sy < 0 || sx >= width || sy >= rows || tx < 0 || ty < 0 || tx >= width ||
              ty >= rows) {
            continue;
          }
          wantTarget[static_cast<std::size_t>(ty * width + tx)] =
              want[static_cast<std::size_t>(sy * width + sx)];
        }
      }
    } else if (kind == 9 && hDIB != nullptr) {
      // The DIB painted straight, without a bitmap, through a box. Its
      // bits are what its block now holds: a grown block gives a
      // run-length stream that ran to its end more to read, so the
      // reference is the whole conversion of the block as it is.
      gdi::SurfaceBox box;
      box.left = pick(-width, width);
      box.top = pick(-rows, rows);
      box.right = box.left + pick(0, width + 1);
      box.bottom = box.top + pick(0, rows + 1);
      auto* lpDib = static_cast<BYTE*>(GlobalLock(hDIB));
      const auto* lpInfo = reinterpret_cast<const BITMAPINFO*>(lpDib);
      gdi::SetBandPixels(std::numeric_limits<std::uint64_t>::max());
      const HBITMAP hNow = CreateDIBitmap(nullptr, &lpInfo->bmiHeader, CBM_INIT,
                                          lpDib + sizeof h + d.table.size(), lpInfo, DIB_RGB_COLORS);
      if (hNow == nullptr) Fail("the DIB as it now is cannot be converted", 0, 0);
      const gdi::PixelView now = gdi::BitmapPixels(hNow);
      const std::vector<DWORD> wantNow(now.pixels, now.pixels + d.Pixels());
      DeleteObject(hNow);
      CheckingSurface surface(wantNow, box);
      const HDC hdc = gdi::CreateSurfaceDC(nullptr, &surface);
      gdi::SetBandPixels(bandPixels);
      SetDIBitsToDevice(hdc, x, y, static_cast<DWORD>(std::max(w, 0)),
                        static_cast<DWORD>(std::max(hgt, 0)), srcX, srcY, 0, static_cast<UINT>(rows),
                        lpDib + sizeof h + d.table.size(), reinterpret_cast<const BITMAPINFO*>(lpDib),
                        DIB_RGB_COLORS);
      gdi::SetBandPixels(0);
      GlobalUnlock(hDIB);
      ReleaseDC(nullptr, hdc);
    } else if (kind == 8) {
      // Reads of the whole on several threads at once.
      std::vector<std::thread> readers;
      for (int t = 0; t < 3; ++t) {
        readers.emplace_back([&, t] {
          const gdi::PixelView v = gdi::BitmapPixels(hLazy);
          if (std::memcmp(v.pixels, want.data(), want.size() * sizeof(DWORD)) != 0) {
            Fail("a whole read on a thread differs", t, 0);
          }
        });
      }
      for (std::thread& t : readers) t.join();
    }
  }
  DeleteDC(hMem);
  ExpectPixels(hLazy, want, "the whole read differs from the whole conversion");
  ExpectPixels(hTarget, wantTarget, "the drawn-on bitmap differs");
  DeleteObject(hWhole);
  DeleteObject(hLazy);
  DeleteObject(hTarget);
  if (hDIB != nullptr) GlobalFree(hDIB);
  gdi::SetSlicing(0, 0);
  fuzz::FailIfHeld("lazy_bitmap_diff_fuzz", before);
  return 0;
}
