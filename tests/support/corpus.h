// Loading files as File > Open does and checking the shared corpus of real
// files against what a correct reader makes of them.
#pragma once

#include "platform/kernel/win_types.h"
#include "support/corpus_dir.h"

#include <string>
#include <vector>

namespace testing_support {

// What one load through the document left behind.
struct LoadOutcome {
  bool loaded = false;
  int format = -1;
  std::vector<BYTE> dib;  // the whole DIB block the document holds, if any
  bool hasComment = false;
  std::string comment;                // the comment bytes without the final NUL
  std::vector<std::string> messages;  // every message box shown
  std::string leaks;                  // empty when nothing was left but what the document holds
};

// Loads `path` with a fresh document through OnOpenDocument, capturing the
// message box, and checks that the load left no block, lock, heap block,
// open file, palette, bitmap or context beyond what the document holds, and
// that destroying the document frees those too.
LoadOutcome LoadLikeFileOpen(const std::string& path);

std::vector<BYTE> ReadFileBytes(const std::string& path, bool* ok = nullptr);
std::string Sha256Hex(const std::vector<BYTE>& bytes);

struct CorpusEntry {
  std::string file;    // relative to the format's folder
  std::string expect;  // show, refuse or survive
  std::string golden;  // relative to the corpus root, or sha256:HEX, or -
  std::string peer;
  std::string note;
};

// The lines of <corpus>/<format>/expect.tsv; records a test failure when
// the corpus or the file is missing.
std::vector<CorpusEntry> ReadExpectations(const std::string& format);

// Checks every line of the format's expect.tsv: show loads with the golden
// block, refuse gives the one message, survive does either cleanly. Every
// load must leave nothing behind. Returns the outcomes by line, for checks of
// the caller's own (comments, pixels).
std::vector<LoadOutcome> CheckCorpus(const std::string& format);

}  // namespace testing_support
