#include "plugins/qt/pds_image_plugin.h"

#include "plugins/common/host_decode.h"

#include <QIODevice>
#include <QSize>
#include <QVariant>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>

namespace {

// What the format is called here; the plugin's keys, in pds.json, agree.
constexpr char kFormatName[] = "pds";

// QImage's RGB32 holds a pixel in 4 bytes.
constexpr unsigned kImageBytesPerPixel = 4;

// How much of the device the Size option peeks at first, and at most: a
// label longer than that gives no size until the image is read.
constexpr qint64 kFirstPeek = qint64{64} << 10;
constexpr qint64 kLastPeek = qint64{4} << 20;

// Reads what is left of the device, all of it, into `bytes`: false when it
// cannot be read or holds more than one load may. A device that tells its
// size is judged by it before a byte is read; one that cannot (a pipe, a
// socket) is read until it has given more than the budget allows.
bool ReadWholeDevice(QIODevice* pDevice, host::CInputBuffer* bytes) {
  constexpr std::size_t kChunk = std::size_t{1} << 16;
  if (!pDevice->isSequential()) {
    const qint64 left = pDevice->size() - pDevice->pos();
    if (left < 0 || static_cast<std::uint64_t>(left) > host::kLoadBudget) return false;
    // Room for the last, empty read too, so the storage never moves.
    if (!bytes->Reserve(static_cast<std::size_t>(left) + 1, 0)) return false;
  }
  for (;;) {
    if (!bytes->Reserve(kChunk, 0)) return false;
    const qint64 got = pDevice->read(reinterpret_cast<char*>(bytes->End()), static_cast<qint64>(kChunk));
    if (got < 0) return false;
    if (got == 0) return true;
    bytes->Commit(static_cast<std::size_t>(got));
  }
}

}  // namespace

bool CPdsImageHandler::CanRead(QIODevice* pDevice) {
  if (pDevice == nullptr || !pDevice->isReadable()) return false;
  const QByteArray head = pDevice->peek(static_cast<qint64>(host::kHeadBytes));
  return host::LooksLikePds(
      {reinterpret_cast<const std::uint8_t*>(head.constData()), static_cast<std::size_t>(head.size())});
}

bool CPdsImageHandler::canRead() const {
  try {
    // A file holds one image: once read, there is no next one.
    if (m_bRead || !CanRead(device())) return false;
    setFormat(kFormatName);
    return true;
  } catch (...) {
    return false;
  }
}

QSize CPdsImageHandler::LabelSize() const {
  QIODevice* pDevice = device();
  if (pDevice == nullptr || !pDevice->isReadable()) return {};
  for (qint64 n = kFirstPeek; n <= kLastPeek; n *= 4) {
    const QByteArray head = pDevice->peek(n);
    const bool bComplete = head.size() < n;
    const host::HostSize size = host::ReadSize(
        {reinterpret_cast<const std::uint8_t*>(head.constData()), static_cast<std::size_t>(head.size())},
        bComplete, static_cast<std::uint64_t>(head.size()), kImageBytesPerPixel);
    if (size.Ok()) return {size.width, size.height};
    if (!size.bNeedMore || bComplete) return {};
  }
  return {};
}

bool CPdsImageHandler::read(QImage* pImage) {
  // Qt calls this from its own code: nothing may be thrown back into it.
  try {
    if (pImage == nullptr || m_bRead) return false;
    m_bRead = true;
    QIODevice* pDevice = device();
    if (pDevice == nullptr || !pDevice->isReadable()) return false;
    host::CInputBuffer bytes;
    if (!ReadWholeDevice(pDevice, &bytes)) return false;
    const host::HostSize size = host::ReadSize(bytes.Bytes(), true, bytes.Held(), kImageBytesPerPixel);
    // Qt has no way to carry the reason to the host: QImageReader reports
    // any refusal as invalid data.
    if (!size.Ok()) return false;
    m_size = QSize(size.width, size.height);
    QImage image;
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    // Qt 6 also holds every image to the host's own allocation limit.
    if (!allocateImage(QSize(size.width, size.height), QImage::Format_RGB32, &image)) return false;
#else
    image = QImage(size.width, size.height, QImage::Format_RGB32);
    if (image.isNull()) return false;
#endif
    // The pixels go straight into the image's rows, 0xFFRRGGBB.
    const host::PixelTarget target{image.bits(), static_cast<std::size_t>(image.bytesPerLine()),
                                   size.width, size.height, host::PixelTarget::Layout::kXrgb32};
    const auto cbImage = static_cast<std::uint64_t>(image.sizeInBytes());
    if (host::DecodeInto(bytes.Bytes(), bytes.Held() + cbImage, target) != host::Refusal::kNone)
      return false;
    *pImage = std::move(image);
    return true;
  } catch (...) {
    return false;
  }
}

QVariant CPdsImageHandler::option(ImageOption option) const {
  try {
    if (option == ImageFormat) return QVariant(static_cast<int>(QImage::Format_RGB32));
    if (option == Size) {
      const QSize size = m_bRead ? m_size : LabelSize();
      if (size.isValid()) return size;
    }
  } catch (...) {
  }
  return {};
}

bool CPdsImageHandler::supportsOption(ImageOption option) const {
  return option == ImageFormat || option == Size;
}

QImageIOPlugin::Capabilities CPdsImagePlugin::capabilities(QIODevice* device,
                                                           const QByteArray& format) const {
  const bool bOurs = format == "pds" || format == "imq";
  if (!bOurs && !format.isEmpty()) return {};
  // Asked of the format alone (the host listing what it reads).
  if (device == nullptr || !device->isOpen()) return bOurs ? Capabilities(CanRead) : Capabilities();
  // Asked of a file, named .imq or not: the bytes decide, as in the viewer.
  try {
    return CPdsImageHandler::CanRead(device) ? Capabilities(CanRead) : Capabilities();
  } catch (...) {
    return {};
  }
}

QImageIOHandler* CPdsImagePlugin::create(QIODevice* device, const QByteArray& format) const {
  try {
    auto* pHandler = new CPdsImageHandler;
    pHandler->setDevice(device);
    pHandler->setFormat(format.isEmpty() ? QByteArray(kFormatName) : format);
    return pHandler;
  } catch (...) {
    return nullptr;
  }
}
