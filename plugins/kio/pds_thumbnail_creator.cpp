/*
 * Answers KIO's thumbnail requests by passing the file's path and the wanted size to
 * LoadPdsThumbnail, and turns a null image or an exception into a failed result.
 */
#include "plugins/kio/pds_thumbnail_creator.h"

#include "plugins/kio/pds_thumbnail_load.h"

#include <KPluginFactory>

#include <QImage>
#include <QUrl>

// Defines the plugin's factory with a Q_OBJECT class in this source, which is why the .moc is
// included at the end.
K_PLUGIN_CLASS_WITH_JSON(CPdsThumbnailCreator, "kelvoranpdsthumbnail.json")

CPdsThumbnailCreator::CPdsThumbnailCreator(QObject* parent, const QVariantList& args)
    : KIO::ThumbnailCreator(parent, args) {}

KIO::ThumbnailResult CPdsThumbnailCreator::create(const KIO::ThumbnailRequest& request) {
  try {
    // KIO's thumbnail worker hands over local files only.
    const QUrl url = request.url();
    const QImage image = url.isLocalFile()
                             ? kio_thumbnail::LoadPdsThumbnail(url.toLocalFile(), request.targetSize())
                             : QImage();
    if (!image.isNull()) return KIO::ThumbnailResult::pass(image);
  } catch (...) {
    // Out of memory: no exception goes into the worker.
  }
  return KIO::ThumbnailResult::fail();
}

#include "pds_thumbnail_creator.moc"
