#include "doc/dib.h"
#include "support/dib_convert_reference.h"
#include "platform/gdi/dib_convert.h"
#include "platform/gdi/gdi.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/limits.h"

#include "support/bytes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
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
  b.u32(40)
      .s32(s.width)
      .s32(s.height)
      .u16(s.planes)
      .u16(s.bits)
      .u32(s.compression)
      .u32(static_cast<DWORD>(s.pixels.size()))
      .u32(0)
      .u32(0)
      .u32(s.clrUsed != 0xFFFFFFFF ? s.clrUsed : static_cast<DWORD>(s.table.size()))
      .u32(0);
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
    out.assign(v.pixels,
               v.pixels + static_cast<std::size_t>(v.width) * static_cast<std::size_t>(v.height));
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
  EXPECT_EQ(Convert({3, 1, 4, BI_RGB, {K, R, G, B}, {0x12, 0x30, 0, 0}}), (std::vector<DWORD>{R, G, B}));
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
  EXPECT_EQ(
      Convert({4, 2, c.compression == BI_RLE8 ? WORD{8} : WORD{4}, c.compression, {K, R, G, B}, c.data}),
      c.want);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RunLength,
    ::testing::Values(
        RleCase{"EncodedRunsAndEndOfLine",
                BI_RLE8,
                {2, 1, 2, 2, 0, 0, 4, 3, 0, 1},
                {B, B, B, B, R, R, G, G}},
        RleCase{"AbsoluteRunIsWordAligned",
                BI_RLE8,
                {0, 3, 1, 2, 3, 0, 1, 1, 0, 1},
                {K, K, K, K, R, G, B, R}},
        RleCase{"RunsAreClippedAtTheRightEdge",
                BI_RLE8,
                {6, 2, 0, 0, 0, 5, 1, 1, 1, 1, 1, 0, 0, 1},
                {R, R, R, R, G, G, G, G}},
        RleCase{"DeltaMovesRightAndUp", BI_RLE8, {0, 2, 1, 1, 1, 3, 0, 1}, {K, B, K, K, K, K, K, K}},
        RleCase{"EndOfBitmapStops", BI_RLE8, {1, 2, 0, 1, 4, 3}, {K, K, K, K, G, K, K, K}},
        RleCase{"DataEndingInsideAnEscapeEndsThePicture",
                BI_RLE8,
                {1, 1, 0, 2, 1},
                {K, K, K, K, R, K, K, K}},
        RleCase{
            "RowsBeyondTheLastAreDropped", BI_RLE8, {0, 0, 0, 0, 4, 1, 4, 2}, {K, K, K, K, K, K, K, K}},
        RleCase{"FourBitRunsAlternateNibbles",
                BI_RLE4,
                {4, 0x12, 0, 0, 0, 3, 0x32, 0x10, 0, 1},
                {B, G, R, K, R, G, R, G}},
        RleCase{"FourBitAbsoluteRunPadsItsBytes",
                BI_RLE4,
                {0, 5, 0x12, 0x31, 0x20, 0, 0, 0, 2, 0x33, 0, 1},
                {B, B, K, K, R, G, B, R}}),
    [](const auto& c) { return std::string(c.param.name); });

// The fast conversion against the reference, on the header, table and
// pixel bytes given: every pixel must be the same and every one written.
void ExpectAsReference(const BITMAPINFOHEADER& h, const std::vector<BYTE>& table,
                       const std::vector<BYTE>& bits) {
  const std::size_t n = static_cast<std::size_t>(h.biWidth) * static_cast<std::size_t>(DibRows(h));
  std::vector<DWORD> fast(n, 0xA5A5A5A5), slow(n, 0x5A5A5A5A);
  gdi::ConvertDib(h, table.data(), table.size(), bits.data(), bits.size(), fast.data());
  reference::ConvertDib(h, table.data(), table.size(), bits.data(), bits.size(), slow.data());
  std::size_t i = 0;
  while (i < n && fast[i] == slow[i]) ++i;
  EXPECT_EQ(i, n) << "first differing pixel; " << h.biWidth << " x " << h.biHeight << ", "
                  << h.biBitCount << " bits, compression " << h.biCompression;
}

BITMAPINFOHEADER Header(LONG width, LONG height, WORD bits, DWORD compression, DWORD clrUsed = 0) {
  BITMAPINFOHEADER h{};
  h.biSize = 40;
  h.biWidth = width;
  h.biHeight = height;
  h.biPlanes = 1;
  h.biBitCount = bits;
  h.biCompression = compression;
  h.biClrUsed = clrUsed;
  return h;
}

std::vector<BYTE> Le32(const std::vector<DWORD>& values) {
  std::vector<BYTE> b(4 * values.size());
  std::memcpy(b.data(), values.data(), b.size());
  return b;
}

// Channel scaling is exact for every mask: for every mask below 2^12 each
// value it can hold, for every run of set bits the values at both ends and
// the middle of its range, and for odd masks of all widths random values.
TEST(DeviceBitmap, BitfieldScalingRoundsAsTheDivisionDoes) {
  std::vector<DWORD> pixels;
  for (DWORD m = 1; m < 4096; ++m) {
    pixels.clear();
    for (DWORD sub = m;; sub = (sub - 1) & m) {  // every value within the mask
      pixels.push_back(sub);
      if (sub == 0) break;
    }
    // Red takes the mask; green and blue the same bits higher up.
    ExpectAsReference(Header(static_cast<LONG>(pixels.size()), 1, 32, BI_BITFIELDS),
                      Le32({m, m << 12, m << 20}), Le32(pixels));
  }
  for (int shift = 0; shift < 32; ++shift) {
    for (int width = 1; shift + width <= 32; ++width) {
      const std::uint64_t max = (std::uint64_t{1} << width) - 1;
      const auto mask = static_cast<DWORD>(max << shift);
      pixels.clear();
      for (std::uint64_t c : {std::uint64_t{0}, std::uint64_t{1}, max / 2 - (max > 1), max / 2,
                              max / 2 + 1, max - 1, max}) {
        pixels.push_back(static_cast<DWORD>(c << shift));
      }
      ExpectAsReference(Header(static_cast<LONG>(pixels.size()), 1, 32, BI_BITFIELDS),
                        Le32({mask, ~mask, mask >> 1}), Le32(pixels));
    }
  }
  std::mt19937 random(8);
  for (int i = 0; i < 2000; ++i) {
    pixels.assign(64, 0);
    for (DWORD& v : pixels) v = static_cast<DWORD>(random());
    ExpectAsReference(Header(64, 1, 32, BI_BITFIELDS),
                      Le32({static_cast<DWORD>(random()) | 1, static_cast<DWORD>(random()),
                            static_cast<DWORD>(random()) >> (i % 32)}),
                      Le32(pixels));
  }
}

// Pictures large enough to be converted in slices, one-pixel columns, odd
// widths and data that ends part way, each against the reference.
TEST(DeviceBitmap, FastConversionMatchesTheReference) {
  struct Case {
    const char* name;
    BITMAPINFOHEADER h;
    std::size_t tableBytes;
    std::size_t cut;  // pixel bytes missing from the end of the plain size
  };
  const Case cases[] = {
      {"8-bit, sliced", Header(2048, 1100, 8, BI_RGB), 1024, 3000},
      {"8-bit, top-down, sliced", Header(1500, -1500, 8, BI_RGB, 200), 800, 0},
      {"1-bit, odd width", Header(37, 90, 1, BI_RGB), 8, 5},
      {"4-bit, odd width", Header(33, -41, 4, BI_RGB), 64, 7},
      {"24-bit, odd width, sliced", Header(1027, 1030, 24, BI_RGB), 0, 4000},
      {"32-bit plain", Header(63, 17, 32, BI_RGB), 0, 9},
      {"16-bit plain, whole-value table", Header(700, 300, 16, BI_RGB), 0, 1},
      {"16-bit bitfields, few pixels", Header(20, 10, 16, BI_BITFIELDS), 12, 3},
      {"16-bit bitfields, sliced", Header(1500, 1500, 16, BI_BITFIELDS), 12, 2},
      {"32-bit bitfields, channel tables", Header(300, 300, 32, BI_BITFIELDS), 12, 100},
      {"1-bit column, sliced", Header(1, 2500000, 1, BI_RGB), 8, 4 * 1000},
      {"4-bit column, top-down, sliced", Header(1, -2500000, 4, BI_RGB), 64, 4 * 999},
      {"8-bit column", Header(1, 3000, 8, BI_RGB), 1024, 2},
      {"24-bit column, sliced", Header(1, 2200000, 24, BI_RGB), 0, 6},
      {"8-bit, no pixel bytes", Header(1200, 1200, 8, BI_RGB), 1024, 1200 * 1200},
  };
  std::mt19937 random(3);
  auto bytes = [&](std::size_t n) {
    std::vector<BYTE> v(n);
    for (BYTE& b : v) b = static_cast<BYTE>(random());
    return v;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<BYTE> table = bytes(c.tableBytes);
    if (c.h.biCompression == BI_BITFIELDS) {
      const std::vector<DWORD> masks = c.h.biBitCount == 16
                                           ? std::vector<DWORD>{0xF800, 0x07E0, 0x001F}
                                           : std::vector<DWORD>{0x3FF00000, 0xFFC00, 0x3FF};
      table = Le32(masks);
    }
    const std::size_t need =
        DibRowBytes(c.h.biWidth, c.h.biBitCount) * static_cast<std::size_t>(DibRows(c.h));
    ExpectAsReference(c.h, table, bytes(need - c.cut));
  }
}

// Run-length streams of random runs and escapes, large enough to be decoded
// in slices: ends of line, deltas that cross slices, absolute runs cut by
// the data's end, runs past the right edge.
TEST(DeviceBitmap, RunLengthDecodingMatchesTheReference) {
  std::mt19937 random(5);
  for (DWORD compression : {BI_RLE8, BI_RLE4}) {
    for (int trial = 0; trial < 12; ++trial) {
      SCOPED_TRACE(trial);
      const LONG width = trial < 6 ? 1500 : 1 + static_cast<LONG>(random() % 40);
      const LONG height = trial < 6 ? 1500 : 1 + static_cast<LONG>(random() % 40);
      std::vector<BYTE> d;
      const int ops = trial < 6 ? 12000 : 200;
      for (int i = 0; i < ops; ++i) {
        const auto kind = static_cast<unsigned>(random() % 100);
        if (kind < 55) {
          d.push_back(static_cast<BYTE>(1 + random() % 255));
          d.push_back(static_cast<BYTE>(random()));
        } else if (kind < 85) {
          const auto n = static_cast<unsigned>(3 + random() % 253);
          d.push_back(0);
          d.push_back(static_cast<BYTE>(n));
          const unsigned nBytes = compression == BI_RLE4 ? (n + 1) / 2 : n;
          for (unsigned k = 0; k < nBytes + (nBytes & 1); ++k) d.push_back(static_cast<BYTE>(random()));
        } else if (kind < 97) {
          d.push_back(0);
          d.push_back(0);
        } else {
          d.push_back(0);
          d.push_back(2);
          d.push_back(static_cast<BYTE>(random() % 64));
          d.push_back(static_cast<BYTE>(random() % (trial < 6 ? 8 : 4)));
        }
      }
      if (trial % 3 == 1) d.resize(d.size() - random() % 5);  // the data ends anywhere
      if (trial % 3 == 2) d.insert(d.begin() + static_cast<long>(d.size() / 2), {0, 1});
      ExpectAsReference(
          Header(width, height, compression == BI_RLE8 ? 8 : 4, compression, 16),
          [&] {
            std::vector<BYTE> t(64);
            for (BYTE& b : t) b = static_cast<BYTE>(random());
            return t;
          }(),
          d);
    }
  }
}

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
  EXPECT_NE(hOld, nullptr);            // the default palette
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
