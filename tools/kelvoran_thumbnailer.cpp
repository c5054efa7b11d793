// Writes a PNG thumbnail of an image for file managers: the document loads
// the file exactly as File Open does, and its device bitmap, scaled down to
// at most SIZE pixels on its longer side, is the thumbnail. File managers
// run it on whatever they find, so it works within the memory budget of the
// image libraries' plug-ins, gives up after a fixed time, and leaves no thumbnail
// behind when it fails.
//
// The PNG goes into OUTPUT itself, never into a file renamed over it:
// tumbler makes OUTPUT, holds it open while the thumbnailer runs and reads
// the picture back through its own descriptor, which a rename would leave
// on the old, empty file.
#include "doc/kelvoran_doc.h"
#include "platform/framework/profile.h"
#include "platform/kernel/kernel.h"
#include "tools/thumbnail_image.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageWriter>
#include <QSize>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr unsigned kSecondsAllowed = 10;

// OUTPUT while it is open, for the time-out to empty and remove.
char g_szOutputPath[4096];
volatile std::sig_atomic_t g_fdOutput = -1;

// Empties and removes OUTPUT, so that no reader takes a part for a
// thumbnail: the time-out calls it too, so it makes only calls that are
// safe in a signal handler.
void DiscardOutput() {
  const int fd = g_fdOutput;
  if (fd < 0) return;
  const int ignored = ftruncate(fd, 0);
  (void)ignored;
  unlink(g_szOutputPath);
  close(fd);
  g_fdOutput = -1;
}

void OnTimeOut(int) {
  DiscardOutput();
  static const char kMessage[] = "kelvoran-thumbnailer: gave up: the image took too long\n";
  const ssize_t ignored = write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
  (void)ignored;
  _exit(3);
}

int Usage() {
  std::fprintf(stderr, "usage: kelvoran-thumbnailer -s SIZE INPUT OUTPUT\n");
  return 2;
}

// The time-out held off while it lives, as while OUTPUT's descriptor goes
// on or off record.
class CAlarmHeldOff {
 public:
  CAlarmHeldOff() {
    sigset_t alarm;
    sigemptyset(&alarm);
    sigaddset(&alarm, SIGALRM);
    sigprocmask(SIG_BLOCK, &alarm, &m_previous);
  }
  ~CAlarmHeldOff() { sigprocmask(SIG_SETMASK, &m_previous, nullptr); }
  CAlarmHeldOff(const CAlarmHeldOff&) = delete;
  CAlarmHeldOff& operator=(const CAlarmHeldOff&) = delete;

 private:
  sigset_t m_previous;
};

// Opens OUTPUT for writing, made afresh or emptied. A symbolic link there
// is refused rather than followed (callers hand over a fresh file or a
// fresh name in a folder of their own, so a link is someone else's), and so
// is anything but a plain file, which is not the thumbnailer's to empty or
// remove; so is INPUT itself, which emptying would destroy. The time-out
// is held off until the descriptor is on record.
bool OpenOutput(const char* pszOutput, const char* pszInput) {
  const std::size_t length = std::strlen(pszOutput);
  if (length >= sizeof g_szOutputPath) return false;
  std::memcpy(g_szOutputPath, pszOutput, length + 1);
  const CAlarmHeldOff held;
  // O_NONBLOCK keeps a FIFO from holding the open up; a plain file
  // ignores it.
  const int fd = open(pszOutput, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  struct stat status {
  }, input{};
  bool ok = fd >= 0 && fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
  ok = ok &&
       !(stat(pszInput, &input) == 0 && input.st_dev == status.st_dev && input.st_ino == status.st_ino);
  if (ok) {
    g_fdOutput = fd;
    ok = ftruncate(fd, 0) == 0;
    if (!ok) DiscardOutput();
  } else if (fd >= 0) {
    close(fd);
  }
  return ok;
}

bool WriteAll(int fd, const char* data, qsizetype size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, static_cast<std::size_t>(size));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= n;
  }
  return true;
}

// The PNG is made in memory and written in one go, then OUTPUT is closed;
// on any failure it is emptied and removed.
bool WritePng(const QImage& image) {
  QByteArray png;
  bool ok;
  {
    QBuffer buffer(&png);
    ok = buffer.open(QIODevice::WriteOnly);
    if (ok) {
      QImageWriter writer(&buffer, "png");
      ok = writer.write(image);
    }
  }
  ok = ok && WriteAll(g_fdOutput, png.constData(), png.size());
  if (!ok) {
    DiscardOutput();
    return false;
  }
  {
    const CAlarmHeldOff held;
    const int fd = g_fdOutput;
    g_fdOutput = -1;
    ok = close(fd) == 0;
    // Done: a time-out now, even one already pending, must not end the run
    // with a failure beside a finished thumbnail.
    std::signal(SIGALRM, SIG_IGN);
  }
  if (!ok) unlink(g_szOutputPath);
  return ok;
}

// Any failure after OUTPUT is open: no thumbnail is left behind.
int Fail() {
  DiscardOutput();
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5 || std::strcmp(argv[1], "-s") != 0) return Usage();
  char* end = nullptr;
  const long size = std::strtol(argv[2], &end, 10);
  if (end == argv[2] || *end != '\0' || size < 1 || size > thumbnail::kLargestSize) return Usage();
  const std::string input = argv[3];
  const char* pszOutput = argv[4];

  struct sigaction action {};
  action.sa_handler = OnTimeOut;
  sigemptyset(&action.sa_mask);
  sigaction(SIGALRM, &action, nullptr);
  alarm(kSecondsAllowed);

  // OUTPUT first: a place the picture cannot go costs no decoding.
  if (!OpenOutput(pszOutput, input.c_str())) {
    std::fprintf(stderr, "kelvoran-thumbnailer: cannot write %s\n", pszOutput);
    return 1;
  }

  CKelvoranDoc doc;
  doc.OnNewDocument();
  // The budget of the image libraries' plug-ins, the DIB's byte a pixel
  // counted beside the device bitmap.
  doc.SetLoadLimits(HostLoadLimits(0, 1));
  if (!doc.OnOpenDocument(AfxFullPath(input).c_str()) || doc.m_hBitmap == nullptr) return Fail();
  const gdi::PixelView view = gdi::BitmapPixels(doc.m_hBitmap);
  if (view.pixels == nullptr || view.width <= 0 || view.height <= 0) return Fail();

  const QImage picture = thumbnail::ScaleBitmap(view.pixels, view.width, view.height,
                                                QSize(static_cast<int>(size), static_cast<int>(size)));
  if (picture.isNull()) return Fail();
  if (!WritePng(picture)) {
    std::fprintf(stderr, "kelvoran-thumbnailer: cannot write %s\n", pszOutput);
    return 1;
  }
  return 0;
}
