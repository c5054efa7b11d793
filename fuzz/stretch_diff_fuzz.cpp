// Stretched copies against the reference stretch: a device bitmap of any
// small size, its rows converted as first used, copied through any mapping
// with positive extents, any scroll origin, stretch mode, source rectangle
// (reaching beyond the picture or not) and visible box, onto a window or
// another bitmap, painted again and again so that what is kept is used, the
// picture drawn on between paints, and the DIB painted straight. Every device pixel drawn must be the
// reference's, drawn once, only where it shows.
#include "fuzz/fuzz_bytes.h"
#include "platform/gdi/gdi.h"
#include "platform/kernel/kernel.h"
#include "support/stretch_reference.h"

#include <cmath>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

namespace {

[[noreturn]] void Fail(const char* what) { fuzz::Fail("stretch_diff_fuzz", what); }

class CheckingSurface : public gdi::PaintSurface {
 public:
  explicit CheckingSurface(gdi::SurfaceBox box) : m_box(box) {}
  bool VisibleBox(gdi::SurfaceBox* pBox) const override {
    *pBox = m_box;
    return true;
  }
  void DrawPixels(int x, int y, const gdi::PixelView& src, int srcX, int srcY, int width,
                  int height) override {
    if (srcX < 0 || srcY < 0 || srcX + width > src.width || srcY + height > src.height) {
      Fail("read outside the pixels handed over");
    }
    for (int row = 0; row < height; ++row) {
      for (int col = 0; col < width; ++col) {
        const std::int64_t px = std::int64_t{x} + col, py = std::int64_t{y} + row;
        if (px < m_box.left || px >= m_box.right || py < m_box.top || py >= m_box.bottom) {
          Fail("drawn outside the visible box");
        }
        const DWORD pixel =
            src.pixels[static_cast<std::size_t>(srcY + row) * static_cast<std::size_t>(src.width) +
                       static_cast<std::size_t>(srcX + col)];
        if (!drawn.emplace(std::make_pair(px, py), pixel).second) Fail("a device pixel drawn twice");
      }
    }
  }
  reference::Canvas drawn;

 private:
  gdi::SurfaceBox m_box;
};

// The mapping as its rule reads: (l - window origin) x viewport extent /
// window extent, rounded, halves away from zero, + viewport origin.
std::int64_t MapRef(std::int64_t l, std::int64_t wo, std::int64_t we, std::int64_t ve, std::int64_t vo) {
  return std::llround(static_cast<double>((l - wo) * ve) / static_cast<double>(we)) + vo;
}

int Signed(fuzz::CBytes& in, int range) { return static_cast<int>(in.Byte() % (2 * range + 1)) - range; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::CBytes in(data, size);
  const LONG width = 1 + static_cast<LONG>(in.Byte() % 40);
  const LONG height = 1 + static_cast<LONG>(in.Byte() % 40);
  gdi::SetBandPixels(1 + in.Byte() % 64);
  std::mt19937 rng(in.Word());
  std::vector<DWORD> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  for (DWORD& p : pixels) p = rng() & 0xFFFFFF;
  const std::vector<DWORD> dibPixels = pixels;  // the bitmap's are drawn on; the DIB's stay

  // A bottom-up 24-bit DIB of those pixels, in a block.
  const std::size_t rowBytes = (static_cast<std::size_t>(width) * 3 + 3) & ~std::size_t{3};
  const std::size_t cb = 40 + rowBytes * static_cast<std::size_t>(height);
  const HGLOBAL hDIB = GlobalAlloc(GHND, static_cast<DWORD>(cb));
  auto* dib = static_cast<BYTE*>(GlobalLock(hDIB));
  BITMAPINFOHEADER h{40, width, height, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
  std::memcpy(dib, &h, 40);
  for (LONG y = 0; y < height; ++y) {
    BYTE* row = dib + 40 + rowBytes * static_cast<std::size_t>(height - 1 - y);
    for (LONG x = 0; x < width; ++x) {
      const DWORD p = pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + x];
      row[3 * x] = p & 0xFF;
      row[3 * x + 1] = (p >> 8) & 0xFF;
      row[3 * x + 2] = (p >> 16) & 0xFF;
    }
  }
  const auto* info = reinterpret_cast<const BITMAPINFO*>(dib);
  const HBITMAP hBitmap =
      CreateDIBitmap(nullptr, &info->bmiHeader, CBM_INIT, dib + 40, info, DIB_RGB_COLORS);
  if (hBitmap == nullptr) Fail("no device bitmap");
  const HDC hMem = CreateCompatibleDC(nullptr);
  SelectObject(hMem, hBitmap);

  const unsigned nPaints = 1 + in.Byte() % 8;
  for (unsigned paint = 0; paint < nPaints; ++paint) {
    const unsigned how = in.Byte() % 5;  // BitBlt, StretchBlt, the DIB straight, onto a bitmap
    if (how == 4) {
      // The picture drawn on, one for one, by a small bitmap of new colours:
      // what was kept of it before must not show again.
      const LONG cx = 1 + static_cast<LONG>(in.Byte() % 16), cy = 1 + static_cast<LONG>(in.Byte() % 16);
      const int x = Signed(in, 20), y = Signed(in, 20);
      BITMAPINFOHEADER ph{40, cx, cy, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
      const HBITMAP hPatch = CreateDIBitmap(nullptr, &ph, 0, nullptr, nullptr, DIB_RGB_COLORS);
      const gdi::PixelView patch = gdi::BitmapPixels(hPatch);
      for (LONG i = 0; i < cx * cy; ++i) const_cast<DWORD*>(patch.pixels)[i] = rng() & 0xFFFFFF;
      const HDC hPatchDC = CreateCompatibleDC(nullptr);
      SelectObject(hPatchDC, hPatch);
      if (!BitBlt(hMem, x, y, cx, cy, hPatchDC, 0, 0, SRCCOPY)) Fail("a copy onto the picture failed");
      for (LONG row = 0; row < cy; ++row) {
        for (LONG col = 0; col < cx; ++col) {
          if (x + col < 0 || x + col >= width || y + row < 0 || y + row >= height) continue;
          pixels[static_cast<std::size_t>((y + row) * width + x + col)] = patch.pixels[row * cx + col];
        }
      }
      DeleteDC(hPatchDC);
      DeleteObject(hPatch);
      continue;
    }
    const int mode = 1 + static_cast<int>(in.Byte() % 4);
    const int we[2] = {1 + static_cast<int>(in.Byte() % 24), 1 + static_cast<int>(in.Byte() % 24)};
    int ve[2] = {1 + static_cast<int>(in.Byte() % 24), 1 + static_cast<int>(in.Byte() % 24)};
    if (in.Byte() % 16 == 0) ve[0] = -ve[0];
    const int wo[2] = {Signed(in, 8), Signed(in, 8)};
    const int vo[2] = {Signed(in, 40), Signed(in, 40)};
    const gdi::SurfaceBox box{Signed(in, 20), Signed(in, 20), 20 + static_cast<int>(in.Byte() % 100),
                              20 + static_cast<int>(in.Byte() % 100)};
    int dest[4] = {Signed(in, 10), Signed(in, 10), width, height};
    int src[4] = {0, 0, width, height};
    if (how == 1) {
      for (int& v : src) v += Signed(in, 12);
      dest[2] = Signed(in, 50);
      dest[3] = Signed(in, 50);
    }

    CheckingSurface surface(box);
    const HDC hdc = how == 3 ? CreateCompatibleDC(nullptr) : gdi::CreateSurfaceDC(nullptr, &surface);
    const LONG canvasW = 1 + static_cast<LONG>(rng() % 48), canvasH = 1 + static_cast<LONG>(rng() % 48);
    HBITMAP hCanvas = nullptr;
    std::vector<DWORD> canvas;
    if (how == 3) {
      BITMAPINFOHEADER ch{40, canvasW, canvasH, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
      hCanvas = CreateDIBitmap(nullptr, &ch, 0, nullptr, nullptr, DIB_RGB_COLORS);
      SelectObject(hdc, hCanvas);
      const gdi::PixelView v = gdi::BitmapPixels(hCanvas);
      canvas.assign(v.pixels,
                    v.pixels + static_cast<std::size_t>(canvasW) * static_cast<std::size_t>(canvasH));
    }
    SetMapMode(hdc, MM_ANISOTROPIC);
    SetWindowExtEx(hdc, we[0], we[1], nullptr);
    SetViewportExtEx(hdc, ve[0], ve[1], nullptr);
    SetWindowOrgEx(hdc, wo[0], wo[1], nullptr);
    SetViewportOrgEx(hdc, vo[0], vo[1], nullptr);
    SetStretchBltMode(hdc, mode);

    BOOL ok = FALSE;
    int srcTop = src[1];
    if (how == 2) {
      // The source origin counts from the bottom row.
      const int ySrc = static_cast<int>(in.Byte() % static_cast<unsigned>(height));
      const int rows = height - ySrc;
      src[3] = rows;
      dest[3] = rows;
      srcTop = height - ySrc - rows;
      ok = SetDIBitsToDevice(hdc, dest[0], dest[1], static_cast<DWORD>(width), static_cast<DWORD>(rows),
                             0, ySrc, 0, static_cast<UINT>(height), dib + 40, info, DIB_RGB_COLORS) != 0;
    } else if (how == 1) {
      ok = StretchBlt(hdc, dest[0], dest[1], dest[2], dest[3], hMem, src[0], src[1], src[2], src[3],
                      SRCCOPY);
    } else {
      ok = BitBlt(hdc, dest[0], dest[1], dest[2], dest[3], hMem, 0, 0, SRCCOPY);
    }

    reference::Stretched want;
    const bool bEmpty = dest[2] <= 0 || dest[3] <= 0 || src[2] <= 0 || src[3] <= 0;
    bool bRefused = false;
    if (!bEmpty) {
      const std::int64_t x0 = MapRef(dest[0], wo[0], we[0], ve[0], vo[0]);
      const std::int64_t y0 = MapRef(dest[1], wo[1], we[1], ve[1], vo[1]);
      const std::int64_t x1 = MapRef(dest[0] + dest[2], wo[0], we[0], ve[0], vo[0]);
      const std::int64_t y1 = MapRef(dest[1] + dest[3], wo[1], we[1], ve[1], vo[1]);
      // A destination that maps mirrored is refused; one that maps to no
      // pixels draws none.
      bRefused = x1 < x0 || y1 < y0;
      if (!bRefused) {
        want = reference::Stretch(how == 2 ? dibPixels : pixels, width, height, src[0], srcTop, src[2],
                                  src[3], x0, y0, x1 - x0, y1 - y0, mode);
      }
    }
    if (bRefused) {
      if (ok) Fail("a mirrored copy was not refused");
      if (!surface.drawn.empty()) Fail("a mirrored copy drew");
    } else if (!ok) {
      Fail("a copy failed");
    }
    if (how == 3) {
      for (const auto& [at, pixel] : reference::Within(want, {0, 0, canvasW, canvasH})) {
        canvas[static_cast<std::size_t>(at.second * canvasW + at.first)] = pixel;
      }
      const gdi::PixelView v = gdi::BitmapPixels(hCanvas);
      if (std::memcmp(v.pixels, canvas.data(), canvas.size() * 4) != 0)
        Fail("the bitmap drawn on differs");
      DeleteDC(hdc);
      DeleteObject(hCanvas);
    } else {
      if (surface.drawn != reference::Within(want, box))
        Fail("the pixels drawn differ from the reference");
      ReleaseDC(nullptr, hdc);
    }
  }
  DeleteDC(hMem);
  DeleteObject(hBitmap);
  GlobalUnlock(hDIB);
  GlobalFree(hDIB);
  gdi::SetBandPixels(0);
  return 0;
}
