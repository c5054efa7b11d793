#include "plugins/kio/pds_thumbnail_load.h"

#include "plugins/common/host_decode.h"
#include "tools/thumbnail_image.h"

#include <QFile>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kio_thumbnail {
namespace {

// The scaling reads the pixels as QImage's RGB32 holds them, 4 bytes each.
constexpr unsigned kBitmapBytesPerPixel = 4;

class CDescriptor {
 public:
  explicit CDescriptor(int fd) : m_fd(fd) {}
  ~CDescriptor() {
    if (m_fd >= 0) close(m_fd);
  }
  CDescriptor(const CDescriptor&) = delete;
  CDescriptor& operator=(const CDescriptor&) = delete;
  int Get() const { return m_fd; }

 private:
  int m_fd;
};

// The whole of a plain file no larger than the budget, else nothing. A
// FIFO or device under the name is neither waited on nor read.
bool ReadPlainFile(const QString& path, std::vector<std::uint8_t>* pBytes) {
  const QByteArray name = QFile::encodeName(path);
  const CDescriptor fd(open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  struct stat status {};
  if (fd.Get() < 0 || fstat(fd.Get(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
  if (status.st_size <= 0 || static_cast<std::uint64_t>(status.st_size) > host::kLoadBudget)
    return false;
  pBytes->resize(static_cast<std::size_t>(status.st_size));
  std::size_t done = 0;
  while (done < pBytes->size()) {
    const ssize_t n = read(fd.Get(), pBytes->data() + done, pBytes->size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;  // the file shrank while it was read
    done += static_cast<std::size_t>(n);
  }
  pBytes->resize(done);
  return true;
}

}  // namespace

QImage LoadPdsThumbnail(const QString& path, QSize bound) noexcept {
  try {
    if (bound.width() < 1 || bound.height() < 1) return {};
    bound = bound.boundedTo(QSize(thumbnail::kLargestSize, thumbnail::kLargestSize));
    std::vector<std::uint8_t> bytes;
    if (!ReadPlainFile(path, &bytes)) return {};
    // The size from the label first: no room for its pixels, no decoding.
    const host::HostSize size = host::ReadSize(bytes, true, bytes.size(), kBitmapBytesPerPixel);
    if (!size.Ok()) return {};
    const std::size_t cPixels =
        static_cast<std::size_t>(size.width) * static_cast<std::size_t>(size.height);
    const std::unique_ptr<std::uint32_t[]> pixels(new (std::nothrow) std::uint32_t[cPixels]);
    if (pixels == nullptr) return {};
    // The pixels once, straight into the rows the scaling reads.
    const host::PixelTarget target{reinterpret_cast<std::uint8_t*>(pixels.get()),
                                   static_cast<std::size_t>(size.width) * kBitmapBytesPerPixel,
                                   size.width, size.height, host::PixelTarget::Layout::kXrgb32};
    if (host::DecodeInto(bytes, bytes.size() + std::uint64_t{cPixels} * kBitmapBytesPerPixel, target) !=
        host::Refusal::kNone) {
      return {};
    }
    // The file is no longer needed while the picture is made.
    std::vector<std::uint8_t>().swap(bytes);
    return thumbnail::ScaleBitmap(pixels.get(), size.width, size.height, bound);
  } catch (...) {
    // Out of memory: no thumbnail, and nothing thrown into the host.
    return {};
  }
}

}  // namespace kio_thumbnail
