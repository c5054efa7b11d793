// Writes the program's icon resource as the desktop's hicolor icon theme
// holds it: OUTDIR/NxN/apps/kelvoran.png for each size the desktop asks
// for, and OUTDIR/scalable/apps/kelvoran.svg, one square per pixel of the
// resource, so that every size shows the same design.
#include "platform/framework/afxwin_widgets.h"
#include "res/resource.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTextStream>

#include <cstdio>

namespace {

// Whole multiples of the resource keep its pixels square; other sizes are
// taken down smoothly from the next whole multiple above them.
QImage IconAtSize(const QImage& icon, int size) {
  const int multiple = (size + icon.width() - 1) / icon.width();
  const QImage large = icon.scaled(icon.width() * multiple, icon.height() * multiple,
                                   Qt::IgnoreAspectRatio, Qt::FastTransformation);
  if (large.width() == size) return large;
  return large.scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// Runs of one colour along each row become one rectangle each.
bool WriteSvg(const QImage& icon, const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  QTextStream out(&file);
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << icon.width() << "\" height=\""
      << icon.height() << "\" viewBox=\"0 0 " << icon.width() << ' ' << icon.height()
      << "\" shape-rendering=\"crispEdges\">\n";
  for (int y = 0; y < icon.height(); ++y) {
    for (int x = 0; x < icon.width();) {
      const QRgb colour = icon.pixel(x, y);
      int end = x + 1;
      while (end < icon.width() && icon.pixel(end, y) == colour) ++end;
      if (qAlpha(colour) != 0) {
        out << "  <rect x=\"" << x << "\" y=\"" << y << "\" width=\"" << end - x
            << "\" height=\"1\" fill=\""
            << QString::asprintf("#%02x%02x%02x", qRed(colour), qGreen(colour), qBlue(colour))
            << "\"/>\n";
      }
      x = end;
    }
  }
  out << "</svg>\n";
  out.flush();
  return out.status() == QTextStream::Ok && file.error() == QFileDevice::NoError;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kelvoran-icon OUTDIR\n");
    return 2;
  }
  const QString root = QString::fromLocal8Bit(argv[1]);
  const ICONTEMPLATE* resource = AfxFindIcon(IDR_MAINFRAME);
  if (resource == nullptr) return 1;
  const QImage icon = afx::IconImage(resource);
  for (int size : {16, 24, 32, 48, 64, 128, 256}) {
    const QString dir = QStringLiteral("%1/%2x%2/apps").arg(root).arg(size);
    if (!QDir().mkpath(dir) || !IconAtSize(icon, size).save(dir + "/kelvoran.png", "PNG")) {
      std::fprintf(stderr, "kelvoran-icon: cannot write %s\n", qPrintable(dir));
      return 1;
    }
  }
  const QString scalable = root + "/scalable/apps";
  if (!QDir().mkpath(scalable) || !WriteSvg(icon, scalable + "/kelvoran.svg")) {
    std::fprintf(stderr, "kelvoran-icon: cannot write %s\n", qPrintable(scalable));
    return 1;
  }
  return 0;
}
