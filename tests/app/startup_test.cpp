// The start-up's own parts: the style whose standard icons are made when
// first used, and when the fonts may be read on a thread of their own.
#include "platform/framework/afxwin_widgets.h"

#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QProxyStyle>
#include <QScrollBar>
#include <QStyleFactory>
#include <QStyleOption>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

namespace {

// Fusion, counting what its standard icons are asked for without an option.
class CountingStyle : public QProxyStyle {
 public:
  // QProxyStyle takes ownership of the style it is given, so the Fusion instance goes with this
  // one.
  CountingStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}
  // An ask with an option is passed on but not counted, so m_nCalls shows just the asks that could
  // have been put off.
  QIcon standardIcon(StandardPixmap sp, const QStyleOption* option,
                     const QWidget* widget) const override {
    if (option == nullptr) ++m_nCalls;
    return QProxyStyle::standardIcon(sp, option, widget);
  }
  // Mutable because standardIcon() is const and still has to count.
  mutable int m_nCalls = 0;
};

// Paints by way of QIcon::paint(), where the tests otherwise ask for pixmaps, so both ways of
// using an icon get compared.
QImage Drawn(const QIcon& icon, int size, QIcon::Mode mode = QIcon::Normal) {
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  // A new QImage holds uninitialised memory; without the fill, two drawings of the same icon could
  // compare unequal.
  image.fill(Qt::transparent);
  QPainter painter(&image);
  icon.paint(&painter, QRect(0, 0, size, size), Qt::AlignCenter, mode);
  painter.end();
  return image;
}

const QStyle::StandardPixmap kIcons[] = {QStyle::SP_ToolBarHorizontalExtensionButton,
                                         QStyle::SP_ToolBarVerticalExtensionButton,
                                         QStyle::SP_MessageBoxWarning,
                                         QStyle::SP_MessageBoxQuestion,
                                         QStyle::SP_DialogOkButton,
                                         QStyle::SP_DirIcon,
                                         QStyle::SP_FileDialogBack,
                                         QStyle::SP_ArrowUp,
                                         QStyle::SP_TitleBarCloseButton};

// Sets a wrapped Fusion beside a plain one and asks both the same questions. The sizes an icon
// reports matter as much as its pixels, since layouts are computed from them before anything is
// drawn.
TEST(DeferredIconStyle, IconsAreTheBaseStylesPixelForPixel) {
  const std::unique_ptr<QStyle> plain(QStyleFactory::create(QStringLiteral("Fusion")));
  const std::unique_ptr<QStyle> deferred(
      afx::NewDeferredIconStyle(QStyleFactory::create(QStringLiteral("Fusion"))));
  for (const QStyle::StandardPixmap sp : kIcons) {
    // The icons are told apart in a failure by the number of their enum value.
    SCOPED_TRACE(static_cast<int>(sp));
    const QIcon want = plain->standardIcon(sp);
    const QIcon got = deferred->standardIcon(sp);
    EXPECT_EQ(got.isNull(), want.isNull());
    EXPECT_EQ(got.availableSizes(), want.availableSizes());
    for (const int size : {8, 16, 24, 32, 48}) {
      EXPECT_EQ(got.actualSize(QSize(size, size)), want.actualSize(QSize(size, size)));
      EXPECT_EQ(got.pixmap(size).toImage(), want.pixmap(size).toImage()) << size;
      // With a ratio the request is for device pixels: size 24 at 1.5 asks for 36, which a wrapper
      // that ignored the ratio would get wrong.
      for (const qreal dpr : {1.5, 2.0}) {
        EXPECT_EQ(got.pixmap(QSize(size, size), dpr).toImage(),
                  want.pixmap(QSize(size, size), dpr).toImage())
            << size << '@' << dpr;
      }
      EXPECT_EQ(Drawn(got, size), Drawn(want, size)) << size;
      EXPECT_EQ(Drawn(got, size, QIcon::Disabled), Drawn(want, size, QIcon::Disabled)) << size;
    }
  }
}

TEST(DeferredIconStyle, AsksItsBaseOnlyWhenAnIconIsFirstUsed) {
  // Nothing here deletes the base. It is handed over to the deferred style, and the raw pointer is
  // kept to read the count while that style lives.
  auto* base = new CountingStyle;
  const std::unique_ptr<QStyle> style(afx::NewDeferredIconStyle(base));
  QIcon icon = style->standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton);
  const QIcon copy = icon;  // copies share, and made no image either
  EXPECT_EQ(base->m_nCalls, 0);
  // The first paint is what makes the icon, so the count goes from 0 to 1 here.
  EXPECT_FALSE(Drawn(icon, 16).isNull());
  EXPECT_EQ(base->m_nCalls, 1);
  (void)copy.pixmap(16);
  (void)icon.pixmap(32);
  // Still 1 after another size and a use of the copy: what was made serves every size and is
  // shared by copies, not made again for each.
  EXPECT_EQ(base->m_nCalls, 1);
  // An icon detached by a change carries what was made, not a second ask.
  icon.addPixmap(QPixmap(4, 4));
  (void)icon.pixmap(16);
  EXPECT_EQ(base->m_nCalls, 1);
}

// A style option belongs to the caller and may be gone by the time an icon is drawn, so it can't
// be kept for later. The result is held against plain Fusion given the same option.
TEST(DeferredIconStyle, AnOptionIsAnsweredAtOnce) {
  auto* base = new CountingStyle;
  const std::unique_ptr<QStyle> style(afx::NewDeferredIconStyle(base));
  QStyleOption option;
  const QIcon icon = style->standardIcon(QStyle::SP_DialogOkButton, &option);
  EXPECT_FALSE(icon.isNull());
  const std::unique_ptr<QStyle> plain(QStyleFactory::create(QStringLiteral("Fusion")));
  EXPECT_EQ(icon.pixmap(16).toImage(),
            plain->standardIcon(QStyle::SP_DialogOkButton, &option).pixmap(16).toImage());
}

TEST(DeferredIconStyle, AnIconOutlivesItsStyle) {
  QIcon icon;
  {
    // The icon must not be drawn inside this scope. A draw here would make its images while the
    // style still exists, and the case under test would not be reached.
    const std::unique_ptr<QStyle> style(
        afx::NewDeferredIconStyle(QStyleFactory::create(QStringLiteral("Fusion"))));
    icon = style->standardIcon(QStyle::SP_MessageBoxWarning);
  }
  // Made from the application's style instead.
  EXPECT_EQ(icon.pixmap(32).toImage(),
            QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(32).toImage());
}

// Sets or clears an environment variable for the scope, then restores it.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : m_name(name) {
    // The old value is copied before the change, because setenv() and unsetenv() may invalidate
    // the pointer getenv() gave.
    if (const char* old = std::getenv(name)) m_old = old;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  // An empty m_old means the variable was not set, which differs from set to an empty string; the
  // first is cleared again, the second put back as "".
  ~ScopedEnv() {
    if (m_old) {
      setenv(m_name.c_str(), m_old->c_str(), 1);
    } else {
      unsetenv(m_name.c_str());
    }
  }
  // A copy would restore the variable a second time, perhaps after someone else had changed it.
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string m_name;
  std::optional<std::string> m_old;
};

TEST(FontConfigWarmUp, OnlyWhileTheToolkitLeavesTheEnvironmentAlone) {
  // A null pointer stands for a variable that is not set. Reading ahead is expected only when both
  // are unset; one that is set, even to nothing, rules it out.
  struct Case {
    const char* startupId;
    const char* activationToken;
    bool bAhead;
  };
  const Case cases[] = {
      {nullptr, nullptr, true},  {"kelvoran-1_TIME0", nullptr, false},
      {"", nullptr, false},  // set, if empty
      {nullptr, "token", false}, {"kelvoran-1_TIME0", "token", false},
  };
  for (const Case& c : cases) {
    // Both guards live for one round of the loop and must be in place before MayReadFontsAhead()
    // is asked; they restore the environment before the next case begins.
    const ScopedEnv id("DESKTOP_STARTUP_ID", c.startupId);
    const ScopedEnv token("XDG_ACTIVATION_TOKEN", c.activationToken);
    // A null char pointer can't be streamed, so an unset variable prints as "-" and an empty one
    // as nothing.
    EXPECT_EQ(afx::MayReadFontsAhead(), c.bAhead)
        << (c.startupId != nullptr ? c.startupId : "-") << ' '
        << (c.activationToken != nullptr ? c.activationToken : "-");
    // Started or not, it ends when joined, and again when it goes.
    afx::FontConfigWarmUp warmUp;
    warmUp.Join();
    warmUp.Join();
  }
}

// A tall scroll bar: its edges and groove are fills of hundreds of spans,
// the kind the raster engine shares out to the thread pool.
QImage TallScrollBar() {
  QScrollBar bar(Qt::Vertical);
  bar.setStyle(QApplication::style());
  bar.setRange(0, 333);
  // With a range of 333 and a page of 867, the handle takes 867 of 1200 parts, about 72 percent of
  // the groove, so handle and groove both are long fills.
  bar.setPageStep(867);
  bar.setValue(50);
  bar.resize(bar.sizeHint().width(), 900);
  QImage image(bar.size(), QImage::Format_RGB32);
  // Gives each pixel a known start, so anything the bar leaves unpainted is the same in both
  // images.
  image.fill(Qt::magenta);
  bar.render(&image);
  return image;
}

TEST(KeepPaintingOnOneHelper, OneHelperAndTheSamePixels) {
  QThreadPool* pool = QThreadPool::globalInstance();
  const int before = pool->maxThreadCount();
  // A machine with one core would start with a limit of 1 and have nothing to compare. The limit
  // becomes 4 there, while a machine with 8 keeps its 8.
  pool->setMaxThreadCount(std::max(4, before));
  const QImage shared = TallScrollBar();
  afx::KeepPaintingOnOneHelper();
  EXPECT_EQ(pool->maxThreadCount(), 1);
  const QImage kept = TallScrollBar();
  // The pool belongs to the whole process, so its limit is put back before the ASSERT below, which
  // leaves the test on failure.
  pool->setMaxThreadCount(before);
  ASSERT_FALSE(shared.isNull());
  EXPECT_EQ(kept, shared);
  // Not all one colour: the bar was drawn.
  EXPECT_NE(kept.pixel(0, 0), kept.pixel(kept.width() / 2, kept.height() / 2));
}

}  // namespace
