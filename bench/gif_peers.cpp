// GIF decoding side by side with its peers: giflib's DGifSlurp, stb_image
// and wuffs, each where the build found it. All decode the same file bytes
// held in memory, in one process, once each per round in an order that
// rotates from round to round. Before any timing every peer's pixels are
// checked against ours: 8-bit indices (stb_image gives only colours, which
// are checked through our colour table).
//
// Each row gives our median time and, per peer, its median time and the
// ratio of its time to ours (above 1: ours is faster).
#include "bench/gif_peers.h"
#include "doc/dib.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/testing.h"
#include "readers/gif_reader.h"
#include "tests/support/gif_lzw_encoder.h"

#include <benchmark/benchmark.h>
#include <malloc.h>

#ifdef KELVORAN_PEER_GIFLIB
#include <gif_lib.h>
#endif
#ifdef KELVORAN_PEER_STB
#include <stb/stb_image.h>
#endif

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// Builds test pictures from seeded noise, or loads one from disk, and races several GIF decoders
// on the result. Pixels pass through EncodeFile, and FileOf caches the finished bytes, so making
// them stays outside the timed rounds. BM_GifPeers registers those bytes under a path for our
// reader, decodes them once into a Decoded as the reference, and wraps each decoder in a
// Contender. Contender 0 has to be ours, because the reported time and the ratios are taken from
// it. The pixel check has to come before the loop, since a timed run tells no more than whether it
// succeeded.
constexpr unsigned kSide = 4096;
constexpr int kRounds = 15;

using Bytes = std::vector<std::uint8_t>;

// ---- Inputs --------------------------------------------------------------

// Smooth noise in [0, 1): octaves of bilinear value noise, coarse to fine.
std::vector<float> OctaveNoise(unsigned side, std::mt19937& gen) {
  // side must be at least 16: below that no octave runs, and total is still zero when the sums are
  // divided by it.
  std::vector<float> acc(std::size_t{side} * side, 0.0f);
  float amp = 1.0f;
  float total = 0.0f;
  std::uniform_real_distribution<float> uni(0.0f, 1.0f);
  for (unsigned cell = side / 4; cell >= 4; cell /= 2) {
    // Two more grid points than whole cells, so that the last pixels still have a right and a
    // lower neighbour. With side 4096 and cell 1024, n is 6 while gx reaches 3 and column 4 is the
    // highest one read.
    const unsigned n = side / cell + 2;
    std::vector<float> grid(std::size_t{n} * n);
    for (float& g : grid) g = uni(gen);
    for (unsigned y = 0; y < side; ++y) {
      const unsigned gy = y / cell;
      const float fy = static_cast<float>(y % cell) / static_cast<float>(cell);
      for (unsigned x = 0; x < side; ++x) {
        const unsigned gx = x / cell;
        const float fx = static_cast<float>(x % cell) / static_cast<float>(cell);
        const float* g0 = &grid[std::size_t{gy} * n + gx];
        const float* g1 = g0 + n;
        const float top = g0[0] + (g0[1] - g0[0]) * fx;
        const float bottom = g1[0] + (g1[1] - g1[0]) * fx;
        acc[std::size_t{y} * side + x] += amp * (top + (bottom - top) * fy);
      }
    }
    total += amp;
    amp *= 0.55f;
  }
  // Dividing by total gives a weighted mean, which crowds around the middle, so 0.2 to 0.8 is
  // stretched over the whole range: 0.35 becomes 0.25, and 0.2 or less becomes 0.
  for (float& a : acc) a = std::clamp((a / total - 0.2f) / 0.6f, 0.0f, 0.999f);
  return acc;
}

// The 256-entry palette: a 6 x 7 x 6 colour cube, then greys.
Bytes CubePalette() {
  // Blue varies fastest, so entry r * 42 + g * 6 + b holds the colour, the formula MakePicture
  // uses for its indices. The cube takes 252 entries; after it, size / 3 stays the same for three
  // bytes running, which gives the greys 252 to 255.
  Bytes p;
  for (int r = 0; r < 6; ++r)
    for (int g = 0; g < 7; ++g)
      for (int b = 0; b < 6; ++b) {
        p.push_back(static_cast<std::uint8_t>(r * 51));
        p.push_back(static_cast<std::uint8_t>(g * 42));
        p.push_back(static_cast<std::uint8_t>(b * 51));
      }
  while (p.size() < 768) p.push_back(static_cast<std::uint8_t>(p.size() / 3));
  return p;
}

// Photo-like: three noise channels with sensor grain, error-diffused onto
// the cube. Flat: the same channels posterized, no grain, no dithering, with
// 400 flat rectangles and ellipses on top: long runs, as in a cartoon.
Bytes MakePicture(bool flat) {
  // The fixed seed repeats the picture on each call, so the photo and the interlaced file hold the
  // same pixels in a different row order.
  std::mt19937 gen(1);
  std::array<std::vector<float>, 3> ch = {OctaveNoise(kSide, gen), OctaveNoise(kSide, gen),
                                          OctaveNoise(kSide, gen)};
  const int levels[3] = {6, 7, 6};
  Bytes out(std::size_t{kSide} * kSide);
  std::normal_distribution<float> grain(0.0f, 4.0f / 255.0f);
  for (int c = 0; c < 3; ++c) {
    std::vector<float>& v = ch[static_cast<std::size_t>(c)];
    const float steps = static_cast<float>(levels[c] - 1);
    for (unsigned y = 0; y < kSide; ++y) {
      for (unsigned x = 0; x < kSide; ++x) {
        const std::size_t i = std::size_t{y} * kSide + x;
        float want = flat ? v[i] : v[i] + grain(gen);
        // Grain and carried error can push a sample past either end. The clamp bounds q to
        // 0..steps, and with it the palette index.
        want = std::clamp(want, 0.0f, 1.0f);
        // A blue sample of 0.5 has five steps: 2.5 rounds to 3, which stands for 0.6, and the
        // error of -0.1 is spread to samples not yet visited.
        const float q = std::round(want * steps);
        if (!flat) {
          // Floyd-Steinberg: the error goes right and down.
          const float err = want - q / steps;
          if (x + 1 < kSide) v[i + 1] += err * 7 / 16;
          if (y + 1 < kSide) {
            if (x > 0) v[i + kSide - 1] += err * 3 / 16;
            v[i + kSide] += err * 5 / 16;
            if (x + 1 < kSide) v[i + kSide + 1] += err * 1 / 16;
          }
        }
        // The plane is input and output at once: whole levels behind the scan, samples with their
        // carried error ahead of it.
        v[i] = q;
      }
    }
  }
  for (std::size_t i = 0; i < out.size(); ++i) {
    // The highest levels give 5 * 42 + 6 * 6 + 5 = 251, the last entry of the cube.
    out[i] = static_cast<std::uint8_t>(ch[0][i] * 42 + ch[1][i] * 6 + ch[2][i]);
  }
  if (flat) {
    std::uniform_int_distribution<unsigned> pos(0, kSide - 1);
    std::uniform_int_distribution<unsigned> size(20, kSide / 8);
    std::uniform_int_distribution<unsigned> color(0, 251);
    for (int s = 0; s < 400; ++s) {
      const unsigned x0 = pos(gen), y0 = pos(gen), d = size(gen);
      const auto c = static_cast<std::uint8_t>(color(gen));
      // Odd shapes are rectangles about twice as wide as high, even ones circles of diameter d.
      const bool rect = s % 2 == 1;
      const unsigned h = rect ? d / 2 : d;
      for (unsigned y = y0; y < std::min(kSide, y0 + h); ++y) {
        for (unsigned x = x0; x < std::min(kSide, x0 + d); ++x) {
          const float dx = (static_cast<float>(x - x0) + 0.5f) / static_cast<float>(d) - 0.5f;
          const float dy = (static_cast<float>(y - y0) + 0.5f) / static_cast<float>(d) - 0.5f;
          // dx and dy are measured at pixel centres and run from -0.5 to 0.5, so 0.25 is the
          // squared radius.
          if (rect || dx * dx + dy * dy <= 0.25f) out[std::size_t{y} * kSide + x] = c;
        }
      }
    }
  }
  return out;
}

// Two colours: the brightness of a noise field, error-diffused to 1 bit.
Bytes MakeBlackAndWhite() {
  std::mt19937 gen(3);
  std::vector<float> v = OctaveNoise(kSide, gen);
  Bytes out(v.size());
  for (unsigned y = 0; y < kSide; ++y) {
    for (unsigned x = 0; x < kSide; ++x) {
      const std::size_t i = std::size_t{y} * kSide + x;
      // However far the carried error moves the sample, q is 0 or 1 and serves directly as the
      // palette index, black or white.
      const float q = v[i] >= 0.5f ? 1.0f : 0.0f;
      const float err = v[i] - q;
      if (x + 1 < kSide) v[i + 1] += err * 7 / 16;
      if (y + 1 < kSide) {
        if (x > 0) v[i + kSide - 1] += err * 3 / 16;
        v[i + kSide] += err * 5 / 16;
        if (x + 1 < kSide) v[i + kSide + 1] += err * 1 / 16;
      }
      out[i] = static_cast<std::uint8_t>(q);
    }
  }
  return out;
}

// The picture's rows in the order an interlaced file stores them.
Bytes InterlacedOrder(const Bytes& picture) {
  Bytes out;
  out.reserve(picture.size());
  // First row and step of each interlace pass. For 4096 rows the passes take 512, 512, 1024 and
  // 2048 rows, each row once.
  for (const auto& [first, step] : {std::pair{0u, 8u}, {4u, 8u}, {2u, 4u}, {1u, 2u}}) {
    for (unsigned row = first; row < kSide; row += step) {
      const auto* p = picture.data() + std::size_t{row} * kSide;
      out.insert(out.end(), p, p + kSide);
    }
  }
  return out;
}

// Takes pixels in display order, one index a byte. For an interlaced file the rows are reordered
// here, and the flag 0x40 tells the decoder to put them back.
Bytes EncodeFile(const Bytes& pixels, int colors, bool interlaced) {
  // GIF's initial code size is at least 2, even for a one-bit image.
  const int minCodeSize = colors == 2 ? 2 : 8;
  gif_test::GifWriter writer(colors, "GIF89a",
                             colors == 2 ? Bytes{0, 0, 0, 255, 255, 255} : CubePalette());
  writer.Image(kSide, kSide, interlaced ? InterlacedOrder(pixels) : pixels, minCodeSize,
               interlaced ? 0x40 : 0);
  Bytes file = writer.Trailer().Bytes();
  // A logical screen of the image's size: peers that clip the frame to the
  // screen decode all of it.
  file[6] = file[8] = kSide & 0xFF;
  // The sizes are little-endian: 4096 is 0x1000, so the low bytes are 0 and the high bytes 16.
  file[7] = file[9] = kSide >> 8;
  return file;
}

// The values index the array in FileOf, so a new input needs a larger array and a case there.
enum class Input { kPhoto, kFlat, kInterlaced, kTwoColour, kHarvesters };

// Makes an input on first use and keeps it until the process ends, so the returned reference stays
// valid for the contenders that capture it. There is no lock around the first use.
const Bytes& FileOf(Input which) {
  static std::unique_ptr<Bytes> files[5];
  auto& f = files[static_cast<int>(which)];
  if (f == nullptr) {
    switch (which) {
      case Input::kPhoto: f = std::make_unique<Bytes>(EncodeFile(MakePicture(false), 256, false)); break;
      case Input::kFlat: f = std::make_unique<Bytes>(EncodeFile(MakePicture(true), 256, false)); break;
      case Input::kInterlaced:
        f = std::make_unique<Bytes>(EncodeFile(MakePicture(false), 256, true));
        break;
      case Input::kTwoColour:
        f = std::make_unique<Bytes>(EncodeFile(MakeBlackAndWhite(), 2, false));
        break;
      case Input::kHarvesters: {
        // A file that cannot be opened yields an empty vector, which BM_GifPeers reports as a
        // missing input.
        std::ifstream in(std::string(KELVORAN_CORPUS_DIR) + "/gif/wuffs/harvesters.gif",
                         std::ios::binary);
        f = std::make_unique<Bytes>(std::istreambuf_iterator<char>(in),
                                    std::istreambuf_iterator<char>());
        break;
      }
    }
  }
  return *f;
}

// ---- Contenders ----------------------------------------------------------

struct Decoded {
  unsigned width = 0, height = 0;
  Bytes indices;  // top row first
  std::vector<RGBQUAD> colors;
};

// The comment is a pointer into a locked global block, so its handle is looked up, unlocked and
// then freed.
void FreeComment(char* lpComment) {
  if (lpComment == nullptr) return;
  const HGLOBAL hText = GlobalHandle(lpComment);
  GlobalUnlock(hText);
  GlobalFree(hText);
}

// The timed path of our reader. The caller owns the returned DIB; the comment is released here, so
// its cost counts too.
HGLOBAL ReadOurs(const char* path) {
  CGifReader reader;
  char* lpComment = nullptr;
  const HGLOBAL hDIB = reader.ReadGif(path, 0, &lpComment);
  FreeComment(lpComment);
  return hDIB;
}

// Unpacks our DIB to one index a byte for comparison with the peers, outside the timing. Without a
// DIB it returns false and leaves d alone.
bool Ours(const char* path, Decoded* d) {
  const HGLOBAL hDIB = ReadOurs(path);
  if (hDIB == nullptr) return false;
  const auto* bi = static_cast<const BITMAPINFOHEADER*>(GlobalLock(hDIB));
  d->width = static_cast<unsigned>(bi->biWidth);
  d->height = static_cast<unsigned>(bi->biHeight);
  const auto* table = reinterpret_cast<const RGBQUAD*>(reinterpret_cast<const BYTE*>(bi) + bi->biSize);
  d->colors.assign(table, table + DibColorCount(bi));
  const BYTE* bits = reinterpret_cast<const BYTE*>(bi) + DibBitsOffset(bi);
  const DWORD rowBytes = DibRowBytes(bi->biWidth, bi->biBitCount);
  d->indices.resize(std::size_t{d->width} * d->height);
  for (unsigned y = 0; y < d->height; ++y) {
    // DIB rows are stored bottom up: at height 100, the top row is stored row 99.
    const BYTE* r = bits + std::size_t{d->height - 1 - y} * rowBytes;
    for (unsigned x = 0; x < d->width; ++x) {
      // The leftmost pixel sits in a byte's high bits. At 4 bits x = 3 is the low nibble of byte
      // 1; at 1 bit x = 10 is bit 5 of byte 1.
      const unsigned v = bi->biBitCount == 8   ? r[x]
                         : bi->biBitCount == 4 ? (r[x / 2] >> (x % 2 == 0 ? 4 : 0)) & 15
                                               : (r[x / 8] >> (7 - x % 8)) & 1;
      d->indices[std::size_t{y} * d->width + x] = static_cast<std::uint8_t>(v);
    }
  }
  GlobalUnlock(hDIB);
  GlobalFree(hDIB);
  return true;
}

#ifdef KELVORAN_PEER_GIFLIB
struct MemoryReader {
  const Bytes* file;
  std::size_t pos;
};

int ReadFromMemory(GifFileType* gif, GifByteType* buf, int n) {
  auto* m = static_cast<MemoryReader*>(gif->UserData);
  // Near the end fewer than n bytes are handed over, then 0, so pos cannot pass the file's size.
  const std::size_t k = std::min(static_cast<std::size_t>(n), m->file->size() - m->pos);
  std::memcpy(buf, m->file->data() + m->pos, k);
  m->pos += k;
  return static_cast<int>(k);
}

// DGifSlurp of the whole file; the first image's indices when d is given.
bool Giflib(const Bytes& file, Decoded* d) {
  MemoryReader m{&file, 0};
  int err = 0;
  GifFileType* gif = DGifOpen(&m, ReadFromMemory, &err);
  if (gif == nullptr) return false;
  const bool ok = DGifSlurp(gif) == GIF_OK && gif->ImageCount > 0;
  // The raster belongs to gif and goes with DGifCloseFile, so it is copied first. Timed runs pass
  // null and skip the copy.
  if (ok && d != nullptr) {
    const SavedImage& s = gif->SavedImages[0];
    d->width = static_cast<unsigned>(s.ImageDesc.Width);
    d->height = static_cast<unsigned>(s.ImageDesc.Height);
    d->indices.assign(s.RasterBits, s.RasterBits + std::size_t{d->width} * d->height);
  }
  benchmark::DoNotOptimize(gif->SavedImages);
  DGifCloseFile(gif, &err);
  return ok;
}
#endif

#ifdef KELVORAN_PEER_STB
// RGBA; d gets the colours as 4 bytes a pixel in indices.
bool Stb(const Bytes& file, Decoded* d) {
  int w = 0, h = 0, comp = 0;
  stbi_uc* p = stbi_load_from_memory(file.data(), static_cast<int>(file.size()), &w, &h, &comp, 4);
  if (p == nullptr) return false;
  if (d != nullptr) {
    d->width = static_cast<unsigned>(w);
    d->height = static_cast<unsigned>(h);
    d->indices.assign(p, p + std::size_t{4} * d->width * d->height);
  }
  benchmark::DoNotOptimize(p);
  stbi_image_free(p);
  return true;
}
#endif

#ifdef KELVORAN_PEER_WUFFS
// A fresh output each time, as every other contender has.
bool Wuffs(const Bytes& file, Decoded* d, std::size_t cbOut) {
  auto* out = static_cast<unsigned char*>(std::calloc(cbOut, 1));
  if (out == nullptr) return false;
  unsigned w = 0, h = 0;
  const bool ok = PeerWuffsIndices(file.data(), file.size(), out, cbOut, &w, &h) == 0;
  if (ok && d != nullptr) {
    d->width = w;
    d->height = h;
    d->indices.assign(out + 1024, out + 1024 + std::size_t{w} * h);
  }
  benchmark::DoNotOptimize(out);
  std::free(out);
  return ok;
}
#endif

struct Contender {
  std::string name;
  std::function<bool()> run;
  std::vector<double> seconds;
};

// Sorts a copy, so the caller's times keep their round order. v must not be empty, as the even
// branch would then index before its start.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

// On a mismatch this marks the benchmark as failed and names the first position that differs. If
// one buffer is a prefix of the other, that is the shorter one's length.
bool SameIndices(benchmark::State& state, const char* peer, const Decoded& ours, const Decoded& theirs) {
  if (theirs.width == ours.width && theirs.height == ours.height && theirs.indices == ours.indices)
    return true;
  std::size_t i = 0;
  while (i < ours.indices.size() && i < theirs.indices.size() && ours.indices[i] == theirs.indices[i])
    ++i;
  const std::string what = std::string(peer) + " differs from ours at pixel " + std::to_string(i);
  state.SkipWithError(what.c_str());
  return false;
}

void BM_GifPeers(benchmark::State& state, Input which) {
  const Bytes& file = FileOf(which);
  if (file.empty()) {
    state.SkipWithError("input not found");
    return;
  }
  // Big blocks come fresh from the system, as in a fresh process, so that
  // no contender inherits another's warm pages.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  const std::string path = "/bench/peers.gif";
  kernel::RegisterMemoryFile(path, file);
  Decoded ours;
  if (!Ours(path.c_str(), &ours)) {
    state.SkipWithError("our reader refused the file");
    kernel::UnregisterMemoryFile(path);
    return;
  }

  std::vector<Contender> contenders;
  contenders.push_back({"ours",
                        [&path] {
                          const HGLOBAL hDIB = ReadOurs(path.c_str());
                          GlobalFree(hDIB);
                          return hDIB != nullptr;
                        },
                        {}});
  // Once a check fails, the && chains skip the remaining decodes and nothing is timed.
  bool same = true;
#ifdef KELVORAN_PEER_GIFLIB
  {
    Decoded d;
    same = same && Giflib(file, &d) && SameIndices(state, "giflib", ours, d);
    contenders.push_back({"giflib", [&file] { return Giflib(file, nullptr); }, {}});
  }
#endif
#ifdef KELVORAN_PEER_STB
  {
    Decoded d;
    same = same && Stb(file, &d);
    Decoded mapped = ours;
    mapped.indices.clear();
    // Index 7 is r 0, g 1, b 1 in the cube palette and becomes 0, 42, 51, 255. An index beyond the
    // table becomes opaque black.
    for (const std::uint8_t v : ours.indices) {
      const RGBQUAD q = v < ours.colors.size() ? ours.colors[v] : RGBQUAD{};
      mapped.indices.insert(mapped.indices.end(), {q.rgbRed, q.rgbGreen, q.rgbBlue, 255});
    }
    same = same && SameIndices(state, "stb_image", mapped, d);
    contenders.push_back({"stb", [&file] { return Stb(file, nullptr); }, {}});
  }
#endif
#ifdef KELVORAN_PEER_WUFFS
  {
    const std::size_t cbOut = 1024 + std::size_t{ours.width} * ours.height;
    Decoded d;
    same = same && Wuffs(file, &d, cbOut) && SameIndices(state, "wuffs", ours, d);
    contenders.push_back({"wuffs", [&file, cbOut] { return Wuffs(file, nullptr, cbOut); }, {}});
  }
#endif
  if (!same) {
    // A pixel mismatch has already set its own error, so this message is left for a peer that
    // returned false.
    if (!state.error_occurred()) state.SkipWithError("a peer failed to decode the file");
    kernel::UnregisterMemoryFile(path);
    return;
  }

  std::size_t round = 0;
  for (auto _ : state) {
    double oursSeconds = 0;
    for (std::size_t i = 0; i < contenders.size(); ++i) {
      // With four contenders round 0 runs 0 1 2 3 and round 1 runs 1 2 3 0, so each takes every
      // place in turn.
      Contender& c = contenders[(i + round) % contenders.size()];
      const auto t0 = std::chrono::steady_clock::now();
      const bool ok = c.run();
      const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      if (!ok) state.SkipWithError((c.name + " failed").c_str());
      if (round > 0) c.seconds.push_back(s);  // round 0 warms caches and code
      if (&c == &contenders[0]) oursSeconds = s;
    }
    // The library is told our time alone, so the reported time is our reader's and not the whole
    // round's.
    state.SetIterationTime(oursSeconds);
    ++round;
  }
  if (contenders[0].seconds.empty()) return;
  const double oursMedian = Median(contenders[0].seconds);
  state.counters["ours_ms"] = oursMedian * 1e3;
  for (std::size_t i = 1; i < contenders.size(); ++i) {
    const double m = Median(contenders[i].seconds);
    state.counters[contenders[i].name + "_ms"] = m * 1e3;
    state.counters[contenders[i].name + "_x"] = m / oursMedian;
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * ours.width * ours.height);
  kernel::UnregisterMemoryFile(path);
}

// One iteration more than the rounds kept, because round 0 runs but is not recorded.
#define GIF_PEERS(name, input)                \
  BENCHMARK_CAPTURE(BM_GifPeers, name, input) \
      ->Iterations(kRounds + 1)               \
      ->UseManualTime()                       \
      ->Unit(benchmark::kMillisecond)

GIF_PEERS(photo4096, Input::kPhoto);
GIF_PEERS(flat4096, Input::kFlat);
GIF_PEERS(interlaced4096, Input::kInterlaced);
GIF_PEERS(twocolour4096, Input::kTwoColour);
GIF_PEERS(harvesters, Input::kHarvesters);

}  // namespace
