// PDS decode speed. The Google Benchmark cases time a large Huffman
// first-difference image built in memory: the whole load and the line
// decoder alone. BM_PdsPeers times the reader against its peers in one
// interleaved run (every contender once a round, the order turned each
// round) on the corpus's Voyager frames and a 4096 x 4096 frame tiled from
// one of them, checks every output byte-identical to ours first, and prints
// each contender's median and its time over ours.
#include "platform/kernel/kernel.h"
#include "platform/kernel/testing.h"
#include "readers/pds_hfd.h"
#include "readers/pds_reader.h"
#include "support/pds_encoder.h"
#include "support/pds_reference.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// Feeds compressed images to several decoders and compares their pixels and times. The load and
// line benchmarks share one synthetic scene. For the peer run, Prepare turns a path into an Input
// with the raw bytes, the record offsets, the Huffman tree and our finished DIB. DecodeAll drives
// a line decoder over those records, while PeerWholeFile repeats a whole load from disk. Inputs,
// tables and row buffers sit behind unique_ptr because the stored lambdas keep pointers and
// references to them while the vectors grow.
constexpr std::size_t kWidth = 4096;
constexpr std::size_t kHeight = 4096;
// A 40-byte BITMAPINFOHEADER and 256 palette entries of four bytes, 1064 in all: where the pixel
// rows begin in the 8-bit DIBs compared here.
constexpr std::size_t kHead = 40 + 4 * 256;

// A smooth scene with some noise, as planetary images are: most differences
// are small, a few large.
std::vector<BYTE> Scene() {
  std::vector<BYTE> s(kWidth * kHeight);
  std::uint32_t seed = 1;
  for (std::size_t y = 0; y < kHeight; ++y) {
    for (std::size_t x = 0; x < kWidth; ++x) {
      // Unsigned arithmetic wraps, so the fixed seed gives the same scene on each run. The upper
      // bits modulo 7 become noise from -3 to 3.
      seed = seed * 1103515245u + 12345u;
      const int noise = static_cast<int>((seed >> 16) % 7) - 3;
      // Squares of 512 pixels alternate between 0 and 60, which puts a large difference at each
      // boundary along a line.
      const int edge = (x / 512 + y / 512) % 2 != 0 ? 60 : 0;
      // Near the top left corner the sum can drop below zero, and the mask wraps -3 to 253.
      s[y * kWidth + x] = static_cast<BYTE>((int((x + y) / 40) + edge + noise) & 0xFF);
    }
  }
  return s;
}

// Encoded on the first call and then kept. BM_PdsLoadCompressed makes that call before its loop,
// so the encoding is not timed.
const std::vector<BYTE>& CompressedFile() {
  static const std::vector<BYTE> file = testing_support::PdsCompressedFile(kWidth, kHeight, Scene());
  return file;
}

// Writes each count as four bytes, low byte first, for BuildHuffmanTree: 0x0102 becomes 02 01 00
// 00.
std::vector<BYTE> CountBytes(const testing_support::PdsCounts& counts) {
  std::vector<BYTE> out;
  for (std::uint32_t c : counts) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<BYTE>(c >> (8 * i)));
  }
  return out;
}

// Times the reader from path to finished DIB, including the free. The throughput counts decoded
// pixels of one byte each, not bytes of the file.
void BM_PdsLoadCompressed(benchmark::State& state) {
  kernel::RegisterMemoryFile("/bench/big.imq", CompressedFile());
  for (auto _ : state) {
    PdsImageInfo info;
    const HGLOBAL hDIB = ReadPds("/bench/big.imq", &info);
    if (hDIB == nullptr) state.SkipWithError("the image did not load");
    GlobalFree(hDIB);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kWidth * kHeight));
  state.counters["file_MB"] = static_cast<double>(CompressedFile().size()) / 1e6;
  kernel::UnregisterMemoryFile("/bench/big.imq");
}
BENCHMARK(BM_PdsLoadCompressed)->Unit(benchmark::kMillisecond);

// Times the line decoder alone: records, tree and table are ready before the loop, and an
// iteration decodes all 4096 lines into the same one-line buffer.
void BM_PdsDecompressLines(benchmark::State& state) {
  const std::vector<BYTE> scene = Scene();
  // The codes and the tree must come from the same counts, or the records would not decode.
  const auto counts = testing_support::PdsDifferenceCounts(scene, kWidth);
  const auto codes = testing_support::PdsHuffmanCodes(counts);
  std::vector<std::vector<BYTE>> records;
  for (std::size_t y = 0; y < kHeight; ++y) {
    records.push_back(testing_support::PdsEncodeLine(scene.data() + y * kWidth, kWidth, codes));
  }
  HuffmanNode* root = BuildHuffmanTree(CountBytes(counts).data());
  auto table = std::make_unique<CHfdTable>();
  table->Build(root);
  std::vector<BYTE> out(kWidth);
  for (auto _ : state) {
    for (const auto& r : records)
      table->DecodeLine(r.data(), static_cast<LONG>(r.size()), out.data(), kWidth);
    benchmark::DoNotOptimize(out.data());
  }
  // Each line overwrites the one before, so after the loop out holds the scene's last line, and
  // that is the one compared.
  if (out != std::vector<BYTE>(scene.end() - kWidth, scene.end())) state.SkipWithError("wrong pixels");
  FreeHuffmanTree(root);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kWidth * kHeight));
}
BENCHMARK(BM_PdsDecompressLines)->Unit(benchmark::kMillisecond);

// ---- Hostile labels ---------------------------------------------------------
// Each is timed through the reader as it stands (Arg 0) and through the
// reader as first built (Arg 1), which reads every line it can.

// 1 MB whose label asks for 1,000,000 lines of 1000 samples, one byte
// apart: a 1 GB DIB that fits the cap, and a 4 GB device bitmap that never can.
std::vector<BYTE> OverlappingLines() {
  // At one-byte steps the lines span 999,999 + 1000 = 1,000,999 bytes, and padding the file to
  // 1,048,576 leaves room for them.
  const std::string label =
      "NJPL1I00PDS1 = SFDU_LABEL\nFILE_TYPE = IMAGE\nRECORD_BYTES = 1\n"
      "IMAGE_RECORDS = 1000000\nLINES = 1000000\nLINE_SAMPLES = 1000\n"
      "SAMPLE_BITS = 8\nEND\n";
  std::vector<BYTE> file(label.begin(), label.end());
  file.resize(1 << 20, 0x55);
  return file;
}

// A 141-byte label of 268,435,000 one-sample lines whose image begins
// 10^9 bytes before the file: all but a few dozen lines lie outside it.
std::vector<BYTE> LinesBeforeTheFile() {
  // A one-sample line takes a 4-byte DIB row, so these lines need 1,073,740,000 bytes, just under
  // 2^30.
  const std::string label =
      "FILE_TYPE = IMAGE\nRECORD_BYTES = 4\n"
      "LINES = 268435000\nLINE_SAMPLES = 1\nIMAGE_POINTER = 1\n"
      "HEADER_RECORDS = -1000000\nHEADER_RECORD_BYTES = 1000\n";
  return std::vector<BYTE>(label.begin(), label.end());
}

// A refused file is a valid result here, not an error: the loaded counter is 1 or 0 according to
// the latest iteration.
void BM_PdsHostileLabel(benchmark::State& state) {
  const std::vector<BYTE> file = state.range(0) == 0 ? OverlappingLines() : LinesBeforeTheFile();
  kernel::RegisterMemoryFile("/bench/hostile.img", file);
  for (auto _ : state) {
    PdsImageInfo info;
    HGLOBAL hDIB = state.range(1) == 0 ? ReadPds("/bench/hostile.img", &info)
                                       : pds_reference::ReadPds("/bench/hostile.img", &info);
    benchmark::DoNotOptimize(hDIB);
    state.counters["loaded"] = hDIB != nullptr ? 1 : 0;
    GlobalFree(hDIB);
  }
  state.SetLabel(
      std::string(state.range(0) == 0 ? "1 MB, overlapping lines" : "141 bytes, 268435000 lines") +
      (state.range(1) == 0 ? ", ReadPds" : ", ReadPds as first built"));
  kernel::UnregisterMemoryFile("/bench/hostile.img");
}
// Four runs, both labels through both readers, with the iteration count fixed instead of grown to
// a minimum time.
BENCHMARK(BM_PdsHostileLabel)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// ---- Peers ------------------------------------------------------------------

// The peer table decoder: an 11-bit table of one code a lookup (its value
// and length), codes longer than that finished in an index-array tree, the
// bits refilled a byte at a time.
struct PeerTable {
  static constexpr int kBits = 11;
  std::vector<std::int16_t> value, zero, one;  // the tree; value -1 inside
  int root = -1;
  // Indexed by the next 11 bits. For a code that fits, sym is its value and len its length;
  // otherwise sym is -1, len is 11 and node is the tree node reached so far.
  std::int16_t sym[1 << kBits];
  std::uint8_t len[1 << kBits];
  std::int32_t node[1 << kBits];

  // Copies the pointer tree into the arrays, parent before children, and returns the node's index.
  // The recursion grows the vectors, so child links are stored by index after both calls return. A
  // node of value -1 must have both children, and indices must fit 16 bits: 511 leaves make 1021
  // nodes.
  int Flatten(const HuffmanNode* n) {
    const int i = static_cast<int>(value.size());
    value.push_back(n->nValue);
    zero.push_back(-1);
    one.push_back(-1);
    if (n->nValue == -1) {
      const int z = Flatten(n->lpZeroChild);
      const int o = Flatten(n->lpOneChild);
      zero[std::size_t(i)] = static_cast<std::int16_t>(z);
      one[std::size_t(i)] = static_cast<std::int16_t>(o);
    }
    return i;
  }

  explicit PeerTable(const HuffmanNode* tree) {
    root = Flatten(tree);
    for (int i = 0; i < (1 << kBits); ++i) {
      int n = root, l = 0;
      // Follows the index from its top bit until a leaf or 11 bits. A 3-bit code is reached from
      // 256 indices, and all of them get the same value and length 3.
      while (l < kBits && value[std::size_t(n)] < 0) {
        n = (i >> (kBits - 1 - l)) & 1 ? one[std::size_t(n)] : zero[std::size_t(n)];
        ++l;
      }
      // A leaf can be reached at exactly 11 bits, so the node decides here and not the length.
      const bool leaf = value[std::size_t(n)] >= 0;
      sym[i] = leaf ? value[std::size_t(n)] : std::int16_t{-1};
      len[i] = static_cast<std::uint8_t>(leaf ? l : kBits);
      node[i] = leaf ? -1 : n;
    }
  }

  // The record's first byte is the first sample itself; the later samples are coded as differences
  // from their left neighbour. When the record runs out the method returns early and leaves the
  // rest of out as it was.
  void Decode(const BYTE* in, long n, BYTE* out, long w) const {
    if (n <= 0 || w <= 0) return;
    long o = 0;
    int prev = in[0];
    out[o++] = static_cast<BYTE>(prev);
    // acc keeps the coming bits left-aligned, have says how many are loaded, and used counts the
    // bits consumed since in[1].
    std::uint64_t acc = 0;
    int have = 0;
    long pos = 1;
    const long total = (n - 1) * 8;
    long used = 0;
    while (o < w) {
      // Tops up to at least 57 bits, so the 11-bit lookup has enough. Beyond the record zero bytes
      // are loaded, and the tests of used against total stop a code from ending in them.
      while (have <= 56) {
        acc |= std::uint64_t(pos < n ? in[pos] : 0) << (56 - have);
        ++pos;
        have += 8;
      }
      if (used >= total) return;
      const unsigned idx = static_cast<unsigned>(acc >> (64 - kBits));
      int s = sym[idx], l = len[idx];
      if (s < 0) {
        int k = node[idx];
        // Past the 64 bits at hand the code is read from the record itself.
        while (value[std::size_t(k)] < 0) {
          // Positions count from in[1]: with used 3 and l 11, at is 14, which is bit 1 of in[2].
          const long at = used + l;
          if (at >= total) return;
          const int bit = (in[1 + at / 8] >> (7 - at % 8)) & 1;
          k = bit ? one[std::size_t(k)] : zero[std::size_t(k)];
          ++l;
        }
        s = value[std::size_t(k)];
      }
      if (used + l > total) return;
      used += l;
      // A code longer than the loaded bits cannot be shifted out, and a shift by 64 is undefined,
      // so acc is rebuilt at the new position. With used 75, loading restarts at in[10] and 3 bits
      // are skipped.
      if (l > have || l >= 64) {
        acc = 0;
        have = 0;
        pos = 1 + used / 8;
        const int skip = static_cast<int>(used % 8);
        // Refill from the byte holding the next bit.
        while (have <= 56) {
          acc |= std::uint64_t(pos < n ? in[pos] : 0) << (56 - have);
          ++pos;
          have += 8;
        }
        acc <<= skip;
        have -= skip;
      } else {
        acc <<= l;
        have -= l;
      }
      // The subtraction is modulo 256: 10 minus 12 gives 254.
      prev = (prev - s) & 255;
      out[o++] = static_cast<BYTE>(prev);
    }
  }
};

struct Record {
  std::size_t offset, length;
};

// The records of a file, walked in memory: offset and length of each, cut
// where the file ends.
std::vector<Record> Records(const std::vector<BYTE>& file) {
  std::vector<Record> records;
  std::size_t at = 0;
  while (at + 2 <= file.size()) {
    // Each record starts with its length in two bytes, low byte first; the stored offset points
    // past them.
    const std::size_t n = file[at] | (std::size_t{file[at + 1]} << 8);
    const std::size_t take = std::min(n, file.size() - at - 2);
    // Empty records are kept as well, so that a record's place in the list stays its number less
    // one.
    records.push_back({at + 2, take});
    // An odd length is followed by a pad byte it does not count: n = 5 advances by 8. A length
    // reaching past the file ends the walk.
    at += 2 + n + (n & 1);
  }
  return records;
}

std::vector<BYTE> Slurp(const std::string& path) {
  std::vector<BYTE> b;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return b;
  struct stat st {};
  if (::fstat(fd, &st) == 0) b.resize(static_cast<std::size_t>(st.st_size));
  std::size_t got = 0;
  // read may return less than asked, so it is repeated until the file is complete, ends early or
  // fails; the vector is then cut to what arrived.
  while (got < b.size()) {
    const ssize_t k = ::read(fd, b.data() + got, b.size() - got);
    if (k <= 0) break;
    got += static_cast<std::size_t>(k);
  }
  ::close(fd);
  b.resize(got);
  return b;
}

// One input: the file, its geometry, its records and its tree.
struct Input {
  std::string name, path;
  std::vector<BYTE> file;
  std::vector<Record> records;
  PdsImageInfo info{};
  // Freed by hand in BM_PdsPeers after the last run, because the tree-walking decoder reads it
  // while being timed.
  HuffmanNode* tree = nullptr;
  std::vector<BYTE> dib;  // ours, the output every peer must match
};

// The histogram's 511 counts from the records where it begins (the files
// here hold whole counts in each record).
void HistogramOf(const Input& in, BYTE* counts) {
  // Cleared first, so counts the records do not supply stay zero.
  std::memset(counts, 0, PDS_HISTOGRAM_BYTES);
  std::size_t got = 0;
  // Record numbers start at 1, hence the - 1; Prepare turns away inputs with a lower number.
  for (std::size_t r = std::size_t(in.info.nHistogramRecord) - 1;
       r < in.records.size() && got < PDS_HISTOGRAM_BYTES; ++r) {
    const std::size_t k = std::min(in.records[r].length, PDS_HISTOGRAM_BYTES - got);
    std::memcpy(counts + got, in.file.data() + in.records[r].offset, k);
    got += k;
  }
}

// path must be set before the call. It fills in the file, records, label values, tree and our DIB,
// and the caller drops the input when it returns false.
bool Prepare(Input& in) {
  in.file = Slurp(in.path);
  in.records = Records(in.file);
  // The label reader works on an open file handle, so the bytes already read are registered as a
  // memory file for as long as the label is parsed.
  kernel::RegisterMemoryFile("/bench/label.imq", in.file);
  in.info.hFile = _lopen("/bench/label.imq", OF_READ);
  const BOOL ok = in.info.hFile != HFILE_ERROR && ReadPdsLabel(&in.info) && in.info.bVariableLength;
  if (in.info.hFile != HFILE_ERROR) _lclose(in.info.hFile);
  kernel::UnregisterMemoryFile("/bench/label.imq");
  if (!ok || in.info.nHistogramRecord < 1 || in.info.nImageRecord < 1) return false;
  BYTE counts[PDS_HISTOGRAM_BYTES];
  HistogramOf(in, counts);
  in.tree = BuildHuffmanTree(counts);
  // A separate info keeps the label values in in.info as they were read above.
  PdsImageInfo info;
  const HGLOBAL h = ReadPds(in.path.c_str(), &info);
  if (h == nullptr || in.tree == nullptr) return false;
  const auto* p = static_cast<const BYTE*>(GlobalLock(h));
  in.dib.assign(p, p + GlobalSize(h));
  GlobalUnlock(h);
  GlobalFree(h);
  return true;
}

// DIB rows are padded to a multiple of four: 801 samples take 804 bytes.
std::size_t RowBytes(const Input& in) {
  return (std::size_t(in.info.nLineSamples) + 3) & ~std::size_t{3};
}

// Decodes every line of `in` with `decode` into rows laid out as the DIB's.
template <typename F>
void DecodeAll(const Input& in, std::vector<BYTE>& rows, F decode) {
  const std::size_t row = RowBytes(in);
  const long lines = in.info.nLines;
  for (long L = 1; L <= lines; ++L) {
    // Both L and the record number count from 1: image record 5 and L = 1 give index 4, the fifth
    // record.
    const std::size_t r = std::size_t(in.info.nImageRecord) - 2 + std::size_t(L);
    if (r >= in.records.size()) break;
    const Record& rec = in.records[r];
    decode(in.file.data() + rec.offset, static_cast<LONG>(rec.length),
           rows.data() + std::size_t(lines - L) * row);
    // An empty record ends the image, and the rows not reached keep what they held.
    if (rec.length == 0) break;
  }
}

// The peer whole load: one read of the file, the records walked in memory,
// the tree built the documented way, the 11-bit table into fresh DIB rows.
std::vector<BYTE> PeerWholeFile(const Input& in) {
  Input mine;
  mine.file = Slurp(in.path);
  mine.records = Records(mine.file);
  // The label is not parsed again: the geometry comes from in, and the header and palette are
  // copied from our DIB below.
  mine.info = in.info;
  BYTE counts[PDS_HISTOGRAM_BYTES];
  HistogramOf(mine, counts);
  HuffmanNode* tree = BuildHuffmanTree(counts);
  auto table = std::make_unique<PeerTable>(tree);
  std::vector<BYTE> dib(kHead + RowBytes(mine) * std::size_t(mine.info.nLines), 0);
  std::memcpy(dib.data(), in.dib.data(), kHead);
  std::vector<BYTE> rows(dib.size() - kHead);
  DecodeAll(mine, rows,
            [&](const BYTE* p, LONG n, BYTE* out) { table->Decode(p, n, out, mine.info.nLineSamples); });
  std::memcpy(dib.data() + kHead, rows.data(), rows.size());
  FreeHuffmanTree(tree);
  return dib;
}

// Takes over h: the block is copied out and then freed. A null handle gives an empty vector, which
// cannot match a DIB.
std::vector<BYTE> Block(HGLOBAL h) {
  std::vector<BYTE> out;
  if (h == nullptr) return out;
  const auto* p = static_cast<const BYTE*>(GlobalLock(h));
  out.assign(p, p + GlobalSize(h));
  GlobalUnlock(h);
  GlobalFree(h);
  return out;
}

struct Contender {
  // group joins an input to a kind of work. Ratios are formed within a group against the entry
  // marked ours, so each group needs one.
  std::string group, name;
  std::function<void()> run;
  bool ours = false;
  std::vector<double> times;
};

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty()           ? 0
         : v.size() % 2 != 0 ? v[v.size() / 2]
                             : 0.5 * (v[v.size() / 2 - 1] + v[v.size() / 2]);
}

// The 4096 x 4096 frame: a Voyager frame tiled by mirroring, so that its
// differences are those of a real image, encoded with the documented tree.
std::string WriteTiledFrame(const std::vector<BYTE>& dib, LONG width, LONG height,
                            const std::string& path) {
  std::vector<BYTE> frame(kWidth * kHeight);
  const std::size_t stride = (std::size_t(width) + 3) & ~std::size_t{3};
  for (std::size_t y = 0; y < kHeight; ++y) {
    const std::size_t ty = y / std::size_t(height) % 2 == 0
                               ? y % std::size_t(height)
                               : std::size_t(height) - 1 - y % std::size_t(height);
    const BYTE* src = dib.data() + kHead + (std::size_t(height) - 1 - ty) * stride;  // top line first
    for (std::size_t x = 0; x < kWidth; ++x) {
      const std::size_t tx = x / std::size_t(width) % 2 == 0
                                 ? x % std::size_t(width)
                                 : std::size_t(width) - 1 - x % std::size_t(width);
      frame[y * kWidth + x] = src[tx];
    }
  }
  const auto file = testing_support::PdsCompressedFile(kWidth, kHeight, frame);
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return "";
  const bool ok = std::fwrite(file.data(), 1, file.size(), f) == file.size();
  std::fclose(f);
  return ok ? path : "";
}

void BM_PdsPeers(benchmark::State& state) {
  const std::string dir = std::string(KELVORAN_CORPUS_DIR) + "/pds/voyager/";
  std::vector<std::unique_ptr<Input>> inputs;
  for (const char* name : {"c0896631.imq", "c3495731.imq", "c4369805.imq"}) {
    auto in = std::make_unique<Input>();
    in->name = name;
    in->path = dir + name;
    if (Prepare(*in)) inputs.push_back(std::move(in));
  }
  if (inputs.size() != 3) {
    state.SkipWithError("the corpus's Voyager frames cannot be read");
    for (auto _ : state) {
    }
    return;
  }
  char tmp[] = "/tmp/kelvoran-pds-bench-XXXXXX";
  // mkstemp creates the file to reserve its name. The descriptor is closed at once, because the
  // writer opens the file by path.
  const int fd = ::mkstemp(tmp);
  if (fd >= 0) ::close(fd);
  {
    auto in = std::make_unique<Input>();
    in->name = "c3495731 tiled 4096x4096";
    in->path =
        WriteTiledFrame(inputs[1]->dib, inputs[1]->info.nLineSamples, inputs[1]->info.nLines, tmp);
    if (!in->path.empty() && Prepare(*in)) inputs.push_back(std::move(in));
  }

  std::vector<Contender> all;
  std::vector<std::unique_ptr<CHfdTable>> tables;
  std::vector<std::unique_ptr<PeerTable>> peers;
  std::vector<std::unique_ptr<std::vector<BYTE>>> outs;
  bool identical = true;
  for (auto& inPtr : inputs) {
    // The lambdas capture this reference, which names the heap object and not the loop variable,
    // so it stays valid after this pass.
    const Input& in = *inPtr;
    const LONG w = in.info.nLineSamples;
    tables.push_back(std::make_unique<CHfdTable>());
    tables.back()->Build(in.tree);
    peers.push_back(std::make_unique<PeerTable>(in.tree));
    // The three line decoders of an input share this buffer in all rounds, so allocation does not
    // enter their times.
    outs.push_back(std::make_unique<std::vector<BYTE>>(in.dib.size() - kHead));
    const CHfdTable* table = tables.back().get();
    const PeerTable* peer = peers.back().get();
    std::vector<BYTE>* rows = outs.back().get();
    const std::vector<BYTE> want(in.dib.begin() + kHead, in.dib.end());
    const std::function<void()> lineRuns[] = {
        [&in, rows, table, w] {
          DecodeAll(in, *rows, [&](const BYTE* p, LONG n, BYTE* o) { table->DecodeLine(p, n, o, w); });
        },
        [&in, rows, w] {
          DecodeAll(in, *rows, [&](const BYTE* p, LONG n, BYTE* o) {
            pds_reference::DecompressLine(p, o, n, w, in.tree);
          });
        },
        [&in, rows, peer, w] {
          DecodeAll(in, *rows, [&](const BYTE* p, LONG n, BYTE* o) { peer->Decode(p, n, o, w); });
        }};
    const char* lineNames[] = {"Kelvoran CHfdTable (12 bits, up to 8 codes)",
                               "tree walk, 1 bit a step (the first decoder)",
                               "11-bit table, 1 code a lookup"};
    for (int i = 0; i < 3; ++i) {
      // Cleared before each check, so a decoder that writes too little cannot pass with the rows
      // of the one before.
      std::fill(rows->begin(), rows->end(), 0);
      lineRuns[i]();
      if (*rows != want) {
        std::fprintf(stderr, "MISMATCH %s on %s\n", lineNames[i], in.name.c_str());
        identical = false;
      }
      all.push_back({in.name + ": lines", lineNames[i], lineRuns[i], i == 0, {}});
    }
    const std::string path = in.path;
    // path is copied into the lambdas because the local string ends with this pass, while they run
    // later.
    const auto ours = [path] {
      PdsImageInfo info;
      return Block(ReadPds(path.c_str(), &info));
    };
    const auto first = [path] {
      PdsImageInfo info;
      return Block(pds_reference::ReadPds(path.c_str(), &info));
    };
    const auto peerWhole = [&in] { return PeerWholeFile(in); };
    if (ours() != in.dib || first() != in.dib || peerWhole() != in.dib) {
      std::fprintf(stderr, "MISMATCH whole file on %s\n", in.name.c_str());
      identical = false;
    }
    all.push_back({in.name + ": whole file",
                   "Kelvoran ReadPds",
                   [ours] { benchmark::DoNotOptimize(ours()); },
                   true,
                   {}});
    all.push_back({in.name + ": whole file",
                   "ReadPds as first built",
                   [first] { benchmark::DoNotOptimize(first()); },
                   false,
                   {}});
    all.push_back({in.name + ": whole file",
                   "one read(), records in memory, 11-bit table",
                   [peerWhole] { benchmark::DoNotOptimize(peerWhole()); },
                   false,
                   {}});
  }
  if (!identical) state.SkipWithError("a contender's output differs from ours");

  const int rounds = static_cast<int>(state.range(0));
  for (auto _ : state) {
    if (!identical) break;
    for (auto& c : all) c.run();  // warm-up
    for (int r = 0; r < rounds; ++r) {
      for (std::size_t i = 0; i < all.size(); ++i) {
        // Round r starts at contender r and wraps around, so the place in the order does not
        // favour the same one each time.
        Contender& c = all[(i + std::size_t(r)) % all.size()];
        const auto t0 = std::chrono::steady_clock::now();
        c.run();
        c.times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
      }
    }
  }
  if (identical) {
    std::printf("\n%-34s %-48s %10s %10s %12s\n", "input: work", "contender", "median ms", "min ms",
                "time / ours");
    for (const auto& c : all) {
      double ours = 0;
      // Finds the median of the group's own reader: 30 ms against its 20 prints 1.50x, and our row
      // itself prints 1.00x.
      for (const auto& d : all) {
        if (d.ours && d.group == c.group) ours = Median(d.times);
      }
      const double med = Median(c.times);
      std::printf("%-34s %-48s %10.3f %10.3f %11.2fx\n", c.group.c_str(), c.name.c_str(), med * 1e3,
                  *std::min_element(c.times.begin(), c.times.end()) * 1e3, ours > 0 ? med / ours : 0.0);
      if (!c.ours) {
        std::string key = c.group + " / " + c.name;
        state.counters[key] = ours > 0 ? med / ours : 0.0;
      }
    }
    std::fflush(stdout);
  }
  for (auto& in : inputs) FreeHuffmanTree(in->tree);
  ::unlink(tmp);
}
// The argument is the number of rounds. They all run inside the single iteration, so the library's
// own time covers the whole race and the medians are the result.
BENCHMARK(BM_PdsPeers)->Arg(15)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
