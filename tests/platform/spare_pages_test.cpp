// Spare pages for large blocks: a freed block's pages serve the next block
// that fits, zeroed where it must start zeroed; pages readied on a thread
// are zero; every spare stays within its caps and is given back.
#include "platform/kernel/kernel.h"
#include "platform/kernel/limits.h"
#include "platform/kernel/testing.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstring>

namespace {

constexpr DWORD kMiB = 1u << 20;

std::uint64_t Pages(std::uint64_t cb) {
  const auto page = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
  return (cb + page - 1) / page * page;
}

std::size_t NonZero(const BYTE* p, std::size_t cb) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < cb; ++i) n += p[i] != 0;
  return n;
}

HGLOBAL Filled(DWORD cb, BYTE value) {
  const HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, cb);
  if (h != nullptr) {
    std::memset(GlobalLock(h), value, cb);
    GlobalUnlock(h);
  }
  return h;
}

// Large blocks on pages of their own, whatever the build's default, and
// every setting put back.
class SparePages : public testing::Test {
 protected:
  void SetUp() override {
    kernel::SetHugePages(true);
    m_cbMapped = kernel::MappedBytes();
    m_nBlocks = kernel::BlockCount();
  }
  void TearDown() override {
    kernel::SetSpareCap(0);
    kernel::ReleaseSpares();
    kernel::SetTotalCap(m_cbTotalCap);
    kernel::SetMemoryCap(m_cbCap);
    kernel::SetHugePages(m_bHuge);
    EXPECT_EQ(kernel::SpareBytes(), 0u);
    EXPECT_EQ(kernel::MappedBytes(), m_cbMapped);  // no page left behind
    EXPECT_EQ(kernel::BlockCount(), m_nBlocks);
  }

  std::uint64_t m_cbMapped = 0;
  std::size_t m_nBlocks = 0;
  const bool m_bHuge = kernel::HugePages();
  const std::uint64_t m_cbTotalCap = kernel::TotalCap();
  const std::uint64_t m_cbCap = kernel::MemoryCap();
};

TEST_F(SparePages, AFreedBlocksPagesServeTheNextAndAreZeroedForAZeroFilledOne) {
  kernel::SetSpareCap(64 * kMiB);
  const HGLOBAL h = Filled(8 * kMiB, 0xAB);
  ASSERT_NE(h, nullptr);
  const void* pFirst = GlobalLock(h);
  GlobalUnlock(h);
  GlobalFree(h);
  EXPECT_EQ(kernel::SpareBytes(), Pages(8 * kMiB));
  EXPECT_EQ(kernel::MappedBytes(), m_cbMapped + Pages(8 * kMiB));
  // A smaller block takes the pages, and what it does not need goes back.
  const HGLOBAL z = GlobalAlloc(GHND, 6 * kMiB);
  ASSERT_NE(z, nullptr);
  const auto* p = static_cast<const BYTE*>(GlobalLock(z));
  EXPECT_EQ(p, pFirst);
  EXPECT_EQ(NonZero(p, 6 * kMiB), 0u);
  EXPECT_EQ(kernel::SpareBytes(), 0u);
  EXPECT_EQ(kernel::MappedBytes(), m_cbMapped + Pages(6 * kMiB));
  GlobalUnlock(z);
  // Growing it zero-filled past its room gains zeroed bytes too.
  ASSERT_EQ(GlobalReAlloc(z, 12 * kMiB, GHND), z);
  EXPECT_EQ(NonZero(static_cast<const BYTE*>(GlobalLock(z)), 12 * kMiB), 0u);
  GlobalUnlock(z);
  GlobalFree(z);
  // A block too large for every spare is had afresh.
  const HGLOBAL big = GlobalAlloc(GMEM_MOVEABLE, 20 * kMiB);
  ASSERT_NE(big, nullptr);
  EXPECT_EQ(kernel::SpareBytes(), Pages(12 * kMiB));
  GlobalFree(big);
  // Lowering the cap gives back what passes it.
  kernel::SetSpareCap(16 * kMiB);
  EXPECT_LE(kernel::SpareBytes(), 16u * kMiB);
  kernel::SetSpareCap(0);
  EXPECT_EQ(kernel::SpareBytes(), 0u);
}

TEST_F(SparePages, NoSpareIsKeptWithoutRoomForIt) {
  struct Case {
    const char* what;
    std::uint64_t cbSpareCap;
    std::uint64_t cbMemoryCapAtFree;  // 0: unchanged
  };
  const Case cases[] = {
      {"no spare cap", 0, 0},
      {"a spare cap smaller than the block", 4 * kMiB, 0},
      {"a memory cap lowered below the block", 64 * kMiB, 4 * kMiB},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    kernel::SetSpareCap(c.cbSpareCap);
    const HGLOBAL h = Filled(8 * kMiB, 1);
    ASSERT_NE(h, nullptr);
    if (c.cbMemoryCapAtFree != 0) kernel::SetMemoryCap(c.cbMemoryCapAtFree);
    GlobalFree(h);
    kernel::SetMemoryCap(m_cbCap);
    EXPECT_EQ(kernel::SpareBytes(), 0u);
    EXPECT_EQ(kernel::MappedBytes(), m_cbMapped);
  }
}

TEST_F(SparePages, ReadiedPagesAreZeroAndServeAZeroFilledGrowth) {
  kernel::SetSpareCap(64 * kMiB);
  // A dirty spare from a freed block, then pages readied instead of it.
  GlobalFree(Filled(4 * kMiB, 0xCD));
  ASSERT_EQ(kernel::SpareBytes(), Pages(4 * kMiB));
  ASSERT_TRUE(kernel::RenewSpares(10 * kMiB));
  EXPECT_EQ(kernel::SpareBytes(), Pages(10 * kMiB));
  EXPECT_EQ(kernel::MappedBytes(), m_cbMapped + Pages(10 * kMiB));
  // As a reader grows a header's block to the whole image.
  const HGLOBAL h = GlobalAlloc(GHND, 100);
  ASSERT_NE(h, nullptr);
  std::memset(GlobalLock(h), 0x5A, 100);
  GlobalUnlock(h);
  ASSERT_EQ(GlobalReAlloc(h, 9 * kMiB, GHND), h);
  EXPECT_EQ(kernel::SpareBytes(), 0u);
  EXPECT_EQ(kernel::MappedBytes(), m_cbMapped + Pages(9 * kMiB));
  const auto* p = static_cast<const BYTE*>(GlobalLock(h));
  std::size_t nWrong = 0;
  for (std::size_t i = 0; i < 100; ++i) nWrong += p[i] != 0x5A;
  EXPECT_EQ(nWrong, 0u);
  EXPECT_EQ(NonZero(p + 100, 9 * kMiB - 100), 0u);
  GlobalUnlock(h);
  GlobalFree(h);
  // None for a small block, past the spare cap or past the memory cap.
  EXPECT_FALSE(kernel::RenewSpares(kMiB));
  EXPECT_FALSE(kernel::RenewSpares(65 * kMiB));
  kernel::SetMemoryCap(8 * kMiB);
  EXPECT_FALSE(kernel::RenewSpares(9 * kMiB));
  EXPECT_EQ(kernel::SpareBytes(), 0u);
  EXPECT_EQ(kernel::MappedBytes(), m_cbMapped);
}

TEST_F(SparePages, UnderATotalCapSparesCountBesideTheBlocksAndGiveWayToThem) {
  kernel::SetSpareCap(64 * kMiB);
  kernel::SetTotalCap(kernel::BytesHeld() + 12 * kMiB);
  GlobalFree(Filled(8 * kMiB, 2));
  ASSERT_EQ(kernel::SpareBytes(), Pages(8 * kMiB));
  // Readied pages beside the blocks would pass the cap.
  EXPECT_FALSE(kernel::RenewSpares(16 * kMiB));
  GlobalFree(Filled(8 * kMiB, 2));
  // A block that fits the cap only without the spares has it.
  const HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 10 * kMiB);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(kernel::SpareBytes(), 0u);
  // The next freed block is a spare again, beside what the cap leaves.
  GlobalFree(h);
  EXPECT_EQ(kernel::SpareBytes(), Pages(10 * kMiB));
  EXPECT_LE(kernel::BytesHeld() + kernel::SpareBytes(), kernel::TotalCap());
}

}  // namespace
