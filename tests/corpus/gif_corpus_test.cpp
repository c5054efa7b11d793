/*
 * Checks GIF loading against two lists: the corpus expectations and a table of golden comment
 * digests. CheckCorpus supplies an outcome per file, and those expected to show are then looked up
 * by name in the table. Length and hash must both match, and the table may hold no extra files.
 */
#include "support/corpus.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using testing_support::CorpusEntry;

struct GoldenComment {
  std::size_t bytes = 0;
  std::string sha256;  // "-" for no comment
};

// tests/corpus/gif_comments.tsv: for every file of the corpus that shows,
// the length and SHA-256 of all its comment sub-blocks' bytes in stream
// order, as taken from the files' block structure.
std::map<std::string, GoldenComment> ReadGoldenComments() {
  std::map<std::string, GoldenComment> golden;
  std::ifstream in(std::string(KELVORAN_TESTS_DIR) + "/corpus/gif_comments.tsv");
  std::string line;
  std::getline(in, line);  // the column names
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string file, bytes, sha256;
    std::getline(fields, file, '\t');
    std::getline(fields, bytes, '\t');
    std::getline(fields, sha256, '\t');
    // A repeated file name would overwrite the earlier row, and a length that is not a number
    // makes stoul throw.
    golden[file] = {static_cast<std::size_t>(std::stoul(bytes)), sha256};
  }
  return golden;
}

TEST(GifCorpus, EveryFileLoadsOrIsRefusedAsExpected) {
  KELVORAN_SKIP_WITHOUT_CORPUS();
  const std::vector<CorpusEntry> entries = testing_support::ReadExpectations("gif");
  const auto outcomes = testing_support::CheckCorpus("gif");
  // Entries and outcomes are paired by index below, so their counts must agree first.
  ASSERT_EQ(outcomes.size(), entries.size());
  EXPECT_GT(outcomes.size(), 300u);

  const std::map<std::string, GoldenComment> golden = ReadGoldenComments();
  std::size_t withComments = 0;
  std::size_t shown = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const CorpusEntry& e = entries[i];
    if (e.expect != "show") continue;
    ++shown;
    SCOPED_TRACE("gif/" + e.file);
    const auto it = golden.find(e.file);
    ASSERT_NE(it, golden.end()) << "no golden comment";
    const GoldenComment& want = it->second;
    const std::string& got = outcomes[i].comment;
    EXPECT_EQ(outcomes[i].hasComment, want.bytes != 0);
    EXPECT_EQ(got.size(), want.bytes);
    const std::string digest =
        got.empty() ? "-" : testing_support::Sha256Hex(std::vector<BYTE>(got.begin(), got.end()));
    EXPECT_EQ(digest, want.sha256);
    const std::string prefix = "comment ";
    // Some notes state the length themselves: "comment 12 bytes" leaves "12 bytes" after the
    // prefix, to equal the loaded comment's size.
    if (e.note.rfind(prefix, 0) == 0) {
      ++withComments;
      EXPECT_EQ(std::to_string(outcomes[i].comment.size()) + " bytes", e.note.substr(prefix.size()));
    }
  }
  // Each shown file was found in the table above, so a larger table means stale rows.
  EXPECT_EQ(golden.size(), shown) << "golden comments for files that no longer show";
  EXPECT_GT(withComments, 10u);
}

}  // namespace
