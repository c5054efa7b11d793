/*
 * Loads image files through a CKelvoranDoc and judges the results against lists of expectations.
 * CheckCorpus takes its entries from ReadExpectations, passes each path to LoadLikeFileOpen, and
 * compares the outcome with the golden bytes or with their SHA-256 digest. LoadLikeFileOpen swaps
 * the process-wide shell services and compares resource tallies taken before, during and after the
 * document's life, so another load or allocation running at the same time would disturb its
 * figures.
 */
#include "support/corpus.h"

#include "doc/kelvoran_doc.h"
#include "platform/framework/afx.h"
#include "platform/gdi/gdi.h"
#include "platform/kernel/kernel.h"
#include "support/tally.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <cstring>
#include <cerrno>
#include <fstream>
#include <memory>
#include <sstream>

namespace testing_support {
namespace {

// SHA-256, for golden blocks given by their digest.
class Sha256 {
 public:
  std::string Of(const std::vector<BYTE>& data) {
    std::vector<BYTE> m(data);
    const std::uint64_t bits = std::uint64_t{data.size()} * 8;
    // Padding is a 0x80 byte, zeros up to 56 modulo 64, then the bit length in 8 big-endian bytes.
    // 55 data bytes fit one block; 56 need a second, as 57 bytes must be padded to 120 before the
    // length makes 128.
    m.push_back(0x80);
    while (m.size() % 64 != 56) m.push_back(0);
    for (int i = 7; i >= 0; --i) m.push_back(static_cast<BYTE>(bits >> (8 * i)));
    std::array<std::uint32_t, 8> h = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                      0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    for (std::size_t off = 0; off < m.size(); off += 64) Block(&m[off], h);
    std::string hex;
    char buf[9];
    for (std::uint32_t v : h) {
      // Eight digits keep each word's leading zeros, so the digest always has 64 characters; the
      // ninth byte of buf holds the NUL.
      std::snprintf(buf, sizeof buf, "%08x", v);
      hex += buf;
    }
    return hex;
  }

 private:
  // Rotates right; n must lie between 1 and 31, since a shift by 32 is undefined.
  static std::uint32_t R(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }
  static void Block(const BYTE* p, std::array<std::uint32_t, 8>& h) {
    static constexpr std::uint32_t k[64] = {
        0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
        0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
        0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
        0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
        0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
        0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
        0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
        0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};
    std::uint32_t w[64];
    for (int i = 0; i < 16; ++i) {
      // Words are read big-endian. Each byte is widened to unsigned before its shift, so that a
      // high byte of 0x80 or more doesn't reach the sign bit of an int.
      w[i] = (std::uint32_t{p[4 * i]} << 24) | (std::uint32_t{p[4 * i + 1]} << 16) |
             (std::uint32_t{p[4 * i + 2]} << 8) | p[4 * i + 3];
    }
    for (int i = 16; i < 64; ++i) {
      const std::uint32_t s0 = R(w[i - 15], 7) ^ R(w[i - 15], 18) ^ (w[i - 15] >> 3);
      const std::uint32_t s1 = R(w[i - 2], 17) ^ R(w[i - 2], 19) ^ (w[i - 2] >> 10);
      w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    std::array<std::uint32_t, 8> v = h;
    for (int i = 0; i < 64; ++i) {
      const std::uint32_t s1 = R(v[4], 6) ^ R(v[4], 11) ^ R(v[4], 25);
      const std::uint32_t ch = (v[4] & v[5]) ^ (~v[4] & v[6]);
      const std::uint32_t t1 = v[7] + s1 + ch + k[i] + w[i];
      const std::uint32_t s0 = R(v[0], 2) ^ R(v[0], 13) ^ R(v[0], 22);
      const std::uint32_t maj = (v[0] & v[1]) ^ (v[0] & v[2]) ^ (v[1] & v[2]);
      const std::uint32_t t2 = s0 + maj;
      // The whole new state is built from the old values before it is assigned, so no temporaries
      // are needed for the shifted words.
      v = {t1 + t2, v[0], v[1], v[2], v[3] + t1, v[4], v[5], v[6]};
    }
    for (int i = 0; i < 8; ++i) h[i] += v[i];
  }
};

}  // namespace

LoadOutcome LoadLikeFileOpen(const std::string& path) {
  LoadOutcome out;
  const afx::ShellServices saved = afx::Services();
  afx::ShellServices capture;
  // The lambda holds a reference to out, so the saved services must be back in place before this
  // function returns.
  capture.messageBox = [&out](const std::string& text, UINT, UINT) {
    out.messages.push_back(text);
    return 1;
  };
  afx::InstallShellServices(capture);
  // Taken before the document exists, so that whatever its constructor acquires counts as well.
  const ResourceTally before = ResourceTally::Now();
  {
    auto doc = std::make_unique<CKelvoranDoc>();
    doc->OnNewDocument();
    doc->OnOpenDocument(path.c_str());
    out.loaded = doc->m_bLoaded != FALSE;
    out.format = doc->m_nFormat;
    if (doc->m_hDIB != nullptr) {
      const auto* p = static_cast<const BYTE*>(GlobalLock(doc->m_hDIB));
      // Copied here because the block belongs to the document, which is gone by the end of this
      // scope.
      out.dib.assign(p, p + GlobalSize(doc->m_hDIB));
      GlobalUnlock(doc->m_hDIB);
    }
    if (doc->m_lpComment != nullptr) {
      out.hasComment = true;
      // The length comes from the block's size, not from a search for NUL, so NULs inside the
      // comment survive. A 6-byte block gives 5 characters; the test for 0 stops the unsigned
      // subtraction from wrapping.
      const DWORD cb = GlobalSize(GlobalHandle(doc->m_lpComment));
      out.comment.assign(doc->m_lpComment, cb != 0 ? cb - 1 : 0);
    }
    // The expected tally is the starting one plus what the document still owns. A bitmap counts as
    // a block and as a bitmap, a comment as a block and a lock: a DIB with a comment adds two
    // blocks and one lock.
    ResourceTally held = before;
    held.blocks +=
        (doc->m_hDIB != nullptr) + (doc->m_hBitmap != nullptr) + (doc->m_lpComment != nullptr);
    held.locks += doc->m_lpComment != nullptr;
    held.palettes += doc->m_hPalette != nullptr;
    held.bitmaps += doc->m_hBitmap != nullptr;
    const std::string loaded = ResourceTally::Now().Diff(held);
    if (!loaded.empty()) out.leaks = "after the load: " + loaded;
  }
  // The document has been destroyed by now, so the tally must equal the starting one with no
  // allowance.
  const std::string destroyed = ResourceTally::Now().Diff(before);
  if (!destroyed.empty()) out.leaks += "after the document went: " + destroyed;
  afx::InstallShellServices(saved);
  return out;
}

std::vector<BYTE> ReadFileBytes(const std::string& path, bool* ok) {
  std::ifstream in(path, std::ios::binary);
  // Tested before reading, so it reports whether the file opened; an empty file still gives true.
  if (ok != nullptr) *ok = static_cast<bool>(in);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string Sha256Hex(const std::vector<BYTE>& bytes) { return Sha256().Of(bytes); }

std::vector<CorpusEntry> ReadExpectations(const std::string& format) {
  const std::string path = CorpusDir() + "/" + format + "/expect.tsv";
  std::ifstream in(path);
  if (!in) {
    ADD_FAILURE() << "the shared corpus is missing: cannot read " << path;
    return {};
  }
  std::vector<CorpusEntry> entries;
  std::string line;
  std::getline(in, line);  // the column names
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    std::vector<std::string> cols;
    std::stringstream ss(line);
    std::string col;
    while (std::getline(ss, col, '\t')) cols.push_back(col);
    // Short lines gain empty columns and extra ones are dropped, which keeps the five indexes
    // below valid.
    cols.resize(5);
    entries.push_back({cols[0], cols[1], cols[2], cols[3], cols[4]});
  }
  // Without this, a list holding only its heading would let CheckCorpus pass having checked
  // nothing.
  EXPECT_FALSE(entries.empty()) << path << " lists no files";
  return entries;
}

// The checks are non-fatal, so one bad file doesn't hide the rest and the outcomes stay in step
// with the entries.
std::vector<LoadOutcome> CheckCorpus(const std::string& format) {
  const std::string message = " is in an unknown image format!";
  std::vector<LoadOutcome> outcomes;
  for (const CorpusEntry& e : ReadExpectations(format)) {
    SCOPED_TRACE(format + "/" + e.file + " (" + e.expect + ")");
    const std::string path = CorpusDir() + "/" + format + "/" + e.file;
    LoadOutcome out = LoadLikeFileOpen(path);
    EXPECT_EQ(out.leaks, "");
    if (e.expect == "show") {
      EXPECT_TRUE(out.loaded);
      EXPECT_TRUE(out.messages.empty());
      if (e.golden.rfind("sha256:", 0) == 0) {
        EXPECT_EQ("sha256:" + Sha256Hex(out.dib), e.golden);
      } else {
        bool ok = false;
        const std::vector<BYTE> golden = ReadFileBytes(CorpusDir() + "/" + e.golden, &ok);
        EXPECT_TRUE(ok) << "missing golden " << e.golden;
        // Compared as a bool so that a mismatch reports the two sizes instead of printing the
        // vectors' elements.
        EXPECT_TRUE(out.dib == golden) << "DIB block differs from " << e.golden << " (" << out.dib.size()
                                       << " bytes, golden " << golden.size() << ")";
      }
    } else if (e.expect == "refuse") {
      EXPECT_FALSE(out.loaded);
      EXPECT_EQ(out.messages.size(), 1u);
      // A file listed but absent cannot be read, and the message says so.
      const std::string expected = std::filesystem::exists(path)
                                       ? "File " + path + "\n" + message
                                       : "File " + path + "\n cannot be read: " + std::strerror(ENOENT);
      // The count check above doesn't stop the test, so the index needs its own guard.
      if (!out.messages.empty()) {
        EXPECT_EQ(out.messages[0], expected);
      }
    } else {
      // Any other word in the list ends up here and fails, so a misspelt expectation is noticed.
      EXPECT_EQ(e.expect, "survive");
      EXPECT_EQ(out.messages.size(), out.loaded ? 0u : 1u);
    }
    outcomes.push_back(std::move(out));
  }
  return outcomes;
}

}  // namespace testing_support
