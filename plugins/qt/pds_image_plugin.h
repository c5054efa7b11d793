// PDS images for every program that reads images through Qt's image plugins
// (QImageReader, QImage::load): the plugin names the format, the handler
// hands the file's bytes to the toolkit-free core and gives back the pixels
// of the device bitmap that the viewer would show. It runs inside other
// programs on files from anywhere, so each read is bounded by the core's
// memory budget (the handler's copy of the file and the image counted) and
// lets no exception out; a handler holds only its own load. The Size
// option reads the label alone.
#pragma once

#include <QImage>
#include <QImageIOHandler>
#include <QImageIOPlugin>

class CPdsImageHandler : public QImageIOHandler {
 public:
  CPdsImageHandler() = default;

  // Whether the next bytes of the device look like a PDS label, judged by
  // peeking: the device's position is left where it was.
  static bool CanRead(QIODevice* pDevice);

  bool canRead() const override;
  bool read(QImage* pImage) override;
  QVariant option(ImageOption option) const override;
  bool supportsOption(ImageOption option) const override;

 private:
  // The size the label declares, read by peeking at the device (its
  // position stays); an empty size when it cannot be told.
  QSize LabelSize() const;

  // Whether read() was called: a file holds one image, which is given at
  // most once.
  bool m_bRead = false;
  // The size the label of the image read gave, for the Size option after it.
  QSize m_size;
};

class CPdsImagePlugin : public QImageIOPlugin {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID QImageIOHandlerFactoryInterface_iid FILE "pds.json")

 public:
  Capabilities capabilities(QIODevice* device, const QByteArray& format) const override;
  QImageIOHandler* create(QIODevice* device, const QByteArray& format = QByteArray()) const override;
};
