#include "doc/dib.h"
#include "platform/gdi/gdi.h"
#include "platform/kernel/kernel.h"

#include "support/bytes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using testing_support::Bytes;

struct DibCase {
  LONG width;
  LONG height;
  WORD bits;
  DWORD compression = BI_RGB;
  std::vector<DWORD> table = {};  // 0x00RRGGBB, stored as quads
  std::vector<BYTE> pixels = {};
  WORD planes = 1;
  DWORD clrUsed = 0xFFFFFFFF;  // the table's length unless given
};

// A packed DIB block as the readers leave it.
HGLOBAL MakeDib(const DibCase& s) {
  Bytes b;
  b.u32(40).s32(s.width).s32(s.height).u16(s.planes).u16(s.bits).u32(s.compression)
      .u32(static_cast<DWORD>(s.pixels.size())).u32(0).u32(0)
      .u32(s.clrUsed != 0xFFFFFFFF ? s.clrUsed : static_cast<DWORD>(s.table.size())).u32(0);
  for (DWORD c : s.table) b.u8(c & 0xFF).u8((c >> 8) & 0xFF).u8((c >> 16) & 0xFF).u8(0);
  b.append(s.pixels);
  const HGLOBAL h = GlobalAlloc(GHND, static_cast<DWORD>(b.size()));
  std::memcpy(GlobalLock(h), b.data().data(), b.size());
  GlobalUnlock(h);
  return h;
}

// The device bitmap's pixels, top row first; empty when none is made.
std::vector<DWORD> Convert(const DibCase& s) {
  const HGLOBAL hDIB = MakeDib(s);
  const HBITMAP hBitmap = MakeDeviceBitmap(hDIB, nullptr);
  std::vector<DWORD> out;
  if (hBitmap != nullptr) {
    const gdi::PixelView v = gdi::BitmapPixels(hBitmap);
    out.assign(v.pixels, v.pixels + static_cast<std::size_t>(v.width) * static_cast<std::size_t>(v.height));
    DeleteObject(hBitmap);
  }
  GlobalFree(hDIB);
  return out;
}

constexpr DWORD R = 0xFF0000, G = 0x00FF00, B = 0x0000FF, W = 0xFFFFFF, K = 0;

TEST(DeviceBitmap, PlainDepthsConvertThroughTheColourTable) {
  // Two rows, stored bottom first, so the second stored row is the top.
  EXPECT_EQ(Convert({3, 2, 1, BI_RGB, {K, W}, {0b10100000, 0, 0, 0, 0b01000000, 0, 0, 0}}),
            (std::vector<DWORD>{K, W, K, W, K, W}));
  EXPECT_EQ(Convert({3, 1, 4, BI_RGB, {K, R, G, B}, {0x12, 0x30, 0, 0}}),
            (std::vector<DWORD>{R, G, B}));
  EXPECT_EQ(Convert({2, 1, 8, BI_RGB, {R, G, B}, {2, 1, 0, 0}}), (std::vector<DWORD>{B, G}));
  EXPECT_EQ(Convert({2, 1, 24, BI_RGB, {}, {0x01, 0x02, 0x03, 0xFF, 0xFE, 0xFD, 0, 0}}),
            (std::vector<DWORD>{0x030201, 0xFDFEFF}));
  EXPECT_EQ(Convert({1, 1, 32, BI_RGB, {}, {0x10, 0x20, 0x30, 0x99}}), (std::vector<DWORD>{0x302010}));
  // 5-5-5: full red and full blue.
  EXPECT_EQ(Convert({2, 1, 16, BI_RGB, {}, {0x00, 0x7C, 0x1F, 0x00}}), (std::vector<DWORD>{R, B}));
}

TEST(DeviceBitmap, BitfieldMasksComeFromTheColourTableArea) {
  // 5-6-5 masks in the table area, then one pixel of full green.
  EXPECT_EQ(Convert({1, 1, 16, BI_BITFIELDS, {0xF800, 0x07E0, 0x001F}, {0xE0, 0x07, 0, 0}}),
            (std::vector<DWORD>{G}));
}

TEST(DeviceBitmap, IndicesBeyondTheTableShowBlack) {
  EXPECT_EQ(Convert({3, 1, 8, BI_RGB, {W, W}, {1, 2, 255, 0}}), (std::vector<DWORD>{W, K, K}));
  // The table is counted by biClrUsed's low 16 bits, as the packed DIB is
  // laid out: 0x10002 is a table of 2, and the pixel bytes after it are no
  // colours.
  EXPECT_EQ(Convert({3, 1, 8, BI_RGB, {W, W}, {1, 2, 3, 0}, 1, 0x10002}), (std::vector<DWORD>{W, K, K}));
}

TEST(DeviceBitmap, TopDownBitmapsShowTheRightWayUp) {
  EXPECT_EQ(Convert({1, -2, 8, BI_RGB, {R, G}, {0, 0, 0, 0, 1, 0, 0, 0}}), (std::vector<DWORD>{R, G}));
}

TEST(DeviceBitmap, UndefinedDibsMakeNoBitmap) {
  const std::vector<BYTE> row(4);
  EXPECT_TRUE(Convert({0, 1, 8, BI_RGB, {K}, row}).empty());
  EXPECT_TRUE(Convert({-1, 1, 8, BI_RGB, {K}, row}).empty());
  EXPECT_TRUE(Convert({1, 0, 8, BI_RGB, {K}, row}).empty());
  EXPECT_TRUE(Convert({1, 1, 8, BI_RGB, {K}, row, 2}).empty());  // two planes
  EXPECT_TRUE(Convert({1, 1, 2, BI_RGB, {K}, row}).empty());
  EXPECT_TRUE(Convert({1, 1, 8, BI_RLE4, {K}, row}).empty());
  EXPECT_TRUE(Convert({1, 1, 24, BI_BITFIELDS, {K, K, K}, row}).empty());
  EXPECT_TRUE(Convert({1, -1, 8, BI_RLE8, {K}, {0, 1}}).empty());  // top-down and run-length
  EXPECT_TRUE(Convert({1, 1, 8, 4, {K}, row}).empty());            // JPEG
}

TEST(DeviceBitmap, RowsThePixelAreaLacksAreIndexZero) {
  // Two rows of 4 bytes are needed; only the bottom one is there.
  EXPECT_EQ(Convert({1, 2, 8, BI_RGB, {G, R}, {1, 0, 0, 0}}), (std::vector<DWORD>{G, R}));
  // None are there: the pixels would begin at the block's very end.
  EXPECT_EQ(Convert({2, 2, 8, BI_RGB, {G, R}, {}}), (std::vector<DWORD>{G, G, G, G}));
}

TEST(DeviceBitmap, ThePixelBufferCountsAgainstTheMemoryCap) {
  const std::uint64_t saved = kernel::MemoryCap();
  kernel::SetMemoryCap(4 * 100 * 100 - 1);
  EXPECT_TRUE(Convert({100, 100, 8, BI_RGB, {K}, std::vector<BYTE>(100 * 100)}).empty());
  kernel::SetMemoryCap(4 * 100 * 100);
  EXPECT_EQ(Convert({100, 100, 8, BI_RGB, {K}, std::vector<BYTE>(100 * 100)}).size(), 10000u);
  kernel::SetMemoryCap(saved);
}

// Run-length cases: width 4, height 2, colours 0..3 = K, R, G, B. The first
// row in the data is the bottom row; the result lists the top row first.
struct RleCase {
  const char* name;
  DWORD compression;
  std::vector<BYTE> data;
  std::vector<DWORD> want;
};

void PrintTo(const RleCase& c, std::ostream* os) { *os << c.name; }

class RunLength : public ::testing::TestWithParam<RleCase> {};

TEST_P(RunLength, DecodesAsTheBitmapFormatDefines) {
  const RleCase& c = GetParam();
  EXPECT_EQ(Convert({4, 2, c.compression == BI_RLE8 ? WORD{8} : WORD{4}, c.compression,
                     {K, R, G, B}, c.data}),
            c.want);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RunLength,
    ::testing::Values(
        RleCase{"EncodedRunsAndEndOfLine", BI_RLE8, {2, 1, 2, 2, 0, 0, 4, 3, 0, 1},
                {B, B, B, B, R, R, G, G}},
        RleCase{"AbsoluteRunIsWordAligned", BI_RLE8, {0, 3, 1, 2, 3, 0, 1, 1, 0, 1},
                {K, K, K, K, R, G, B, R}},
        RleCase{"RunsAreClippedAtTheRightEdge", BI_RLE8, {6, 2, 0, 0, 0, 5, 1, 1, 1, 1, 1, 0, 0, 1},
                {R, R, R, R, G, G, G, G}},
        RleCase{"DeltaMovesRightAndUp", BI_RLE8, {0, 2, 1, 1, 1, 3, 0, 1}, {K, B, K, K, K, K, K, K}},
        RleCase{"EndOfBitmapStops", BI_RLE8, {1, 2, 0, 1, 4, 3}, {K, K, K, K, G, K, K, K}},
        RleCase{"DataEndingInsideAnEscapeEndsThePicture", BI_RLE8, {1, 1, 0, 2, 1},
                {K, K, K, K, R, K, K, K}},
        RleCase{"RowsBeyondTheLastAreDropped", BI_RLE8, {0, 0, 0, 0, 4, 1, 4, 2},
                {K, K, K, K, K, K, K, K}},
        RleCase{"FourBitRunsAlternateNibbles", BI_RLE4, {4, 0x12, 0, 0, 0, 3, 0x32, 0x10, 0, 1},
                {B, G, R, K, R, G, R, G}},
        RleCase{"FourBitAbsoluteRunPadsItsBytes", BI_RLE4,
                {0, 5, 0x12, 0x31, 0x20, 0, 0, 0, 2, 0x33, 0, 1},
                {B, B, K, K, R, G, B, R}}),
    [](const auto& c) { return std::string(c.param.name); });

TEST(PaletteManager, ForegroundRealizationReportsTheEntriesItChanged) {
  gdi::ResetSystemPalette();
  std::vector<HWND> notified;
  gdi::SetPaletteChangedHandler([&](HWND h) { notified.push_back(h); });
  std::vector<BYTE> lp(4 + 3 * 4);
  auto* pal = reinterpret_cast<LOGPALETTE*>(lp.data());
  pal->palVersion = 0x300;
  pal->palNumEntries = 3;
  pal->palPalEntry[0] = {1, 2, 3, 0};
  pal->palPalEntry[1] = {255, 255, 255, 0};  // a static colour needs no entry
  pal->palPalEntry[2] = {9, 9, 9, 0};
  const HPALETTE hPal = CreatePalette(pal);
  const auto hWnd = reinterpret_cast<HWND>(0x1234);
  const HDC hdc = GetDC(hWnd);
  const HPALETTE hOld = SelectPalette(hdc, hPal, TRUE);
  EXPECT_NE(hOld, nullptr);  // the default palette
  EXPECT_EQ(RealizePalette(hdc), 0u);  // background: takes nothing
  SelectPalette(hdc, hPal, FALSE);
  EXPECT_EQ(RealizePalette(hdc), 2u);
  EXPECT_EQ(RealizePalette(hdc), 0u);  // already there
  EXPECT_EQ(notified, std::vector<HWND>{hWnd});
  EXPECT_EQ(SelectPalette(hdc, nullptr, FALSE), nullptr);
  SelectPalette(hdc, hOld, FALSE);
  ReleaseDC(hWnd, hdc);
  DeleteObject(hPal);
  gdi::SetPaletteChangedHandler({});
  EXPECT_EQ(gdi::PaletteCount(), 0u);
  EXPECT_EQ(gdi::DcCount(), 0u);
}

class RecordingSurface : public gdi::PaintSurface {
 public:
  void DrawPixels(int x, int y, const gdi::PixelView& src, int srcX, int srcY, int width,
                  int height) override {
    calls.push_back({x, y, srcX, srcY, width, height});
    first = src.pixels[srcY * src.width + srcX];
  }
  struct Call {
    int x, y, srcX, srcY, w, h;
    bool operator==(const Call&) const = default;
  };
  std::vector<Call> calls;
  DWORD first = 0;
};

TEST(Painting, BitBltAndSetDIBitsToDeviceDrawTheWholeImage) {
  const HGLOBAL hDIB = MakeDib({2, 2, 8, BI_RGB, {R, G}, {0, 0, 0, 0, 1, 1, 0, 0}});
  const HBITMAP hBitmap = MakeDeviceBitmap(hDIB, nullptr);
  RecordingSurface surface;
  const HDC hdc = gdi::CreateSurfaceDC(nullptr, &surface);
  const HDC mem = CreateCompatibleDC(hdc);
  SelectObject(mem, hBitmap);
  BITMAP bm;
  ASSERT_EQ(GetObject(hBitmap, sizeof bm, &bm), static_cast<int>(sizeof bm));
  EXPECT_EQ(bm.bmWidth, 2);
  EXPECT_EQ(bm.bmHeight, 2);
  EXPECT_TRUE(BitBlt(hdc, 0, 0, bm.bmWidth, bm.bmHeight, mem, 0, 0, SRCCOPY));
  EXPECT_EQ(surface.first, G);  // the top row
  DeleteDC(mem);

  auto* lpHeader = static_cast<BITMAPINFOHEADER*>(GlobalLock(hDIB));
  const BYTE* bits = reinterpret_cast<const BYTE*>(lpHeader) + DibBitsOffset(lpHeader);
  EXPECT_EQ(SetDIBitsToDevice(hdc, 0, 0, 2, 2, 0, 0, 0, 2, bits,
                              reinterpret_cast<const BITMAPINFO*>(lpHeader), DIB_RGB_COLORS),
            2);
  GlobalUnlock(hDIB);
  const RecordingSurface::Call whole{0, 0, 0, 0, 2, 2};
  EXPECT_EQ(surface.calls, (std::vector<RecordingSurface::Call>{whole, whole}));
  ReleaseDC(nullptr, hdc);
  DeleteObject(hBitmap);
  GlobalFree(hDIB);
}

}  // namespace
