// A small Huffman first-difference encoder for PDS fixtures: it builds the
// code tree from the difference counts the documented way (a stable sort by
// count, lowest first; the two lowest merged, the lower one on the 0 side;
// the merged node sorted back in ahead of equal counts), written apart from
// the reader's own tree so that each checks the other.
#pragma once

#include "platform/kernel/win_types.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

using PdsCounts = std::array<std::uint32_t, 511>;  // count k-1 belongs to code k
using PdsCodes = std::array<std::string, 513>;     // bits of code v, "" when unused or alone

// One variable-length record: the length, low byte first, the data, and a
// pad byte after an odd length.
inline std::vector<BYTE> PdsRecord(const std::vector<BYTE>& data) {
  std::vector<BYTE> r(2 + data.size() + data.size() % 2, 0);
  r[0] = static_cast<BYTE>(data.size() & 0xFF);
  r[1] = static_cast<BYTE>((data.size() >> 8) & 0xFF);
  std::copy(data.begin(), data.end(), r.begin() + 2);
  return r;
}
inline std::vector<BYTE> PdsRecord(std::string_view text) {
  return PdsRecord(std::vector<BYTE>(text.begin(), text.end()));
}

// The difference code of one step: 256 repeats, 255 adds 1, 257 subtracts 1.
inline int PdsDifferenceCode(BYTE previous, BYTE next) { return 256 - (int{next} - int{previous}); }

inline PdsCounts PdsDifferenceCounts(const std::vector<BYTE>& samples, std::size_t width) {
  PdsCounts counts{};
  for (std::size_t line = 0; width != 0 && line < samples.size() / width; ++line) {
    const BYTE* s = samples.data() + line * width;
    for (std::size_t i = 1; i < width; ++i) ++counts[PdsDifferenceCode(s[i - 1], s[i]) - 1];
  }
  return counts;
}

inline PdsCodes PdsHuffmanCodes(const PdsCounts& counts) {
  struct Node {
    int value, zero, one;
  };
  struct Pair {
    std::int32_t count;
    int node;
  };
  std::vector<Node> nodes;
  std::vector<Pair> list;
  for (int k = 1; k <= 512; ++k) {
    nodes.push_back({k, -1, -1});
    list.push_back({k <= 511 ? static_cast<std::int32_t>(counts[k - 1]) : 0, k - 1});
  }
  const auto byCount = [](const Pair& a, const Pair& b) { return a.count < b.count; };
  std::stable_sort(list.begin(), list.end(), byCount);
  while (!list.empty() && list.front().count == 0) list.erase(list.begin());
  while (list.size() > 1) {
    nodes.push_back({-1, list[0].node, list[1].node});
    const Pair merged{static_cast<std::int32_t>(static_cast<std::uint32_t>(list[0].count) +
                                                static_cast<std::uint32_t>(list[1].count)),
                      static_cast<int>(nodes.size()) - 1};
    list.erase(list.begin(), list.begin() + 2);
    list.insert(list.begin(), merged);
    std::stable_sort(list.begin(), list.end(), byCount);
  }
  PdsCodes codes{};
  if (list.empty()) return codes;
  // A tree of one leaf gives its code no bits, as a real encoder does: each
  // line is then its first sample alone.
  std::vector<std::pair<int, std::string>> stack{{list[0].node, ""}};
  while (!stack.empty()) {
    auto [n, bits] = stack.back();
    stack.pop_back();
    if (nodes[n].value != -1) {
      codes[nodes[n].value] = bits;
    } else {
      stack.push_back({nodes[n].zero, bits + "0"});
      stack.push_back({nodes[n].one, bits + "1"});
    }
  }
  return codes;
}

// One compressed line: its first sample, then the codes of the differences,
// most significant bit first, the last byte filled with 0 bits.
inline std::vector<BYTE> PdsEncodeLine(const BYTE* line, std::size_t width, const PdsCodes& codes) {
  std::vector<BYTE> out;
  if (width == 0) return out;
  out.push_back(line[0]);
  unsigned acc = 0;
  int used = 0;
  for (std::size_t i = 1; i < width; ++i) {
    for (char bit : codes[PdsDifferenceCode(line[i - 1], line[i])]) {
      acc = (acc << 1) | (bit == '1' ? 1u : 0u);
      if (++used == 8) {
        out.push_back(static_cast<BYTE>(acc));
        acc = 0;
        used = 0;
      }
    }
  }
  if (used != 0) out.push_back(static_cast<BYTE>(acc << (8 - used)));
  return out;
}

// The 511 counts as records of `recordBytes` (a multiple of 4) each.
inline std::vector<BYTE> PdsHistogramRecords(const PdsCounts& counts, std::size_t recordBytes = 836) {
  std::vector<BYTE> all;
  for (std::uint32_t c : counts) {
    for (int i = 0; i < 4; ++i) all.push_back(static_cast<BYTE>(c >> (8 * i)));
  }
  std::vector<BYTE> out;
  for (std::size_t at = 0; at < all.size(); at += recordBytes) {
    const std::size_t n = std::min(recordBytes, all.size() - at);
    const auto r = PdsRecord(std::vector<BYTE>(all.begin() + static_cast<std::ptrdiff_t>(at),
                                               all.begin() + static_cast<std::ptrdiff_t>(at + n)));
    out.insert(out.end(), r.begin(), r.end());
  }
  return out;
}

// A whole compressed file as the Voyager archives lay it out: label
// records through END, the histogram in three records, one record a line.
// `samples` holds the lines top first. `extraLabel` goes into the image object.
inline std::vector<BYTE> PdsCompressedFile(std::size_t width, std::size_t height,
                                           const std::vector<BYTE>& samples,
                                           const std::vector<std::string>& extraLabel = {}) {
  const PdsCounts counts = PdsDifferenceCounts(samples, width);
  const PdsCodes codes = PdsHuffmanCodes(counts);
  std::vector<std::string> label = {"NJPL1I00PDS100000000 = SFDU_LABEL",
                                    "RECORD_TYPE = VARIABLE_LENGTH",
                                    "RECORD_BYTES = 836",
                                    "FILE_RECORDS = 0",
                                    "LABEL_RECORDS = 0",
                                    "^ENCODING_HISTOGRAM = 0",
                                    "^IMAGE = 0",
                                    "OBJECT = IMAGE",
                                    " LINES = " + std::to_string(height),
                                    " LINE_SAMPLES = " + std::to_string(width),
                                    " SAMPLE_BITS = 8"};
  label.insert(label.end(), extraLabel.begin(), extraLabel.end());
  label.push_back("END_OBJECT");
  label.push_back("END");
  const std::size_t labelRecords = label.size();
  const std::size_t histogramRecords = (511 * 4 + 835) / 836;
  label[3] = "FILE_RECORDS = " + std::to_string(labelRecords + histogramRecords + height);
  label[4] = "LABEL_RECORDS = " + std::to_string(labelRecords);
  label[5] = "^ENCODING_HISTOGRAM = " + std::to_string(labelRecords + 1);
  label[6] = "^IMAGE = " + std::to_string(labelRecords + histogramRecords + 1);

  std::vector<BYTE> file;
  for (const std::string& line : label) {
    const auto r = PdsRecord(line);
    file.insert(file.end(), r.begin(), r.end());
  }
  const auto h = PdsHistogramRecords(counts);
  file.insert(file.end(), h.begin(), h.end());
  for (std::size_t line = 0; line < height; ++line) {
    const auto r = PdsRecord(PdsEncodeLine(samples.data() + line * width, width, codes));
    file.insert(file.end(), r.begin(), r.end());
  }
  return file;
}

}  // namespace testing_support
