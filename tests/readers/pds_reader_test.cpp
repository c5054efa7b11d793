#include "readers/pds_reader.h"

#include "doc/kelvoran_doc.h"
#include "platform/gdi/gdi.h"
#include "platform/kernel/checked_size.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/testing.h"
#include "support/bytes.h"
#include "support/corpus.h"
#include "support/pds_encoder.h"
#include "support/pds_reference.h"
#include "support/tally.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using testing_support::Bytes;
using testing_support::MemoryFile;
using testing_support::PdsCodes;
using testing_support::PdsCounts;
using testing_support::PdsRecord;

constexpr std::size_t kBits = 40 + 4 * 256;

using testing_support::ResourceTally;

// The whole DIB block ReadPds gives for `file`, empty for 0; the load must
// leave nothing else behind.
std::vector<BYTE> Load(const std::vector<BYTE>& file, const char* path = "/pds/test.img") {
  MemoryFile f(path, file);
  const ResourceTally before = ResourceTally::Now();
  PdsImageInfo info;
  std::memset(&info, 0xA5, sizeof info);  // earlier contents do not matter
  const HGLOBAL hDIB = ReadPds(f.path(), &info);
  std::vector<BYTE> dib;
  if (hDIB != nullptr) {
    EXPECT_EQ(kernel::LockCountOf(hDIB), 0u);
    const auto* p = static_cast<const BYTE*>(GlobalLock(hDIB));
    dib.assign(p, p + GlobalSize(hDIB));
    GlobalUnlock(hDIB);
    GlobalFree(hDIB);
  }
  EXPECT_EQ(ResourceTally::Now().Diff(before), "") << "the load left something behind";
  return dib;
}

// An uncompressed file: the label in `labelRecords` records, then each line
// in a record of its own.
std::vector<BYTE> RawFile(const std::string& label, std::size_t recordBytes, std::size_t labelRecords,
                          const std::vector<std::vector<BYTE>>& lines) {
  std::vector<BYTE> file(label.begin(), label.end());
  file.resize(recordBytes * labelRecords, ' ');
  for (const auto& line : lines) {
    std::vector<BYTE> record = line;
    record.resize(recordBytes, 0);
    file.insert(file.end(), record.begin(), record.end());
  }
  return file;
}

std::string RawLabel(std::size_t recordBytes, std::size_t lines, std::size_t samples,
                     const std::string& more = "") {
  return "NJPL1I00PDS1 = SFDU_LABEL\nRECORD_TYPE = FIXED_LENGTH\nRECORD_BYTES = " +
         std::to_string(recordBytes) +
         "\nLABEL_RECORDS = 1\n^IMAGE = 2\nOBJECT = IMAGE\n LINES = " + std::to_string(lines) +
         "\n LINE_SAMPLES = " + std::to_string(samples) + "\n SAMPLE_BITS = 8\n" + more +
         "END_OBJECT\nEND\n";
}

const BYTE* Row(const std::vector<BYTE>& dib, std::size_t stride, std::size_t lines, std::size_t line) {
  return dib.data() + kBits + (lines - line) * stride;  // file line `line` from 1
}

LONG Field(const std::vector<BYTE>& dib, std::size_t offset) {
  LONG v;
  std::memcpy(&v, dib.data() + offset, 4);
  return v;
}

TEST(PdsRawImage, TheHeaderAndGreyTableDescribeAnEightBitImage) {
  std::vector<std::vector<BYTE>> lines(2, std::vector<BYTE>(802));
  for (std::size_t i = 0; i < 802; ++i) lines[0][i] = lines[1][i] = static_cast<BYTE>(i % 253 + 1);
  const auto dib = Load(RawFile(RawLabel(900, 2, 802), 900, 1, lines));
  ASSERT_EQ(dib.size(), kBits + 804 * 2);
  EXPECT_EQ(Field(dib, 0), 40);
  EXPECT_EQ(Field(dib, 4), 802);
  EXPECT_EQ(Field(dib, 8), 2);
  EXPECT_EQ(dib[12] | dib[13] << 8, 1);
  EXPECT_EQ(dib[14] | dib[15] << 8, 8);
  EXPECT_EQ(Field(dib, 16), 0);
  EXPECT_EQ(Field(dib, 20), 804 * 2);
  EXPECT_EQ(Field(dib, 24), 0);
  EXPECT_EQ(Field(dib, 28), 0);
  EXPECT_EQ(Field(dib, 32), 256);
  EXPECT_EQ(Field(dib, 36), 256);
  for (int i : {0, 1, 128, 254, 255}) {
    SCOPED_TRACE(i);
    const BYTE* q = dib.data() + 40 + 4 * i;
    EXPECT_EQ(q[0], i);
    EXPECT_EQ(q[1], i);
    EXPECT_EQ(q[2], i);
    EXPECT_EQ(q[3], 0);
  }
  for (std::size_t line = 1; line <= 2; ++line) {
    const BYTE* row = Row(dib, 804, 2, line);
    EXPECT_EQ(std::memcmp(row, lines[line - 1].data(), 802), 0);
    EXPECT_EQ(row[802], 0);  // the row's padding stays 0
    EXPECT_EQ(row[803], 0);
  }
}

TEST(PdsRawImage, TheFilesFirstLineIsTheTopRow) {
  const std::vector<std::vector<BYTE>> lines = {{1, 1, 1, 1}, {2, 2, 2, 2}, {3, 3, 3, 3}};
  const auto dib = Load(RawFile(RawLabel(400, 3, 4), 400, 1, lines));
  ASSERT_EQ(dib.size(), kBits + 12);
  const std::vector<BYTE> rows(dib.begin() + kBits, dib.end());
  EXPECT_EQ(rows, (std::vector<BYTE>{3, 3, 3, 3, 2, 2, 2, 2, 1, 1, 1, 1}));
}

TEST(PdsRawImage, PrefixBytesAreSkippedAndSuffixBytesIgnored) {
  // Each stored line: 2 prefix bytes, 5 samples, 3 suffix bytes, packed.
  std::vector<BYTE> lines;
  for (BYTE l = 1; l <= 3; ++l) {
    const std::vector<BYTE> stored = {0xEE,        0xEE,        l,    BYTE(l + 1), BYTE(l + 2),
                                      BYTE(l + 3), BYTE(l + 4), 0xDD, 0xDD,        0xDD};
    lines.insert(lines.end(), stored.begin(), stored.end());
  }
  std::string label = RawLabel(500, 3, 5, " LINE_PREFIX_BYTES = 2\n LINE_SUFFIX_BYTES = 3\n");
  std::vector<BYTE> file(label.begin(), label.end());
  file.resize(500, ' ');
  file.insert(file.end(), lines.begin(), lines.end());
  const auto dib = Load(file);
  ASSERT_EQ(dib.size(), kBits + 3 * 8);
  for (BYTE l = 1; l <= 3; ++l) {
    SCOPED_TRACE(int{l});
    const BYTE* row = Row(dib, 8, 3, l);
    EXPECT_EQ(std::vector<BYTE>(row, row + 8),
              (std::vector<BYTE>{l, BYTE(l + 1), BYTE(l + 2), BYTE(l + 3), BYTE(l + 4), 0, 0, 0}));
  }
}

TEST(PdsRawImage, LinesTheFileDoesNotHoldStayBlack) {
  const std::vector<std::vector<BYTE>> lines = {{9, 9, 9, 9}, {8, 8, 8, 8}, {7, 7, 7, 7}};
  auto file = RawFile(RawLabel(400, 3, 4), 400, 1, lines);
  file.resize(400 + 400 + 2);  // two samples of the second line
  const auto dib = Load(file);
  ASSERT_EQ(dib.size(), kBits + 12);
  EXPECT_EQ(std::vector<BYTE>(dib.begin() + kBits, dib.end()),
            (std::vector<BYTE>{0, 0, 0, 0, 8, 8, 0, 0, 9, 9, 9, 9}));
}

TEST(PdsRawImage, ALineIsReadFromItsPlaceInTheFile) {
  Bytes b;
  for (int i = 0; i < 64; ++i) b.u8(static_cast<unsigned>(i));
  MemoryFile f("/pds/line.img", b);
  PdsImageInfo info{};
  info.hFile = _lopen(f.path(), OF_READ);
  info.nSampleBits = 8;
  info.lImageOffset = 10;
  info.nRecordBytes = 16;
  info.nLinePrefixBytes = 2;
  BYTE dest[4] = {};
  // Line 2, samples 3 and 4: 10 + 16 + 2 + 2.
  EXPECT_EQ(ReadRawLine(dest, 2, 3, 2, &info), 1);
  EXPECT_EQ(std::vector<BYTE>(dest, dest + 4), (std::vector<BYTE>{30, 31, 0, 0}));
  // Past the end of the file, or before its start, nothing is read.
  BYTE far[2] = {7, 7};
  EXPECT_EQ(ReadRawLine(far, 9, 1, 2, &info), 1);
  info.lImageOffset = -100;
  EXPECT_EQ(ReadRawLine(far, 1, 1, 2, &info), 1);
  EXPECT_EQ(std::vector<BYTE>(far, far + 2), (std::vector<BYTE>{7, 7}));
  _lclose(info.hFile);
}

TEST(PdsRawImage, OnlyEightBitSamplesAreRead) {
  const std::vector<std::vector<BYTE>> lines = {{1, 2, 3, 4}};
  std::string sixteen = RawLabel(400, 1, 4);
  sixteen.replace(sixteen.find("SAMPLE_BITS = 8"), 15, "SAMPLE_BITS = 16");
  EXPECT_TRUE(Load(RawFile(sixteen, 400, 1, lines)).empty());
  // Without SAMPLE_BITS the record size gives 1 or 4 bits.
  for (const char* samples : {"800", "200"}) {
    SCOPED_TRACE(samples);
    const std::string label = std::string(
                                  "FILE_TYPE = IMAGE\nRECORD_BYTES = 100\nLINES = 1\n"
                                  "IMAGE_RECORDS = 1\nLINE_SAMPLES = ") +
                              samples + "\n";
    EXPECT_TRUE(Load(RawFile(label, 100, 1, lines)).empty());
  }
}

TEST(PdsRawImage, AnImageTooLargeForABlockIsRefused) {
  const std::vector<std::vector<BYTE>> lines = {{1, 2, 3, 4}};
  EXPECT_TRUE(Load(RawFile(RawLabel(400, 100000, 100000), 400, 1, lines)).empty());
  // 65536 rows of 65536 bytes and the header: 2^32 + 1064 bytes, which a
  // 32-bit size would take as 1064. With no line in the file nothing would be
  // read, so such a block would come back as an image.
  EXPECT_TRUE(Load(RawFile(RawLabel(400, 65536, 65536), 400, 1, {})).empty());
  const std::uint64_t cap = kernel::MemoryCap();
  kernel::SetMemoryCap(1 << 20);
  EXPECT_TRUE(Load(RawFile(RawLabel(400, 1000, 2000), 400, 1, lines)).empty());
  kernel::SetMemoryCap(cap);
}

// ---- The decoding tree ----------------------------------------------------

void CodesOf(const HuffmanNode* node, const std::string& bits, PdsCodes& codes) {
  if (node->nValue != -1) {
    ASSERT_EQ(node->lpZeroChild, nullptr);
    ASSERT_EQ(node->lpOneChild, nullptr);
    codes[node->nValue] = bits;
    return;
  }
  ASSERT_NE(node->lpZeroChild, nullptr);
  ASSERT_NE(node->lpOneChild, nullptr);
  CodesOf(node->lpZeroChild, bits + "0", codes);
  CodesOf(node->lpOneChild, bits + "1", codes);
}

std::vector<BYTE> CountBytes(const PdsCounts& counts) {
  Bytes b;
  for (std::uint32_t c : counts) b.u32(c);
  return b.data();
}

PdsCodes TreeCodes(const PdsCounts& counts) {
  const std::size_t heap = kernel::HeapBlockCount();
  HuffmanNode* root = BuildHuffmanTree(CountBytes(counts).data());
  PdsCodes codes{};
  EXPECT_NE(root, nullptr);
  if (root != nullptr) CodesOf(root, "", codes);
  FreeHuffmanTree(root);
  EXPECT_EQ(kernel::HeapBlockCount(), heap);
  return codes;
}

TEST(PdsHuffmanTree, EqualCountsKeepTheirCodeOrder) {
  PdsCounts counts{};
  counts[255 - 1] = 3;
  counts[257 - 1] = 3;
  counts[256 - 1] = 10;
  PdsCodes want{};
  want[256] = "1";
  want[255] = "00";
  want[257] = "01";
  EXPECT_EQ(TreeCodes(counts), want);
}

TEST(PdsHuffmanTree, AMergedNodeGoesAheadOfAnEqualCount) {
  PdsCounts counts{};
  counts[0] = 1;
  counts[1] = 1;
  counts[2] = 2;
  PdsCodes want{};
  want[1] = "00";
  want[2] = "01";
  want[3] = "1";
  EXPECT_EQ(TreeCodes(counts), want);
}

TEST(PdsHuffmanTree, TheTreeMatchesTheEncodersOverManyTies) {
  PdsCounts counts{};
  std::uint32_t seed = 12345;
  for (std::size_t k = 0; k < counts.size(); ++k) {
    seed = seed * 1103515245 + 12345;
    // Few distinct values, so that ties abound, and some codes unused.
    counts[k] = (seed >> 16) % 7 == 0 ? 0 : 1 + (seed >> 20) % 5;
  }
  counts[255] = 100000;
  EXPECT_EQ(TreeCodes(counts), testing_support::PdsHuffmanCodes(counts));
}

TEST(PdsHuffmanTree, CountsSortAsSignedAndStably) {
  LONG counts[] = {5, -1, 5, 0, 3};
  HuffmanNode n[5];
  HuffmanNode* nodes[] = {&n[0], &n[1], &n[2], &n[3], &n[4]};
  SortCounts(counts, nodes, 5);
  EXPECT_EQ(std::vector<LONG>(counts, counts + 5), (std::vector<LONG>{-1, 0, 3, 5, 5}));
  EXPECT_EQ(nodes[0], &n[1]);
  EXPECT_EQ(nodes[3], &n[0]);
  EXPECT_EQ(nodes[4], &n[2]);
}

TEST(PdsHuffmanTree, NoNonzeroCountGivesNoTree) {
  const std::size_t heap = kernel::HeapBlockCount();
  EXPECT_EQ(BuildHuffmanTree(CountBytes(PdsCounts{}).data()), nullptr);
  EXPECT_EQ(kernel::HeapBlockCount(), heap);
}

TEST(PdsHuffmanTree, AFailedNodeReleasesEveryOther) {
  PdsCounts counts{};
  for (std::size_t k = 0; k < counts.size(); ++k) counts[k] = static_cast<std::uint32_t>(k % 13);
  const auto bytes = CountBytes(counts);
  // 1 node list, 512 leaves and 470 inner nodes (471 codes occur).
  for (long n : {0L, 1L, 300L, 511L, 512L, 513L, 800L, 982L}) {
    SCOPED_TRACE(n);
    const std::size_t heap = kernel::HeapBlockCount();
    kernel::FailAllocationAfter(n);
    HuffmanNode* root = BuildHuffmanTree(bytes.data());
    kernel::FailAllocationAfter(-1);
    EXPECT_EQ(root, nullptr);
    EXPECT_EQ(kernel::HeapBlockCount(), heap);
  }
  kernel::FailAllocationAfter(983);
  HuffmanNode* root = BuildHuffmanTree(bytes.data());
  kernel::FailAllocationAfter(-1);
  EXPECT_NE(root, nullptr);
  FreeHuffmanTree(root);
}

// ---- Decoding lines -------------------------------------------------------

struct Tree {
  explicit Tree(const PdsCounts& counts) : root(BuildHuffmanTree(CountBytes(counts).data())) {}
  ~Tree() { FreeHuffmanTree(root); }
  HuffmanNode* root;
};

std::vector<BYTE> Decode(const std::vector<BYTE>& record, LONG width, const HuffmanNode* root) {
  std::vector<BYTE> out(static_cast<std::size_t>(width) + 4, 0);
  DecompressLine(record.data(), out.data(), static_cast<LONG>(record.size()), width, root);
  for (std::size_t i = static_cast<std::size_t>(width); i < out.size(); ++i) EXPECT_EQ(out[i], 0);
  out.resize(static_cast<std::size_t>(width));
  return out;
}

PdsCounts SmallCounts() {
  PdsCounts counts{};
  counts[255 - 1] = 3;
  counts[257 - 1] = 3;
  counts[256 - 1] = 10;
  return counts;
}

TEST(PdsDecompressLine, DifferencesFollowTheFirstSampleUntilTheLineIsFull) {
  const Tree tree(SmallCounts());
  // 1 | 00 | 01 | 1 | 00: repeat, add 1, subtract 1, repeat; the last code
  // finds the line full.
  EXPECT_EQ(Decode({0x64, 0x8C}, 5, tree.root), (std::vector<BYTE>{100, 100, 101, 100, 100}));
  // Fewer codes than samples: the rest stays 0; a code cut at the end is dropped.
  EXPECT_EQ(Decode({0x64, 0x8C}, 9, tree.root),
            (std::vector<BYTE>{100, 100, 101, 100, 100, 101, 0, 0, 0}));
  EXPECT_EQ(Decode({0x07}, 4, tree.root), (std::vector<BYTE>{7, 0, 0, 0}));
  EXPECT_EQ(Decode({0x07, 0x00}, 1, tree.root), (std::vector<BYTE>{7}));
  // Differences wrap around at 0 and 255.
  EXPECT_EQ(Decode({0xFF, 0x00}, 3, tree.root), (std::vector<BYTE>{0xFF, 0x00, 0x01}));
  EXPECT_EQ(Decode({0x00, 0x55}, 3, tree.root), (std::vector<BYTE>{0x00, 0xFF, 0xFE}));
}

TEST(PdsDecompressLine, AnEmptyRecordOrWidthWritesNothing) {
  const Tree tree(SmallCounts());
  BYTE out[4] = {9, 9, 9, 9};
  DecompressLine(reinterpret_cast<const BYTE*>("\x10\x80"), out, 0, 4, tree.root);
  DecompressLine(reinterpret_cast<const BYTE*>("\x10\x80"), out, 2, 0, tree.root);
  EXPECT_EQ(std::vector<BYTE>(out, out + 4), (std::vector<BYTE>{9, 9, 9, 9}));
}

TEST(PdsDecompressLine, ASingleCodeTreeFillsTheLineWhateverTheRecordHolds) {
  PdsCounts counts{};
  counts[255 - 1] = 42;  // add 1
  const Tree tree(counts);
  ASSERT_NE(tree.root, nullptr);
  EXPECT_EQ(tree.root->nValue, 255);
  std::vector<BYTE> want;
  for (int i = 0; i < 20; ++i) want.push_back(static_cast<BYTE>(250 + i));  // wrapping past 255
  // Its code has no bits: the first sample alone, or with bytes behind it
  // (fewer or more bits than samples), makes the whole line.
  EXPECT_EQ(Decode({250}, 20, tree.root), want);
  EXPECT_EQ(Decode({250, 0x00, 0xFF}, 20, tree.root), want);
  EXPECT_EQ(Decode({250, 0x12, 0x34, 0x56}, 20, tree.root), want);
  EXPECT_EQ(Decode({250}, 1, tree.root), std::vector<BYTE>{250});
}

// ---- Compressed files -----------------------------------------------------

std::vector<BYTE> Pattern(std::size_t width, std::size_t height) {
  std::vector<BYTE> samples(width * height);
  for (std::size_t y = 0; y < height; ++y) {
    for (std::size_t x = 0; x < width; ++x) {
      samples[y * width + x] = static_cast<BYTE>((x * 3 + y * 7 + (x * y) % 11) & 0xFF);
    }
  }
  return samples;
}

// The pixels of a DIB, top line first, without the row padding.
std::vector<BYTE> TopDown(const std::vector<BYTE>& dib, std::size_t width, std::size_t height) {
  const std::size_t stride = (width + 3) & ~std::size_t{3};
  std::vector<BYTE> out;
  for (std::size_t line = 1; line <= height; ++line) {
    const BYTE* row = Row(dib, stride, height, line);
    out.insert(out.end(), row, row + width);
  }
  return out;
}

TEST(PdsCompressedImage, EncodedLinesDecodeToTheirSamples) {
  for (auto [w, h] : {std::pair<std::size_t, std::size_t>{37, 23}, {2, 3}, {64, 1}, {300, 5}}) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    const auto samples = Pattern(w, h);
    const auto dib = Load(testing_support::PdsCompressedFile(w, h, samples));
    ASSERT_EQ(dib.size(), kBits + ((w + 3) & ~std::size_t{3}) * h);
    EXPECT_EQ(Field(dib, 4), static_cast<LONG>(w));
    EXPECT_EQ(Field(dib, 8), static_cast<LONG>(h));
    EXPECT_TRUE(TopDown(dib, w, h) == samples);
  }
}

TEST(PdsCompressedImage, AFileOpensThroughTheDocument) {
  const auto samples = Pattern(40, 10);
  MemoryFile f("/pds/open.imq", testing_support::PdsCompressedFile(40, 10, samples));
  const auto out = testing_support::LoadLikeFileOpen(f.path());
  EXPECT_TRUE(out.loaded);
  EXPECT_EQ(out.format, FORMAT_PDS);
  EXPECT_TRUE(out.messages.empty());
  EXPECT_EQ(out.leaks, "");
  ASSERT_EQ(out.dib.size(), kBits + 400);
  EXPECT_TRUE(TopDown(out.dib, 40, 10) == samples);
}

TEST(PdsCompressedImage, AFileThatCannotBeShownGivesTheOneMessage) {
  PdsCounts none{};
  Bytes b;
  for (const char* line :
       {"NJPL1I00PDS1 = SFDU_LABEL", "RECORD_TYPE = VARIABLE_LENGTH", "^ENCODING_HISTOGRAM = 10",
        "^IMAGE = 13", "OBJECT = IMAGE", " LINES = 1", " LINE_SAMPLES = 4", "END_OBJECT", "END"}) {
    b.append(PdsRecord(line));
  }
  b.append(testing_support::PdsHistogramRecords(none)).append(PdsRecord(std::vector<BYTE>{1, 0}));
  for (const auto& file : {b.data(), std::vector<BYTE>(b.data().begin(), b.data().begin() + 300)}) {
    MemoryFile f("/pds/none.imq", file);
    const auto out = testing_support::LoadLikeFileOpen(f.path());
    EXPECT_FALSE(out.loaded);
    EXPECT_EQ(out.format, FORMAT_PDS);
    ASSERT_EQ(out.messages.size(), 1u);
    EXPECT_EQ(out.messages[0], "File /pds/none.imq\n is in an unknown image format!");
    EXPECT_EQ(out.leaks, "");
  }
}

// A compressed file built by hand: label records, a histogram, then the
// given line records.
std::vector<BYTE> HandFile(const std::vector<std::string>& label, const PdsCounts& counts,
                           const std::vector<std::vector<BYTE>>& records) {
  Bytes b;
  for (const auto& line : label) b.append(PdsRecord(line));
  b.append(testing_support::PdsHistogramRecords(counts));
  for (const auto& r : records) b.append(PdsRecord(r));
  return b.data();
}

std::vector<std::string> HandLabel(int lines, int samples, const char* pointer = "^IMAGE = 15") {
  return {"RECORD_TYPE = VARIABLE_LENGTH",
          "^ENCODING_HISTOGRAM = 12",
          pointer,
          "OBJECT = IMAGE",
          " LINES = " + std::to_string(lines),
          " LINE_SAMPLES = " + std::to_string(samples),
          " SAMPLE_BITS = 8",
          "END_OBJECT",
          "FILLER = 1",
          "FILLER = 2",
          "END"};
}

TEST(PdsCompressedImage, ARecordWithoutDataOrTheEndOfTheFileEndsTheImage) {
  // 11 label records, the histogram in records 12 to 14, lines from 15.
  const auto file =
      HandFile(HandLabel(5, 4), SmallCounts(), {{10, 0xFF}, {20}, {}, {30, 0xFF}, {40, 0xFF}});
  const auto dib = Load(file);
  ASSERT_EQ(dib.size(), kBits + 20);
  EXPECT_EQ(TopDown(dib, 4, 5),
            (std::vector<BYTE>{10, 10, 10, 10, 20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));

  const auto cut = HandFile(HandLabel(3, 4), SmallCounts(), {{10, 0xFF}, {20, 0xFF}});
  EXPECT_EQ(TopDown(Load(std::vector<BYTE>(cut.begin(), cut.end() - 1)), 4, 3),
            (std::vector<BYTE>{10, 10, 10, 10, 20, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(PdsCompressedImage, RecordsBeyondTheLastLineAreNotRead) {
  const auto file = HandFile(HandLabel(2, 4), SmallCounts(), {{10, 0xFF}, {20, 0xFF}, {30, 0xFF}});
  EXPECT_EQ(TopDown(Load(file), 4, 2), (std::vector<BYTE>{10, 10, 10, 10, 20, 20, 20, 20}));
}

TEST(PdsCompressedImage, WithoutAnImagePointerDecodingStartsAtTheFirstRecord) {
  const auto label = HandLabel(2, 3, "FILE_TYPE = IMAGE");
  const auto dib = Load(HandFile(label, SmallCounts(), {{10, 0xFF}}));
  ASSERT_EQ(dib.size(), kBits + 8);
  // The first line is the label's first record: "RECORD_TYPE ...".
  EXPECT_EQ(TopDown(dib, 3, 2)[0], 'R');
  EXPECT_EQ(TopDown(dib, 3, 2)[3], '^');
}

TEST(PdsCompressedImage, APointerToAnotherFileReadsThisFile) {
  MemoryFile other("/pds/OTHER.IMQ", std::vector<BYTE>(4000, 0x33));
  const auto file =
      HandFile(HandLabel(1, 4, "^IMAGE = \"OTHER.IMQ\":16"), SmallCounts(), {{10, 0xFF}, {20, 0xFF}});
  EXPECT_EQ(TopDown(Load(file, "/pds/THIS.IMQ"), 4, 1), (std::vector<BYTE>{20, 20, 20, 20}));
}

TEST(PdsCompressedImage, AHistogramCutByARecordsEndTakesTheBytesItHas) {
  // Count 255 is 3 whole; count 256 has its low two bytes in the first
  // record (0x02, 0x00) and its high two (0x01) missing; count 257 comes from
  // the next record. So 256 counts 2 and is the rarest code; with any other
  // high bytes it would be the commonest and the codes would differ.
  std::vector<BYTE> all(511 * 4, 0);
  const auto put = [&](int code, std::uint32_t c) {
    for (int i = 0; i < 4; ++i) all[std::size_t(4 * (code - 1) + i)] = BYTE(c >> (8 * i));
  };
  put(255, 3);
  put(256, 0x10002);
  const std::size_t split = 4 * 255 + 2;
  Bytes b;
  for (const auto& line : HandLabel(1, 5, "^IMAGE = 16")) b.append(PdsRecord(line));
  b.append(PdsRecord(std::vector<BYTE>(all.begin(), all.begin() + split)));
  std::vector<BYTE> rest(all.begin() + 4 * 256, all.end());
  rest[0] = 3;  // count 257
  b.append(PdsRecord(std::vector<BYTE>(rest.begin(), rest.begin() + 1000)));
  b.append(PdsRecord(std::vector<BYTE>(rest.begin() + 1000, rest.end())));
  b.append(PdsRecord(std::vector<BYTE>{}));  // record 15, left over
  b.append(PdsRecord(std::vector<BYTE>{0x64, 0x8C}));
  // 256 is "10", 257 "0" and 255 "11": 0x8C is 10 0 0 11, then two unused.
  EXPECT_EQ(TopDown(Load(b), 5, 1), (std::vector<BYTE>{100, 100, 99, 98, 99}));
}

TEST(PdsCompressedImage, AHistogramCutShortByTheFileIsTakenAsFarAsItGoes) {
  Bytes b;
  for (const auto& line : HandLabel(2, 4, "^IMAGE = 13")) b.append(PdsRecord(line));
  // Only counts 1 to 256 are there; code 255 is the one nonzero count.
  std::vector<BYTE> part(256 * 4, 0);
  part[4 * 254] = 9;
  b.append(PdsRecord(part));
  b.append(PdsRecord(std::vector<BYTE>{5, 0x0F}));  // record 13: the first line
  // The record is also the histogram's second: its two bytes count code 257.
  EXPECT_EQ(TopDown(Load(b), 4, 2), (std::vector<BYTE>{5, 6, 7, 8, 0, 0, 0, 0}));
}

TEST(PdsCompressedImage, ItsHistogramRecordsSitWhereThePointerSays) {
  // Voyager's layout: 836, 836 and 372 bytes.
  const auto h = testing_support::PdsHistogramRecords(SmallCounts());
  ASSERT_EQ(h.size(), 3 * 2 + 836 + 836 + 372u);
  EXPECT_EQ(h[0] | h[1] << 8, 836);
  EXPECT_EQ(h[838] | h[839] << 8, 836);
  EXPECT_EQ(h[1676] | h[1677] << 8, 372);
  const auto samples = Pattern(20, 4);
  auto file = testing_support::PdsCompressedFile(20, 4, samples);
  EXPECT_TRUE(TopDown(Load(file), 20, 4) == samples);
}

// Every allocation of a load, made to fail in turn: each failure gives 0
// and leaves nothing; the first load that gets through is the whole image.
void SweepAllocationFailures(const std::vector<BYTE>& file) {
  const auto want = Load(file);
  ASSERT_FALSE(want.empty());
  bool through = false;
  for (long n = 0; n < 5000 && !through; ++n) {
    SCOPED_TRACE(n);
    kernel::FailAllocationAfter(n);
    const auto got = Load(file);
    kernel::FailAllocationAfter(-1);
    if (!got.empty()) {
      through = true;
      EXPECT_TRUE(got == want);
    }
  }
  EXPECT_TRUE(through);
}

TEST(PdsCompressedImage, EveryFailedAllocationFailsTheLoadAndLeavesNothing) {
  SweepAllocationFailures(testing_support::PdsCompressedFile(9, 4, Pattern(9, 4)));
}

TEST(PdsRawImage, EveryFailedAllocationFailsTheLoadAndLeavesNothing) {
  SweepAllocationFailures(RawFile(RawLabel(400, 3, 4), 400, 1, {{1, 2, 3, 4}, {5, 6, 7, 8}}));
}

// ---- Images that cannot be shown, and lines outside the file -------------

// The byte counts asked of _lread while `load` runs.
template <typename F>
std::vector<UINT> ReadsDuring(F load) {
  std::vector<UINT> reads;
  kernel::SetReadObserver([&](UINT n) { reads.push_back(n); });
  load();
  kernel::SetReadObserver({});
  return reads;
}

TEST(PdsUnshowableImage, NoLineIsReadWhereTheDeviceBitmapCannotBeMade) {
  // Lines of `samples` bytes, one record byte apart, so that they overlap
  // and a small file holds them all. The DIB fits the cap each time; the
  // device bitmap, 4 bytes a pixel, does not.
  struct Case {
    std::size_t lines, samples, fileBytes;
    std::uint64_t cap;  // 0: the default
  };
  for (const Case& c : {Case{100, 1000, 4096, 200000}, Case{1000000, 1000, 1 << 20, 0}}) {
    SCOPED_TRACE(c.lines);
    std::string label =
        "NJPL1I00PDS1 = SFDU_LABEL\nFILE_TYPE = IMAGE\nRECORD_BYTES = 1\nIMAGE_RECORDS = " +
        std::to_string(c.lines) + "\nLINES = " + std::to_string(c.lines) +
        "\nLINE_SAMPLES = " + std::to_string(c.samples) + "\nSAMPLE_BITS = 8\nEND\n";
    std::vector<BYTE> file(label.begin(), label.end());
    file.resize(c.fileBytes, 0x77);
    const std::uint64_t cap = kernel::MemoryCap();
    if (c.cap != 0) kernel::SetMemoryCap(c.cap);
    ASSERT_TRUE(checked::MadFitsDword(c.lines, (c.samples + 3) & ~std::size_t{3}, kBits));
    ASSERT_FALSE(
        gdi::DeviceBitmapFits(static_cast<LONG>(c.samples), static_cast<std::int64_t>(c.lines)));
    MemoryFile f("/pds/overlap.img", file);
    testing_support::LoadOutcome out;
    const auto reads = ReadsDuring([&] { out = testing_support::LoadLikeFileOpen(f.path()); });
    kernel::SetMemoryCap(cap);
    EXPECT_FALSE(out.loaded);
    EXPECT_EQ(out.format, FORMAT_PDS);
    ASSERT_EQ(out.messages.size(), 1u);
    EXPECT_EQ(out.messages[0], "File /pds/overlap.img\n is in an unknown image format!");
    EXPECT_EQ(out.leaks, "");
    // The format's sniff and the label: nothing of the lines.
    for (UINT n : reads) EXPECT_TRUE(n == 500 || n == PDS_LABEL_BYTES) << n;
  }
}

TEST(PdsUnshowableImage, NoRecordOfACompressedImageIsReadEither) {
  // 2000 x 2000: a DIB of 4 MB, a device bitmap of 16 MB, over a cap of 8 MB.
  const std::uint64_t cap = kernel::MemoryCap();
  auto label = HandLabel(2000, 2000);
  label[8] = "NJPL1I00PDS1 = SFDU_LABEL";  // in place of a filler: known as PDS
  MemoryFile f("/pds/wide.imq", HandFile(label, SmallCounts(), {{10, 0xFF}, {20, 0xFF}}));
  kernel::SetMemoryCap(8 << 20);
  testing_support::LoadOutcome out;
  const auto reads = ReadsDuring([&] { out = testing_support::LoadLikeFileOpen(f.path()); });
  kernel::SetMemoryCap(cap);
  EXPECT_FALSE(out.loaded);
  EXPECT_EQ(out.format, FORMAT_PDS);
  EXPECT_EQ(out.messages.size(), 1u);
  EXPECT_EQ(out.leaks, "");
  // Only the label's records, none of which is longer than its text lines;
  // the histogram's records are 836 bytes and the lines longer still.
  for (UINT n : reads) EXPECT_TRUE(n == 500 || n == PDS_LABEL_BYTES || n < 100) << n;
}

TEST(PdsRawImage, LinesBeforeTheFilesStartKeepTheirBlackRows) {
  // The image begins 2500 bytes before the file: with 1000-byte records
  // lines 1 to 3 begin before the file's start and are not read, even the
  // third, which reaches into it; line 4 begins at offset 500.
  std::string label =
      "FILE_TYPE = IMAGE\nRECORD_BYTES = 1000\nIMAGE_RECORDS = 6\nLINES = 6\n"
      "LINE_SAMPLES = 4\nSAMPLE_BITS = 8\nIMAGE_POINTER = 1\nHEADER_RECORDS = -5\n"
      "HEADER_RECORD_BYTES = 500\nEND\n";
  std::vector<BYTE> file(label.begin(), label.end());
  file.resize(3000, 0);
  for (std::size_t line = 4; line <= 6; ++line) {
    for (std::size_t i = 0; i < 4; ++i)
      file[500 + (line - 4) * 1000 + i] = static_cast<BYTE>(10 * line + i);
  }
  file.resize(2502);  // line 6 is cut after 2 bytes
  const auto dib = Load(file);
  ASSERT_EQ(dib.size(), kBits + 6 * 4);
  EXPECT_EQ(std::vector<BYTE>(dib.begin() + kBits, dib.end()),
            (std::vector<BYTE>{60, 61, 0, 0, 50, 51, 52, 53, 40, 41, 42, 43,
                               0,  0,  0, 0, 0,  0,  0,  0,  0,  0,  0,  0}));
}

// ---- The fast reader against the reader as first built --------------------

std::vector<BYTE> ReferenceLoad(const std::vector<BYTE>& file) {
  MemoryFile f("/pds/reference.img", file);
  PdsImageInfo info;
  std::memset(&info, 0x3C, sizeof info);
  const HGLOBAL hDIB = pds_reference::ReadPds(f.path(), &info);
  std::vector<BYTE> dib;
  if (hDIB != nullptr) {
    const auto* p = static_cast<const BYTE*>(GlobalLock(hDIB));
    dib.assign(p, p + GlobalSize(hDIB));
    GlobalUnlock(hDIB);
    GlobalFree(hDIB);
  }
  return dib;
}

// Counts that make a deep tree: each the sum of the two before, so codes
// run far past the 12 bits of one lookup.
PdsCounts DeepCounts() {
  PdsCounts counts{};
  std::uint32_t a = 1, b = 1;
  for (int code = 200; code < 240; ++code) {
    counts[std::size_t(code - 1)] = a;
    const std::uint32_t next = a + b;
    a = b;
    b = next;
  }
  return counts;
}

TEST(PdsFastDecoding, EveryRecordDecodesAsTheTreeWalkDecodesIt) {
  PdsCounts wrapping{};
  for (int code = 1; code <= 511; code += 3)
    wrapping[std::size_t(code - 1)] = 0x7FFFFFF0u + std::uint32_t(code) * 0x01000000u;
  PdsCounts single{};
  single[300 - 1] = 9;
  const PdsCounts histograms[] = {SmallCounts(), DeepCounts(), wrapping,
                                  testing_support::PdsDifferenceCounts(Pattern(300, 20), 300), single};
  std::mt19937 random(7);
  for (std::size_t h = 0; h < std::size(histograms); ++h) {
    const Tree tree(histograms[h]);
    ASSERT_NE(tree.root, nullptr);
    HuffmanNode* documented = pds_reference::BuildHuffmanTree(CountBytes(histograms[h]).data());
    EXPECT_TRUE(pds_reference::SameTree(tree.root, documented));
    FreeHuffmanTree(documented);
    // Widths around the decoder's chunk of 1024 samples and its 4-code
    // stores; records short and long, cut anywhere.
    for (LONG width : {1, 2, 3, 4, 5, 7, 800, 1023, 1024, 1025, 1029, 3000}) {
      for (std::size_t bytes : {1u, 2u, 3u, 8u, 9u, 10u, 15u, 16u, 17u, 100u, 1500u, 4000u}) {
        SCOPED_TRACE(std::to_string(h) + ": " + std::to_string(width) + " samples, " +
                     std::to_string(bytes) + " bytes");
        std::vector<BYTE> record(bytes);
        for (BYTE& b : record) b = static_cast<BYTE>(random());
        std::vector<BYTE> want(static_cast<std::size_t>(width) + 8, 0xC3);
        std::vector<BYTE> got = want;
        pds_reference::DecompressLine(record.data(), want.data(), static_cast<LONG>(bytes), width,
                                      tree.root);
        DecompressLine(record.data(), got.data(), static_cast<LONG>(bytes), width, tree.root);
        ASSERT_TRUE(got == want);
      }
    }
  }
}

// A compressed file with its lines first and its histogram behind them,
// so that the histogram is read far into the file and the lines from near
// its start again.
std::vector<BYTE> HistogramLastFile(std::size_t width, std::size_t height,
                                    const std::vector<BYTE>& samples) {
  const PdsCounts counts = testing_support::PdsDifferenceCounts(samples, width);
  const PdsCodes codes = testing_support::PdsHuffmanCodes(counts);
  const std::vector<std::string> label = {"NJPL1I00PDS1 = SFDU_LABEL",
                                          "RECORD_TYPE = VARIABLE_LENGTH",
                                          "^IMAGE = 8",
                                          "^ENCODING_HISTOGRAM = " + std::to_string(8 + height),
                                          "OBJECT = IMAGE",
                                          " LINES = " + std::to_string(height),
                                          " LINE_SAMPLES = " + std::to_string(width),
                                          "END"};
  Bytes b;
  for (const auto& line : label) b.append(PdsRecord(line));
  for (std::size_t y = 0; y < height; ++y) {
    b.append(PdsRecord(testing_support::PdsEncodeLine(samples.data() + y * width, width, codes)));
  }
  b.append(testing_support::PdsHistogramRecords(counts));
  return b.data();
}

TEST(PdsFastDecoding, WholeFilesLoadAsTheFirstReaderLoadsThem) {
  // Noise makes long lines, so the files pass the 1 MiB chunk of records.
  std::mt19937 random(3);
  std::vector<BYTE> noise(2000 * 700);
  for (BYTE& s : noise) s = static_cast<BYTE>(random() % 97);
  std::vector<std::vector<BYTE>> files = {
      testing_support::PdsCompressedFile(2000, 700, noise), HistogramLastFile(2000, 700, noise),
      HistogramLastFile(9, 4, Pattern(9, 4)),
      HandFile(HandLabel(5, 4), SmallCounts(), {{10, 0xFF}, {20}, {}, {30, 0xFF}, {40, 0xFF}})};
  // Cut inside a record, inside a length and at a pad byte.
  for (std::size_t cut : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{777777}}) {
    const auto& whole = files[0];
    files.emplace_back(whole.begin(), whole.end() - static_cast<std::ptrdiff_t>(cut));
  }
  ASSERT_GT(files[0].size(), std::size_t{1} << 20);
  for (std::size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(i);
    const auto want = ReferenceLoad(files[i]);
    ASSERT_FALSE(want.empty());
    EXPECT_TRUE(Load(files[i]) == want);
  }
}

// An encoder gives the one difference of a flat image, or of a 2-wide one
// that steps alike on every line, a code of no bits: each line is its
// first sample alone, and reads whole.
TEST(PdsCompressedImage, AnImageOfOneDifferenceReadsWhole) {
  struct Case {
    std::size_t width, height;
    std::vector<BYTE> samples;
  };
  const std::vector<BYTE> flat(37 * 5, 77);
  std::vector<BYTE> pairs;
  for (int first : {10, 200, 252, 0, 99}) pairs.insert(pairs.end(), {BYTE(first), BYTE(first + 3)});
  for (const Case& c : {Case{37, 5, flat}, Case{2, 5, pairs}}) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    const auto file = testing_support::PdsCompressedFile(c.width, c.height, c.samples);
    // Every line's record is its first sample alone: length 1, the
    // sample, a pad byte.
    for (std::size_t y = 0; y < c.height; ++y) {
      const std::vector<BYTE> record = PdsRecord(std::vector<BYTE>{c.samples[y * c.width]});
      const auto at = file.end() - static_cast<std::ptrdiff_t>(4 * (c.height - y));
      ASSERT_TRUE(std::equal(record.begin(), record.end(), at)) << "line " << y;
    }
    const auto dib = Load(file);
    ASSERT_EQ(dib.size(), kBits + ((c.width + 3) & ~std::size_t{3}) * c.height);
    EXPECT_TRUE(TopDown(dib, c.width, c.height) == c.samples);
    EXPECT_TRUE(ReferenceLoad(file) == dib);
  }
}

}  // namespace
