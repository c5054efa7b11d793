// Mapping modes and stretched copies: every device pixel a stretched copy
// draws, against the reference stretch, for shrinking, enlarging, mixed and
// one-for-one copies, odd sizes and one-pixel pictures, through visible
// boxes and scroll origins.
#include "platform/gdi/gdi.h"
#include "platform/kernel/kernel.h"

#include "support/bytes.h"
#include "support/stretch_reference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using testing_support::Bytes;

// A bottom-up 24-bit packed DIB of random colours, in a kernel block, so
// that its device bitmap converts rows as they are first used; and its
// pixels, top row first.
struct Picture {
  HGLOBAL hDIB = nullptr;
  // Each pixel is 0x00RRGGBB: the loop below writes the low byte first, as the blue that a 24-bit
  // DIB row starts with.
  std::vector<DWORD> pixels;
  LONG width = 0, height = 0;

  Picture(LONG cx, LONG cy, unsigned seed) : width(cx), height(cy) {
    std::mt19937 rng(seed);
    pixels.resize(static_cast<std::size_t>(cx) * static_cast<std::size_t>(cy));
    // The top byte is cleared because the DIB has no room for it, while the tests compare whole
    // DWORDs.
    for (DWORD& p : pixels) p = rng() & 0xFFFFFF;
    // DIB rows are padded to a multiple of four bytes: 5 pixels take 15 bytes, and (15 + 3) & ~3
    // gives 16; 4 pixels take 12 and stay at 12.
    const std::size_t rowBytes = (static_cast<std::size_t>(cx) * 3 + 3) & ~std::size_t{3};
    Bytes b;
    b.u32(40).s32(cx).s32(cy).u16(1).u16(24).u32(BI_RGB).u32(0).u32(0).u32(0).u32(0).u32(0);
    // The positive height in the header declares the rows bottom-up, so the last row of `pixels`
    // is written first. With the loop turned round, every picture would come out upside down
    // against the reference.
    for (LONG y = cy - 1; y >= 0; --y) {
      for (LONG x = 0; x < cx; ++x) {
        const DWORD p = pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(cx) + x];
        b.u8(p & 0xFF).u8((p >> 8) & 0xFF).u8((p >> 16) & 0xFF);
      }
      for (std::size_t i = static_cast<std::size_t>(cx) * 3; i < rowBytes; ++i) b.u8(0);
    }
    // GHND gives movable memory, so the handle is no pointer; the bytes are reached through
    // GlobalLock, and the destructor undoes the lock before it frees the block.
    hDIB = GlobalAlloc(GHND, static_cast<DWORD>(b.size()));
    // Locked for the picture's life.
    m_pDib = static_cast<BYTE*>(GlobalLock(hDIB));
    std::memcpy(m_pDib, b.data().data(), b.size());
  }
  ~Picture() {
    GlobalUnlock(hDIB);
    GlobalFree(hDIB);
  }
  // A copy would hold the same handle, and the block would be unlocked and freed twice.
  Picture(const Picture&) = delete;
  Picture& operator=(const Picture&) = delete;
  const BITMAPINFO* Info() const { return reinterpret_cast<const BITMAPINFO*>(m_pDib); }
  // The pixels follow the 40-byte header at once, as a 24-bit DIB written here has no colour
  // table.
  const BYTE* Bits() const { return m_pDib + 40; }
  HBITMAP MakeBitmap() const {
    return CreateDIBitmap(nullptr, &Info()->bmiHeader, CBM_INIT, Bits(), Info(), DIB_RGB_COLORS);
  }

 private:
  BYTE* m_pDib = nullptr;
};

// Records every device pixel drawn, and fails on one drawn twice or
// outside the box that shows.
class CanvasSurface : public gdi::PaintSurface {
 public:
  explicit CanvasSurface(gdi::SurfaceBox box) : m_box(box) {}
  bool VisibleBox(gdi::SurfaceBox* pBox) const override {
    *pBox = m_box;
    return true;
  }
  void DrawPixels(int x, int y, const gdi::PixelView& src, int srcX, int srcY, int width,
                  int height) override {
    ++calls;
    lastSource = src.pixels;
    for (int row = 0; row < height; ++row) {
      for (int col = 0; col < width; ++col) {
        // The key is x first, then y. Code that reads a canvas back, such as the copy onto another
        // bitmap below, relies on that order.
        const std::pair<std::int64_t, std::int64_t> at{x + col, y + row};
        EXPECT_TRUE(at.first >= m_box.left && at.first < m_box.right && at.second >= m_box.top &&
                    at.second < m_box.bottom)
            << "drawn outside the box at " << at.first << ", " << at.second;
        // emplace leaves an existing key alone and gives false, so a second draw of a pixel fails
        // the test even when its colour is the same. Rows of the view lie src.width pixels apart,
        // whatever part of them is drawn.
        EXPECT_TRUE(drawn.emplace(at, src.pixels[(srcY + row) * src.width + srcX + col]).second)
            << "drawn twice at " << at.first << ", " << at.second;
      }
    }
  }
  reference::Canvas drawn;
  int calls = 0;
  // Kept to compare as an address, to tell a bitmap's own pixels from a stretched copy; it is not
  // read through.
  const DWORD* lastSource = nullptr;

 private:
  gdi::SurfaceBox m_box;
};

// A window's paint context and a memory context holding the bitmap, the
// window's mapping MM_ANISOTROPIC with the given extents and origin.
class ZoomedPaint {
 public:
  // m_hdc is declared before m_hMem and so is made first, which the memory context needs, being
  // created from it. The surface is only pointed to, so it has to outlive this object: the tests
  // declare it first.
  ZoomedPaint(CanvasSurface* surface, HBITMAP hBitmap, SIZE window, SIZE viewport, POINT org, int mode)
      : m_hdc(gdi::CreateSurfaceDC(nullptr, surface)), m_hMem(CreateCompatibleDC(m_hdc)) {
    SelectObject(m_hMem, hBitmap);
    // The mode has to be set before the extents, because under MM_TEXT the extent calls succeed
    // but leave the scale at 1:1. A new context starts in MM_TEXT, which is the old mode given
    // back here.
    EXPECT_EQ(SetMapMode(m_hdc, MM_ANISOTROPIC), MM_TEXT);
    EXPECT_TRUE(SetWindowExtEx(m_hdc, window.cx, window.cy, nullptr));
    EXPECT_TRUE(SetViewportExtEx(m_hdc, viewport.cx, viewport.cy, nullptr));
    EXPECT_TRUE(SetViewportOrgEx(m_hdc, org.x, org.y, nullptr));
    EXPECT_NE(SetStretchBltMode(m_hdc, mode), 0);
  }
  ~ZoomedPaint() {
    // The bitmap stays the caller's. It is deleted after this object has gone, so that it is no
    // longer selected into a context at that point.
    DeleteDC(m_hMem);
    ReleaseDC(nullptr, m_hdc);
  }
  ZoomedPaint(const ZoomedPaint&) = delete;
  ZoomedPaint& operator=(const ZoomedPaint&) = delete;
  // The whole cx x cy bitmap copied at logical (0, 0); gives where its
  // corners land in device pixels.
  BOOL Blit(LONG cx, LONG cy, POINT* pTopLeft, SIZE* pExtent) const {
    // The memory context keeps its 1:1 mapping, so the source is cx x cy pixels while the
    // destination is scaled by viewport / window. That difference is what turns a plain BitBlt
    // into a stretch.
    const BOOL ok = BitBlt(m_hdc, 0, 0, cx, cy, m_hMem, 0, 0, SRCCOPY);
    // The extent is taken between two mapped corners, so it carries the mapping's own rounding. A
    // 23 x 19 picture at 7/10 would be 16.1 x 13.3 and lands as 16 x 13, and the reference is
    // asked for that size.
    POINT corners[2] = {{0, 0}, {cx, cy}};
    LPtoDP(m_hdc, corners, 2);
    *pTopLeft = corners[0];
    *pExtent = {corners[1].x - corners[0].x, corners[1].y - corners[0].y};
    return ok;
  }

 private:
  HDC m_hdc;
  HDC m_hMem;
};

// Each axis is scaled by its own viewport / window, so one case can shrink across and enlarge
// down: 20 x 5 with window 4, 2 and viewport 3, 5 becomes 15 pixels wide and 12.5, rounded, high.
struct ZoomCase {
  const char* name;
  LONG width, height;      // the picture
  int windowCx, windowCy;  // logical extent
  int viewportCx, viewportCy;
  int orgX, orgY;  // viewport origin: the scroll position, negated
  int mode;
  gdi::SurfaceBox box;
};

// The right and bottom of a box are exclusive. In the scrolled case 60 x 45 at 2/3 is 40 x 30
// placed at (-7, -5), and the box {3, 2, 21, 17} shows its columns 10 to 27 and rows 7 to 21, so
// the picture is cut on all four sides.
const ZoomCase kZoomCases[] = {
    {"half", 16, 12, 2, 2, 1, 1, 0, 0, HALFTONE, {0, 0, 100, 100}},
    {"third of odd", 31, 17, 3, 3, 1, 1, 0, 0, HALFTONE, {0, 0, 100, 100}},
    {"non-integer shrink", 23, 19, 10, 10, 7, 7, 0, 0, HALFTONE, {0, 0, 100, 100}},
    {"shrink across only", 40, 9, 5, 1, 2, 1, 0, 0, HALFTONE, {0, 0, 100, 100}},
    {"shrink and enlarge", 20, 5, 4, 2, 3, 5, 0, 0, HALFTONE, {0, 0, 100, 100}},
    {"to one pixel", 13, 11, 13, 11, 1, 1, 0, 0, HALFTONE, {0, 0, 10, 10}},
    {"one pixel enlarged", 1, 1, 1, 1, 7, 5, 0, 0, HALFTONE, {0, 0, 10, 10}},
    {"one pixel wide", 1, 50, 1, 7, 1, 2, 0, 0, HALFTONE, {0, 0, 10, 100}},
    {"one row", 50, 1, 9, 1, 4, 1, 0, 0, HALFTONE, {0, 0, 100, 10}},
    {"double", 7, 5, 1, 1, 2, 2, 0, 0, HALFTONE, {0, 0, 100, 100}},
    {"non-integer enlarge", 9, 7, 2, 2, 3, 3, 0, 0, HALFTONE, {0, 0, 100, 100}},
    {"nearest shrink", 23, 19, 10, 10, 7, 7, 0, 0, COLORONCOLOR, {0, 0, 100, 100}},
    {"nearest enlarge", 5, 4, 3, 3, 8, 8, 0, 0, COLORONCOLOR, {0, 0, 100, 100}},
    {"default mode", 23, 19, 10, 10, 7, 7, 0, 0, BLACKONWHITE, {0, 0, 100, 100}},
    {"scrolled and cut by the box", 60, 45, 3, 3, 2, 2, -7, -5, HALFTONE, {3, 2, 21, 17}},
    {"enlarged, scrolled, cut", 12, 10, 1, 1, 5, 5, -13, -9, HALFTONE, {0, 0, 17, 11}},
    {"box beyond the picture", 10, 10, 2, 2, 1, 1, 3, 4, HALFTONE, {0, 0, 40, 40}},
};

class Zoom : public testing::TestWithParam<ZoomCase> {};

TEST_P(Zoom, DrawsTheReferencePixelsWhereTheyShow) {
  const ZoomCase& c = GetParam();
  const Picture picture(c.width, c.height, 7);
  // One bitmap serves both rounds. Making it anew in the loop would drop what the first paint
  // kept, and the second would no longer test it.
  const HBITMAP hBitmap = picture.MakeBitmap();
  ASSERT_NE(hBitmap, nullptr);
  // Twice: the second paint of an averaged picture comes from what the
  // first one kept, and must be the same.
  for (int round = 0; round < 2; ++round) {
    // Each round needs a fresh surface, since the same pixels on the old one would count as drawn
    // twice.
    CanvasSurface surface(c.box);
    const ZoomedPaint paint(&surface, hBitmap, {c.windowCx, c.windowCy}, {c.viewportCx, c.viewportCy},
                            {c.orgX, c.orgY}, c.mode);
    POINT at{};
    SIZE extent{};
    EXPECT_TRUE(paint.Blit(c.width, c.height, &at, &extent));
    const reference::Stretched want =
        reference::Stretch(picture.pixels, c.width, c.height, 0, 0, c.width, c.height, at.x, at.y,
                           extent.cx, extent.cy, c.mode);
    // Guards the comparison below, which would also hold if both sides were empty.
    EXPECT_FALSE(surface.drawn.empty());
    EXPECT_EQ(surface.drawn, reference::Within(want, c.box)) << c.name << ", paint " << round;
  }
  DeleteObject(hBitmap);
}

INSTANTIATE_TEST_SUITE_P(Stretch, Zoom, testing::ValuesIn(kZoomCases),
                         [](const testing::TestParamInfo<ZoomCase>& param) {
                           std::string name = param.param.name;
                           for (char& ch : name) {
                             // Test names may hold only letters, digits and underscores, so
                             // "non-integer shrink" becomes "non_integer_shrink". The cast is
                             // needed because isalnum is undefined for a negative char.
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return name;
                         });

TEST(Stretch, PansAndZoomsOfOneBitmapEachDrawTheirOwnPixels) {
  const Picture picture(90, 70, 3);
  const HBITMAP hBitmap = picture.MakeBitmap();
  const gdi::SurfaceBox box{0, 0, 25, 20};
  // Zoom levels visited and visited again, each panned about: every paint
  // is its level's reference, whatever was kept from the paints before.
  const int levels[][2] = {{1, 2}, {5, 7}, {1, 3}, {1, 2}, {5, 7}, {3, 1}};
  for (const auto& level : levels) {
    for (const POINT org : {POINT{0, 0}, POINT{-11, -3}, POINT{-20, -30}, POINT{-2, -31}}) {
      CanvasSurface surface(box);
      // A level is {viewport, window}, so {5, 7} draws the 90 x 70 picture at 5/7, as 64 x 50
      // pixels.
      const ZoomedPaint paint(&surface, hBitmap, {level[1], level[1]}, {level[0], level[0]}, org,
                              HALFTONE);
      POINT at{};
      SIZE extent{};
      EXPECT_TRUE(paint.Blit(90, 70, &at, &extent));
      const auto want = reference::Stretch(picture.pixels, 90, 70, 0, 0, 90, 70, at.x, at.y, extent.cx,
                                           extent.cy, HALFTONE);
      // Both sides may rightly be empty. At 1/3 the picture is 23 rows high, so an origin of -30
      // or -31 puts all of it above the box.
      EXPECT_EQ(surface.drawn, reference::Within(want, box))
          << level[0] << "/" << level[1] << " at " << org.x;
    }
  }
  DeleteObject(hBitmap);
}

TEST(Stretch, EqualExtentsCopyStraightFromTheBitmap) {
  const Picture picture(40, 30, 5);
  const HBITMAP hBitmap = picture.MakeBitmap();
  CanvasSurface surface({0, 0, 100, 100});
  {
    // The extents are equal but not 1, and the mode is HALFTONE, so the direct copy has to follow
    // from the scale and not from MM_TEXT or a nearest-pixel mode.
    const ZoomedPaint paint(&surface, hBitmap, {640, 480}, {640, 480}, {3, 2}, HALFTONE);
    POINT at{};
    SIZE extent{};
    EXPECT_TRUE(paint.Blit(40, 30, &at, &extent));
  }
  // One call, with the bitmap's own pixels: nothing made on the way.
  EXPECT_EQ(surface.calls, 1);
  // Compares addresses, not colours: a stretched copy at 1:1 would hold equal pixels and still
  // fail here.
  EXPECT_EQ(surface.lastSource, gdi::BitmapPixels(hBitmap).pixels);
  const auto want = reference::Stretch(picture.pixels, 40, 30, 0, 0, 40, 30, 3, 2, 40, 30, HALFTONE);
  EXPECT_EQ(surface.drawn, reference::Within(want, {0, 0, 100, 100}));
  DeleteObject(hBitmap);
}

TEST(Stretch, StretchBltCutsASourceBeyondThePictureAndItsDestinationAlike) {
  const Picture picture(20, 16, 9);
  const HBITMAP hBitmap = picture.MakeBitmap();
  struct Case {
    int x, y, cx, cy, srcX, srcY, srcCx, srcCy, mode;
  };
  // The first source runs from column -4 to 19 and from row -2 to 17, partly off the 20 x 16
  // picture. The fourth starts at column 25, wholly beyond it, and the call must still succeed.
  const Case cases[] = {
      {0, 0, 10, 8, -4, -2, 24, 20, HALFTONE},    {5, 3, 33, 21, 15, 10, 9, 9, HALFTONE},
      {0, 0, 7, 30, 3, -8, 11, 40, COLORONCOLOR}, {0, 0, 9, 9, 25, 0, 5, 5, HALFTONE},
      {-3, -3, 12, 12, 0, 0, 20, 16, HALFTONE},
  };
  // The box starts below zero so that the last case, 12 pixels wide from -3, is seen whole. The
  // context stays in MM_TEXT, so the destination is already in device pixels.
  const gdi::SurfaceBox box{-50, -50, 100, 100};
  for (const Case& c : cases) {
    CanvasSurface surface(box);
    const HDC hdc = gdi::CreateSurfaceDC(nullptr, &surface);
    const HDC hMem = CreateCompatibleDC(hdc);
    SelectObject(hMem, hBitmap);
    SetStretchBltMode(hdc, c.mode);
    EXPECT_TRUE(StretchBlt(hdc, c.x, c.y, c.cx, c.cy, hMem, c.srcX, c.srcY, c.srcCx, c.srcCy, SRCCOPY));
    const auto want = reference::Stretch(picture.pixels, 20, 16, c.srcX, c.srcY, c.srcCx, c.srcCy, c.x,
                                         c.y, c.cx, c.cy, c.mode);
    EXPECT_EQ(surface.drawn, reference::Within(want, box)) << c.x << ", " << c.srcX;
    DeleteDC(hMem);
    ReleaseDC(nullptr, hdc);
  }
  DeleteObject(hBitmap);
}

TEST(Stretch, OntoAnotherBitmapAndFromTheDibStraightGiveTheSamePixels) {
  const Picture picture(27, 19, 11);
  const HBITMAP hFrom = picture.MakeBitmap();
  const Picture canvas(30, 30, 12);
  const HBITMAP hTo = canvas.MakeBitmap();
  const HDC hFromDC = CreateCompatibleDC(nullptr);
  const HDC hToDC = CreateCompatibleDC(nullptr);
  SelectObject(hFromDC, hFrom);
  SelectObject(hToDC, hTo);
  SetMapMode(hToDC, MM_ANISOTROPIC);
  SetWindowExtEx(hToDC, 5, 4, nullptr);
  SetViewportExtEx(hToDC, 3, 3, nullptr);
  SetViewportOrgEx(hToDC, 2, -1, nullptr);
  SetStretchBltMode(hToDC, HALFTONE);
  EXPECT_TRUE(BitBlt(hToDC, 0, 0, 27, 19, hFromDC, 0, 0, SRCCOPY));
  // The corners land at (2, -1) and (18, 13): 27 * 3 / 5 + 2 = 18.2 and 19 * 3 / 4 - 1 = 13.25.
  // The stretched picture is therefore 16 x 14, with its first row above the bitmap.
  POINT corners[2] = {{0, 0}, {27, 19}};
  LPtoDP(hToDC, corners, 2);
  const auto want =
      reference::Stretch(picture.pixels, 27, 19, 0, 0, 27, 19, corners[0].x, corners[0].y,
                         corners[1].x - corners[0].x, corners[1].y - corners[0].y, HALFTONE);
  // Starts from the canvas's own pixels, so a write outside the destination is caught as well as a
  // wrong pixel within it.
  std::vector<DWORD> expected = canvas.pixels;
  // Cutting to the bitmap comes before indexing: the row at y = -1 would otherwise give an index
  // before the start of `expected`.
  for (const auto& [at, pixel] : reference::Within(want, {0, 0, 30, 30}))
    expected[at.second * 30 + at.first] = pixel;
  const gdi::PixelView got = gdi::BitmapPixels(hTo);
  EXPECT_EQ(std::vector<DWORD>(got.pixels, got.pixels + 900), expected);

  // The DIB painted straight, through the same mapping.
  CanvasSurface surface({0, 0, 30, 30});
  const HDC hdc = gdi::CreateSurfaceDC(nullptr, &surface);
  SetMapMode(hdc, MM_ANISOTROPIC);
  SetWindowExtEx(hdc, 5, 4, nullptr);
  SetViewportExtEx(hdc, 3, 3, nullptr);
  SetViewportOrgEx(hdc, 2, -1, nullptr);
  SetStretchBltMode(hdc, HALFTONE);
  EXPECT_EQ(
      SetDIBitsToDevice(hdc, 0, 0, 27, 19, 0, 0, 0, 19, picture.Bits(), picture.Info(), DIB_RGB_COLORS),
      19);
  EXPECT_EQ(surface.drawn, reference::Within(want, {0, 0, 30, 30}));
  ReleaseDC(nullptr, hdc);
  DeleteDC(hFromDC);
  DeleteDC(hToDC);
  DeleteObject(hFrom);
  DeleteObject(hTo);
}

TEST(Stretch, AMirroredDestinationIsRefused) {
  const Picture picture(4, 4, 1);
  const HBITMAP hBitmap = picture.MakeBitmap();
  CanvasSurface surface({0, 0, 10, 10});
  const HDC hdc = gdi::CreateSurfaceDC(nullptr, &surface);
  const HDC hMem = CreateCompatibleDC(hdc);
  SelectObject(hMem, hBitmap);
  SetMapMode(hdc, MM_ANISOTROPIC);
  // With the window extent still 1, four units across map to -4 pixels, a destination running
  // right to left. The refusal must come before anything is drawn.
  SetViewportExtEx(hdc, -1, 1, nullptr);
  EXPECT_FALSE(BitBlt(hdc, 0, 0, 4, 4, hMem, 0, 0, SRCCOPY));
  EXPECT_TRUE(surface.drawn.empty());
  DeleteDC(hMem);
  ReleaseDC(nullptr, hdc);
  DeleteObject(hBitmap);
}

TEST(Mapping, ModesOriginsAndExtentsAreKeptAndGivenBack) {
  const HDC hdc = CreateCompatibleDC(nullptr);
  EXPECT_EQ(GetMapMode(hdc), MM_TEXT);
  EXPECT_EQ(GetStretchBltMode(hdc), BLACKONWHITE);
  // Under MM_TEXT the extents stay 1:1.
  SIZE size{0, 0};
  EXPECT_TRUE(SetWindowExtEx(hdc, 10, 10, &size));
  EXPECT_TRUE(GetWindowExtEx(hdc, &size));
  EXPECT_EQ(size.cx, 1);
  EXPECT_EQ(SetMapMode(hdc, MM_ANISOTROPIC), MM_TEXT);
  EXPECT_TRUE(SetWindowExtEx(hdc, 300, 200, nullptr));
  // `size` receives the extents being replaced. They are still 1 x 1, which shows that the 10 x 10
  // set under MM_TEXT was not stored for later.
  EXPECT_TRUE(SetViewportExtEx(hdc, 100, 50, &size));
  EXPECT_EQ(size.cx, 1);
  EXPECT_EQ(size.cy, 1);
  // A zero extent would leave the scale without a divisor. The refused call must change nothing:
  // the points below are still mapped with 300 x 200.
  EXPECT_FALSE(SetWindowExtEx(hdc, 0, 5, nullptr));
  POINT org{0, 0};
  EXPECT_TRUE(SetViewportOrgEx(hdc, -20, -10, nullptr));
  EXPECT_TRUE(SetWindowOrgEx(hdc, 6, 0, &org));
  EXPECT_EQ(org.x, 0);
  // (300 - 6) / 3 - 20 = 78; 200 / 4 - 10 = 40; and 2 / 3 of a pixel rounds to 1.
  POINT points[3] = {{306, 200}, {6, 0}, {8, 0}};
  EXPECT_TRUE(LPtoDP(hdc, points, 3));
  // (306 - 6) * 100 / 300 - 20 = 80: the window origin is taken off before scaling, the viewport
  // origin added after it.
  EXPECT_EQ(points[0].x, 80);
  EXPECT_EQ(points[0].y, 40);
  EXPECT_EQ(points[1].x, -20);
  EXPECT_EQ(points[2].x, -19);
  // Only the first point is turned back: (80 + 20) * 3 + 6 = 306 and (40 + 10) * 4 = 200. It
  // divided evenly on the way out, so nothing was lost to rounding.
  EXPECT_TRUE(DPtoLP(hdc, points, 1));
  EXPECT_EQ(points[0].x, 306);
  EXPECT_EQ(points[0].y, 200);
  EXPECT_EQ(SetStretchBltMode(hdc, HALFTONE), BLACKONWHITE);
  EXPECT_EQ(SetStretchBltMode(hdc, 9), 0);
  // An unaccepted mode gives 0 and leaves the old one in force, as the next call shows by giving
  // back MM_ANISOTROPIC.
  EXPECT_EQ(SetMapMode(hdc, 5), 0);
  // Back to MM_TEXT: one unit a pixel again, the origins kept.
  EXPECT_EQ(SetMapMode(hdc, MM_TEXT), MM_ANISOTROPIC);
  POINT p{10, 10};
  LPtoDP(hdc, &p, 1);
  // 10 - 6 - 20 = -16 across and 10 - 0 - 10 = 0 down, now without any scaling.
  EXPECT_EQ(p.x, -16);
  EXPECT_EQ(p.y, 0);
  EXPECT_EQ(GetMapMode(nullptr), 0);
  EXPECT_FALSE(LPtoDP(nullptr, &p, 1));
  DeleteDC(hdc);
}

TEST(Mapping, ADibPaintedStraightIsHeldToTheDeviceBitmapsSizeCheck) {
  const Picture picture(64, 64, 2);
  // Room for the DIB and a little, not for its 16 KiB of device pixels.
  kernel::SetTotalCap(kernel::BytesHeld() + 8192);
  // The device pixels need 64 * 64 * 4 = 16384 bytes against the 8192 left under the cap, so
  // creation fails with null.
  EXPECT_EQ(picture.MakeBitmap(), nullptr);
  CanvasSurface surface({0, 0, 64, 64});
  const HDC hdc = gdi::CreateSurfaceDC(nullptr, &surface);
  EXPECT_EQ(
      SetDIBitsToDevice(hdc, 0, 0, 64, 64, 0, 0, 0, 64, picture.Bits(), picture.Info(), DIB_RGB_COLORS),
      0);
  // 0 lifts the cap, and the same call then draws all 64 lines, so the earlier 0 was due to the
  // cap alone. The cap is shared by the whole process and would otherwise carry over into later
  // tests.
  kernel::SetTotalCap(0);
  EXPECT_EQ(
      SetDIBitsToDevice(hdc, 0, 0, 64, 64, 0, 0, 0, 64, picture.Bits(), picture.Info(), DIB_RGB_COLORS),
      64);
  ReleaseDC(nullptr, hdc);
}

}  // namespace

namespace {

// An averaged paint of a 60 x 40 picture at a third, its box `box`.
reference::Canvas PaintThird(HBITMAP hBitmap, const gdi::SurfaceBox& box) {
  // The bitmap must be 60 x 40. At a third it is 20 x 13 pixels, as 13.33 rounds down, and the
  // expected pictures below are built for that size.
  CanvasSurface surface(box);
  const ZoomedPaint paint(&surface, hBitmap, {3, 3}, {1, 1}, {0, 0}, HALFTONE);
  POINT at{};
  SIZE extent{};
  EXPECT_TRUE(paint.Blit(60, 40, &at, &extent));
  return surface.drawn;
}

TEST(Stretch, TheKeptPictureCountsAgainstTheTotalCapAndGoesWithItsBitmap) {
  const Picture picture(60, 40, 4);
  const auto want = reference::Within(
      reference::Stretch(picture.pixels, 60, 40, 0, 0, 60, 40, 0, 0, 20, 13, HALFTONE), {0, 0, 30, 30});
  const HBITMAP hBitmap = picture.MakeBitmap();
  // Measured after the bitmap is made, so that any growth from here on is the kept picture alone.
  const std::uint64_t before = kernel::BytesHeld();
  EXPECT_EQ(PaintThird(hBitmap, {0, 0, 30, 30}), want);
  // 20 x 13 pixels kept.
  EXPECT_EQ(kernel::BytesHeld(), before + 20 * 13 * 4);
  EXPECT_EQ(PaintThird(hBitmap, {0, 0, 30, 30}), want);
  // The second paint adds nothing: it reuses the 1040 bytes instead of keeping another picture.
  EXPECT_EQ(kernel::BytesHeld(), before + 20 * 13 * 4);
  DeleteObject(hBitmap);
  const std::uint64_t without = kernel::BytesHeld();

  // With no room to keep it, each paint makes what shows, the same pixels.
  const HBITMAP hTight = picture.MakeBitmap();
  // 100 bytes to spare are too few for the 1040 of the kept picture, but the paint must not fail
  // for that.
  kernel::SetTotalCap(kernel::BytesHeld() + 100);
  EXPECT_EQ(PaintThird(hTight, {0, 0, 30, 30}), want);
  EXPECT_EQ(PaintThird(hTight, {0, 0, 30, 30}), want);
  kernel::SetTotalCap(0);
  DeleteObject(hTight);
  // Deleting the second bitmap brings the total back to where it stood after the first was
  // deleted, so neither paint under the cap left anything behind.
  EXPECT_EQ(kernel::BytesHeld(), without);
}

}  // namespace

namespace {

TEST(Stretch, ABitmapDrawnOnIsShownAsItIsNowNotAsItWasKept) {
  const Picture picture(60, 40, 6);
  const Picture other(60, 40, 8);
  const HBITMAP hBitmap = picture.MakeBitmap();
  const HBITMAP hOther = other.MakeBitmap();
  const gdi::SurfaceBox box{0, 0, 30, 30};
  // This paint is needed for more than its own check: it gives the bitmap a kept picture, which
  // the copy below then makes out of date.
  EXPECT_EQ(PaintThird(hBitmap, box),
            reference::Within(
                reference::Stretch(picture.pixels, 60, 40, 0, 0, 60, 40, 0, 0, 20, 13, HALFTONE), box));
  // The other picture's top half copied over this one's.
  const HDC hTo = CreateCompatibleDC(nullptr);
  const HDC hFrom = CreateCompatibleDC(nullptr);
  SelectObject(hTo, hBitmap);
  SelectObject(hFrom, hOther);
  EXPECT_TRUE(BitBlt(hTo, 0, 0, 60, 20, hFrom, 0, 0, SRCCOPY));
  std::vector<DWORD> now = picture.pixels;
  // The pixels are stored top row first, so the first 60 * 20 = 1200 entries are the top half. Row
  // 6 of the 13 drawn covers source rows 18.5 to 21.5, so it has to average colours from both
  // pictures.
  std::copy_n(other.pixels.begin(), 60 * 20, now.begin());
  EXPECT_EQ(
      PaintThird(hBitmap, box),
      reference::Within(reference::Stretch(now, 60, 40, 0, 0, 60, 40, 0, 0, 20, 13, HALFTONE), box));
  DeleteDC(hTo);
  DeleteDC(hFrom);
  DeleteObject(hBitmap);
  DeleteObject(hOther);
}

}  // namespace
