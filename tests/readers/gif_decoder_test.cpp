// The LZW decoder and row placement: code widths, the code table, the
// interlace passes and the packing of 4- and 1-bit rows.
#include "readers/gif_load.h"
#include "support/gif_lzw_encoder.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using gif_test::GifResult;
using gif_test::GifWriter;
using gif_test::LoadGifBytes;
using gif_test::LzwEncode;
using gif_test::LzwOptions;
using gif_test::PackCodes;

using Pixels = std::vector<std::uint8_t>;

// One image of the given global table size and hand-made code bytes.
std::vector<BYTE> WithCodes(int entries, unsigned width, unsigned height, int minCodeSize,
                            const std::vector<BYTE>& codeBytes, unsigned packed = 0) {
  return GifWriter(entries)
      .Descriptor(width, height, packed)
      .Data(minCodeSize, codeBytes)
      .Comment({"end"})
      .Trailer()
      .Bytes();
}

std::vector<unsigned> AllPixels(const GifResult& r) {
  std::vector<unsigned> out;
  for (unsigned y = 0; y < static_cast<unsigned>(r.header.biHeight); ++y) {
    const auto row = r.Row(y);
    out.insert(out.end(), row.begin(), row.end());
  }
  return out;
}

std::vector<unsigned> Widen(const Pixels& p) { return {p.begin(), p.end()}; }

Pixels Noise(std::size_t n, unsigned colors, unsigned seed) {
  std::mt19937 gen(seed);
  Pixels p(n);
  for (auto& v : p) v = static_cast<std::uint8_t>(gen() % colors);
  return p;
}

// DecodeImage's own result, on the bytes that follow the descriptor.
int DecodeResultOf(const std::vector<BYTE>& data) {
  const testing_support::MemoryFile mf("/memory/data", data);
  CGifReader reader;
  reader.m_hFile = _lopen(mf.path(), OF_READ);
  const int nResult = reader.DecodeImage(1);
  reader.CloseFile();
  return nResult;
}

TEST(GifDecoder, MinimumCodeSizesFrom2To9AreAccepted) {
  EXPECT_EQ(DecodeResultOf({}), GIF_NO_CODE_SIZE);
  EXPECT_EQ(DecodeResultOf({1}), GIF_BAD_CODE_SIZE);
  EXPECT_EQ(DecodeResultOf({10}), GIF_BAD_CODE_SIZE);
  EXPECT_EQ(DecodeResultOf({0}), GIF_BAD_CODE_SIZE);
  EXPECT_EQ(DecodeResultOf({2}), GIF_DECODED);

  CGifReader reader;
  reader.InitDecoder(9);
  EXPECT_EQ(reader.m_nClearCode, 512);
  EXPECT_EQ(reader.m_nEndCode, 513);
  EXPECT_EQ(reader.m_nFirstFree, 514);
  EXPECT_EQ(reader.m_nNextCode, 514);
  EXPECT_EQ(reader.m_nCodeSize, 10);
  EXPECT_EQ(reader.m_nCodeLimit, 1024);

  // Size 9 streams start with 10-bit codes and decode like any other.
  const Pixels p = Noise(300, 256, 1);
  const GifResult r = LoadGifBytes(GifWriter(256).Image(20, 15, p, 9).Trailer().Bytes());
  EXPECT_EQ(AllPixels(r), Widen(p));
  const GifResult hand = LoadGifBytes(
      WithCodes(256, 3, 1, 9, PackCodes({{512, 10}, {7, 10}, {300, 10}, {514, 10}, {513, 10}})));
  EXPECT_EQ(AllPixels(hand), (std::vector<unsigned>{7, 300 & 0xFF, 7}));
}

TEST(GifDecoder, ABadCodeSizeLeavesTheDataToTheStreamParser) {
  // The byte after the code size is read as the next block introducer:
  // here it starts a comment, and the image stays colour index 0.
  for (unsigned size : {1u, 10u}) {
    GifWriter w(4);
    w.Descriptor(2, 2).U8(size).Comment({"after"}).Trailer();
    const GifResult r = LoadGifBytes(w.Bytes());
    ASSERT_TRUE(r.hasDib);
    EXPECT_EQ(AllPixels(r), (std::vector<unsigned>{0, 0, 0, 0}));
    EXPECT_EQ(r.comment, "after");
  }
}

TEST(GifDecoder, CodesWidenAfterCode7IsAddedAtCodeSize2) {
  // clear, 1 (first of the table: no entry), 6 = "1 1" adds 6, 7 = "1 1 1"
  // adds 7 and widens the codes to 4 bits, 8 = "1 1 1 1", end.
  const GifResult r =
      LoadGifBytes(WithCodes(4, 10, 1, 2, PackCodes({{4, 3}, {1, 3}, {6, 3}, {7, 3}, {8, 4}, {5, 4}})));
  EXPECT_EQ(AllPixels(r), std::vector<unsigned>(10, 1));
  EXPECT_EQ(r.comment, "end");
}

TEST(GifDecoder, ACodeAtOrAboveTheNextFreeCodeRepeatsTheOldStringsFirstCharacter) {
  // Equal to the next free code: "2" then its first character.
  EXPECT_EQ(AllPixels(LoadGifBytes(
                WithCodes(4, 4, 1, 2, PackCodes({{4, 3}, {1, 3}, {2, 3}, {7, 3}, {5, 4}})))),
            (std::vector<unsigned>{1, 2, 2, 2}));
  // Above it (7 while 6 is next): decoded as if it were 6.
  EXPECT_EQ(AllPixels(LoadGifBytes(WithCodes(4, 3, 1, 2, PackCodes({{4, 3}, {3, 3}, {7, 3}, {5, 3}})))),
            (std::vector<unsigned>{3, 3, 3}));
  // The first code after a clear at or above the first free code is 0.
  // Then 2, and 6 = "0 2": the line of 3 ends inside that string.
  EXPECT_EQ(AllPixels(LoadGifBytes(
                WithCodes(4, 3, 1, 2, PackCodes({{4, 3}, {6, 3}, {2, 3}, {6, 3}, {5, 4}})))),
            (std::vector<unsigned>{0, 2, 0}));
}

TEST(GifDecoder, AStreamWithoutALeadingClearCodeDecodesAsIfItHadOne) {
  // The first code adds no entry, so 6 is next: "1 1".
  const GifResult r = LoadGifBytes(WithCodes(4, 3, 1, 2, PackCodes({{1, 3}, {6, 3}, {5, 3}})));
  EXPECT_EQ(AllPixels(r), (std::vector<unsigned>{1, 1, 1}));
  const Pixels p = Noise(64 * 40, 16, 2);
  LzwOptions noClear;
  noClear.leadingClear = false;
  EXPECT_EQ(AllPixels(LoadGifBytes(GifWriter(16).Image(64, 40, p, 4, 0, noClear).Bytes())), Widen(p));
}

TEST(GifDecoder, RoundTripsAcrossClearCodesAndSubBlockSizes) {
  for (int minCodeSize : {2, 3, 4, 5, 8}) {
    SCOPED_TRACE(minCodeSize);
    const unsigned colors = 1u << minCodeSize;
    const int entries = static_cast<int>(std::min(colors, 256u));
    // Enough noise to fill the table several times over.
    const Pixels p = Noise(300 * 97, std::min(colors, 256u), static_cast<unsigned>(minCodeSize));
    for (std::size_t most : {1u, 7u, 255u}) {
      const auto codes = LzwEncode(p, minCodeSize);
      GifWriter w(entries);
      w.Descriptor(300, 97).Data(minCodeSize, codes, most).Trailer();
      const GifResult r = LoadGifBytes(w.Bytes());
      ASSERT_TRUE(r.hasDib);
      EXPECT_EQ(AllPixels(r), Widen(p)) << most;
    }
  }
}

TEST(GifDecoder, AFullTableGoesOnWithoutNewEntriesUntilAClearCode) {
  LzwOptions noReset;
  noReset.clearWhenFull = false;
  gif_test::LzwEncoder encoder(8, noReset);
  Pixels p = Noise(200 * 200, 256, 3);
  // A stretch of runs after the noise, coded with the full table's strings.
  for (int i = 0; i < 5000; ++i) p.push_back(static_cast<std::uint8_t>(i / 50 % 4));
  p.resize(200 * 226);
  const auto codes = encoder.Encode(p);
  ASSERT_TRUE(encoder.FilledTable());
  const GifResult r =
      LoadGifBytes(GifWriter(256).Descriptor(200, 226).Data(8, codes).Comment({"end"}).Bytes());
  EXPECT_EQ(AllPixels(r), Widen(p));
  EXPECT_EQ(r.comment, "end");  // the stream was left just after the data
}

TEST(GifRows, ANonInterlacedImageFillsRowsFromTheTopAndRow0IsLastInMemory) {
  const Pixels p = {1, 1, 2, 2, 3, 3};
  const GifResult r = LoadGifBytes(GifWriter(256).Image(2, 3, p).Bytes());
  ASSERT_TRUE(r.hasDib);
  EXPECT_EQ(r.bits, (std::vector<BYTE>{3, 3, 0, 0, 2, 2, 0, 0, 1, 1, 0, 0}));
}

TEST(GifRows, InterlacedLinesGoToTheRowsOfTheFourPasses) {
  const std::vector<std::vector<unsigned>> cases = {
      {0, 8, 4, 2, 6, 1, 3, 5, 7, 9},
      {0, 2, 1},
      {0, 1},
      {0, 2, 1, 3},
      {0},
      {0, 4, 2, 1, 3},
      {0, 8, 16, 4, 12, 2, 6, 10, 14, 1, 3, 5, 7, 9, 11, 13, 15}};
  for (const auto& rows : cases) {
    const auto height = static_cast<unsigned>(rows.size());
    SCOPED_TRACE(height);
    // Line i holds the value i + 1.
    Pixels p;
    for (unsigned i = 0; i < height; ++i) p.insert(p.end(), 3, static_cast<std::uint8_t>(i + 1));
    const GifResult r = LoadGifBytes(GifWriter(256).Image(3, height, p, 8, 0x40).Bytes());
    ASSERT_TRUE(r.hasDib);
    for (unsigned i = 0; i < height; ++i) {
      EXPECT_EQ(r.Row(rows[i]), std::vector<unsigned>(3, i + 1)) << "line " << i;
    }
  }
}

TEST(GifRows, FourAndOneBitRowsArePackedLeftPixelHigh) {
  const GifResult r16 = LoadGifBytes(GifWriter(16).Image(5, 1, {1, 2, 3, 4, 5}, 4).Bytes());
  EXPECT_EQ(r16.bits, (std::vector<BYTE>{0x12, 0x34, 0x50, 0x00}));
  const GifResult r2 =
      LoadGifBytes(GifWriter(2).Image(10, 1, {1, 0, 1, 1, 0, 0, 0, 1, 1, 1}, 2).Bytes());
  EXPECT_EQ(r2.bits, (std::vector<BYTE>{0xB1, 0xC0, 0x00, 0x00}));
}

// Reads a 2-row image whose pixels are all the highest colour, then, with
// the layout the reader chose for it, stores `line` over row 1 (the first
// DIB row in memory): the DIB's bits.
std::vector<BYTE> StoredOverFilledRows(int entries, unsigned width, int minCodeSize,
                                       const Pixels& line) {
  const Pixels full(width * 2, static_cast<std::uint8_t>(entries - 1));
  const testing_support::MemoryFile mf("/memory/filled.gif",
                                       GifWriter(entries).Image(width, 2, full, minCodeSize).Bytes());
  CGifReader reader;
  char* lpComment = nullptr;
  const HGLOBAL hDIB = reader.ReadGif(mf.path(), 0, &lpComment);
  if (hDIB == nullptr) return {};
  auto* lpHeader = static_cast<BITMAPINFOHEADER*>(GlobalLock(hDIB));
  BYTE* lpBits = reinterpret_cast<BYTE*>(lpHeader) + DibBitsOffset(lpHeader);
  reader.m_lpBits = lpBits;
  EXPECT_EQ(reader.StoreRow(1, line.data(), static_cast<DWORD>(line.size())), 1);
  reader.m_lpBits = nullptr;
  std::vector<BYTE> bits(lpBits, lpBits + lpHeader->biSizeImage);
  GlobalUnlock(hDIB);
  GlobalFree(hDIB);
  return bits;
}

TEST(GifRows, AStoredPixelReplacesItsOwnBitsAndKeepsItsNeighbours) {
  // Five pixels of 15, then three new ones over the first row in memory.
  EXPECT_EQ(StoredOverFilledRows(16, 5, 4, {1, 2, 0}),
            (std::vector<BYTE>{0x12, 0x0F, 0xF0, 0x00, 0xFF, 0xFF, 0xF0, 0x00}));
  // Ten pixels of 1, then 0, 1, 0 over the first three.
  EXPECT_EQ(StoredOverFilledRows(2, 10, 2, {0, 1, 0}),
            (std::vector<BYTE>{0x5F, 0xC0, 0x00, 0x00, 0xFF, 0xC0, 0x00, 0x00}));
  // Over a whole row, every pixel takes the new value.
  EXPECT_EQ(StoredOverFilledRows(2, 10, 2, {0, 0, 1, 0, 1, 1, 0, 1, 0, 0}),
            (std::vector<BYTE>{0x2D, 0x00, 0x00, 0x00, 0xFF, 0xC0, 0x00, 0x00}));
}

TEST(GifRows, ValuesBeyondTheColourCountWrapInPackedRowsAndKeepTheLow8Bits) {
  // 17 in a 16-colour DIB is 1; 3 in a 2-colour DIB is 1.
  EXPECT_EQ(LoadGifBytes(GifWriter(16).Image(2, 1, {17, 31}, 5).Bytes()).bits,
            (std::vector<BYTE>{0x1F, 0, 0, 0}));
  EXPECT_EQ(LoadGifBytes(GifWriter(2).Image(3, 1, {3, 2, 5}, 3).Bytes()).bits,
            (std::vector<BYTE>{0xA0, 0, 0, 0}));
  // At 8 bits a root code of 300 (code size 9) is stored as 44.
  const GifResult r =
      LoadGifBytes(WithCodes(256, 1, 1, 9, PackCodes({{512, 10}, {300, 10}, {513, 10}})));
  EXPECT_EQ(r.Pixel(0, 0), 44u);
}

TEST(GifRows, The8BitRowKeepsItsRightmostColumnAndPaddingStaysZero) {
  const Pixels p = {9, 8, 7, 6, 5, 4, 3, 2, 1, 9, 8, 7, 6, 5};
  const GifResult r = LoadGifBytes(GifWriter(256).Image(7, 2, p).Bytes());
  EXPECT_EQ(r.bits, (std::vector<BYTE>{2, 1, 9, 8, 7, 6, 5, 0, 9, 8, 7, 6, 5, 4, 3, 0}));
}

TEST(GifRows, AnIncompleteLineIsNotStored) {
  // End code after one and a half lines.
  const GifResult ended =
      LoadGifBytes(GifWriter(256).Image(4, 3, {1, 2, 3, 4, 5, 6}).Comment({"c"}).Bytes());
  EXPECT_EQ(AllPixels(ended), (std::vector<unsigned>{1, 2, 3, 4, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(ended.comment, "c");

  // The file ends inside the data: the completed lines stay. Twelve pixels
  // that repeat no pair are a clear code, twelve 9-bit codes and the end
  // code: 16 bytes, here in sub-blocks of 4. Cut inside the last one, the
  // data ends after byte 11, which completes pixel 8: rows 0 and 1 and the
  // first pixel of row 2.
  const Pixels p = {11, 12, 13, 14, 21, 22, 23, 24, 31, 32, 33, 34};
  const auto codes = LzwEncode(p, 8);
  ASSERT_EQ(codes.size(), 16u);
  const auto whole = GifWriter(256).Descriptor(4, 3).Data(8, codes, 4).Bytes();
  const GifResult full = LoadGifBytes(whole);
  EXPECT_EQ(AllPixels(full), Widen(p));
  const auto cut = std::vector<BYTE>(whole.begin(), whole.end() - 3);
  const GifResult r = LoadGifBytes(cut);
  ASSERT_TRUE(r.hasDib);
  EXPECT_EQ(AllPixels(r), (std::vector<unsigned>{11, 12, 13, 14, 21, 22, 23, 24, 0, 0, 0, 0}));
  EXPECT_EQ(r.blocksLeft, 0u);
  EXPECT_EQ(r.filesLeft, 0u);
}

TEST(GifRows, LinesBeyondTheImageAreDroppedAndTheRowCursorNeverWraps) {
  // Three rows of 2, then 65536 more lines of 1: a 16-bit cursor would come
  // round to rows 0 to 2 again.
  Pixels p(3, 2);
  p.resize(3 + 65536, 1);
  const GifResult r = LoadGifBytes(GifWriter(4).Image(1, 3, p, 2).Comment({"end"}).Bytes());
  EXPECT_EQ(AllPixels(r), (std::vector<unsigned>{2, 2, 2}));
  EXPECT_EQ(r.comment, "end");  // decoded to the end code
  // Interlaced the same way: pass 3 runs on past the image.
  const GifResult ri = LoadGifBytes(GifWriter(4).Image(1, 3, p, 2, 0x40).Comment({"end"}).Bytes());
  EXPECT_EQ(AllPixels(ri), (std::vector<unsigned>{2, 2, 2}));
  EXPECT_EQ(ri.comment, "end");
}

TEST(GifRows, LinesWiderThanTheLineBufferDecodeLikeAnyOther) {
  for (unsigned width : {16383u, 16384u, 16385u, 40000u, 65535u}) {
    SCOPED_TRACE(width);
    const Pixels p = Noise(width * 2, 256, width);
    const GifResult r = LoadGifBytes(GifWriter(256).Image(width, 2, p).Bytes());
    ASSERT_TRUE(r.hasDib);
    EXPECT_EQ(AllPixels(r), Widen(p));
  }
  // The widest image pads its 1-bit rows to 65536 pixels.
  const Pixels bw = Noise(65535 * 2, 2, 9);
  const GifResult r = LoadGifBytes(GifWriter(2).Image(65535, 2, bw, 2).Bytes());
  ASSERT_TRUE(r.hasDib);
  EXPECT_EQ(r.header.biSizeImage, 2u * 8192u);
  EXPECT_EQ(AllPixels(r), Widen(bw));
}

TEST(GifRows, TheTallestImageFillsEveryRowAlsoInterlaced) {
  Pixels p(65535);
  for (std::size_t i = 0; i < p.size(); ++i) p[i] = static_cast<std::uint8_t>(i * 7 % 251);
  const GifResult plain = LoadGifBytes(GifWriter(256).Image(1, 65535, p).Bytes());
  ASSERT_TRUE(plain.hasDib);
  EXPECT_EQ(AllPixels(plain), Widen(p));
  // Interlaced, line i lands in the i-th row of the pass order.
  std::vector<unsigned> order;
  for (const auto& [first, step] : {std::pair{0u, 8u}, {4u, 8u}, {2u, 4u}, {1u, 2u}}) {
    for (unsigned row = first; row < 65535; row += step) order.push_back(row);
  }
  const GifResult interlaced = LoadGifBytes(GifWriter(256).Image(1, 65535, p, 8, 0x40).Bytes());
  ASSERT_TRUE(interlaced.hasDib);
  for (std::size_t i = 0; i < order.size(); ++i) {
    ASSERT_EQ(interlaced.Pixel(0, order[i]), p[i]) << "line " << i;
  }
}

TEST(GifRows, ZeroWidthOrHeightDecodesNothingAndWritesNothing) {
  const Pixels p = Noise(500, 256, 5);
  const GifResult noColumns = LoadGifBytes(GifWriter(256).Image(0, 5, p).Comment({"end"}).Bytes());
  ASSERT_TRUE(noColumns.hasDib);
  EXPECT_EQ(noColumns.header.biSizeImage, 0u);
  EXPECT_EQ(noColumns.comment, "end");
  const GifResult noRows = LoadGifBytes(GifWriter(256).Image(5, 0, p).Comment({"end"}).Bytes());
  ASSERT_TRUE(noRows.hasDib);
  EXPECT_EQ(noRows.header.biSizeImage, 0u);
  EXPECT_EQ(noRows.comment, "end");
}

TEST(GifDecoder, ATerminatorInsideACodeEndsTheImageDataThere) {
  // 8 pixels' codes, cut before the end code by a terminator; the parser
  // goes on with the byte after it.
  const auto codes = LzwEncode({1, 2, 3, 4, 5, 6, 7, 8}, 8, LzwOptions{true, false, true});
  GifWriter w(256);
  w.Descriptor(4, 3).U8(8).Raw(gif_test::SubBlocks(codes)).Comment({"next"}).Trailer();
  const GifResult r = LoadGifBytes(w.Bytes());
  EXPECT_EQ(AllPixels(r), (std::vector<unsigned>{1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 0}));
  EXPECT_EQ(r.comment, "next");
}

TEST(GifDecoder, APrefixChainTooLongForTheStackEndsTheImage) {
  // clear, 1, 7 (above the next free code 6: entry 6 = 1 1, old code 7),
  // 6 (entry 7 = its own prefix + 1), 7 (a chain that loops).
  const auto loop = PackCodes({{4, 3}, {1, 3}, {7, 3}, {6, 3}, {7, 4}, {1, 4}, {5, 4}});
  GifWriter w(4);
  // The rest of the image's sub-blocks are skipped, and the parser goes on.
  w.Descriptor(5, 2).U8(2).Raw(gif_test::SubBlocks(loop, 255, false)).U8(3).Raw({1, 2, 3}).U8(0);
  w.Comment({"next"}).Trailer();
  const GifResult r = LoadGifBytes(w.Bytes());
  ASSERT_TRUE(r.hasDib);
  EXPECT_EQ(AllPixels(r), (std::vector<unsigned>{1, 1, 1, 1, 1, 0, 0, 0, 0, 0}));
  EXPECT_EQ(r.comment, "next");
}

}  // namespace
