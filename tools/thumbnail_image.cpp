#include "tools/thumbnail_image.h"

#include <QtGlobal>

namespace thumbnail {

QImage ScaleBitmap(const std::uint32_t* pixels, int width, int height, QSize bound) {
  // QImage's RGB32 holds pixels as 0x??RRGGBB and ignores the top byte.
  const QImage bitmap(reinterpret_cast<const uchar*>(pixels), width, height,
                      static_cast<qsizetype>(width) * 4, QImage::Format_RGB32);
  return bitmap.width() > bound.width() || bitmap.height() > bound.height()
             ? bitmap.scaled(bound, Qt::KeepAspectRatio, Qt::SmoothTransformation)
             : bitmap.copy();
}

}  // namespace thumbnail
