/*
 * Runs the BMP corpus check and demands over a hundred outcomes, so a nearly empty corpus fails.
 */
#include "support/corpus.h"

#include <gtest/gtest.h>

namespace {

TEST(BmpCorpus, EveryFileLoadsOrIsRefusedAsExpected) {
  KELVORAN_SKIP_WITHOUT_CORPUS();
  const auto outcomes = testing_support::CheckCorpus("bmp");
  EXPECT_GT(outcomes.size(), 100u);
}

}  // namespace
