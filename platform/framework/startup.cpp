// What the start of the program does besides making its windows: the font
// configuration read while the toolkit connects to the display, and the
// style's standard icons made only when one is drawn.
#include "platform/framework/afxwin_widgets.h"

#include <QApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QThreadPool>

#include <fontconfig/fontconfig.h>

#include <clocale>
#include <cstdlib>
#include <functional>

namespace {

void* ReadFontConfiguration(void*) {
  // Parsing the configuration reads numbers through localeconv(); with a
  // locale of the thread's own, the toolkit's setlocale() on the main
  // thread meanwhile cannot touch what it reads.
  locale_t c = newlocale(LC_ALL_MASK, "C", nullptr);
  if (c == nullptr) return nullptr;
  const locale_t previous = uselocale(c);
  FcInit();
  uselocale(previous);
  freelocale(c);
  return nullptr;
}

// An icon that asks for its image only when it is first drawn or measured:
// the style's standard icons are images that its toolkit decodes through
// every image-format plugin it has, and most are never shown.
class DeferredIconEngine : public QIconEngine {
 public:
  explicit DeferredIconEngine(std::function<QIcon()> make) : m_make(std::move(make)) {}

  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
    Icon().paint(painter, rect, Qt::AlignCenter, mode, state);
  }
  QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return Icon().actualSize(size, mode, state);
  }
  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return Icon().pixmap(size, mode, state);
  }
  QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override {
    // The icon takes the size in logical pixels. Qt 6.8 hands it over so;
    // before, it came in device pixels.
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    const QSize logical = size;
#else
    const QSize logical = scale > 0 ? size / scale : size;
#endif
    return Icon().pixmap(logical, scale, mode, state);
  }
  void addPixmap(const QPixmap& pixmap, QIcon::Mode mode, QIcon::State state) override {
    Icon().addPixmap(pixmap, mode, state);
  }
  void addFile(const QString& fileName, const QSize& size, QIcon::Mode mode,
               QIcon::State state) override {
    Icon().addFile(fileName, size, mode, state);
  }
  QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
    return Icon().availableSizes(mode, state);
  }
  QString iconName() override { return Icon().name(); }
  bool isNull() override { return Icon().isNull(); }
  QString key() const override { return QStringLiteral("DeferredIconEngine"); }
  QIconEngine* clone() const override { return new DeferredIconEngine(*this); }

 private:
  DeferredIconEngine(const DeferredIconEngine& other)
      : QIconEngine(other), m_make(other.m_make), m_icon(other.m_icon), m_bMade(other.m_bMade) {}

  QIcon& Icon() {
    if (!m_bMade) {
      m_icon = m_make();
      m_bMade = true;
    }
    return m_icon;
  }

  std::function<QIcon()> m_make;
  QIcon m_icon;
  bool m_bMade = false;
};

// A style with the standard icons of its base made when first used;
// everything else is the base style's own.
class DeferredIconStyle : public QProxyStyle {
 public:
  explicit DeferredIconStyle(QStyle* base) : QProxyStyle(base) {}

  QIcon standardIcon(StandardPixmap standardIcon, const QStyleOption* option,
                     const QWidget* widget) const override {
    // An option is the caller's, and lives only for the call.
    if (option != nullptr) return QProxyStyle::standardIcon(standardIcon, option, widget);
    // Style and widget may be gone by the time the icon is first drawn.
    const QPointer<const QProxyStyle> self(this);
    const QPointer<const QWidget> target(widget);
    return QIcon(new DeferredIconEngine([self, standardIcon, target]() {
      const QStyle* style = self != nullptr ? self->baseStyle() : QApplication::style();
      return style->standardIcon(standardIcon, nullptr, target.data());
    }));
  }
};

}  // namespace

namespace afx {

bool MayReadFontsAhead() {
  // The toolkit takes the X startup id out of the environment as it
  // connects to the display (and its Wayland side may take the activation
  // token); a thread reading the environment meanwhile could miss a
  // variable, so while either is there the fonts are read in turn.
  return std::getenv("DESKTOP_STARTUP_ID") == nullptr && std::getenv("XDG_ACTIVATION_TOKEN") == nullptr;
}

FontConfigWarmUp::FontConfigWarmUp() {
  if (!MayReadFontsAhead()) return;
  m_bStarted = pthread_create(&m_thread, nullptr, ReadFontConfiguration, nullptr) == 0;
}

FontConfigWarmUp::~FontConfigWarmUp() { Join(); }

void FontConfigWarmUp::Join() {
  if (!m_bStarted) return;
  pthread_join(m_thread, nullptr);
  m_bStarted = false;
}

QStyle* NewDeferredIconStyle(QStyle* base) { return new DeferredIconStyle(base); }

void UseDeferredStandardIcons() {
  // The style the toolkit has made (the one the environment asks for, else
  // the desktop's) becomes the base, and stays the same object.
  QApplication::setStyle(NewDeferredIconStyle(QApplication::style()));
}

void KeepPaintingOnOneHelper() {
  // Nothing of the program's own uses the shared pool: its conversions run
  // on threads of their own.
  QThreadPool::globalInstance()->setMaxThreadCount(1);
}

}  // namespace afx
