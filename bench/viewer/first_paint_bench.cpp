// From a document's open to its first painted view, in the viewer's own
// windows on the toolkit's offscreen platform: a 4096x4096 bitmap, GIF and
// compressed PDS image. Each round opens the other of two copies of the
// file, so the document loads it again, and ends once the view's area has
// been painted after the open.
#include "app/kelvoran_app.h"
#include "app/kelvoran_view.h"
#include "app/main_frame.h"
#include "tests/support/gif_lzw_encoder.h"
#include "tests/support/pds_encoder.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr unsigned kSide = 4096;
using Bytes = std::vector<std::uint8_t>;

// Smooth bands with some noise, as a photograph codes.
Bytes Picture() {
  Bytes p(std::size_t{kSide} * kSide);
  std::mt19937 gen(7);
  for (unsigned y = 0; y < kSide; ++y) {
    for (unsigned x = 0; x < kSide; ++x) {
      unsigned v = (x / 16 + y / 24 + (x * y) / 40000) % 256;
      if (gen() % 100 < 5) v = static_cast<unsigned>(gen() % 256);
      p[std::size_t{y} * kSide + x] = static_cast<std::uint8_t>(v);
    }
  }
  return p;
}

void Put16(Bytes& b, unsigned v) {
  b.push_back(static_cast<std::uint8_t>(v & 0xFF));
  b.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}
void Put32(Bytes& b, std::uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}

// An 8-bit bottom-up bitmap with a grey table.
Bytes Bitmap(const Bytes& pixels) {
  const std::uint32_t offset = 14 + 40 + 1024;
  Bytes b = {'B', 'M'};
  Put32(b, offset + static_cast<std::uint32_t>(pixels.size()));
  Put32(b, 0);
  Put32(b, offset);
  Put32(b, 40);
  Put32(b, kSide);
  Put32(b, kSide);
  Put16(b, 1);
  Put16(b, 8);
  for (int i = 0; i < 6; ++i) Put32(b, 0);
  for (unsigned i = 0; i < 256; ++i) {
    for (int c = 0; c < 3; ++c) b.push_back(static_cast<std::uint8_t>(i));
    b.push_back(0);
  }
  b.insert(b.end(), pixels.begin(), pixels.end());
  return b;
}

Bytes Gif(const Bytes& pixels) {
  gif_test::GifWriter writer(256);
  writer.Image(kSide, kSide, pixels, 8).Trailer();
  return writer.Bytes();
}

// A viewer for the whole run, its profile in a folder of its own.
class Bench {
 public:
  Bench() {
    char base[] = "/tmp/kelvoran-paint.XXXXXX";
    const char* made = mkdtemp(base);
    if (made == nullptr) std::abort();
    m_dir = made;
    setenv("XDG_CONFIG_HOME", (m_dir + "/config").c_str(), 1);
    const Bytes pixels = Picture();
    Write("a.bmp", Bitmap(pixels));
    Write("a.gif", Gif(pixels));
    Write("a.imq", testing_support::PdsCompressedFile(kSide, kSide, pixels));
    m_app = new CKelvoranApp;
    char exe[] = "/usr/bin/kelvoran";
    char* argv[] = {exe, nullptr};
    m_app->SetCommandLine(1, argv);
    m_app->InitInstance();
    QCoreApplication::processEvents();
  }
  ~Bench() {
    std::error_code ec;
    std::filesystem::remove_all(m_dir, ec);
  }

  CKelvoranApp& App() { return *m_app; }
  // "a" and "b" in turn.
  const char* NextCopy() { return m_nOpens++ % 2 == 0 ? "a" : "b"; }
  std::string File(const std::string& name) const { return m_dir + "/" + name; }
  QWidget* Viewport() const {
    auto* frame = dynamic_cast<CMainFrame*>(m_app->m_pMainWnd);
    auto* view = frame != nullptr ? dynamic_cast<CKelvoranView*>(frame->GetActiveView()) : nullptr;
    auto* area = view != nullptr ? dynamic_cast<QAbstractScrollArea*>(view->GetWidget()) : nullptr;
    return area != nullptr ? area->viewport() : nullptr;
  }

 private:
  void Write(const std::string& name, const Bytes& bytes) {
    for (const char* copy : {"a", "b"}) {
      const std::string path = File(copy + name.substr(1));
      std::FILE* f = std::fopen(path.c_str(), "wb");
      if (f == nullptr) std::abort();
      std::fwrite(bytes.data(), 1, bytes.size(), f);
      std::fclose(f);
    }
  }

  std::string m_dir;
  CKelvoranApp* m_app = nullptr;  // lives as long as the process, as the program's does
  unsigned m_nOpens = 0;
};

Bench& TheBench() {
  static Bench bench;
  return bench;
}

// Counts the paints a widget gets.
class PaintCounter : public QObject {
 public:
  explicit PaintCounter(QWidget* widget) : m_widget(widget) { widget->installEventFilter(this); }
  ~PaintCounter() override { m_widget->removeEventFilter(this); }
  int Count() const { return m_nPaints; }

 protected:
  bool eventFilter(QObject* obj, QEvent* e) override {
    if (obj == m_widget && e->type() == QEvent::Paint) ++m_nPaints;
    return false;
  }

 private:
  QWidget* m_widget;
  int m_nPaints = 0;
};

void BM_FirstPaint(benchmark::State& state, const char* ext) {
  Bench& bench = TheBench();
  for (auto _ : state) {
    // Never the file now shown, which would only be brought to the front.
    const std::string path = bench.File(std::string(bench.NextCopy()) + "." + ext);
    QWidget* viewport = bench.Viewport();
    if (viewport == nullptr) {
      state.SkipWithError("no view");
      break;
    }
    PaintCounter paints(viewport);
    if (bench.App().OpenDocumentFile(path.c_str()) == nullptr) {
      state.SkipWithError("the file did not open");
      break;
    }
    // Bounded: a view that is never painted ends the benchmark with an error.
    QElapsedTimer waited;
    waited.start();
    while (paints.Count() == 0 && waited.elapsed() < 10000) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    if (paints.Count() == 0) {
      state.SkipWithError("the view was never painted");
      break;
    }
  }
}

BENCHMARK_CAPTURE(BM_FirstPaint, bmp_8bit_4096, "bmp")->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK_CAPTURE(BM_FirstPaint, gif_256_4096, "gif")->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK_CAPTURE(BM_FirstPaint, imq_hfd_4096, "imq")->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  int qtArgc = 1;
  QApplication app(qtArgc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
