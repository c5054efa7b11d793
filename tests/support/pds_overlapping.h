// A PDS fixture of a few bytes that claims an image of any size: its
// records are a byte long, so each line of 8-bit samples begins a byte
// after the one before and width + height bytes of data hold all of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

// The label of a width x height image, padded to its 256 one-byte label
// records, and `cbData` bytes of data after it (width + height when -1).
inline std::vector<std::uint8_t> OverlappingPds(long width, long height, long cbData = -1) {
  const std::string label =
      "NJPL1I00PDS1 = SFDU_LABEL\nRECORD_TYPE = FIXED_LENGTH\nRECORD_BYTES = 1\n"
      "LABEL_RECORDS = 256\n^IMAGE = 257\nOBJECT = IMAGE\n LINES = " +
      std::to_string(height) + "\n LINE_SAMPLES = " + std::to_string(width) +
      "\n SAMPLE_BITS = 8\nEND_OBJECT\nEND\n";
  std::vector<std::uint8_t> b(label.begin(), label.end());
  b.resize(256, ' ');
  const long cb = cbData < 0 ? width + height : cbData;
  for (long i = 0; i < cb; ++i) b.push_back(static_cast<std::uint8_t>(i * 7));
  return b;
}

}  // namespace testing_support
