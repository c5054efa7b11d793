// Device bitmaps made from a DIB convert their rows where first used: a
// paint converts the rows that show, a read of the bits converts them all,
// and whatever is seen is the whole conversion's, whatever the DIB's fate.
#include "platform/gdi/dib_convert.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/lazy_pixels.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/testing.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <random>
#include <thread>
#include <vector>

namespace {

constexpr std::uint64_t kWhole = std::numeric_limits<std::uint64_t>::max();

// A packed DIB of random pixels in a block of its own: 8-bit plain, or
// RLE8 of random runs, absolute runs, ends of line and deltas.
struct Dib {
  LONG width = 0;
  LONG height = 0;
  DWORD compression = BI_RGB;
  HGLOBAL hDIB = nullptr;

  Dib(LONG w, LONG h, DWORD comp, unsigned seed) : width(w), height(h), compression(comp) {
    std::mt19937 random(seed);
    std::vector<BYTE> bits;
    if (comp == BI_RGB) {
      bits.resize(static_cast<std::size_t>(dib::RowBytes(w, 8)) * static_cast<std::size_t>(h));
      for (BYTE& b : bits) b = static_cast<BYTE>(random());
    } else {
      for (int i = 0; i < w * h / 8; ++i) {
        const auto kind = random() % 100;
        if (kind < 60) {
          bits.insert(bits.end(), {static_cast<BYTE>(1 + random() % 20), static_cast<BYTE>(random())});
        } else if (kind < 80) {
          bits.insert(bits.end(), {0, 4, static_cast<BYTE>(random()), 1, 2, 3});
        } else if (kind < 97) {
          bits.insert(bits.end(), {0, 0});
        } else {
          bits.insert(bits.end(),
                      {0, 2, static_cast<BYTE>(random() % 8), static_cast<BYTE>(random() % 4)});
        }
      }
    }
    BITMAPINFOHEADER hdr{40, w, h, 1, 8, comp, static_cast<DWORD>(bits.size()), 0, 0, 256, 0};
    hDIB = GlobalAlloc(GHND, static_cast<DWORD>(sizeof hdr + 1024 + bits.size()));
    auto* p = static_cast<BYTE*>(GlobalLock(hDIB));
    std::memcpy(p, &hdr, sizeof hdr);
    for (int i = 0; i < 1024; ++i)
      p[sizeof hdr + static_cast<std::size_t>(i)] = static_cast<BYTE>(random());
    if (!bits.empty()) std::memcpy(p + sizeof hdr + 1024, bits.data(), bits.size());
    GlobalUnlock(hDIB);
  }
  ~Dib() {
    if (hDIB != nullptr) GlobalFree(hDIB);
  }
  Dib(const Dib&) = delete;
  Dib& operator=(const Dib&) = delete;

  // A device bitmap of it, converting about bandPixels pixels at a time.
  HBITMAP Bitmap(std::uint64_t bandPixels) const {
    gdi::SetBandPixels(bandPixels);
    auto* p = static_cast<BYTE*>(GlobalLock(hDIB));
    const auto* info = reinterpret_cast<const BITMAPINFO*>(p);
    const HBITMAP h =
        CreateDIBitmap(nullptr, &info->bmiHeader, CBM_INIT, p + 40 + 1024, info, DIB_RGB_COLORS);
    GlobalUnlock(hDIB);
    gdi::SetBandPixels(0);
    return h;
  }
  // The whole conversion's pixels.
  std::vector<DWORD> Whole() const {
    const HBITMAP h = Bitmap(kWhole);
    const gdi::PixelView v = gdi::BitmapPixels(h);
    std::vector<DWORD> out(
        v.pixels, v.pixels + static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    DeleteObject(h);
    return out;
  }
};

std::vector<DWORD> PixelsOf(HBITMAP h) {
  const gdi::PixelView v = gdi::BitmapPixels(h);
  return {v.pixels, v.pixels + static_cast<std::size_t>(v.width) * static_cast<std::size_t>(v.height)};
}

// A paint that shows a box, and keeps the pixels drawn.
class BoxSurface : public gdi::PaintSurface {
 public:
  explicit BoxSurface(gdi::SurfaceBox box) : m_box(box) {}
  bool VisibleBox(gdi::SurfaceBox* pBox) const override {
    *pBox = m_box;
    return true;
  }
  void DrawPixels(int x, int y, const gdi::PixelView& src, int srcX, int srcY, int width,
                  int height) override {
    calls.push_back({x, y, srcX, srcY, width, height});
    for (int row = 0; row < height; ++row) {
      for (int col = 0; col < width; ++col) {
        drawn.push_back(
            src.pixels[static_cast<std::size_t>(srcY + row) * static_cast<std::size_t>(src.width) +
                       static_cast<std::size_t>(srcX + col)]);
      }
    }
  }
  struct Call {
    int x, y, srcX, srcY, w, h;
    bool operator==(const Call&) const = default;
  };
  std::vector<Call> calls;
  std::vector<DWORD> drawn;

 private:
  gdi::SurfaceBox m_box;
};

// Paints the whole bitmap at (x, y) onto a surface that shows `box`.
void Paint(HBITMAP hBitmap, BoxSurface& surface, int x, int y) {
  const HDC hdc = gdi::CreateSurfaceDC(nullptr, &surface);
  const HDC hMem = CreateCompatibleDC(hdc);
  SelectObject(hMem, hBitmap);
  BITMAP bm{};
  GetObject(hBitmap, sizeof bm, &bm);
  EXPECT_TRUE(BitBlt(hdc, x, y, bm.bmWidth, bm.bmHeight, hMem, 0, 0, SRCCOPY));
  DeleteDC(hMem);
  ReleaseDC(nullptr, hdc);
}

TEST(LazyBitmap, APaintConvertsOnlyTheRowsThatShowAndDrawsOnlyWhatShows) {
  for (const DWORD compression : {BI_RGB, BI_RLE8}) {
    SCOPED_TRACE(compression);
    const Dib dib(64, 48, compression, 1);
    const std::vector<DWORD> want = dib.Whole();
    const HBITMAP hBitmap = dib.Bitmap(64 * 4);  // bands of 4 rows
    EXPECT_EQ(gdi::ConvertedRows(hBitmap), 0);
    // Scrolled by (-5, -10): the box shows the bitmap's columns 8 to 23 and rows 12 to 19.
    BoxSurface surface({3, 2, 19, 10});
    Paint(hBitmap, surface, -5, -10);
    ASSERT_EQ(surface.calls, (std::vector<BoxSurface::Call>{{3, 2, 8, 12, 16, 8}}));
    EXPECT_EQ(gdi::ConvertedRows(hBitmap), 8);  // the bands of rows 12 to 19
    std::vector<DWORD> shown;
    for (int row = 12; row < 20; ++row) {
      for (int col = 8; col < 24; ++col) shown.push_back(want[static_cast<std::size_t>(row * 64 + col)]);
    }
    EXPECT_EQ(surface.drawn, shown);
    BoxSurface elsewhere({0, 0, 64, 48});
    Paint(hBitmap, elsewhere, 0, 0);
    EXPECT_EQ(gdi::ConvertedRows(hBitmap), 48);
    EXPECT_EQ(elsewhere.drawn, want);
    DeleteObject(hBitmap);
  }
}

TEST(LazyBitmap, AReadOfTheBitsIsTheWholeConversion) {
  for (const DWORD compression : {BI_RGB, BI_RLE8}) {
    SCOPED_TRACE(compression);
    const Dib dib(300, 200, compression, 2);
    const HBITMAP hBitmap = dib.Bitmap(300 * 3);
    BoxSurface surface({0, 150, 300, 160});
    Paint(hBitmap, surface, 0, 0);  // some bands first, so the read finds a mixture
    EXPECT_LT(gdi::ConvertedRows(hBitmap), 200);
    EXPECT_EQ(PixelsOf(hBitmap), dib.Whole());
    EXPECT_EQ(gdi::ConvertedRows(hBitmap), 200);
    DeleteObject(hBitmap);
  }
}

// The bitmap's life is its own: the DIB may be freed, or grown (which can
// move it), while rows are still to be converted.
TEST(LazyBitmap, OutlivesItsDibFreedOrGrown) {
  for (const bool bFree : {true, false}) {
    SCOPED_TRACE(bFree ? "freed" : "grown");
    Dib dib(256, 256, BI_RLE8, 3);
    const std::vector<DWORD> want = dib.Whole();
    const HBITMAP hBitmap = dib.Bitmap(256);
    BoxSurface surface({0, 0, 256, 20});
    Paint(hBitmap, surface, 0, 0);
    const std::size_t blocks = kernel::BlockCount();
    if (bFree) {
      EXPECT_EQ(GlobalFree(dib.hDIB), nullptr);
      dib.hDIB = nullptr;
      EXPECT_EQ(kernel::BlockCount(), blocks - 1);
    } else {
      // Past the size for pages of its own, then back, so the block moves.
      const HGLOBAL hGrown = GlobalReAlloc(dib.hDIB, 8u << 20, GMEM_MOVEABLE | GMEM_ZEROINIT);
      ASSERT_NE(hGrown, nullptr);
      auto* p = static_cast<BYTE*>(GlobalLock(hGrown));
      std::memset(p + 40 + 1024, 0xEE, 1000);  // what the bitmap took is not read again
      GlobalUnlock(hGrown);
    }
    EXPECT_EQ(gdi::ConvertedRows(hBitmap), 256);  // finished before the block went
    EXPECT_EQ(PixelsOf(hBitmap), want);
    DeleteObject(hBitmap);
  }
}

TEST(LazyBitmap, BitsOutsideAnyBlockAreConvertedAtOnce) {
  std::vector<BYTE> bits(16 * 64, 7);
  BITMAPINFOHEADER h{40, 16, 64, 1, 8, BI_RGB, 0, 0, 0, 0, 0};
  std::vector<BYTE> info(sizeof h + 1024, 0);
  std::memcpy(info.data(), &h, sizeof h);
  info[sizeof h + 4 * 7 + 2] = 0x80;  // entry 7 is red 0x80
  gdi::SetBandPixels(16);
  const HBITMAP hBitmap =
      CreateDIBitmap(nullptr, &h, CBM_INIT, bits.data(),
                     reinterpret_cast<const BITMAPINFO*>(info.data()), DIB_RGB_COLORS);
  gdi::SetBandPixels(0);
  EXPECT_EQ(gdi::ConvertedRows(hBitmap), 64);
  bits.assign(bits.size(), 0);  // its owner may reuse them at once
  EXPECT_EQ(PixelsOf(hBitmap), std::vector<DWORD>(16 * 64, 0x800000));
  DeleteObject(hBitmap);
}

// The bitmap is made, or refused, on its whole size, whether converted at
// once or where first used.
TEST(LazyBitmap, IsRefusedExactlyAsAWholeOne) {
  const Dib dib(512, 512, BI_RGB, 4);
  for (const std::uint64_t band : {kWhole, std::uint64_t{512}}) {
    kernel::SetMemoryCap(512 * 512 * 4 - 1);
    EXPECT_EQ(dib.Bitmap(band), nullptr);
    kernel::SetMemoryCap(kernel::kDefaultMemoryCap);
    kernel::FailAllocationAfter(0);
    EXPECT_EQ(dib.Bitmap(band), nullptr);
    kernel::FailAllocationAfter(-1);
    const HBITMAP hBitmap = dib.Bitmap(band);
    EXPECT_NE(hBitmap, nullptr);
    DeleteObject(hBitmap);
  }
}

// A bitmap drawn on keeps what is drawn: its own rows are converted before.
TEST(LazyBitmap, DrawingOntoOneConvertsItFirst) {
  const Dib a(40, 40, BI_RGB, 5), b(40, 40, BI_RLE8, 6);
  const HBITMAP hSource = a.Bitmap(40);
  const HBITMAP hTarget = b.Bitmap(40);
  const HDC hFrom = CreateCompatibleDC(nullptr);
  const HDC hTo = CreateCompatibleDC(nullptr);
  SelectObject(hFrom, hSource);
  SelectObject(hTo, hTarget);
  EXPECT_TRUE(BitBlt(hTo, 30, -5, 20, 20, hFrom, 2, 3, SRCCOPY));
  std::vector<DWORD> want = b.Whole();
  const std::vector<DWORD> from = a.Whole();
  for (int row = 0; row < 15; ++row) {
    for (int col = 0; col < 10; ++col) {
      want[static_cast<std::size_t>(row * 40 + 30 + col)] =
          from[static_cast<std::size_t>((row + 8) * 40 + 2 + col)];
    }
  }
  EXPECT_EQ(gdi::ConvertedRows(hSource), 15);  // the rows drawn from
  EXPECT_EQ(PixelsOf(hTarget), want);
  DeleteDC(hFrom);
  DeleteDC(hTo);
  DeleteObject(hSource);
  DeleteObject(hTarget);
}

// Several threads asking for rows at once, in any order, get the whole
// conversion's pixels, each band converted once.
TEST(LazyBitmap, ConcurrentFirstUsesAgree) {
  for (const DWORD compression : {BI_RGB, BI_RLE8}) {
    SCOPED_TRACE(compression);
    const Dib dib(200, 400, compression, 7);
    const std::vector<DWORD> want = dib.Whole();
    auto* p = static_cast<BYTE*>(GlobalLock(dib.hDIB));
    const auto& h = *reinterpret_cast<const BITMAPINFOHEADER*>(p);
    std::vector<DWORD> out(want.size(), 0xA5A5A5A5);
    gdi::LazyPixels lazy(h, p + 40, 1024, p + 40 + 1024, h.biSizeImage, out.data(), 3);
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < 8; ++t) {
      threads.emplace_back([&lazy, t] {
        std::mt19937 random(t);
        for (int i = 0; i < 40; ++i) {
          const auto top = static_cast<std::int64_t>(random() % 400);
          lazy.EnsureRows(top, top + static_cast<std::int64_t>(random() % 30));
        }
        if (t == 7) lazy.Finish();
      });
    }
    for (std::thread& t : threads) t.join();
    lazy.Finish();
    EXPECT_EQ(lazy.ConvertedRows(), 400);
    EXPECT_EQ(out, want);
    GlobalUnlock(dib.hDIB);
  }
}

// A DIB painted straight converts and draws what shows, as a bitmap does.
TEST(LazyBitmap, ADibPaintedStraightDrawsOnlyWhatShows) {
  const Dib dib(64, 48, BI_RLE8, 8);
  const std::vector<DWORD> want = dib.Whole();
  BoxSurface surface({0, 0, 10, 6});
  const HDC hdc = gdi::CreateSurfaceDC(nullptr, &surface);
  auto* p = static_cast<BYTE*>(GlobalLock(dib.hDIB));
  EXPECT_EQ(SetDIBitsToDevice(hdc, -4, -40, 64, 48, 0, 0, 0, 48, p + 40 + 1024,
                              reinterpret_cast<const BITMAPINFO*>(p), DIB_RGB_COLORS),
            48);
  GlobalUnlock(dib.hDIB);
  ReleaseDC(nullptr, hdc);
  ASSERT_EQ(surface.calls, (std::vector<BoxSurface::Call>{{0, 0, 4, 40, 10, 6}}));
  std::vector<DWORD> shown;
  for (int row = 40; row < 46; ++row) {
    for (int col = 4; col < 14; ++col) shown.push_back(want[static_cast<std::size_t>(row * 64 + col)]);
  }
  EXPECT_EQ(surface.drawn, shown);
}

}  // namespace
