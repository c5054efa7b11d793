// Writes a PNG thumbnail of an image for file managers: the document loads
// the file exactly as File Open does, and its device bitmap, scaled down to
// at most SIZE pixels on its longer side, is the thumbnail. File managers
// run it on whatever they find, so it works within a smaller memory cap
// than the viewer, gives up after a fixed time, and leaves no output file
// when it fails.
#include "doc/kelvoran_doc.h"
#include "platform/framework/profile.h"
#include "platform/kernel/kernel.h"

#include <QFile>
#include <QImage>
#include <QImageWriter>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr std::uint64_t kMemoryCap = 256ull << 20;
constexpr unsigned kSecondsAllowed = 10;
constexpr long kLargestSize = 4096;

// The temporary output file, for the time-out to remove; empty while none.
char g_szTempPath[4096 + 16];

void OnTimeOut(int) {
  if (g_szTempPath[0] != '\0') unlink(g_szTempPath);
  static const char kMessage[] = "kelvoran-thumbnailer: gave up: the image took too long\n";
  const ssize_t ignored = write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
  (void)ignored;
  _exit(3);
}

int Usage() {
  std::fprintf(stderr, "usage: kelvoran-thumbnailer -s SIZE INPUT OUTPUT\n");
  return 2;
}

// A temporary file beside the output, renamed over it only once complete,
// so that a reader of OUTPUT never sees half a PNG.
bool WritePng(const QImage& image, const std::string& output) {
  const std::string pattern = output + ".XXXXXX";
  if (pattern.size() >= sizeof g_szTempPath) return false;
  std::memcpy(g_szTempPath, pattern.c_str(), pattern.size() + 1);
  const int fd = mkstemp(g_szTempPath);
  if (fd < 0) {
    g_szTempPath[0] = '\0';
    return false;
  }
  bool ok;
  {
    QFile file;
    ok = file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle);
    if (ok) {
      QImageWriter writer(&file, "png");
      ok = writer.write(image);
      ok = file.flush() && ok;
      file.close();
    } else {
      close(fd);
    }
  }
  ok = ok && std::rename(g_szTempPath, output.c_str()) == 0;
  if (!ok) unlink(g_szTempPath);
  g_szTempPath[0] = '\0';
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5 || std::strcmp(argv[1], "-s") != 0) return Usage();
  char* end = nullptr;
  const long size = std::strtol(argv[2], &end, 10);
  if (end == argv[2] || *end != '\0' || size < 1 || size > kLargestSize) return Usage();
  const std::string input = argv[3], output = argv[4];

  struct sigaction action {};
  action.sa_handler = OnTimeOut;
  sigemptyset(&action.sa_mask);
  sigaction(SIGALRM, &action, nullptr);
  alarm(kSecondsAllowed);
  if (kernel::MemoryCap() > kMemoryCap) kernel::SetMemoryCap(kMemoryCap);

  CKelvoranDoc doc;
  doc.OnNewDocument();
  if (!doc.OnOpenDocument(AfxFullPath(input).c_str()) || doc.m_hBitmap == nullptr) return 1;
  const gdi::PixelView view = gdi::BitmapPixels(doc.m_hBitmap);
  if (view.pixels == nullptr || view.width <= 0 || view.height <= 0) return 1;

  // The device bitmap's pixels are 0x00RRGGBB, as QImage's RGB32 holds them.
  const QImage bitmap(reinterpret_cast<const uchar*>(view.pixels), view.width, view.height,
                      static_cast<qsizetype>(view.width) * 4, QImage::Format_RGB32);
  QImage thumbnail = bitmap.width() > size || bitmap.height() > size
                         ? bitmap.scaled(static_cast<int>(size), static_cast<int>(size),
                                         Qt::KeepAspectRatio, Qt::SmoothTransformation)
                         : bitmap.copy();
  if (thumbnail.isNull()) return 1;
  if (!WritePng(thumbnail, output)) {
    std::fprintf(stderr, "kelvoran-thumbnailer: cannot write %s\n", output.c_str());
    return 1;
  }
  return 0;
}
