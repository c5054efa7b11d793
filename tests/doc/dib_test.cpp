/*
 * Checks the functions that read a packed DIB: how many colours its table holds, how many bytes
 * the table takes, where the pixels begin, and which palette or device bitmap comes out. Headers
 * are built by hand in Header and Core, and Block moves bytes into global memory for the functions
 * that take a handle. Several tests compare process-wide counts of blocks, palettes and device
 * contexts, so a test that leaves an object behind can make a later one fail.
 */
#include "doc/dib.h"

#include "support/bytes.h"
#include "platform/kernel/testing.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using testing_support::Bytes;

BITMAPINFOHEADER Header(LONG width, LONG height, WORD bits, DWORD clrUsed = 0, DWORD sizeImage = 0) {
  BITMAPINFOHEADER h{};
  h.biSize = 40;
  h.biWidth = width;
  h.biHeight = height;
  h.biPlanes = 1;
  h.biBitCount = bits;
  h.biSizeImage = sizeImage;
  h.biClrUsed = clrUsed;
  return h;
}

// The 12-byte core header has 16-bit sizes, so its depth lands at offset 10, inside biHeight, and
// biBitCount at offset 14 stays 0. Code given this pointer must look at biSize before it reads
// another field.
BITMAPINFOHEADER Core(WORD bits) {
  BITMAPINFOHEADER h{};
  const BITMAPCOREHEADER core{12, 5, 5, 1, bits};
  std::memcpy(&h, &core, sizeof core);
  return h;
}

// The block comes back unlocked, and the caller frees it with GlobalFree.
HGLOBAL Block(const void* p, std::size_t n) {
  const HGLOBAL h = GlobalAlloc(GHND, static_cast<DWORD>(n));
  std::memcpy(GlobalLock(h), p, n);
  GlobalUnlock(h);
  return h;
}

TEST(DibColours, CountsAndTableSizesFollowTheHeader) {
  struct Case {
    BITMAPINFOHEADER h;
    WORD count;
    WORD tableBytes;
    DWORD bitsOffset;
  };
  // With 20 colours used, the table is 20 * 4 = 80 bytes and the pixels begin at 40 + 80 = 120.
  // Core tables have 3-byte entries: 16 * 3 = 48, and 12 + 48 = 60.
  const Case cases[] = {
      {Header(1, 1, 8), 256, 1024, 1064},
      {Header(1, 1, 8, 20), 20, 80, 120},
      {Header(1, 1, 24), 0, 0, 40},
      {Header(1, 1, 24, 3), 3, 12, 52},
      {Header(1, 1, 1), 2, 8, 48},
      {Header(1, 1, 2), 0, 0, 40},
      {Header(1, 1, 16), 0, 0, 40},
      {Header(1, 1, 32), 0, 0, 40},
      {Header(1, 1, 8, 0x10005), 5, 20, 60},  // the count's low 16 bits
      {Core(4), 16, 48, 60},
      {Core(1), 2, 6, 18},
      {Core(24), 0, 0, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "bits " << c.h.biBitCount << " used " << c.h.biClrUsed);
    EXPECT_EQ(DibColorCount(&c.h), c.count);
    EXPECT_EQ(DibColorTableBytes(&c.h), c.tableBytes);
    EXPECT_EQ(DibBitsOffset(&c.h), c.bitsOffset);
  }
}

TEST(DibHeader, DerivedValuesAreFilledInTheCopyOnly) {
  struct Case {
    BITMAPINFOHEADER h;
    DWORD sizeImage;
    DWORD clrUsed;
  };
  // Rows are padded to 4 bytes: 5 pixels of 8 bits take 8 bytes, times 3 rows is 24; 5 of 24 bits
  // take 15, padded to 16, giving 48; 33 of 1 bit take 8, giving 16. A size already in the header,
  // 999, is kept.
  const Case cases[] = {
      {Header(5, 3, 8), 24, 256},        {Header(5, 3, 24), 48, 0}, {Header(33, 2, 1), 16, 2},
      {Header(5, -3, 8), 24, 256},  // a top-down height counts its magnitude
      {Header(5, 3, 8, 7, 999), 999, 7},
  };
  for (const Case& c : cases) {
    const HGLOBAL h = Block(&c.h, sizeof c.h);
    BITMAPINFOHEADER copy;
    ASSERT_TRUE(GetDibHeader(h, &copy));
    EXPECT_EQ(copy.biSizeImage, c.sizeImage);
    EXPECT_EQ(copy.biClrUsed, c.clrUsed);
    EXPECT_EQ(copy.biHeight, c.h.biHeight);
    // The block must still hold its own size, 0 in most cases, so the derived value was not
    // written through the handle.
    const auto* stored = static_cast<const BITMAPINFOHEADER*>(GlobalLock(h));
    EXPECT_EQ(stored->biSizeImage, c.h.biSizeImage);
    GlobalUnlock(h);
    GlobalFree(h);
  }
  BITMAPINFOHEADER untouched = Header(9, 9, 9);
  EXPECT_FALSE(GetDibHeader(nullptr, &untouched));
  EXPECT_EQ(untouched.biWidth, 9);
}

TEST(DibHeader, ACoreHeaderIsCopiedUnchanged) {
  Bytes b;
  // The core header's 12 bytes and 28 of filler make the 40 that are compared. A derived size or
  // colour count written into the copy would overwrite filler and show up.
  b.u32(12).u16(5).u16(3).u16(1).u16(8).fill(28, 0xEE);
  const HGLOBAL h = Block(b.data().data(), b.size());
  BITMAPINFOHEADER copy;
  ASSERT_TRUE(GetDibHeader(h, &copy));
  EXPECT_EQ(std::memcmp(&copy, b.data().data(), 40), 0);
  GlobalFree(h);
}

std::vector<PALETTEENTRY> Entries(HPALETTE hPal) {
  // Called without a buffer, GetPaletteEntries returns the number of entries, which sizes the
  // vector for the second call.
  std::vector<PALETTEENTRY> e(GetPaletteEntries(hPal, 0, 0, nullptr));
  GetPaletteEntries(hPal, 0, static_cast<UINT>(e.size()), e.data());
  return e;
}

TEST(DibPalette, IndexedDibsGetTheirTableInOrder) {
  Bytes b;
  b.u32(40).s32(8).s32(1).u16(1).u16(1).u32(0).u32(0).u32(0).u32(0).u32(0).u32(0);
  b.raw({0, 0, 0, 0, 0xFF, 0xFE, 0xFD, 0});  // black, then blue FF green FE red FD
  const HPALETTE hPal = MakeDibPalette(reinterpret_cast<const BITMAPINFOHEADER*>(b.data().data()));
  const auto e = Entries(hPal);
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e[1].peRed, 0xFD);
  EXPECT_EQ(e[1].peGreen, 0xFE);
  EXPECT_EQ(e[1].peBlue, 0xFF);
  EXPECT_EQ(e[1].peFlags, 0);
  DeleteObject(hPal);
}

TEST(DibPalette, TrueColourDibsGetTheFixedCube) {
  const BITMAPINFOHEADER h = Header(1, 1, 24);
  const HPALETTE hPal = MakeDibPalette(&h);
  const auto e = Entries(hPal);
  ASSERT_EQ(e.size(), 256u);
  struct Row {
    int i;
    BYTE r, g, b;
  };
  // Red steps by 32 with the low three bits of the index, green by 32 with the next three, blue by
  // 64 with the top two. Index 255 is 7, 7, 3, so 224, 224, 192.
  for (const Row& row :
       {Row{0, 0, 0, 0}, Row{1, 32, 0, 0}, Row{7, 224, 0, 0}, Row{8, 0, 32, 0}, Row{9, 32, 32, 0},
        Row{63, 224, 224, 0}, Row{64, 0, 0, 64}, Row{255, 224, 224, 192}}) {
    EXPECT_EQ(e[row.i].peRed, row.r) << row.i;
    EXPECT_EQ(e[row.i].peGreen, row.g) << row.i;
    EXPECT_EQ(e[row.i].peBlue, row.b) << row.i;
  }
  DeleteObject(hPal);
}

TEST(DibPalette, NoPaletteWithoutATableOrAWindowsHeader) {
  const BITMAPINFOHEADER h16 = Header(1, 1, 16);
  const BITMAPINFOHEADER h32 = Header(1, 1, 32);
  BITMAPINFOHEADER h108 = Header(1, 1, 8);
  // An 8-bit depth would give a table, so the refusal here comes from the header size alone.
  h108.biSize = 108;
  const BITMAPINFOHEADER core = Core(8);
  EXPECT_EQ(MakeDibPalette(&h16), nullptr);
  EXPECT_EQ(MakeDibPalette(&h32), nullptr);
  EXPECT_EQ(MakeDibPalette(&h108), nullptr);
  EXPECT_EQ(MakeDibPalette(&core), nullptr);
  EXPECT_EQ(MakeDibPalette(nullptr), nullptr);
  EXPECT_EQ(MakeDibPaletteFromHandle(nullptr), nullptr);
  EXPECT_EQ(MakeDeviceBitmap(nullptr, nullptr), nullptr);
  EXPECT_EQ(gdi::PaletteCount(), 0u);
}

TEST(DibPalette, ScratchBlocksAreReleasedAndFailuresGiveNone) {
  const BITMAPINFOHEADER h = Header(1, 1, 24);
  const std::size_t blocks = kernel::BlockCount();
  kernel::FailAllocationAfter(0);
  EXPECT_EQ(MakeDibPalette(&h), nullptr);
  // No reset stands between the two calls: the injected failure is used up by the first, and the
  // second must succeed.
  const HPALETTE hPal = MakeDibPalette(&h);
  EXPECT_NE(hPal, nullptr);
  EXPECT_EQ(kernel::BlockCount(), blocks);
  DeleteObject(hPal);
}

TEST(DeviceBitmapFromDib, TheScreenContextAndLocksAreReleased) {
  Bytes b;
  // One colour is used, so the table is a single quad and the four zero bytes after it are the
  // padded pixel row. Both pixels have index 0: blue 10, green 20, red 30, read back as 0x1E140A.
  b.u32(40).s32(2).s32(1).u16(1).u16(8).u32(0).u32(4).u32(0).u32(0).u32(1).u32(0);
  b.raw({10, 20, 30, 0}).raw({0, 0, 0, 0});
  const HGLOBAL hDIB = Block(b.data().data(), b.size());
  const HPALETTE hPal = MakeDibPaletteFromHandle(hDIB);
  const HBITMAP hBitmap = MakeDeviceBitmap(hDIB, hPal);
  ASSERT_NE(hBitmap, nullptr);
  EXPECT_EQ(gdi::BitmapPixels(hBitmap).pixels[1], 0x1E140Au);
  EXPECT_EQ(kernel::LockCountOf(hDIB), 0u);
  EXPECT_EQ(gdi::DcCount(), 0u);
  DeleteObject(hBitmap);
  DeleteObject(hPal);
  GlobalFree(hDIB);
}

}  // namespace
