// A comment of many small sub-blocks grows its block one sub-block at a
// time; the kernel's spare room keeps that linear in the comment's length.
#include "readers/gif_load.h"
#include "support/gif_lzw_encoder.h"
#include "platform/kernel/testing.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using gif_test::GifResult;
using gif_test::GifWriter;
using gif_test::LoadGifBytes;

TEST(GifLongComment, HalfAMillionOneByteSubBlocksLoadWithLinearCopying) {
  constexpr std::size_t kSubBlocks = 500000;
  std::string text(kSubBlocks, '\0');
  for (std::size_t i = 0; i < kSubBlocks; ++i) text[i] = static_cast<char>('a' + i % 26);

  // About a megabyte: each sub-block is a count of 1 and its byte.
  GifWriter w(2);
  w.U8(0x21).U8(0xFE);
  for (char c : text) w.U8(1).U8(static_cast<unsigned char>(c));
  w.U8(0).Image(2, 1, {1, 0}, 2).Trailer();

  const std::uint64_t movedBefore = kernel::BytesMoved();
  const GifResult r = LoadGifBytes(w.Bytes());
  const std::uint64_t moved = kernel::BytesMoved() - movedBefore;

  ASSERT_TRUE(r.hasDib);
  EXPECT_EQ(r.Row(0), (std::vector<unsigned>{1, 0}));
  ASSERT_TRUE(r.hasComment);
  EXPECT_EQ(r.commentBytes, kSubBlocks + 1);
  EXPECT_TRUE(r.commentNulEnded);
  EXPECT_EQ(r.comment, text);
  EXPECT_EQ(r.blocksLeft, 0u);
  EXPECT_EQ(r.locksLeft, 0u);
  // Copying the whole comment at each growth would move about 1.25e11 bytes.
  EXPECT_LE(moved, 4ull * kSubBlocks);
}

}  // namespace
