// Where the corpus of real files lies, and what a test that needs it does
// when it is not there: it skips, saying where it looked, unless the run
// requires the corpus (CI), when it fails. Header-only, so that every test
// runner can use it; the runner defines KELVORAN_CORPUS_DIR, the folder the
// build was configured with.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>

namespace testing_support {

// $KELVORAN_CORPUS_DIR when set and not empty, else the configured folder.
inline std::string CorpusDir() {
  const char* dir = std::getenv("KELVORAN_CORPUS_DIR");
  return dir != nullptr && dir[0] != '\0' ? std::string(dir) : std::string(KELVORAN_CORPUS_DIR);
}

// Whether $KELVORAN_REQUIRE_CORPUS asks for the corpus: set to anything
// but "", 0, OFF, NO or FALSE.
inline bool CorpusRequired() {
  const char* v = std::getenv("KELVORAN_REQUIRE_CORPUS");
  if (v == nullptr) return false;
  const std::string s = v;
  for (const char* no : {"", "0", "OFF", "off", "Off", "NO", "no", "No", "FALSE", "false", "False"}) {
    if (s == no) return false;
  }
  return true;
}

// Empty when the corpus is there (each format's expect.tsv), else the one
// line that says where it was looked for.
inline std::string CorpusMissing() {
  const std::string dir = CorpusDir();
  for (const char* format : {"bmp", "gif", "pds"}) {
    struct stat st {};
    const std::string list = dir + "/" + format + "/expect.tsv";
    if (stat(list.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
      return "no corpus of real files in " + dir + " (no " + format +
             "/expect.tsv there); set KELVORAN_CORPUS_DIR to its folder";
    }
  }
  return {};
}

}  // namespace testing_support

// At the top of a test that needs the corpus: skips it when the corpus is
// missing, or fails it when the run requires the corpus.
#define KELVORAN_SKIP_WITHOUT_CORPUS()                                           \
  do {                                                                           \
    const std::string kelvoranCorpusMissing_ = testing_support::CorpusMissing(); \
    if (!kelvoranCorpusMissing_.empty()) {                                       \
      if (testing_support::CorpusRequired()) {                                   \
        FAIL() << kelvoranCorpusMissing_ << " (KELVORAN_REQUIRE_CORPUS is set)"; \
      }                                                                          \
      GTEST_SKIP() << kelvoranCorpusMissing_;                                    \
    }                                                                            \
  } while (false)
