// The kernel's total cap: everything held at once (blocks, heap blocks and
// bytes reserved beside them) is bounded together, not each block alone;
// off by default.
#include "platform/gdi/gdi.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/testing.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// Sets a total cap for one test and takes it off again.
class TotalCap : public ::testing::Test {
 protected:
  void SetUp() override {
    m_cbBaseline = kernel::BytesHeld();
    kernel::SetTotalCap(m_cbBaseline + kCap);
  }
  void TearDown() override {
    kernel::SetTotalCap(0);
    kernel::SetBytesBesideEachPixel(0);
    EXPECT_EQ(kernel::BytesHeld(), m_cbBaseline);
  }
  static constexpr DWORD kCap = 1u << 20;
  std::uint64_t m_cbBaseline = 0;
};

TEST(TotalCapOff, IsTheDefaultAndBoundsNothing) {
  EXPECT_EQ(kernel::TotalCap(), 0u);
  EXPECT_EQ(kernel::TotalRoom(), UINT64_MAX);
  EXPECT_TRUE(kernel::ReserveBytes(std::uint64_t{1} << 40));
  kernel::ReleaseBytes(std::uint64_t{1} << 40);
}

TEST_F(TotalCap, BoundsBlocksTogetherNotEachAlone) {
  const HGLOBAL a = GlobalAlloc(GHND, kCap / 2 + 1);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(kernel::TotalRoom(), kCap / 2 - 1);
  const std::uint64_t refusals = kernel::TotalCapRefusals();
  EXPECT_EQ(GlobalAlloc(GHND, kCap / 2), nullptr);  // within the memory cap, over the total
  EXPECT_EQ(kernel::TotalCapRefusals(), refusals + 1);
  const HGLOBAL b = GlobalAlloc(GHND, kCap / 2 - 1);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(kernel::TotalRoom(), 0u);
  EXPECT_EQ(_fmalloc(1), nullptr);
  GlobalFree(a);
  void* p = _fmalloc(kCap / 2);
  EXPECT_NE(p, nullptr);
  _ffree(p);
  GlobalFree(b);
}

TEST_F(TotalCap, CountsAGrowthAndGivesBackAShrink) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 1000);
  ASSERT_NE(h, nullptr);
  // Growing a byte at a time up to the cap itself: the spare room a growth
  // keeps never stands in the way.
  for (DWORD n = 1001; n <= kCap; n += 4093) ASSERT_EQ(GlobalReAlloc(h, n, GMEM_MOVEABLE), h) << n;
  ASSERT_EQ(GlobalReAlloc(h, kCap, GMEM_MOVEABLE), h);
  EXPECT_EQ(kernel::TotalRoom(), 0u);
  EXPECT_EQ(GlobalReAlloc(h, kCap + 1, GMEM_MOVEABLE), nullptr);
  EXPECT_EQ(GlobalSize(h), kCap);  // a refused growth leaves the block as it was
  ASSERT_EQ(GlobalReAlloc(h, 10, GMEM_MOVEABLE), h);
  EXPECT_EQ(kernel::TotalRoom(), kCap - 10);
  GlobalFree(h);
}

TEST_F(TotalCap, CountsReservedBytes) {
  EXPECT_FALSE(kernel::ReserveBytes(kCap + 1));
  EXPECT_EQ(kernel::TotalRoom(), kCap);  // nothing counted for a refusal
  ASSERT_TRUE(kernel::ReserveBytes(kCap - 100));
  EXPECT_EQ(GlobalAlloc(GHND, 101), nullptr);
  const HGLOBAL h = GlobalAlloc(GHND, 100);
  EXPECT_NE(h, nullptr);
  GlobalFree(h);
  kernel::ReleaseBytes(kCap - 100);
}

// A reader asks before any pixel whether the device bitmap can be made:
// under a total cap, with room for what its holder keeps beside it.
TEST_F(TotalCap, JudgesTheDeviceBitmapWithWhatIsHeldBesideIt) {
  const LONG side = 256;  // 256 KiB of device bitmap
  EXPECT_TRUE(gdi::DeviceBitmapFits(side, side * 4));
  EXPECT_FALSE(gdi::DeviceBitmapFits(side, side * 4 + 1));
  kernel::SetBytesBesideEachPixel(4);
  EXPECT_TRUE(gdi::DeviceBitmapFits(side, side * 2));
  EXPECT_FALSE(gdi::DeviceBitmapFits(side, side * 2 + 1));
  ASSERT_TRUE(kernel::ReserveBytes(kCap / 2));
  EXPECT_FALSE(gdi::DeviceBitmapFits(side, side * 2));
  EXPECT_TRUE(gdi::DeviceBitmapFits(side, side));
  kernel::ReleaseBytes(kCap / 2);
}

}  // namespace
