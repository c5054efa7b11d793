/*
 * Builds bitmap files byte by byte in memory and checks the packed DIB that the reader makes of
 * them: a 40-byte header, a table of 4-byte colours, then the pixels. Most tests chain FileHeader
 * and InfoHeader onto a Bytes buffer and pass it to Read, which opens it as a MemoryFile, calls
 * ReadBmpFile, checks for leaked files, locks and blocks, and returns a copy of the block. Tests
 * that need a read observer, a cap or a failing allocation call the reader directly. Those
 * settings are shared by the whole process, so observers, caps and shell services are put back
 * after use.
 */
#include "readers/bmp_reader.h"

#include "doc/dib.h"
#include "doc/kelvoran_doc.h"
#include "platform/framework/afx.h"
#include "support/bytes.h"
#include "platform/kernel/testing.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using testing_support::Bytes;
using testing_support::MemoryFile;

// The defaults describe a 4 x 2 image at 8 bits whose rows need no padding. A clrUsed of 0 stands
// for the full table, so such a file must carry 256 entries, or 1024 bytes, before its pixels.
struct Info {
  LONG width = 4;
  LONG height = 2;
  WORD bits = 8;
  DWORD compression = BI_RGB;
  DWORD sizeImage = 0;
  DWORD clrUsed = 0;
  DWORD size = 40;
};

// Writes 40 bytes whatever i.size states, so a test can state another header size without changing
// the layout. Returns b for further chaining.
Bytes& InfoHeader(Bytes& b, const Info& i) {
  return b.u32(i.size)
      .s32(i.width)
      .s32(i.height)
      .u16(1)
      .u16(i.bits)
      .u32(i.compression)
      .u32(i.sizeImage)
      .u32(2835)
      .u32(2835)
      .u32(i.clrUsed)
      .u32(0);
}

// Takes 14 bytes, so an info header after it starts at offset 14. With offBits 0 the reader takes
// the pixels straight after the table.
Bytes& FileHeader(Bytes& b, DWORD offBits) { return b.str("BM").u32(0).u16(0).u16(0).u32(offBits); }

// Copies while the block is locked, and leaves freeing it to the caller. The length is GlobalSize,
// so the tests' size checks cover the whole allocation.
std::vector<BYTE> Block(HGLOBAL h) {
  const auto* p = static_cast<const BYTE*>(GlobalLock(h));
  std::vector<BYTE> v(p, p + GlobalSize(h));
  GlobalUnlock(h);
  return v;
}

// The block must hold at least 40 bytes; callers assert its size first, since an empty vector
// means a refused file.
BITMAPINFOHEADER HeaderOf(const std::vector<BYTE>& block) {
  BITMAPINFOHEADER h;
  std::memcpy(&h, block.data(), sizeof h);
  return h;
}

// Reads the bytes as a bitmap file; the block's bytes, or empty for 0.
std::vector<BYTE> Read(const std::vector<BYTE>& file) {
  MemoryFile f("/mem/test.bmp", file);
  // Counted before the read, so that a refusal which leaves its header block behind shows up as a
  // difference.
  const std::size_t blocks = kernel::BlockCount();
  const HGLOBAL h = ReadBmpFile(f.path());
  EXPECT_EQ(kernel::OpenFileCount(), 0u);
  EXPECT_EQ(kernel::LockCount(), 0u);
  if (h == nullptr) {
    EXPECT_EQ(kernel::BlockCount(), blocks);
    return {};
  }
  std::vector<BYTE> v = Block(h);
  GlobalFree(h);
  return v;
}

// Values wrap at 256: Ramp(1024, 7) holds 0 at index 249. Short ramps from 1 hold no 0, so they
// cannot be mistaken for zero-filled pixels.
std::vector<BYTE> Ramp(std::size_t n, unsigned start = 1) {
  std::vector<BYTE> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<BYTE>(start + i);
  return v;
}

TEST(BmpReader, FileHeaderOffsetsLocateTableAndPixels) {
  // 1078 is 14 + 40 + 1024, where the table ends, so nothing is skipped; 2000 leaves a gap of 922
  // bytes that must not reach the block.
  for (DWORD offBits : {1078u, 2000u}) {
    SCOPED_TRACE(offBits);
    Bytes b;
    FileHeader(b, offBits);
    InfoHeader(b, {});
    b.append(Ramp(1024, 7));           // the table, from offset 54
    b.fill(offBits - b.size(), 0xEE);  // skipped
    b.append(Ramp(8));                 // 2 rows of 4
    const auto block = Read(b);
    ASSERT_EQ(block.size(), 40u + 1024 + 8);
    EXPECT_EQ(HeaderOf(block).biSizeImage, 8u);
    EXPECT_EQ(HeaderOf(block).biClrUsed, 256u);
    EXPECT_EQ(std::vector<BYTE>(block.begin() + 40, block.begin() + 1064), Ramp(1024, 7));
    EXPECT_EQ(std::vector<BYTE>(block.begin() + 1064, block.end()), Ramp(8));
  }
}

TEST(BmpReader, APackedDibWithoutFileHeaderReadsStraightOn) {
  Bytes b;
  InfoHeader(b, {.width = 3, .height = 1, .bits = 8, .clrUsed = 2});
  // Two table entries, then one row: 3 pixels padded to 4 bytes.
  b.raw({1, 2, 3, 0, 4, 5, 6, 0}).raw({9, 8, 7, 0});
  const auto block = Read(b);
  ASSERT_EQ(block.size(), 40u + 8 + 4);
  EXPECT_EQ(std::vector<BYTE>(block.begin() + 40, block.end()),
            (std::vector<BYTE>{1, 2, 3, 0, 4, 5, 6, 0, 9, 8, 7, 0}));
}

TEST(BmpReader, CoreHeadersAreWidenedToTheWindowsLayout) {
  Bytes b;
  FileHeader(b, 0);
  b.u32(12).u16(9).u16(0xFFFE).u16(1).u16(1);   // 9 wide, -2 high (signed)
  b.raw({0x10, 0x20, 0x30, 0x40, 0x50, 0x60});  // two triples from offset 26
  b.append(Ramp(8)).fill(20, 0xEE);             // the 40-byte read needs bytes beyond the core header
  const auto block = Read(b);
  ASSERT_EQ(block.size(), 40u + 8 + 8);
  const BITMAPINFOHEADER h = HeaderOf(block);
  EXPECT_EQ(h.biSize, 40u);
  EXPECT_EQ(h.biWidth, 9);
  EXPECT_EQ(h.biHeight, -2);
  EXPECT_EQ(h.biBitCount, 1);
  EXPECT_EQ(h.biClrUsed, 2u);
  EXPECT_EQ(h.biClrImportant, 2u);
  EXPECT_EQ(h.biSizeImage, 8u);
  // Each triple gains a zero fourth byte, so 6 table bytes become 8.
  EXPECT_EQ(std::vector<BYTE>(block.begin() + 40, block.begin() + 48),
            (std::vector<BYTE>{0x10, 0x20, 0x30, 0, 0x40, 0x50, 0x60, 0}));
  EXPECT_EQ(std::vector<BYTE>(block.begin() + 48, block.end()), Ramp(8));
}

TEST(BmpReader, TrueColourImagesHaveNoTableAndComputedSize) {
  Bytes b;
  FileHeader(b, 54);
  // A row is 5 x 3 = 15 bytes, padded to 16; two rows make 32.
  InfoHeader(b, {.width = 5, .height = 2, .bits = 24});
  b.append(Ramp(32));
  const auto block = Read(b);
  ASSERT_EQ(block.size(), 40u + 32);
  EXPECT_EQ(HeaderOf(block).biSizeImage, 32u);
  EXPECT_EQ(HeaderOf(block).biClrUsed, 0u);
}

TEST(BmpReader, OtherHeaderSizesAndShortFilesAreRefused) {
  for (DWORD size : {64u, 108u, 124u, 0u}) {
    Bytes b;
    FileHeader(b, 0);
    InfoHeader(b, {.size = size});
    // Plenty of data follows, so the refusal comes from the stated size and not from a short file.
    b.fill(2000);
    EXPECT_TRUE(Read(b).empty()) << size;
  }
  EXPECT_TRUE(Read(Bytes().str("BM").fill(11)).empty());  // 13 bytes
  Bytes shortInfo;
  FileHeader(shortInfo, 0).u32(40).fill(35);  // 39 of the 40
  EXPECT_TRUE(Read(shortInfo).empty());
  EXPECT_EQ(ReadBmpFile("/no/such.bmp"), nullptr);
  EXPECT_EQ(ReadBmpHeader(HFILE_ERROR), nullptr);
}

TEST(BmpReader, MissingPixelBytesAreZero) {
  Bytes b;
  FileHeader(b, 0);
  InfoHeader(b, {.width = 100, .height = 2, .bits = 8, .clrUsed = 1});
  b.u32(0x00FFFFFF);
  b.append(std::vector<BYTE>(100, 0xAA));  // 200 bytes are needed
  const auto block = Read(b);
  ASSERT_EQ(block.size(), 40u + 4 + 200);
  // The pixels start at 40 + 4 = 44, so this is the last byte the file supplied.
  EXPECT_EQ(block[44 + 99], 0xAA);
  for (std::size_t i = 44 + 100; i < block.size(); ++i) ASSERT_EQ(block[i], 0) << i;
}

TEST(BmpReader, RunLengthDataStaysCompressed) {
  for (DWORD compression : {BI_RLE8, BI_RLE4}) {
    Bytes b;
    FileHeader(b, 0);
    InfoHeader(b, {.width = 4,
                   .height = 1,
                   .bits = compression == BI_RLE8 ? WORD{8} : WORD{4},
                   .compression = compression,
                   .sizeImage = 6,
                   .clrUsed = 1});
    // A run of four pixels, an end of line and an end of bitmap. The stated 6 bytes are kept,
    // though an uncompressed row would take 4.
    b.u32(0).raw({4, 0, 0, 0, 0, 1});
    const auto block = Read(b);
    ASSERT_EQ(block.size(), 40u + 4 + 6);
    EXPECT_EQ(HeaderOf(block).biCompression, compression);
    EXPECT_EQ(HeaderOf(block).biSizeImage, 6u);
    EXPECT_EQ(std::vector<BYTE>(block.end() - 6, block.end()), (std::vector<BYTE>{4, 0, 0, 0, 0, 1}));
  }
}

TEST(BmpReader, AStatedSizeTooSmallForTheRowsGrowsToThem) {
  Bytes b;
  FileHeader(b, 0);
  InfoHeader(b, {.width = 4, .height = 3, .bits = 8, .sizeImage = 5, .clrUsed = 1});
  b.u32(0).append(Ramp(12));
  const auto block = Read(b);
  ASSERT_EQ(block.size(), 40u + 4 + 12);
  EXPECT_EQ(HeaderOf(block).biSizeImage, 12u);
  EXPECT_EQ(std::vector<BYTE>(block.begin() + 44, block.end()), Ramp(12));
}

TEST(BmpReader, ColourCountsBeyondSixteenBitTablesAreRefused) {
  for (DWORD used : {16382u, 65535u}) {
    Bytes b;
    InfoHeader(b, {.width = 1, .height = 1, .bits = 8, .clrUsed = used});
    b.fill(4 * 16400);
    EXPECT_TRUE(Read(b).empty()) << used;
  }
  Bytes fits;
  // The largest count accepted here. Its block is 40 + 65524 + 4 = 65568 bytes, so the limit is on
  // the table and not on a block of 64 KiB.
  InfoHeader(fits, {.width = 1, .height = 1, .bits = 8, .clrUsed = 16381});
  fits.fill(4 * 16381 + 4);
  EXPECT_EQ(Read(fits).size(), 40u + 4 * 16381 + 4);
}

TEST(BmpReader, PixelAreasOverTheMemoryCapAreRefused) {
  Bytes b;
  // 90000 bytes a row times 30000 rows is 2.7 billion, which still fits 32 unsigned bits. The
  // missing pixels alone would not refuse it, as they would read as zero.
  InfoHeader(b, {.width = 30000, .height = 30000, .bits = 24});
  b.fill(100);
  EXPECT_TRUE(Read(b).empty());
  Bytes huge;  // 64-bit size arithmetic: the rows do not fit 32 bits
  InfoHeader(huge, {.width = 0x7FFFFFFF, .height = 0x7FFFFFFF, .bits = 32});
  EXPECT_TRUE(Read(huge).empty());
}

// A picture whose DIB fits the memory cap but whose 32-bit device bitmap
// does not: the document refuses it either way, and the reader reads no
// pixel for it. The memory cap is set between the two sizes.
TEST(BmpReader, NoPixelIsReadForAPictureThatCanNeverBeShown) {
  struct Case {
    const char* name;
    LONG width, height;
    WORD bits;
    std::uint64_t cap;  // the device bitmap needs width x rows x 4
    bool loads;
  };
  // At 8 bits, 100 x 100 pixels take 10000 bytes in the DIB but 40000 in the device bitmap, so a
  // cap of 39999 refuses and 40000 loads. A negative height counts by its magnitude.
  const Case cases[] = {
      {"8-bit, one byte short", 100, 100, 8, 4 * 100 * 100 - 1, false},
      {"8-bit, exactly enough", 100, 100, 8, 4 * 100 * 100, true},
      {"top-down, one byte short", 100, -100, 8, 4 * 100 * 100 - 1, false},
      {"1-bit column", 1, 5000, 1, 4 * 5000 - 1, false},
      {"24-bit, exactly enough", 50, 40, 24, 4 * 50 * 40, true},
  };
  const afx::ShellServices saved = afx::Services();
  std::vector<std::string> messages;
  afx::ShellServices quiet;
  // Records the text in place of showing a box. The lambda refers to the local messages, so the
  // saved services are reinstalled before the test ends.
  quiet.messageBox = [&](const std::string& text, UINT, UINT) {
    messages.push_back(text);
    return IDOK;
  };
  afx::InstallShellServices(quiet);
  const std::uint64_t savedCap = kernel::MemoryCap();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DWORD colors = c.bits <= 8 ? 2 : 0;
    const DWORD cbPixels =
        DibRowBytes(c.width, c.bits) * static_cast<DWORD>(c.height < 0 ? -c.height : c.height);
    Bytes b;
    FileHeader(b, 14 + 40 + 4 * colors);
    InfoHeader(b, {.width = c.width, .height = c.height, .bits = c.bits, .clrUsed = colors});
    for (DWORD i = 0; i < colors; ++i) b.u32(i == 0 ? 0 : 0xFFFFFF);
    b.fill(cbPixels, 0x55);
    MemoryFile f("/mem/unshowable.bmp", b);
    // Stays in force for both the direct read and the document's open below, and is lifted before
    // the next case.
    kernel::SetMemoryCap(c.cap);

    std::vector<UINT> reads;
    kernel::SetReadObserver([&](UINT n) { reads.push_back(n); });
    const HGLOBAL h = ReadBmpFile(f.path());
    // Removed before the document opens the same file, whose reads would otherwise be added to
    // this count.
    kernel::SetReadObserver({});
    // The file header, the info header and the colour table come first.
    const std::size_t headerReads = colors != 0 ? 3 : 2;
    UINT pixelBytesAsked = 0;
    for (std::size_t i = headerReads; i < reads.size(); ++i) pixelBytesAsked += reads[i];
    EXPECT_EQ(h != nullptr, c.loads);
    EXPECT_EQ(pixelBytesAsked, c.loads ? cbPixels : 0u);
    GlobalFree(h);

    messages.clear();
    CKelvoranDoc doc;
    EXPECT_EQ(doc.OnOpenDocument(f.path()), c.loads ? TRUE : FALSE);
    EXPECT_EQ(doc.m_bLoaded, c.loads ? TRUE : FALSE);
    // A refused picture must be reported exactly once, and a loaded one not at all.
    EXPECT_EQ(messages.size(), c.loads ? 0u : 1u);
    EXPECT_EQ(doc.m_hDIB != nullptr, c.loads);
    EXPECT_EQ(doc.m_hBitmap != nullptr, c.loads);
    EXPECT_EQ(doc.m_hPalette != nullptr, c.loads);
    kernel::SetMemoryCap(savedCap);
  }
  afx::InstallShellServices(saved);
  EXPECT_EQ(kernel::LockCount(), 0u);
}

TEST(BmpReader, ReadHugeAsksForAtMost32768BytesAtATime) {
  struct Case {
    DWORD count;
    std::vector<UINT> reads;
  };
  // An exact multiple of 32768 ends without an extra empty read, yet a count of 0 still issues one
  // read of 0 bytes.
  for (const Case& c :
       {Case{3 * 32768 + 100, {32768, 32768, 32768, 100}}, Case{65536, {32768, 32768}}, Case{0, {0}}}) {
    MemoryFile f("/mem/huge", std::vector<BYTE>(c.count, 1));
    // The spare byte gives the count of 0 a real buffer to point at.
    std::vector<BYTE> dest(c.count + 1);
    std::vector<UINT> reads;
    const HFILE h = _lopen(f.path(), OF_READ);
    kernel::SetReadObserver([&](UINT n) { reads.push_back(n); });
    EXPECT_EQ(ReadHuge(h, dest.data(), c.count), c.count);
    kernel::SetReadObserver({});
    _lclose(h);
    EXPECT_EQ(reads, c.reads);
  }
  MemoryFile f("/mem/short", std::vector<BYTE>(40000, 1));
  std::vector<BYTE> dest(70000);
  const HFILE h = _lopen(f.path(), OF_READ);
  // A file that ends early yields 0, not the 40000 bytes it had.
  EXPECT_EQ(ReadHuge(h, dest.data(), 70000), 0u);
  _lclose(h);
}

TEST(BmpReader, AFailedGrowthFreesTheHeaderBlock) {
  Bytes b;
  InfoHeader(b, {.width = 4, .height = 1, .bits = 8});
  b.fill(1024 + 4);
  MemoryFile f("/mem/grow.bmp", b);
  const std::size_t blocks = kernel::BlockCount();
  // Armed just before the read, so that the count starts with the reader's own allocations. The
  // file is complete, which leaves the allocation as the only cause of failure.
  kernel::FailAllocationAfter(1);  // the header block succeeds, its growth fails
  EXPECT_EQ(ReadBmpFile(f.path()), nullptr);
  // A failed GlobalReAlloc leaves the old block allocated, so the count matches only if the reader
  // frees the header block itself.
  EXPECT_EQ(kernel::BlockCount(), blocks);
  EXPECT_EQ(kernel::OpenFileCount(), 0u);
}

}  // namespace
