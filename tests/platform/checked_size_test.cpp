/*
 * Checks the overflow-aware size arithmetic at its edges, first in 64 bits and then against the
 * DWORD limit. Each case sits on or just past a boundary, where a check made after wrapping around
 * would give the wrong answer.
 */
#include "platform/kernel/checked_size.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

constexpr std::uint64_t kMax = UINT64_MAX;
constexpr std::uint64_t kDword = checked::kDwordMax;

// Whether the product fits and whether the sum fits are independent: 1 and the maximum multiply
// but do not add, while 2^32 and 2^32 add but do not multiply.
TEST(CheckedSize, ProductsAndSumsSayWhetherTheyFitAndLeaveTheOutputOtherwise) {
  const struct {
    std::uint64_t a, b;
    bool mulFits;
    bool addFits;
  } cases[] = {
      {0, kMax, true, true},
      {1, kMax, true, false},
      {2, kMax / 2, true, true},
      {kMax / 2 + 1, kMax / 2 + 1, false, false},
      {2, kMax / 2 + 1, false, true},
      {std::uint64_t{1} << 32, std::uint64_t{1} << 32, false, true},
      {std::uint64_t{1} << 32, (std::uint64_t{1} << 32) - 1, true, true},
      {kMax, kMax, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << " and " << c.b);
    // A marker that no fitting result here equals, so a write on failure is noticed.
    std::uint64_t out = 7;
    EXPECT_EQ(checked::Mul(c.a, c.b, &out), c.mulFits);
    EXPECT_EQ(out, c.mulFits ? c.a * c.b : 7u);
    out = 7;
    EXPECT_EQ(checked::Add(c.a, c.b, &out), c.addFits);
    EXPECT_EQ(out, c.addFits ? c.a + c.b : 7u);
  }
}

TEST(CheckedSize, DwordLimitsHoldAtTheEdge) {
  EXPECT_TRUE(checked::FitsDword(kDword));
  EXPECT_FALSE(checked::FitsDword(kDword + 1));
  // 65536 bytes a row, 65535 rows: the widest GIF, just inside.
  EXPECT_TRUE(checked::MulFitsDword(65536, 65535));
  EXPECT_FALSE(checked::MulFitsDword(65536, 65536));
  EXPECT_FALSE(checked::MulFitsDword(std::uint64_t{1} << 33, std::uint64_t{1} << 33));  // past 64 bits
  // 65536 * 65535 is 4294901760; adding 65535 gives exactly 2^32 - 1, and one more no longer fits.
  EXPECT_TRUE(checked::MadFitsDword(65536, 65535, 65535));
  EXPECT_FALSE(checked::MadFitsDword(65536, 65535, 65536));
  EXPECT_FALSE(checked::MadFitsDword(kMax, 1, 1));  // the sum passes 64 bits
  EXPECT_FALSE(checked::MadFitsDword(std::uint64_t{1} << 32, std::uint64_t{1} << 32, 0));
  // Evaluated by the compiler, so the function must stay constexpr: 40 * 10 + 1064 is 1464.
  static_assert(checked::MadFitsDword(40, 10, 1064));
}

}  // namespace
