// KIO's thumbnail creator for NASA PDS images (image/x-pds), through which
// Dolphin and every other KIO client show their thumbnails.
#pragma once

#include <KIO/ThumbnailCreator>

#include <QObject>
#include <QVariantList>

class CPdsThumbnailCreator : public KIO::ThumbnailCreator {
  Q_OBJECT

 public:
  CPdsThumbnailCreator(QObject* parent, const QVariantList& args);
  KIO::ThumbnailResult create(const KIO::ThumbnailRequest& request) override;
};
