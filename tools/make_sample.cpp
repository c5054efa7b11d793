// Writes one small sample of each format the viewer reads into a folder:
// sample.bmp, an 8-bit colour ramp; sample.gif, a GIF89a picture with a
// two-line comment for Options > Show Comment; and sample.imq, a PDS image
// Huffman first-difference compressed the way the Voyager archives are.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

void PutU16(Bytes& f, std::uint32_t v) {
  f.push_back(static_cast<std::uint8_t>(v & 0xFF));
  f.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}
void PutU32(Bytes& f, std::uint32_t v) {
  PutU16(f, v & 0xFFFF);
  PutU16(f, v >> 16);
}

Bytes MakeBmp() {
  constexpr std::uint32_t kWidth = 200, kHeight = 100, kColors = 256;
  constexpr std::uint32_t kOffBits = 14 + 40 + kColors * 4;
  constexpr std::uint32_t kImage = kWidth * kHeight;
  Bytes f;
  f.push_back('B');
  f.push_back('M');
  PutU32(f, kOffBits + kImage);
  PutU16(f, 0);
  PutU16(f, 0);
  PutU32(f, kOffBits);
  PutU32(f, 40);
  PutU32(f, kWidth);
  PutU32(f, kHeight);
  PutU16(f, 1);
  PutU16(f, 8);
  PutU32(f, 0);
  PutU32(f, kImage);
  PutU32(f, 2835);
  PutU32(f, 2835);
  PutU32(f, 0);
  PutU32(f, 0);
  for (std::uint32_t i = 0; i < kColors; ++i) {  // blue, green, red, 0
    f.push_back(static_cast<std::uint8_t>(255 - i));
    f.push_back(static_cast<std::uint8_t>(i / 2 + 64));
    f.push_back(static_cast<std::uint8_t>(i));
    f.push_back(0);
  }
  for (std::uint32_t y = 0; y < kHeight; ++y) {
    for (std::uint32_t x = 0; x < kWidth; ++x) {
      f.push_back(static_cast<std::uint8_t>((x * 255 / (kWidth - 1) + y) & 0xFF));
    }
  }
  return f;
}

// Codes packed low bit first, as GIF's LZW stream is.
class LsbBitWriter {
 public:
  void Put(unsigned code, int bits) {
    m_acc |= code << m_used;
    m_used += bits;
    while (m_used >= 8) {
      m_out.push_back(static_cast<std::uint8_t>(m_acc & 0xFF));
      m_acc >>= 8;
      m_used -= 8;
    }
  }
  Bytes Finish() {
    if (m_used > 0) m_out.push_back(static_cast<std::uint8_t>(m_acc & 0xFF));
    return m_out;
  }

 private:
  Bytes m_out;
  unsigned m_acc = 0;
  int m_used = 0;
};

void PutSubBlocks(Bytes& f, const Bytes& data) {
  for (std::size_t at = 0; at < data.size(); at += 255) {
    const std::size_t n = std::min<std::size_t>(255, data.size() - at);
    f.push_back(static_cast<std::uint8_t>(n));
    f.insert(f.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
             data.begin() + static_cast<std::ptrdiff_t>(at + n));
  }
  f.push_back(0);
}

Bytes MakeGif() {
  constexpr std::uint32_t kWidth = 160, kHeight = 80;
  Bytes f = {'G', 'I', 'F', '8', '9', 'a'};
  PutU16(f, kWidth);
  PutU16(f, kHeight);
  f.push_back(0xF7);  // a global table of 256 colours, 8 bits each
  f.push_back(0);
  f.push_back(0);
  for (unsigned i = 0; i < 256; ++i) {  // red, green, blue
    f.push_back(static_cast<std::uint8_t>(i));
    f.push_back(static_cast<std::uint8_t>(255 - i));
    f.push_back(static_cast<std::uint8_t>((i * 3) & 0xFF));
  }
  const std::string comment =
      "Kelvoran's sample GIF: a comment of two lines.\r\n"
      "Options > Show Comment shows it.";
  f.push_back(0x21);
  f.push_back(0xFE);
  PutSubBlocks(f, Bytes(comment.begin(), comment.end()));
  f.push_back(0x2C);
  PutU16(f, 0);
  PutU16(f, 0);
  PutU16(f, kWidth);
  PutU16(f, kHeight);
  f.push_back(0);
  // 8-bit pixels as literal 9-bit codes; a clear code after every 254 keeps
  // the table from growing past 9 bits.
  constexpr unsigned kClear = 256, kEnd = 257;
  LsbBitWriter bits;
  unsigned run = 0;
  bits.Put(kClear, 9);
  for (std::uint32_t y = 0; y < kHeight; ++y) {
    for (std::uint32_t x = 0; x < kWidth; ++x) {
      if (run == 254) {
        bits.Put(kClear, 9);
        run = 0;
      }
      const std::uint32_t dx = x > kWidth / 2 ? x - kWidth / 2 : kWidth / 2 - x;
      const std::uint32_t dy = y > kHeight / 2 ? y - kHeight / 2 : kHeight / 2 - y;
      bits.Put(((dx * dx + dy * dy * 4) / 16) & 0xFF, 9);
      ++run;
    }
  }
  bits.Put(kEnd, 9);
  f.push_back(8);
  PutSubBlocks(f, bits.Finish());
  f.push_back(0x3B);
  return f;
}

// One variable-length record: its length, low byte first, the data, and a
// pad byte after an odd length.
void PutRecord(Bytes& f, const Bytes& data) {
  PutU16(f, static_cast<std::uint32_t>(data.size()));
  f.insert(f.end(), data.begin(), data.end());
  if (data.size() % 2 != 0) f.push_back(0);
}

// The Huffman code of each difference code 1 to 512, built from the counts
// as the reader builds its tree: a stable sort, lowest count first, codes
// that never occur left out; the two lowest joined under a new node (the
// first on the 0 side), which goes back in ahead of equal counts.
std::array<std::string, 513> HuffmanCodes(const std::array<std::uint32_t, 512>& counts) {
  struct Node {
    int value, zero, one;
  };
  std::vector<Node> nodes;
  std::vector<std::pair<std::uint32_t, int>> list;  // count, node
  for (int k = 1; k <= 512; ++k) {
    nodes.push_back({k, -1, -1});
    list.push_back({counts[static_cast<std::size_t>(k - 1)], k - 1});
  }
  const auto byCount = [](const auto& a, const auto& b) { return a.first < b.first; };
  std::stable_sort(list.begin(), list.end(), byCount);
  list.erase(list.begin(),
             std::find_if(list.begin(), list.end(), [](const auto& e) { return e.first != 0; }));
  while (list.size() > 1) {
    nodes.push_back({-1, list[0].second, list[1].second});
    const std::pair<std::uint32_t, int> joined{list[0].first + list[1].first,
                                               static_cast<int>(nodes.size()) - 1};
    list.erase(list.begin(), list.begin() + 2);
    list.insert(list.begin(), joined);
    std::stable_sort(list.begin(), list.end(), byCount);
  }
  std::array<std::string, 513> codes{};
  std::vector<std::pair<int, std::string>> stack;
  if (!list.empty()) stack.push_back({list[0].second, ""});
  while (!stack.empty()) {
    const auto [n, code] = stack.back();
    stack.pop_back();
    if (nodes[static_cast<std::size_t>(n)].value != -1) {
      codes[static_cast<std::size_t>(nodes[static_cast<std::size_t>(n)].value)] = code;
    } else {
      stack.push_back({nodes[static_cast<std::size_t>(n)].zero, code + "0"});
      stack.push_back({nodes[static_cast<std::size_t>(n)].one, code + "1"});
    }
  }
  return codes;
}

Bytes MakePds() {
  constexpr std::size_t kWidth = 120, kHeight = 90;
  Bytes samples;
  for (std::size_t y = 0; y < kHeight; ++y) {
    for (std::size_t x = 0; x < kWidth; ++x) {
      // A lit disc on a dark sky: smooth, so the differences are few.
      const long dx = static_cast<long>(x) - 60, dy = static_cast<long>(y) - 45;
      const long r2 = dx * dx + dy * dy;
      samples.push_back(static_cast<std::uint8_t>(r2 < 1600 ? 230 - r2 / 10 : 10 + y / 10));
    }
  }
  // Difference code 256 - (next - previous): 256 repeats, 255 adds 1.
  const auto codeOf = [](std::uint8_t previous, std::uint8_t next) {
    return static_cast<std::size_t>(256 - (int{next} - int{previous}));
  };
  std::array<std::uint32_t, 512> counts{};
  for (std::size_t y = 0; y < kHeight; ++y) {
    for (std::size_t x = 1; x < kWidth; ++x) {
      ++counts[codeOf(samples[y * kWidth + x - 1], samples[y * kWidth + x]) - 1];
    }
  }
  const auto codes = HuffmanCodes(counts);

  std::vector<std::string> label = {"NJPL1I00PDS100000000 = SFDU_LABEL",
                                    "RECORD_TYPE = VARIABLE_LENGTH",
                                    "RECORD_BYTES = 836",
                                    "FILE_RECORDS = ?",
                                    "LABEL_RECORDS = ?",
                                    "^ENCODING_HISTOGRAM = ?",
                                    "^IMAGE = ?",
                                    "OBJECT = ENCODING_HISTOGRAM",
                                    " ITEMS = 511",
                                    " ITEM_TYPE = VAX_INTEGER",
                                    " ITEM_BITS = 32",
                                    "END_OBJECT",
                                    "OBJECT = IMAGE",
                                    " ENCODING_TYPE = HUFFMAN_FIRST_DIFFERENCE",
                                    " LINES = " + std::to_string(kHeight),
                                    " LINE_SAMPLES = " + std::to_string(kWidth),
                                    " SAMPLE_TYPE = UNSIGNED_INTEGER",
                                    " SAMPLE_BITS = 8",
                                    "END_OBJECT",
                                    "END"};
  const std::size_t labelRecords = label.size();
  constexpr std::size_t kHistogramRecords = 3;  // 511 counts of 4 bytes in 836-byte records
  label[3] = "FILE_RECORDS = " + std::to_string(labelRecords + kHistogramRecords + kHeight);
  label[4] = "LABEL_RECORDS = " + std::to_string(labelRecords);
  label[5] = "^ENCODING_HISTOGRAM = " + std::to_string(labelRecords + 1);
  label[6] = "^IMAGE = " + std::to_string(labelRecords + kHistogramRecords + 1);

  Bytes f;
  for (const std::string& line : label) PutRecord(f, Bytes(line.begin(), line.end()));
  Bytes histogram;
  for (std::size_t k = 0; k < 511; ++k) PutU32(histogram, counts[k]);
  for (std::size_t at = 0; at < histogram.size(); at += 836) {
    const std::size_t n = std::min<std::size_t>(836, histogram.size() - at);
    PutRecord(f, Bytes(histogram.begin() + static_cast<std::ptrdiff_t>(at),
                       histogram.begin() + static_cast<std::ptrdiff_t>(at + n)));
  }
  // Each line: its first sample, then the codes, most significant bit first.
  for (std::size_t y = 0; y < kHeight; ++y) {
    const std::uint8_t* s = samples.data() + y * kWidth;
    Bytes line = {s[0]};
    unsigned acc = 0;
    int used = 0;
    for (std::size_t x = 1; x < kWidth; ++x) {
      for (char bit : codes[codeOf(s[x - 1], s[x])]) {
        acc = (acc << 1) | (bit == '1' ? 1u : 0u);
        if (++used == 8) {
          line.push_back(static_cast<std::uint8_t>(acc));
          acc = 0;
          used = 0;
        }
      }
    }
    if (used != 0) line.push_back(static_cast<std::uint8_t>(acc << (8 - used)));
    PutRecord(f, line);
  }
  return f;
}

bool WriteFile(const std::string& path, const Bytes& data) {
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) return false;
  const bool ok = std::fwrite(data.data(), 1, data.size(), out) == data.size();
  return std::fclose(out) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make-sample DIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  for (const auto& [name, data] :
       {std::pair{"sample.bmp", MakeBmp()}, std::pair{"sample.gif", MakeGif()},
        std::pair{"sample.imq", MakePds()}}) {
    if (!WriteFile(dir + "/" + name, data)) {
      std::perror((dir + "/" + name).c_str());
      return 1;
    }
  }
  return 0;
}
