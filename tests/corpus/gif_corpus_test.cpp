#include "support/corpus.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using testing_support::CorpusEntry;

// The bytes of every comment sub-block of a GIF stream, in stream order,
// walked over the file's whole block structure.
std::string CommentBytesOf(const std::vector<BYTE>& f) {
  std::string text;
  std::size_t pos = 13;
  if (f.size() < pos) return text;
  if ((f[10] & 0x80) != 0) pos += 3u * (2u << (f[10] & 7));
  auto subBlocks = [&](bool keep) {
    while (pos < f.size()) {
      const std::size_t n = f[pos++];
      if (n == 0) return;
      for (std::size_t i = 0; i < n; ++i) {
        if (keep) text += pos + i < f.size() ? static_cast<char>(f[pos + i]) : '\xFF';
      }
      pos += n;
    }
  };
  while (pos < f.size()) {
    const BYTE introducer = f[pos++];
    if (introducer == 0x21) {
      if (pos >= f.size()) break;
      const bool comment = f[pos++] == 0xFE;
      subBlocks(comment);
    } else if (introducer == 0x2C) {
      if (pos + 9 > f.size()) break;
      const BYTE packed = f[pos + 8];
      pos += 9;
      if ((packed & 0x80) != 0) pos += 3u * (2u << (packed & 7));
      pos += 1;
      subBlocks(false);
    } else {
      break;
    }
  }
  return text;
}

TEST(GifCorpus, EveryFileLoadsOrIsRefusedAsExpected) {
  const std::vector<CorpusEntry> entries = testing_support::ReadExpectations("gif");
  const auto outcomes = testing_support::CheckCorpus("gif");
  ASSERT_EQ(outcomes.size(), entries.size());
  EXPECT_GT(outcomes.size(), 300u);

  std::size_t withComments = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const CorpusEntry& e = entries[i];
    if (e.expect != "show") continue;
    SCOPED_TRACE("gif/" + e.file);
    bool ok = false;
    const auto bytes =
        testing_support::ReadFileBytes(testing_support::CorpusDir() + "/gif/" + e.file, &ok);
    ASSERT_TRUE(ok);
    const std::string want = CommentBytesOf(bytes);
    EXPECT_EQ(outcomes[i].hasComment, !want.empty());
    EXPECT_TRUE(outcomes[i].comment == want) << "comment of " << outcomes[i].comment.size()
                                             << " bytes, the file holds " << want.size();
    const std::string prefix = "comment ";
    if (e.note.rfind(prefix, 0) == 0) {
      ++withComments;
      EXPECT_EQ(std::to_string(outcomes[i].comment.size()) + " bytes", e.note.substr(prefix.size()));
    }
  }
  EXPECT_GT(withComments, 10u);
}

}  // namespace
