// Hostile GIF input decided at once: decoding stops with the last row, and
// an image that can never become a device bitmap is refused before any of
// its pixels is decoded, with the document left as such a load leaves it.
#include "doc/kelvoran_doc.h"
#include "platform/framework/afx.h"
#include "platform/gdi/gdi.h"
#include "readers/gif_load.h"
#include "support/gif_lzw_encoder.h"
#include "platform/kernel/limits.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using gif_test::GifResult;
using gif_test::GifWriter;
using gif_test::LoadGifBytes;
using Pixels = std::vector<std::uint8_t>;

class CapGuard {
 public:
  explicit CapGuard(std::uint64_t cap) : saved_(kernel::MemoryCap()) { kernel::SetMemoryCap(cap); }
  ~CapGuard() { kernel::SetMemoryCap(saved_); }
  CapGuard(const CapGuard&) = delete;
  CapGuard& operator=(const CapGuard&) = delete;

 private:
  std::uint64_t saved_;
};

struct StopCase {
  const char* name;
  unsigned width, height, packed;
  DWORD wantRow;  // where the row cursor stays
  int wantPass;
};

TEST(GifEarlyStop, DecodingEndsWithTheLastRowAndTheParserGoesOnAfterTheData) {
  // Each image carries 40 lines more than it has rows; once the last row is
  // stored the cursor stays where that line left it, and the comment after
  // the data is still found.
  const StopCase cases[] = {
      {"plain", 3, 5, 0, 5, 0},
      {"one row", 7, 1, 0, 1, 0},
      {"interlaced 10 rows", 2, 10, 0x40, 11, 3},
      {"interlaced 1 row", 4, 1, 0x40, 1, 3},
  };
  for (const StopCase& c : cases) {
    SCOPED_TRACE(c.name);
    Pixels p((c.height + 40) * c.width);
    for (std::size_t i = 0; i < p.size(); ++i) p[i] = static_cast<std::uint8_t>(i * 37 % 251 + 1);
    CGifReader reader;
    const GifResult r = LoadGifBytes(GifWriter(256)
                                         .Comment({"a"})
                                         .Image(c.width, c.height, p, 8, c.packed)
                                         .Comment({"b"})
                                         .Trailer()
                                         .Bytes(),
                                     0, &reader);
    ASSERT_TRUE(r.hasDib);
    EXPECT_EQ(reader.m_nRow, c.wantRow);
    EXPECT_EQ(reader.m_nPass, c.wantPass);
    EXPECT_EQ(r.comment, "ab");
    EXPECT_NE(r.Pixel(c.width - 1, c.height - 1), 0u);
  }
}

TEST(GifEarlyStop, AStoredImageEndsTheDataEvenWhenItsRestIsDamaged) {
  // After the two rows come codes above the next free one, a code stream
  // that never ends and a missing terminator; the parse goes on after the
  // first terminator found.
  const Pixels p = {1, 2, 3, 4, 5, 6};
  auto codes = gif_test::LzwEncode(p, 8, gif_test::LzwOptions{true, false, true});
  codes.insert(codes.end(), 300, 0xFF);
  CGifReader reader;
  GifWriter w(256);
  w.Descriptor(3, 2).U8(8).Raw(gif_test::SubBlocks(codes, 200)).Comment({"after"}).Trailer();
  const GifResult r = LoadGifBytes(w.Bytes(), 0, &reader);
  ASSERT_TRUE(r.hasDib);
  EXPECT_EQ(reader.m_nRow, 2u);
  EXPECT_EQ(r.Row(0), (std::vector<unsigned>{1, 2, 3}));
  EXPECT_EQ(r.Row(1), (std::vector<unsigned>{4, 5, 6}));
  EXPECT_EQ(r.comment, "after");
}

// A 2-colour image of width x height whose data is one pixel and the end code,
// with a comment before it and one after.
std::vector<BYTE> OnePixel2Colour(unsigned width, unsigned height) {
  return GifWriter(2)
      .Comment({"before"})
      .Descriptor(width, height)
      .Data(2, gif_test::PackCodes({{4, 3}, {1, 3}, {5, 3}}))
      .Comment({"after"})
      .Trailer()
      .Bytes();
}

TEST(GifUnshowable, AnImageWithoutRoomForItsDeviceBitmapIsRefusedUndecodedWithoutItsText) {
  // 1024 x 1024 at 1 bit: a DIB of 128 KiB, a device bitmap of 4 MiB.
  const CapGuard cap(4u << 20);
  const std::vector<BYTE> fits = OnePixel2Colour(1024, 1024);
  const GifResult shown = LoadGifBytes(fits);
  EXPECT_TRUE(shown.hasDib);
  EXPECT_EQ(shown.comment, "beforeafter");

  CGifReader reader;
  const GifResult refused = LoadGifBytes(OnePixel2Colour(1024, 1025), 0, &reader);
  EXPECT_FALSE(refused.hasDib);
  EXPECT_FALSE(refused.hasComment);
  EXPECT_EQ(reader.m_nRow, 0u);  // no line was decoded
  EXPECT_EQ(refused.blocksLeft, 0u);
  EXPECT_EQ(refused.locksLeft, 0u);
  EXPECT_EQ(refused.filesLeft, 0u);
}

TEST(GifUnshowable, ADibOverTheCapStaysTheReadersFailureWithItsTextHandedOver) {
  // The DIB itself cannot be had: refused as before, the text read until
  // then still belongs to the caller.
  const CapGuard cap(64u << 10);
  const GifResult r = LoadGifBytes(OnePixel2Colour(1024, 1024));
  EXPECT_FALSE(r.hasDib);
  EXPECT_EQ(r.comment, "before");
  EXPECT_EQ(r.blocksLeft, 0u);
}

// Records the messages the document shows while it lives.
class MessageRecorder {
 public:
  MessageRecorder() : saved_(afx::Services()) {
    afx::ShellServices s;
    s.messageBox = [this](const std::string& text, UINT, UINT) {
      messages.push_back(text);
      return IDOK;
    };
    afx::InstallShellServices(s);
  }
  ~MessageRecorder() { afx::InstallShellServices(saved_); }
  MessageRecorder(const MessageRecorder&) = delete;
  MessageRecorder& operator=(const MessageRecorder&) = delete;

  std::vector<std::string> messages;

 private:
  afx::ShellServices saved_;
};

TEST(GifUnshowable, TheDocumentEndsAsBeforeOnEitherSideOfTheCap) {
  {
    MessageRecorder recorder;
    const std::vector<std::string>& messages = recorder.messages;
    const CapGuard cap(4u << 20);
    const testing_support::MemoryFile fits("/pics/fits.gif", OnePixel2Colour(1024, 1024));
    const testing_support::MemoryFile over("/pics/over.gif", OnePixel2Colour(1024, 1025));
    CKelvoranDoc doc;
    EXPECT_TRUE(doc.OnOpenDocument(fits.path()));
    EXPECT_TRUE(doc.m_bLoaded);
    ASSERT_NE(doc.m_lpComment, nullptr);
    EXPECT_EQ(std::string(doc.m_lpComment), "beforeafter");
    EXPECT_FALSE(doc.OnOpenDocument(over.path()));
    EXPECT_FALSE(doc.m_bLoaded);
    EXPECT_EQ(doc.m_hDIB, nullptr);
    EXPECT_EQ(doc.m_hPalette, nullptr);
    EXPECT_EQ(doc.m_hBitmap, nullptr);
    EXPECT_EQ(doc.m_lpComment, nullptr);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "File /pics/over.gif\n is in an unknown image format!");
  }
  EXPECT_EQ(gdi::BitmapCount(), 0u);
  EXPECT_EQ(gdi::PaletteCount(), 0u);
}

}  // namespace
