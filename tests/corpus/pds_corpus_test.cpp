/*
 * Checks loaded PDS images against a corpus: the shared checker produces one outcome for each
 * file, and Voyager images expected to show are then compared byte for byte with stored grey
 * samples. Expectations and outcomes are paired by index, so their sizes are asserted equal before
 * the loop. The final count keeps the test from passing when no Voyager entry was compared.
 */
#include "support/corpus.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using testing_support::CorpusEntry;

// A 40-byte header and 256 four-byte colours put the first pixel at byte 1064.
constexpr std::size_t kBitsOffset = 40 + 4 * 256;

// The Voyager images decoded by NASA's own decompressors, top line first.
std::string ExpectedSamplesOf(const std::string& file) {
  const std::size_t slash = file.rfind('/');
  const std::size_t dot = file.rfind('.');
  // The directory and extension go: voyager/c3495731.imq gives c3495731.800x800.gray.
  return testing_support::CorpusDir() + "/pds/expected/" + file.substr(slash + 1, dot - slash - 1) +
         ".800x800.gray";
}

TEST(PdsCorpus, EveryFileLoadsOrIsRefusedAsExpected) {
  KELVORAN_SKIP_WITHOUT_CORPUS();
  const std::vector<CorpusEntry> entries = testing_support::ReadExpectations("pds");
  const auto outcomes = testing_support::CheckCorpus("pds");
  ASSERT_EQ(outcomes.size(), entries.size());
  EXPECT_GE(outcomes.size(), 13u);

  std::size_t voyager = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const CorpusEntry& e = entries[i];
    if (e.expect != "show" || e.file.rfind("voyager", 0) != 0) continue;
    SCOPED_TRACE("pds/" + e.file);
    ++voyager;
    bool ok = false;
    const std::vector<BYTE> samples = testing_support::ReadFileBytes(ExpectedSamplesOf(e.file), &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(samples.size(), 800u * 800u);
    const std::vector<BYTE>& dib = outcomes[i].dib;
    ASSERT_EQ(dib.size(), kBitsOffset + samples.size());
    // The DIB holds its rows bottom first: its last row is the file's first line.
    std::size_t differing = 0;
    for (std::size_t line = 0; line < 800; ++line) {
      const BYTE* row = dib.data() + kBitsOffset + (799 - line) * 800;
      for (std::size_t s = 0; s < 800; ++s) differing += row[s] != samples[line * 800 + s];
    }
    EXPECT_EQ(differing, 0u);
  }
  EXPECT_EQ(voyager, 6u);
}

}  // namespace
