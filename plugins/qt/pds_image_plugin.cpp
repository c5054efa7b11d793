#include "plugins/qt/pds_image_plugin.h"

#include "plugins/common/host_decode.h"

#include <QIODevice>
#include <QSize>
#include <QVariant>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace {

// What the format is called here; the plugin's keys, in pds.json, agree.
constexpr char kFormatName[] = "pds";

// Reads what is left of the device, all of it, into bytes: false when it
// cannot be read or holds more than one load may. A device that tells its
// size is judged by it before a byte is read; one that cannot (a pipe, a
// socket) is read until it has given more than the budget allows.
bool ReadWholeDevice(QIODevice* pDevice, std::vector<std::uint8_t>* bytes) {
  constexpr auto kBudget = static_cast<std::size_t>(host::kLoadBudget);
  constexpr std::size_t kChunk = std::size_t{1} << 16;
  if (!pDevice->isSequential()) {
    const qint64 left = pDevice->size() - pDevice->pos();
    if (left < 0 || static_cast<std::uint64_t>(left) > kBudget) return false;
    // Room for the last, empty read too, so the block never moves.
    bytes->reserve(static_cast<std::size_t>(left) + kChunk);
  }
  for (;;) {
    const std::size_t have = bytes->size();
    if (have > kBudget) return false;
    const std::size_t room = std::min(kChunk, kBudget + 1 - have);
    bytes->resize(have + room);
    const qint64 got =
        pDevice->read(reinterpret_cast<char*>(bytes->data() + have), static_cast<qint64>(room));
    if (got < 0) return false;
    bytes->resize(have + static_cast<std::size_t>(got));
    if (got == 0) return true;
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
    if (m_bTried) return !m_image.isNull() && !m_bDelivered;
    if (!CanRead(device())) return false;
    setFormat(kFormatName);
    return true;
  } catch (...) {
    return false;
  }
}

bool CPdsImageHandler::Decode() {
  if (m_bTried) return !m_image.isNull();
  m_bTried = true;
  QIODevice* pDevice = device();
  if (pDevice == nullptr || !pDevice->isReadable()) return false;
  host::HostImage decoded;
  {
    std::vector<std::uint8_t> bytes;
    if (!ReadWholeDevice(pDevice, &bytes)) return false;
    decoded = host::DecodeForHost(bytes);
  }
  // Qt has no way to carry the reason to the host: QImageReader reports
  // the refusal as invalid data.
  if (!decoded.Ok()) return false;
  // The device bitmap's pixels are 0x00RRGGBB, top row first; RGB32 holds
  // them with the alpha byte set. The decoder held the bitmap and this copy
  // of it at once within its budget, so the image and the copy together
  // hold no more.
  QImage image;
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
  // Qt 6 also holds every image to the host's own allocation limit.
  if (!allocateImage(QSize(decoded.width, decoded.height), QImage::Format_RGB32, &image)) return false;
#else
  image = QImage(decoded.width, decoded.height, QImage::Format_RGB32);
  if (image.isNull()) return false;
#endif
  const auto width = static_cast<std::size_t>(decoded.width);
  for (int y = 0; y < decoded.height; ++y) {
    const std::uint32_t* from = decoded.pixels.data() + static_cast<std::size_t>(y) * width;
    auto* to = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (std::size_t x = 0; x < width; ++x) to[x] = 0xFF000000u | from[x];
  }
  m_image = std::move(image);
  return true;
}

bool CPdsImageHandler::read(QImage* pImage) {
  // Qt calls this from its own code: nothing may be thrown back into it.
  try {
    if (pImage == nullptr || !Decode()) return false;
    *pImage = m_image;
    m_bDelivered = true;
    return true;
  } catch (...) {
    return false;
  }
}

QVariant CPdsImageHandler::option(ImageOption option) const {
  try {
    if (option == ImageFormat) return QVariant(static_cast<int>(QImage::Format_RGB32));
    if (option == Size) {
      // The size comes from decoding the image, which a read would do next
      // anyway: the handler keeps the result for it.
      auto* pSelf = const_cast<CPdsImageHandler*>(this);
      if (pSelf->Decode()) return m_image.size();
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
