#include "tools/thumbnail_image.h"

#include "tools/thumbnail_scale.h"

#include <QtGlobal>

namespace thumbnail {

QImage ScaleBitmap(const std::uint32_t* pixels, int width, int height, QSize bound) {
  // QImage's RGB32 holds pixels as 0x??RRGGBB and ignores the top byte.
  const QImage bitmap(reinterpret_cast<const uchar*>(pixels), width, height,
                      static_cast<qsizetype>(width) * 4, QImage::Format_RGB32);
  if (bitmap.width() <= bound.width() && bitmap.height() <= bound.height()) return bitmap.copy();
  // Shrunk on the calling thread: Qt's smooth scaling would spread the rows
  // over a pool of threads, which a host under a memory limit cannot count
  // on starting.
  const QSize fit = QSize(width, height).scaled(bound, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
  QImage picture(fit, QImage::Format_RGB32);
  if (picture.isNull()) return picture;
  const SourcePixels source{pixels, width, height, width};
  const TargetPixels target{reinterpret_cast<std::uint32_t*>(picture.bits()), picture.width(),
                            picture.height(), picture.bytesPerLine() / 4};
  if (!ShrinkByArea(source, target)) return {};
  return picture;
}

}  // namespace thumbnail
