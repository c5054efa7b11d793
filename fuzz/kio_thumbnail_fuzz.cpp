// Any bytes, as a file KIO's thumbnail worker hands to the KIO plug-in: the
// creator from the module's own entry point, create() on the file for a
// small bound and for the largest. A thumbnail comes exactly when the host
// decoding shows the bytes, with the pixels the thumbnailer's scaling makes
// of them; nothing is left behind.
#include "fuzz/fuzz_bytes.h"
#include "plugins/common/host_decode.h"
#include "tools/thumbnail_image.h"

#include <KIO/ThumbnailCreator>
#include <KPluginFactory>

#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>
#include <QUrl>

#include <cstddef>
#include <cstdint>
#include <string>

#include <sys/mman.h>
#include <unistd.h>

// The entry point Qt calls in the module for the plug-in's factory.
extern "C" QObject* qt_plugin_instance();

namespace {

constexpr char kTarget[] = "kio_thumbnail_fuzz";

// The creator as KIO's worker makes it, once for the whole run.
KIO::ThumbnailCreator* Creator() {
  static KIO::ThumbnailCreator* const creator = [] {
    auto* factory = qobject_cast<KPluginFactory*>(qt_plugin_instance());
    return factory != nullptr ? factory->create<KIO::ThumbnailCreator>() : nullptr;
  }();
  if (creator == nullptr) fuzz::Fail(kTarget, "the module's factory makes no thumbnail creator");
  return creator;
}

// The input as a file of its own, in memory: one descriptor for the run,
// its contents replaced for each input.
const QString& InputPath(const std::uint8_t* data, std::size_t size) {
  static const int fd = memfd_create("kio-thumbnail-input", MFD_CLOEXEC);
  static const QString path = QStringLiteral("/proc/self/fd/%1").arg(fd);
  if (fd < 0 || ftruncate(fd, 0) != 0) fuzz::Fail(kTarget, "no file for the input");
  for (std::size_t done = 0; done < size;) {
    const ssize_t n = pwrite(fd, data + done, size - done, static_cast<off_t>(done));
    if (n <= 0) fuzz::Fail(kTarget, "the input cannot be written");
    done += static_cast<std::size_t>(n);
  }
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (std::size_t{1} << 24)) return 0;
  const auto before = testing_support::ResourceTally::Now();
  const QUrl url = QUrl::fromLocalFile(InputPath(data, size));
  const host::HostImage decoded = host::DecodeForHost({data, size});
  for (const QSize bound : {QSize(16, 12), QSize(thumbnail::kLargestSize, thumbnail::kLargestSize)}) {
    const KIO::ThumbnailRequest request(url, bound, QStringLiteral("image/x-pds"), 1.0, 0.0f);
    const KIO::ThumbnailResult result = Creator()->create(request);
    if (result.isValid() != decoded.Ok())
      fuzz::Fail(kTarget, "the plug-in and the host decoding disagree");
    if (result.isValid()) {
      const QImage expected =
          thumbnail::ScaleBitmap(decoded.pixels.data(), decoded.width, decoded.height, bound);
      if (result.image() != expected) fuzz::Fail(kTarget, "the thumbnail is not the thumbnailer's");
    } else if (!result.image().isNull()) {
      fuzz::Fail(kTarget, "a refused request gave a picture");
    }
  }
  fuzz::FailIfHeld(kTarget, before);
  return 0;
}
