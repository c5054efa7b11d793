// A PDS file's thumbnail, as the thumbnailer makes it: the host decoding's
// pixels within the thumbnailer's budget, scaled as the thumbnailer scales.
// The plug-in loads images here and nowhere else.
#pragma once

#include <QImage>
#include <QSize>
#include <QString>

namespace kio_thumbnail {

// The thumbnail of the PDS image in the plain file at `path`, fitting
// within `bound` (each side at most the thumbnailer's largest); null for
// anything else, or when the image cannot be loaded within the budget.
QImage LoadPdsThumbnail(const QString& path, QSize bound) noexcept;

}  // namespace kio_thumbnail
