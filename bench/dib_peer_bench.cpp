// Opening a 4096 x 4096 bitmap file side by side with its peers, in one
// process, interleaved: every contender once per iteration, the order
// turned each time, so that a busy machine slows them all alike.
//   ours          CKelvoranDoc::OnOpenDocument: the DIB and the 32-bit device bitmap
//   read+memcpy   one read() of the file into a fresh block, copied to another
//   stb           stbi_load (RGB out; stb has no run-length bitmaps)
// The counters are each contender's median in ms and its time against ours
// (peer / ours: above 1, ours is faster). stb's pixels are checked against
// our device bitmap before any timing.
#include "bench/dib_bench_files.h"
#include "doc/kelvoran_doc.h"
#include "platform/framework/afx.h"
#include "platform/gdi/gdi.h"
#include "platform/kernel/kernel.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#if KELVORAN_HAVE_STB
#include <stb/stb_image.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using dib_bench::BitmapFile;

double Seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 != 0 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

// The file on disk, as the viewer meets it: read from the page cache.
class DiskFile {
 public:
  explicit DiskFile(const std::vector<BYTE>& bytes) {
    char name[] = "/tmp/kelvoran-peer-XXXXXX.bmp";
    const int fd = mkstemps(name, 4);
    if (fd >= 0) {
      m_bOk = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
      close(fd);
      m_path = name;
    }
  }
  ~DiskFile() {
    if (!m_path.empty()) unlink(m_path.c_str());
  }
  DiskFile(const DiskFile&) = delete;
  DiskFile& operator=(const DiskFile&) = delete;
  bool Ok() const { return m_bOk; }
  const char* Path() const { return m_path.c_str(); }

 private:
  std::string m_path;
  bool m_bOk = false;
};

unsigned g_nSink = 0;

bool OpenOurs(const char* path) {
  CKelvoranDoc doc;
  const BOOL bLoaded = doc.OnOpenDocument(path);
  g_nSink += doc.m_hBitmap != nullptr ? 1u : 0u;
  return bLoaded != FALSE;
}

void ReadAndCopy(const char* path) {
  const int fd = open(path, O_RDONLY);
  if (fd < 0) return;
  struct stat st {};
  fstat(fd, &st);
  const auto n = static_cast<std::size_t>(st.st_size);
  auto* p = static_cast<BYTE*>(std::malloc(n));
  auto* q = static_cast<BYTE*>(std::malloc(n));
  std::size_t got = 0;
  while (got < n) {
    const ssize_t k = read(fd, p + got, n - got);
    if (k <= 0) break;
    got += static_cast<std::size_t>(k);
  }
  close(fd);
  std::memcpy(q, p, n);
  g_nSink += q[n - 1];
  std::free(p);
  std::free(q);
}

#if KELVORAN_HAVE_STB
void OpenStb(const char* path) {
  int w = 0, h = 0, channels = 0;
  unsigned char* px = stbi_load(path, &w, &h, &channels, 3);
  if (px != nullptr) g_nSink += px[0];
  stbi_image_free(px);
}

// stb's RGB bytes against our device bitmap's 0x00RRGGBB pixels.
bool SamePixels(const char* path) {
  CKelvoranDoc doc;
  if (!doc.OnOpenDocument(path)) return false;
  const gdi::PixelView view = gdi::BitmapPixels(doc.m_hBitmap);
  int w = 0, h = 0, channels = 0;
  unsigned char* px = stbi_load(path, &w, &h, &channels, 3);
  bool bSame = px != nullptr && w == view.width && h == view.height;
  for (std::size_t i = 0; bSame && i < static_cast<std::size_t>(w) * static_cast<std::size_t>(h); ++i) {
    const unsigned char* p = px + 3 * i;
    bSame = view.pixels[i] == ((DWORD{p[0]} << 16) | (DWORD{p[1]} << 8) | p[2]);
  }
  stbi_image_free(px);
  return bSame;
}
#endif

void BM_OpenAgainstPeers(benchmark::State& state, BitmapFile kind) {
  static const bool quiet = [] {
    afx::ShellServices services;
    services.messageBox = [](const std::string&, UINT, UINT) { return IDOK; };
    afx::InstallShellServices(services);
    dib_bench::FreshPages();
    return true;
  }();
  (void)quiet;
  // The argument says whether large blocks are asked for on huge pages.
  const dib_bench::HugePagesScope pages(state.range(0) != 0);
  const DiskFile file(dib_bench::MakeFile(kind, 4096));
  const char* path = file.Path();
  if (!file.Ok() || !OpenOurs(path)) {
    state.SkipWithError("the bench file does not load");
    return;
  }
  struct Contender {
    const char* name;
    std::function<void()> run;
    std::vector<double> times;
  };
  std::vector<Contender> contenders;
  contenders.push_back({"ours", [path] { OpenOurs(path); }, {}});
  contenders.push_back({"read+memcpy", [path] { ReadAndCopy(path); }, {}});
#if KELVORAN_HAVE_STB
  if (kind != BitmapFile::kPhotoRle8) {
    if (!SamePixels(path)) {
      state.SkipWithError("stb_image's pixels differ from ours");
      return;
    }
    contenders.push_back({"stb", [path] { OpenStb(path); }, {}});
  }
#endif
  for (Contender& c : contenders) c.run();  // warm: page cache, code, tables
  std::size_t round = 0;
  for (auto _ : state) {
    for (std::size_t i = 0; i < contenders.size(); ++i) {
      Contender& c = contenders[(i + round) % contenders.size()];
      const double t0 = Seconds();
      c.run();
      c.times.push_back(Seconds() - t0);
    }
    ++round;
  }
  const double ours = Median(contenders[0].times);
  for (const Contender& c : contenders) {
    const double t = Median(c.times);
    state.counters[std::string(c.name) + "_ms"] = t * 1e3;
    if (&c != &contenders[0]) state.counters[std::string(c.name) + "/ours"] = t / ours;
  }
  benchmark::DoNotOptimize(g_nSink);
}

BENCHMARK_CAPTURE(BM_OpenAgainstPeers, bpp8, BitmapFile::kPhoto8)
    ->ArgName("huge_pages")
    ->Arg(1)
    ->Arg(0)
    ->Iterations(21)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OpenAgainstPeers, bpp24, BitmapFile::kPhoto24)
    ->ArgName("huge_pages")
    ->Arg(1)
    ->Arg(0)
    ->Iterations(21)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OpenAgainstPeers, rle8, BitmapFile::kPhotoRle8)
    ->ArgName("huge_pages")
    ->Arg(1)
    ->Arg(0)
    ->Iterations(21)
    ->Unit(benchmark::kMillisecond);

}  // namespace
