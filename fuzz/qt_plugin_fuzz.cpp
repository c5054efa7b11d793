// Any bytes, as a Qt program hands them to the Qt image plugin: the factory
// from the module's own entry point, its capabilities of a buffer, a handler
// on it, canRead and read. Judging never moves the buffer; a read succeeds
// exactly when the host decoding shows the bytes, with its pixels; nothing
// is left behind.
#include "plugins/common/host_decode.h"
#include "support/tally.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageIOHandler>
#include <QImageIOPlugin>
#include <QObject>
#include <QSize>
#include <QVariant>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

// The entry point Qt calls in the module for the plugin's factory.
extern "C" QObject* qt_plugin_instance();

namespace {

void Fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

bool SamePixels(const QImage& image, const host::HostImage& decoded) {
  if (image.width() != decoded.width || image.height() != decoded.height) return false;
  for (int y = 0; y < image.height(); ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      const std::size_t at = static_cast<std::size_t>(y) * static_cast<std::size_t>(decoded.width) +
                             static_cast<std::size_t>(x);
      if (row[x] != (0xFF000000u | decoded.pixels[at])) return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (std::size_t{1} << 24)) return 0;
  const auto before = testing_support::ResourceTally::Now();
  auto* plugin = qobject_cast<QImageIOPlugin*>(qt_plugin_instance());
  if (plugin == nullptr) Fail("the module's instance is no image plugin");

  QBuffer buffer;
  buffer.setData(reinterpret_cast<const char*>(data), static_cast<int>(size));
  if (!buffer.open(QIODevice::ReadOnly)) Fail("the buffer does not open");
  const bool bClaimed = (plugin->capabilities(&buffer, QByteArray()) & QImageIOPlugin::CanRead) != 0;
  if (buffer.pos() != 0) Fail("capabilities moved the device");
  const std::unique_ptr<QImageIOHandler> handler(plugin->create(&buffer, QByteArray()));
  if (handler == nullptr) Fail("no handler");
  if (handler->canRead() != bClaimed) Fail("canRead and capabilities disagree");
  if (buffer.pos() != 0) Fail("canRead moved the device");
  if (bClaimed != host::LooksLikePds({data, size}))
    Fail("the plugin and the host judge the label apart");

  // The size from the label alone, the device left where it was.
  const QSize labelSize = handler->option(QImageIOHandler::Size).toSize();
  if (buffer.pos() != 0) Fail("the size option moved the device");

  // Read whatever canRead said, as a host that names the format does.
  QImage image;
  const bool bRead = handler->read(&image);
  QImage again;
  if (handler->read(&again)) Fail("a second read gave an image");
  const host::HostImage decoded = host::DecodeForHost({data, size});
  if (bRead != decoded.Ok()) Fail("the plugin and the host decoding disagree");
  if (bRead) {
    if (image.format() != QImage::Format_RGB32) Fail("the image is not RGB32");
    if (!SamePixels(image, decoded)) Fail("the image's pixels are not the device bitmap's");
    if (handler->option(QImageIOHandler::Size).toSize() != image.size()) Fail("the size option differs");
    if (labelSize != image.size()) Fail("the label's size is not the image's");
    if (handler->canRead()) Fail("a second image after the only one");
  } else if (!image.isNull()) {
    Fail("a refused read gave an image");
  }
  const std::string held = testing_support::ResourceTally::Now().Diff(before);
  if (!held.empty()) Fail(("left behind: " + held).c_str());
  return 0;
}
