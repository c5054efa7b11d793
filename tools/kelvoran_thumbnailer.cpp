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
// on the old, empty file. Runs that share an OUTPUT take turns on it
// (an exclusive lock while one empties or fills it), so it ends as one
// run's whole PNG, never one PNG over the tail of another.
//
// Everything runs on the one thread: no thread pool and no event loop,
// which a caller's address-space limit may not leave room to start.
#include "doc/kelvoran_doc.h"
#include "platform/framework/profile.h"
#include "tools/thumbnail_image.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageWriter>
#include <QSize>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr unsigned kSecondsAllowed = 10;

// OUTPUT while it is open, for the time-out to empty and remove: whether
// this run made the file, how it stood when this run opened it, and
// whether this run's PNG is going in.
char g_szOutputPath[4096];
volatile std::sig_atomic_t g_fdOutput = -1;
volatile std::sig_atomic_t g_bMadeOutput = 0;
volatile std::sig_atomic_t g_bWriting = 0;
struct stat g_opened;

// The time-out held off while it lives, as while OUTPUT's descriptor goes
// on or off record. Both calls are safe in a signal handler.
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

// Whether OUTPUT's name still leads to the file held open.
bool OutputStillNamed(int fd) {
  struct stat held {
  }, named{};
  return fstat(fd, &held) == 0 && lstat(g_szOutputPath, &named) == 0 && held.st_dev == named.st_dev &&
         held.st_ino == named.st_ino;
}

// Whether OUTPUT is as it was when this run opened it: no other run has
// written a thumbnail there since.
bool OutputAsOpened(int fd) {
  struct stat now {};
  return fstat(fd, &now) == 0 && now.st_size == g_opened.st_size &&
         now.st_mtim.tv_sec == g_opened.st_mtim.tv_sec &&
         now.st_mtim.tv_nsec == g_opened.st_mtim.tv_nsec;
}

// Leaves nothing of this run's in OUTPUT: a PNG that was on its way in is
// emptied out, and a file this run made is removed while it is as this run
// made it. What this run did not write stays: the caller's file as it was
// handed over (empty, as tumbler hands it), and a thumbnail that another
// run has finished there, or is writing now. The time-out calls it too, so
// it makes only calls that are safe in a signal handler.
void DiscardOutput() {
  // Outside the time-out, the time-out must not strike half-way.
  const CAlarmHeldOff held;
  const int fd = g_fdOutput;
  if (fd < 0) return;
  g_fdOutput = -1;
  if (g_bWriting) {
    // This run holds the lock, and what OUTPUT holds is its own.
    const int ignored = ftruncate(fd, 0);
    (void)ignored;
    if (g_bMadeOutput && OutputStillNamed(fd)) unlink(g_szOutputPath);
  } else if (g_bMadeOutput && flock(fd, LOCK_EX | LOCK_NB) == 0 && OutputAsOpened(fd) &&
             OutputStillNamed(fd)) {
    unlink(g_szOutputPath);
  }
  close(fd);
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

// OUTPUT opened for writing: made by this run, or the caller's file.
// O_NONBLOCK keeps a FIFO from holding the open up; a plain file ignores
// it. A name that goes away between the two tries is tried again.
int OpenOrMake(const char* pszOutput, bool& bMade) {
  constexpr int kFlags = O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  for (int attempt = 0; attempt < 3; ++attempt) {
    int fd = open(pszOutput, kFlags | O_CREAT | O_EXCL, 0600);
    if (fd >= 0 || errno != EEXIST) {
      bMade = fd >= 0;
      return fd;
    }
    fd = open(pszOutput, kFlags);
    if (fd >= 0 || errno != ENOENT) {
      bMade = false;
      return fd;
    }
  }
  return -1;
}

// Opens OUTPUT for writing, made afresh or the caller's, and notes how it
// stands; what is in it stays until this run's PNG replaces it. A symbolic
// link there is refused rather than followed (callers hand over a fresh
// file or a fresh name in a folder of their own, so a link is someone
// else's), and so is anything but a plain file, which is not the
// thumbnailer's to write or remove; so is INPUT itself, which writing
// would destroy. The time-out is held off until the descriptor and its
// state are on record.
bool OpenOutput(const char* pszOutput, const char* pszInput) {
  const std::size_t length = std::strlen(pszOutput);
  if (length >= sizeof g_szOutputPath) return false;
  std::memcpy(g_szOutputPath, pszOutput, length + 1);
  const CAlarmHeldOff held;
  bool bMade = false;
  const int fd = OpenOrMake(pszOutput, bMade);
  struct stat status {
  }, input{};
  bool ok = fd >= 0 && fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
  ok = ok &&
       !(stat(pszInput, &input) == 0 && input.st_dev == status.st_dev && input.st_ino == status.st_ino);
  if (!ok) {
    // A file this run made for nothing goes again.
    if (bMade) unlink(pszOutput);
    if (fd >= 0) close(fd);
    return false;
  }
  g_opened = status;
  g_bMadeOutput = bMade;
  g_fdOutput = fd;
  return true;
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

// The image as a PNG, made in memory; empty when there is no room for it.
QByteArray EncodePng(const QImage& image) {
  QByteArray png;
  try {
    QBuffer buffer(&png);
    if (!buffer.open(QIODevice::WriteOnly)) return {};
    QImageWriter writer(&buffer, "png");
    if (!writer.write(image)) return {};
  } catch (const std::bad_alloc&) {
    return {};
  }
  return png;
}

// The PNG, written in one go at the start of OUTPUT, which is then cut to
// its length, all under the lock. Its inode, should its name have gone
// meanwhile: when another run made OUTPUT and, failing, removed it.
enum class Written { kWhole, kUnnamed, kFailed };
Written WriteUnderLock(int fd, const QByteArray& png) {
  if (flock(fd, LOCK_EX) != 0) return Written::kFailed;
  g_bWriting = 1;
  struct stat status {};
  if (lseek(fd, 0, SEEK_SET) != 0 || !WriteAll(fd, png.constData(), png.size()) ||
      ftruncate(fd, static_cast<off_t>(png.size())) != 0 || fstat(fd, &status) != 0)
    return Written::kFailed;
  return status.st_nlink > 0 ? Written::kWhole : Written::kUnnamed;
}

// The PNG is made in memory and written into OUTPUT, made afresh (a few
// times at most) when another run's clean-up has taken its name away; then
// OUTPUT is closed. On any failure, no part of it is left there.
bool WritePng(const QImage& image, const char* pszOutput, const char* pszInput) {
  const QByteArray png = EncodePng(image);
  if (png.isEmpty()) {
    DiscardOutput();
    return false;
  }
  Written written = WriteUnderLock(g_fdOutput, png);
  for (int attempt = 0; written == Written::kUnnamed && attempt < 3; ++attempt) {
    {
      const CAlarmHeldOff held;
      close(g_fdOutput);
      g_fdOutput = -1;
      g_bWriting = 0;
    }
    if (!OpenOutput(pszOutput, pszInput)) return false;
    written = WriteUnderLock(g_fdOutput, png);
  }
  if (written != Written::kWhole) {
    DiscardOutput();
    return false;
  }
  bool ok;
  {
    const CAlarmHeldOff held;
    const int fd = g_fdOutput;
    g_fdOutput = -1;
    g_bWriting = 0;
    ok = close(fd) == 0;
    // Done: a time-out now, even one already pending, must not end the run
    // with a failure beside a finished thumbnail.
    std::signal(SIGALRM, SIG_IGN);
  }
  if (!ok && g_bMadeOutput) unlink(g_szOutputPath);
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
  if (!WritePng(picture, pszOutput, input.c_str())) {
    std::fprintf(stderr, "kelvoran-thumbnailer: cannot write %s\n", pszOutput);
    return 1;
  }
  return 0;
}
