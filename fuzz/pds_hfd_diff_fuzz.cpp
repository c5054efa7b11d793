// The table decoder against the documented tree walk: an arbitrary
// histogram (small counts, raw 32-bit counts that wrap and sort as signed,
// or a few chosen codes), a width, then records of arbitrary bytes, so that
// lines run out of bits, end inside a code or hold more codes than samples.
// Aborts on any difference in the tree, or in the samples written or left
// alone.
#include "readers/pds_hfd.h"
#include "readers/pds_reader.h"
#include "support/pds_reference.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr std::size_t kGuard = 16;

// Reads the histogram as the first bytes choose; gives how many were used.
std::size_t ReadCounts(const std::uint8_t* data, std::size_t size, BYTE* counts) {
  std::memset(counts, 0, PDS_HISTOGRAM_BYTES);
  if (size == 0) return 0;
  const unsigned mode = data[0] % 3;
  std::size_t at = 1;
  if (mode == 0) {
    // One byte a count.
    for (int k = 0; k < PDS_HISTOGRAM_COUNTS && at < size; ++k) counts[4 * k] = data[at++];
  } else if (mode == 1) {
    // A number of raw counts, the rest 0.
    const std::size_t n = at < size ? data[at++] * 2u : 0;
    for (std::size_t k = 0; k < n && k < PDS_HISTOGRAM_COUNTS && at + 4 <= size; ++k, at += 4) {
      std::memcpy(counts + 4 * k, data + at, 4);
    }
  } else {
    // A few codes: two bytes name the code, four give its count.
    const std::size_t n = at < size ? data[at++] % 64u : 0;
    for (std::size_t i = 0; i < n && at + 6 <= size; ++i, at += 6) {
      const unsigned code = (data[at] | (unsigned{data[at + 1]} << 8)) % PDS_HISTOGRAM_COUNTS;
      std::memcpy(counts + 4 * code, data + at + 2, 4);
    }
  }
  return at;
}

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "the table decoder differs from the tree walk: %s\n", what);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  // Widths up to 4096, often small, sometimes beyond the decoder's chunk.
  const LONG width = static_cast<LONG>((data[0] | (unsigned{data[1]} << 8)) % 4100);
  data += 2;
  size -= 2;
  BYTE counts[PDS_HISTOGRAM_BYTES];
  const std::size_t used = ReadCounts(data, size, counts);
  data += used;
  size -= used;

  HuffmanNode* root = BuildHuffmanTree(counts);
  HuffmanNode* documented = pds_reference::BuildHuffmanTree(counts);
  Check(pds_reference::SameTree(root, documented), "the tree");
  auto table = std::make_unique<CHfdTable>();
  table->Build(root);

  std::vector<BYTE> want(static_cast<std::size_t>(width) + kGuard);
  std::vector<BYTE> got(want.size());
  std::vector<BYTE> once(want.size());
  // Records: a length byte (times 1 to 8, as the byte's top bits say), then
  // that many bytes or what is left.
  std::size_t at = 0;
  for (int line = 0; line < 64 && at < size; ++line) {
    const std::size_t n =
        std::min<std::size_t>(std::size_t{data[at] & 0x1Fu} * (1u + (data[at] >> 5)) * 3, size - at - 1);
    ++at;
    // The record in a block of exactly its size, so that a read past it is seen.
    std::vector<BYTE> record(data + at, data + at + n);
    at += n;
    const BYTE fill = static_cast<BYTE>(line * 37 + 11);
    std::fill(want.begin(), want.end(), fill);
    std::fill(got.begin(), got.end(), fill);
    std::fill(once.begin(), once.end(), fill);
    pds_reference::DecompressLine(record.data(), want.data(), static_cast<LONG>(n), width, documented);
    table->DecodeLine(record.data(), static_cast<LONG>(n), got.data(), width);
    Check(got == want, "DecodeLine");
    if (line == 0) {
      DecompressLine(record.data(), once.data(), static_cast<LONG>(n), width, root);
      Check(once == want, "DecompressLine");
    }
  }
  FreeHuffmanTree(root);
  FreeHuffmanTree(documented);
  return 0;
}
