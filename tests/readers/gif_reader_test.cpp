// The GIF stream: signature, colour tables, extensions, image choice,
// DIB layout and comment text.
#include "readers/gif_load.h"
#include "support/gif_lzw_encoder.h"

#include "doc/kelvoran_doc.h"
#include "platform/framework/afx.h"
#include "platform/kernel/testing.h"

#include <gtest/gtest.h>

namespace {

using gif_test::GifResult;
using gif_test::GifWriter;
using gif_test::LoadGifBytes;

std::vector<std::uint8_t> Ramp(std::size_t n, unsigned modulo) {
  std::vector<std::uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(i % modulo);
  return v;
}

// A 3 x 2 image of a 4-entry table with one comment.
std::vector<BYTE> SmallGif(const std::string& version = "GIF89a") {
  return GifWriter(4, version).Comment({"hi"}).Image(3, 2, {0, 1, 2, 3, 2, 1}, 2).Trailer().Bytes();
}

TEST(GifStream, SignatureNeedsGifTwoDigitsAndALetterLikeByte) {
  const struct {
    const char* version;
    bool accepted;
  } cases[] = {{"GIF87a", true},  {"GIF89a", true},    {"GIF89A", true},    {"GIF00z", true},
               {"GIF8xa", false}, {"gif89a", false},   {"GIF89@", false},   {"GIF89{", false},
               {"GIF8 a", false}, {"GIF89\x7A", true}, {"GIF89\x41", true}, {"GIF89[", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    const GifResult r = LoadGifBytes(SmallGif(c.version));
    EXPECT_EQ(r.hasDib, c.accepted);
    // A refused header is refused before any comment is read.
    EXPECT_EQ(r.hasComment, c.accepted);
    EXPECT_EQ(r.blocksLeft, 0u);
    EXPECT_EQ(r.filesLeft, 0u);
  }
}

TEST(GifStream, AFileCutShortBeforeItsGlobalTableEndsIsRefused) {
  const std::vector<BYTE> whole = GifWriter(4).Image(1, 1, {1}, 2).Bytes();
  const std::size_t headerEnd = 13 + 3 * 4;
  for (std::size_t n = 0; n < headerEnd; ++n) {
    const GifResult r = LoadGifBytes({whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n)});
    EXPECT_FALSE(r.hasDib) << n;
    EXPECT_EQ(r.filesLeft, 0u);
  }
  // Right after the table the stream just ends: no image, no DIB.
  EXPECT_FALSE(LoadGifBytes({whole.begin(), whole.begin() + headerEnd}).hasDib);
}

TEST(GifStream, AGlobalColourTableIsRequiredEvenWithALocalOne) {
  // No global table (size bits 0), then a 6-byte extension: exactly the two
  // entries a reader that overlooked the flag would take as its table before
  // going on to a sound image with a local table.
  auto file = GifWriter(0)
                  .U8(0x21)
                  .U8(0x01)
                  .U8(2)
                  .U8(0x55)
                  .U8(0x66)
                  .U8(0)
                  .Descriptor(2, 1, 0x80 | 1)
                  .Table(4)
                  .Data(2, gif_test::LzwEncode({1, 2}, 2))
                  .Trailer()
                  .Bytes();
  const GifResult r = LoadGifBytes(file);
  EXPECT_FALSE(r.hasDib);
  EXPECT_FALSE(r.hasComment);
  EXPECT_EQ(r.blocksLeft, 0u);
  EXPECT_EQ(r.filesLeft, 0u);

  // With the flag set the same bytes are a 2-entry table and an image.
  file[10] = 0x80;
  const GifResult flagged = LoadGifBytes(file);
  ASSERT_TRUE(flagged.hasDib);
  EXPECT_EQ(flagged.Row(0), (std::vector<unsigned>{1, 0}));
}

TEST(GifLayout, DepthAndColourCountFollowTheGlobalTableSize) {
  // Width 5: rows of 8, 4 and 4 bytes at 256, 16 and 2 colours.
  const struct {
    int entries;
    WORD bitCount;
    DWORD colors;
    DWORD rowBytes;
  } cases[] = {{2, 1, 2, 4},    {4, 4, 16, 4},   {8, 4, 16, 4},    {16, 4, 16, 4},
               {32, 8, 256, 8}, {64, 8, 256, 8}, {128, 8, 256, 8}, {256, 8, 256, 8}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entries);
    std::vector<std::uint8_t> pixels = {0, 1, 0, 1, 1, 1, 0, 1, 0, 0, 1, 1, 0, 1, 0};
    const GifResult r = LoadGifBytes(GifWriter(c.entries).Image(5, 3, pixels, 2).Trailer().Bytes());
    ASSERT_TRUE(r.hasDib);
    EXPECT_EQ(r.header.biSize, 40u);
    EXPECT_EQ(r.header.biWidth, 5);
    EXPECT_EQ(r.header.biHeight, 3);
    EXPECT_EQ(r.header.biPlanes, 1);
    EXPECT_EQ(r.header.biBitCount, c.bitCount);
    EXPECT_EQ(r.header.biCompression, 0u);
    EXPECT_EQ(r.header.biSizeImage, c.rowBytes * 3);
    EXPECT_EQ(r.header.biXPelsPerMeter, 0);
    EXPECT_EQ(r.header.biYPelsPerMeter, 0);
    EXPECT_EQ(r.header.biClrUsed, c.colors);
    EXPECT_EQ(r.header.biClrImportant, c.colors);
    EXPECT_EQ(r.dibBytes, 40 + 4 * c.colors + c.rowBytes * 3);
    EXPECT_EQ(r.dibLocks, 0u);
    for (unsigned y = 0; y < 3; ++y) {
      for (unsigned x = 0; x < 5; ++x) EXPECT_EQ(r.Pixel(x, y), pixels[y * 5 + x]);
    }
    // The table's own entries in order, blue first; those beyond it black.
    for (DWORD i = 0; i < c.colors; ++i) {
      const bool inTable = i < static_cast<DWORD>(c.entries);
      EXPECT_EQ(r.colors[i].rgbRed, inTable ? (i & 0xFF) : 0) << i;
      EXPECT_EQ(r.colors[i].rgbGreen, inTable ? ((2 * i) & 0xFF) : 0) << i;
      EXPECT_EQ(r.colors[i].rgbBlue, inTable ? ((3 * i) & 0xFF) : 0) << i;
      EXPECT_EQ(r.colors[i].rgbReserved, 0) << i;
    }
  }
}

TEST(GifLayout, AReaderUsedAgainBlackensTheEntriesBeyondASmallerGlobalTable) {
  CGifReader reader;
  const GifResult big = LoadGifBytes(GifWriter(256).Image(1, 1, {5}).Bytes(), 0, &reader);
  ASSERT_TRUE(big.hasDib);
  EXPECT_EQ(big.colors[15].rgbRed, 15);
  // Then a 4-entry table in a 16-colour DIB, and a 32-entry one in a
  // 256-colour DIB: nothing of the file before shows beyond the table.
  for (const int entries : {4, 32}) {
    SCOPED_TRACE(entries);
    const GifResult r = LoadGifBytes(GifWriter(entries).Image(1, 1, {1}, 2).Bytes(), 0, &reader);
    ASSERT_TRUE(r.hasDib);
    ASSERT_EQ(r.colors.size(), entries == 4 ? 16u : 256u);
    for (std::size_t i = 0; i < r.colors.size(); ++i) {
      const bool inTable = i < static_cast<std::size_t>(entries);
      EXPECT_EQ(r.colors[i].rgbRed, inTable ? i : 0) << i;
      EXPECT_EQ(r.colors[i].rgbGreen, inTable ? 2 * i : 0) << i;
      EXPECT_EQ(r.colors[i].rgbBlue, inTable ? 3 * i : 0) << i;
      EXPECT_EQ(r.colors[i].rgbReserved, 0) << i;
    }
    EXPECT_EQ(r.blocksLeft, 0u);
  }
}

TEST(GifLayout, ALocalTableGivesTheColoursButNotTheirCount) {
  const std::vector<std::uint8_t> red = {200, 10, 20, 201, 11, 21, 202, 12, 22, 203, 13, 23,
                                         204, 14, 24, 205, 15, 25, 206, 16, 26, 207, 17, 27};
  struct Case {
    int globalEntries;
    int localBits;  // the local table holds 2 << localBits entries
    DWORD colors;
  };
  for (const Case c : {Case{16, 0, 16}, Case{16, 2, 16}, Case{2, 2, 2}, Case{256, 2, 256}}) {
    SCOPED_TRACE(c.globalEntries * 10 + c.localBits);
    const int nLocal = 2 << c.localBits;
    // The bytes after the local table are the code size and data, whatever the sizes.
    const auto file = GifWriter(c.globalEntries)
                          .Descriptor(2, 1, 0x80 | static_cast<unsigned>(c.localBits))
                          .Table(nLocal, red)
                          .Data(2, gif_test::LzwEncode({1, 0}, 2))
                          .Comment({"after"})
                          .Trailer()
                          .Bytes();
    const GifResult r = LoadGifBytes(file);
    ASSERT_TRUE(r.hasDib);
    EXPECT_EQ(r.header.biClrUsed, c.colors);
    for (DWORD i = 0; i < c.colors; ++i) {
      if (i < static_cast<DWORD>(nLocal)) {
        EXPECT_EQ(r.colors[i].rgbRed, 200 + i) << i;
        EXPECT_EQ(r.colors[i].rgbGreen, 10 + i) << i;
        EXPECT_EQ(r.colors[i].rgbBlue, 20 + i) << i;
      } else {
        EXPECT_EQ(r.colors[i].rgbRed + r.colors[i].rgbGreen + r.colors[i].rgbBlue, 0) << i;
      }
    }
    EXPECT_EQ(r.Pixel(0, 0), 1u);
    EXPECT_EQ(r.Pixel(1, 0), 0u);
    EXPECT_EQ(r.comment, "after");
  }
}

TEST(GifStream, OnlyTheChosenImageIsDecodedAndCommentsAnywhereAreJoined) {
  // The second image has a local table; extensions of other kinds are skipped.
  auto withTable = GifWriter(4).Comment({"one"}).Image(2, 1, {1, 2}, 2).Comment({"two"});
  withTable.Descriptor(3, 1, 0x80 | 1).Table(4).Data(2, gif_test::LzwEncode({3, 3, 3}, 2));
  withTable.U8(0x21).U8(0xF9).U8(4).U16(0).U16(0).U8(0);
  withTable.U8(0x21).U8(0x01).U8(12).Str("plain text..").U8(3).Str("abc").U8(0);
  withTable.Comment({"three"}).Trailer();

  const GifResult first = LoadGifBytes(withTable.Bytes(), 0);
  ASSERT_TRUE(first.hasDib);
  EXPECT_EQ(first.header.biWidth, 2);
  EXPECT_EQ(first.Row(0), (std::vector<unsigned>{1, 2}));
  EXPECT_EQ(first.comment, "onetwothree");

  const GifResult second = LoadGifBytes(withTable.Bytes(), 1);
  ASSERT_TRUE(second.hasDib);
  EXPECT_EQ(second.header.biWidth, 3);
  EXPECT_EQ(second.Row(0), (std::vector<unsigned>{3, 3, 3}));
  EXPECT_EQ(second.comment, "onetwothree");

  // No third image: the whole stream is read, comments and all, for nothing.
  const GifResult none = LoadGifBytes(withTable.Bytes(), 2);
  EXPECT_FALSE(none.hasDib);
  EXPECT_EQ(none.comment, "onetwothree");
  EXPECT_EQ(none.blocksLeft, 0u);
}

TEST(GifComments, SubBlocksAreJoinedIntoOneLockedNulEndedBlock) {
  const GifResult r =
      LoadGifBytes(GifWriter(2).Comment({"ab"}).Comment({"cd"}).Image(1, 1, {1}, 2).Trailer().Bytes());
  ASSERT_TRUE(r.hasComment);
  EXPECT_EQ(r.comment, "abcd");
  EXPECT_EQ(r.commentBytes, 5u);
  EXPECT_TRUE(r.commentNulEnded);
  EXPECT_EQ(r.commentLocks, 1u);
  EXPECT_EQ(r.locksLeft, 0u);
  EXPECT_EQ(r.blocksLeft, 0u);
}

TEST(GifComments, TextIsKeptAsItStands) {
  const std::string crlf = "line one\r\nline two\n";
  const std::string withNul(std::string("a\0b", 3));
  const std::string big(255, 'x');
  const GifResult r = LoadGifBytes(
      GifWriter(2).Comment({crlf, withNul, big}).Image(1, 1, {0}, 2).Comment({"\xE9t\xE9"}).Bytes());
  EXPECT_EQ(r.comment, crlf + withNul + big + "\xE9t\xE9");
  EXPECT_EQ(r.commentBytes, r.comment.size() + 1);
}

TEST(GifComments, EmptyCommentsLeaveThePointerNull) {
  GifWriter w(2);
  w.U8(0x21).U8(0xFE).U8(0);  // a comment whose first count is 0
  w.Image(1, 1, {1}, 2).Trailer();
  const GifResult r = LoadGifBytes(w.Bytes());
  EXPECT_TRUE(r.hasDib);
  EXPECT_FALSE(r.hasComment);
  EXPECT_FALSE(LoadGifBytes(GifWriter(2).Image(1, 1, {1}, 2).Trailer().Bytes()).hasComment);
}

TEST(GifComments, ACommentCutShortByTheFileEndsInFFBytes) {
  GifWriter w(2);
  w.Image(1, 1, {1}, 2).U8(0x21).U8(0xFE).U8(2).Str("ok").U8(5).Str("ab");
  const GifResult r = LoadGifBytes(w.Bytes());
  EXPECT_TRUE(r.hasDib);  // no trailer is needed after the image
  EXPECT_EQ(r.comment, "okab\xFF\xFF\xFF");
  EXPECT_EQ(r.commentBytes, 8u);
}

TEST(GifStream, AByteThatStartsNoBlockEndsTheParse) {
  // Before the image: no DIB, but the comment read so far is handed over.
  GifWriter before(2);
  before.Comment({"kept"}).U8(0x00).Image(1, 1, {1}, 2).Trailer();
  const GifResult r1 = LoadGifBytes(before.Bytes());
  EXPECT_FALSE(r1.hasDib);
  EXPECT_EQ(r1.comment, "kept");
  EXPECT_EQ(r1.blocksLeft, 0u);

  // After it: the image stands and nothing more is read.
  GifWriter after(2);
  after.Image(1, 1, {1}, 2).U8(0x3A).Comment({"never"});
  const GifResult r2 = LoadGifBytes(after.Bytes());
  EXPECT_TRUE(r2.hasDib);
  EXPECT_FALSE(r2.hasComment);

  // The trailer ends the parse too.
  GifWriter trailer(2);
  trailer.Image(1, 1, {1}, 2).Trailer().Comment({"never"});
  EXPECT_FALSE(LoadGifBytes(trailer.Bytes()).hasComment);
}

TEST(GifStream, ADescriptorCutShortEndsTheParse) {
  GifWriter w(2);
  w.Comment({"c"}).U8(0x2C).U16(0).U16(0).U16(1);
  const GifResult r = LoadGifBytes(w.Bytes());
  EXPECT_FALSE(r.hasDib);
  EXPECT_EQ(r.comment, "c");
}

TEST(GifStream, AMissingFileGivesNothing) {
  CGifReader reader;
  char* lpComment = reinterpret_cast<char*>(&reader);
  EXPECT_EQ(reader.ReadGif("/memory/no such file.gif", 0, &lpComment), nullptr);
  EXPECT_EQ(lpComment, nullptr);
  EXPECT_EQ(kernel::OpenFileCount(), 0u);
}

TEST(GifStream, AReaderCanReadTwice) {
  const auto file = SmallGif();
  const testing_support::MemoryFile mf("/memory/twice.gif", file);
  CGifReader reader;
  for (int i = 0; i < 2; ++i) {
    char* lpComment = nullptr;
    const HGLOBAL h = reader.ReadGif(mf.path(), 0, &lpComment);
    ASSERT_NE(h, nullptr);
    ASSERT_NE(lpComment, nullptr);
    EXPECT_STREQ(lpComment, "hi");
    const HGLOBAL hComment = GlobalHandle(lpComment);
    GlobalUnlock(hComment);
    GlobalFree(hComment);
    GlobalFree(h);
  }
}

// Every way the file may be cut short, and every allocation that may fail,
// ends with the file closed and nothing held but the comment block.
TEST(GifStream, CutShortAnywhereOrShortOfMemoryLeavesOnlyTheComment) {
  const auto whole = GifWriter(16)
                         .Comment({"first", "second"})
                         .Image(9, 7, Ramp(63, 16), 4, 0x40)
                         .Comment({"last"})
                         .Trailer()
                         .Bytes();
  for (std::size_t n = 0; n <= whole.size(); ++n) {
    SCOPED_TRACE(n);
    const GifResult r = LoadGifBytes({whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n)});
    EXPECT_EQ(r.blocksLeft, 0u);
    EXPECT_EQ(r.locksLeft, 0u);
    EXPECT_EQ(r.filesLeft, 0u);
    if (r.hasComment) {
      EXPECT_EQ(r.commentLocks, 1u);
    }
  }
  const GifResult full = LoadGifBytes(whole);
  ASSERT_TRUE(full.hasDib);
  for (long k = 0;; ++k) {
    SCOPED_TRACE(k);
    kernel::FailAllocationAfter(k);
    const GifResult r = LoadGifBytes(whole);
    kernel::FailAllocationAfter(-1);
    EXPECT_EQ(r.blocksLeft, 0u);
    EXPECT_EQ(r.locksLeft, 0u);
    EXPECT_EQ(r.filesLeft, 0u);
    // The text gathered before the failure is handed over.
    EXPECT_EQ(full.comment.compare(0, r.comment.size(), r.comment), 0);
    if (r.hasDib) {
      EXPECT_EQ(r.bits, full.bits);
      EXPECT_EQ(r.comment, full.comment);
      EXPECT_GE(k, 7);  // buffer, 2 comment steps, DIB and its growth, 4 work areas
      break;
    }
  }
}

TEST(GifDocument, ACommentBeforeAFailedImageIsHandedToTheDocument) {
  GifWriter w(2);
  w.Comment({"still here"}).U8(0x99);
  const testing_support::MemoryFile mf("/memory/comment only.gif", w.Bytes());
  const std::size_t blocks = kernel::BlockCount();
  const std::size_t locks = kernel::LockCount();
  std::vector<std::string> messages;
  afx::ShellServices services = afx::Services();
  const afx::ShellServices saved = services;
  services.messageBox = [&](const std::string& text, UINT, UINT) {
    messages.push_back(text);
    return 1;
  };
  afx::InstallShellServices(services);
  {
    CKelvoranDoc doc;
    EXPECT_FALSE(doc.OnOpenDocument(mf.path()));
    EXPECT_FALSE(doc.m_bLoaded);
    EXPECT_EQ(doc.m_hDIB, nullptr);
    ASSERT_NE(doc.m_lpComment, nullptr);
    EXPECT_STREQ(doc.m_lpComment, "still here");
    EXPECT_EQ(kernel::BlockCount(), blocks + 1);
    EXPECT_EQ(kernel::LockCount(), locks + 1);
  }
  afx::InstallShellServices(saved);
  EXPECT_EQ(messages.size(), 1u);
  EXPECT_EQ(kernel::BlockCount(), blocks);
  EXPECT_EQ(kernel::LockCount(), locks);
}

}  // namespace
