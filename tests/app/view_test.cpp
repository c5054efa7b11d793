// The image view: fitting the frame to the image, scroll steps, painting
// and the palette's realization.
#include "tests/app/support.h"

#include "res/resource.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QKeySequence>
#include <QWheelEvent>
#include <QScrollBar>
#include <QStyle>
#include <QMainWindow>
#include <QMenuBar>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

using apptest::Area;
using apptest::MakeBmp;
using apptest::Settle;
using apptest::SetViewSize;
using apptest::TempDir;
using apptest::Viewer;
using apptest::WriteFile;

namespace {

int BarExtent(const Viewer& v) {
  return v.ViewWidget()->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, v.ViewWidget());
}

// Counts the paints a widget receives.
class PaintCounter : public QObject {
 public:
  explicit PaintCounter(QWidget* w) { w->installEventFilter(this); }
  int count = 0;

 protected:
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) ++count;
    return false;
  }
};

bool SystemPaletteHolds(BYTE r, BYTE g, BYTE b) {
  PALETTEENTRY entries[256];
  gdi::GetSystemPalette(entries);
  for (const PALETTEENTRY& e : entries) {
    if (e.peRed == r && e.peGreen == g && e.peBlue == b) return true;
  }
  return false;
}

// A colour of MakeBmp's table that no static entry holds.
constexpr BYTE kProbeR = (40 * 7) & 0xFF, kProbeG = 255 - 40, kProbeB = 40;

}  // namespace

struct FitCase {
  int imageW, imageH;
  int viewW, viewH;      // before the open
  int expectW, expectH;  // the view's whole area after; -1 adds a scroll bar's extent
  bool hBar, vBar;
};

TEST(View, FrameShrinksToTheImageButNeverGrows) {
  const FitCase cases[] = {
      {200, 100, 600, 400, 200, 100, false, false},
      // Wider than the view: the width stays, the height takes the image and a bar.
      {960, 50, 600, 400, 600, -50, true, false},
      // (Narrower than the menu bar, the frame would stop at the bar's width.)
      {250, 960, 600, 400, -250, 400, false, true},
      {900, 900, 600, 400, 600, 400, true, true},
      {600, 400, 600, 400, 600, 400, false, false},
      {640, 480, 600, 400, 600, 400, true, true},
  };
  for (const FitCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.imageW) + "x" + std::to_string(c.imageH));
    TempDir dir;
    WriteFile(dir.File("img.bmp"), MakeBmp(c.imageW, c.imageH));
    Viewer v(dir.File("config"));
    SetViewSize(v, c.viewW, c.viewH);
    const QPoint framePos = v.FrameWidget()->pos();
    v.App().OpenDocumentFile(dir.File("img.bmp").c_str());
    Settle();
    const int bar = BarExtent(v);
    const int w = c.expectW < 0 ? -c.expectW + bar : c.expectW;
    const int h = c.expectH < 0 ? -c.expectH + bar : c.expectH;
    EXPECT_EQ(v.ViewWidget()->size(), QSize(w, h));
    EXPECT_EQ(Area(v)->horizontalScrollBar()->isVisible(), c.hBar);
    EXPECT_EQ(Area(v)->verticalScrollBar()->isVisible(), c.vBar);
    EXPECT_EQ(v.FrameWidget()->pos(), framePos);
    if (!c.hBar && !c.vBar) {
      EXPECT_EQ(v.Viewport()->size(), QSize(c.imageW, c.imageH));
    }
  }
}

TEST(View, MaximizedFrameKeepsItsSizeButThePaletteIsStillRealized) {
  TempDir dir;
  WriteFile(dir.File("img.bmp"), MakeBmp(200, 100));
  Viewer v(dir.File("config"));
  v.FrameWidget()->showMaximized();
  Settle(100);
  ASSERT_TRUE(v.Frame()->IsZoomed());
  const QSize before = v.FrameWidget()->size();
  gdi::ResetSystemPalette();
  v.App().OpenDocumentFile(dir.File("img.bmp").c_str());
  Settle();
  EXPECT_EQ(v.FrameWidget()->size(), before);
  EXPECT_TRUE(SystemPaletteHolds(kProbeR, kProbeG, kProbeB));
}

TEST(View, ScrollStepsAreATenthOfTheTotalAndATenthOfThePage) {
  struct Case {
    int w, h;
    CSize page, line;
  };
  for (const Case& c : {Case{960, 800, {96, 80}, {9, 8}}, Case{15, 10, {1, 1}, {0, 0}},
                        Case{3000, 2000, {300, 200}, {30, 20}}}) {
    TempDir dir;
    WriteFile(dir.File("img.bmp"), MakeBmp(c.w, c.h));
    Viewer v(dir.File("config"));
    v.App().OpenDocumentFile(dir.File("img.bmp").c_str());
    Settle();
    EXPECT_EQ(v.View()->GetTotalSize(), (CSize{c.w, c.h}));
    EXPECT_EQ(v.View()->GetPageSize(), c.page);
    EXPECT_EQ(v.View()->GetLineSize(), c.line);
    EXPECT_EQ(Area(v)->horizontalScrollBar()->pageStep(), c.page.cx);
    EXPECT_EQ(Area(v)->horizontalScrollBar()->singleStep(), c.line.cx);
    EXPECT_EQ(Area(v)->verticalScrollBar()->pageStep(), c.page.cy);
    EXPECT_EQ(Area(v)->verticalScrollBar()->singleStep(), c.line.cy);
  }
}

TEST(View, NewEmptiesTheViewWithoutResizingOrRealizing) {
  TempDir dir;
  WriteFile(dir.File("img.bmp"), MakeBmp(900, 700));
  Viewer v(dir.File("config"));
  SetViewSize(v, 600, 400);
  v.App().OpenDocumentFile(dir.File("img.bmp").c_str());
  Settle();
  const QSize frame = v.FrameWidget()->size();
  gdi::ResetSystemPalette();
  v.Command(ID_FILE_NEW);
  EXPECT_EQ(v.View()->GetTotalSize(), (CSize{0, 0}));
  EXPECT_FALSE(Area(v)->horizontalScrollBar()->isVisible());
  EXPECT_FALSE(Area(v)->verticalScrollBar()->isVisible());
  EXPECT_EQ(v.FrameWidget()->size(), frame);
  EXPECT_FALSE(SystemPaletteHolds(kProbeR, kProbeG, kProbeB));
  const QImage shown = apptest::GrabViewport(v.Viewport());
  const QRgb background = v.Viewport()->palette().color(QPalette::Base).rgb();
  for (int y = 0; y < shown.height(); y += 7) {
    for (int x = 0; x < shown.width(); x += 7)
      ASSERT_EQ(shown.pixel(x, y) | 0xFF000000u, background | 0xFF000000u);
  }
}

namespace {

// The view's pixels against the device bitmap's, shifted by the scroll
// position; the view beyond the image shows the background.
void ExpectViewShowsBitmap(Viewer& v, const QImage& bitmap) {
  const QImage shown = apptest::GrabViewport(v.Viewport());
  const CPoint pos = v.View()->GetScrollPosition();
  const QRgb background = v.Viewport()->palette().color(QPalette::Base).rgb() | 0xFF000000u;
  int mismatches = 0;
  for (int y = 0; y < shown.height(); ++y) {
    for (int x = 0; x < shown.width(); ++x) {
      const int bx = x + pos.x, by = y + pos.y;
      const QRgb want =
          bx < bitmap.width() && by < bitmap.height() ? bitmap.pixel(bx, by) | 0xFF000000u : background;
      if ((shown.pixel(x, y) | 0xFF000000u) != want) ++mismatches;
    }
  }
  EXPECT_EQ(mismatches, 0);
}

}  // namespace

TEST(View, PaintsTheDeviceBitmapAtTheScrollPosition) {
  TempDir dir;
  WriteFile(dir.File("small.bmp"), MakeBmp(37, 23));
  WriteFile(dir.File("big.bmp"), MakeBmp(500, 300));
  Viewer v(dir.File("config"));
  SetViewSize(v, 300, 200);
  v.App().OpenDocumentFile(dir.File("small.bmp").c_str());
  Settle();
  ExpectViewShowsBitmap(v, apptest::BitmapImage(v.Doc()->m_hBitmap));

  v.FrameWidget()->resize(v.FrameWidget()->size() + QSize(100, 100));
  Settle();
  ExpectViewShowsBitmap(v, apptest::BitmapImage(v.Doc()->m_hBitmap));

  v.App().OpenDocumentFile(dir.File("big.bmp").c_str());
  Settle();
  Area(v)->horizontalScrollBar()->setValue(123);
  Area(v)->verticalScrollBar()->setValue(45);
  Settle();
  ASSERT_EQ(v.View()->GetScrollPosition(), (CPoint{123, 45}));
  const QImage bitmap = apptest::BitmapImage(v.Doc()->m_hBitmap);
  ExpectViewShowsBitmap(v, bitmap);

  // Without a device bitmap the DIB is painted straight, to the same pixels.
  DeleteObject(v.Doc()->m_hBitmap);
  v.Doc()->m_hBitmap = nullptr;
  v.View()->Invalidate();
  Settle();
  ExpectViewShowsBitmap(v, bitmap);
}

// A paint converts the device bitmap's rows that show and leaves the rest
// for later; a scroll converts the rows it brings into view, and the view
// shows the bitmap's pixels wherever it is.
TEST(View, ConvertsTheRowsThatShowWhenTheyFirstShow) {
  TempDir dir;
  WriteFile(dir.File("tall.bmp"), MakeBmp(400, 3000));
  Viewer v(dir.File("config"));
  SetViewSize(v, 300, 200);
  v.App().OpenDocumentFile(dir.File("tall.bmp").c_str());
  Settle();
  const HBITMAP hBitmap = v.Doc()->m_hBitmap;
  // Rows go in bands of 163 (65536 pixels): at most one band above and one
  // below the 200 rows that can show.
  const std::int64_t first = gdi::ConvertedRows(hBitmap);
  EXPECT_GT(first, 0);
  EXPECT_LE(first, 200 + 2 * 163);
  QScrollBar* bar = Area(v)->verticalScrollBar();
  bar->setValue(bar->maximum());
  Settle();
  const std::int64_t second = gdi::ConvertedRows(hBitmap);
  EXPECT_GT(second, first);
  EXPECT_LE(second, first + 200 + 2 * 163);
  ExpectViewShowsBitmap(v, apptest::BitmapImage(hBitmap));
  EXPECT_EQ(gdi::ConvertedRows(hBitmap), 3000);  // read whole
}

TEST(View, PaintsImagesWiderThanSixteenBitsWhole) {
  TempDir dir;
  WriteFile(dir.File("wide.bmp"), MakeBmp(70000, 2));
  Viewer v(dir.File("config"));
  SetViewSize(v, 400, 300);
  v.App().OpenDocumentFile(dir.File("wide.bmp").c_str());
  Settle();
  EXPECT_EQ(v.View()->GetTotalSize(), (CSize{70000, 2}));
  QScrollBar* h = Area(v)->horizontalScrollBar();
  h->setValue(h->maximum());
  Settle();
  EXPECT_EQ(v.View()->GetScrollPosition().x + v.Viewport()->width(), 70000);
  ExpectViewShowsBitmap(v, apptest::BitmapImage(v.Doc()->m_hBitmap));
}

TEST(View, KeysScrollAsTheBarsDoAndTheWheelToo) {
  TempDir dir;
  WriteFile(dir.File("big.bmp"), MakeBmp(1000, 800));
  Viewer v(dir.File("config"));
  SetViewSize(v, 300, 200);
  v.App().OpenDocumentFile(dir.File("big.bmp").c_str());
  ASSERT_NO_FATAL_FAILURE(apptest::ReadyForKeys(v));
  // Keys go where the focus is: on the view, once its frame is active.
  ASSERT_EQ(QApplication::focusWidget(), v.ViewWidget());
  // Pages of 100 and 80 pixels, lines of 10 and 8.
  ASSERT_EQ(v.View()->GetPageSize(), (CSize{100, 80}));
  ASSERT_EQ(v.View()->GetLineSize(), (CSize{10, 8}));
  // The bars take their room once the frame shows.
  ASSERT_TRUE(apptest::WaitFor([&]() {
    return Area(v)->horizontalScrollBar()->isVisible() && Area(v)->verticalScrollBar()->isVisible();
  }));
  Settle();
  const int right = 1000 - v.Viewport()->width();
  const int bottom = 800 - v.Viewport()->height();
  ASSERT_EQ(right, Area(v)->horizontalScrollBar()->maximum());
  ASSERT_EQ(bottom, Area(v)->verticalScrollBar()->maximum());
  struct Step {
    Qt::Key key;
    Qt::KeyboardModifiers mods;
    CPoint pos;  // after the key
  };
  const Step steps[] = {
      {Qt::Key_Down, Qt::NoModifier, {0, 8}},
      {Qt::Key_Down, Qt::KeypadModifier, {0, 16}},
      {Qt::Key_Right, Qt::NoModifier, {10, 16}},
      {Qt::Key_PageDown, Qt::NoModifier, {10, 96}},
      {Qt::Key_PageUp, Qt::NoModifier, {10, 16}},
      {Qt::Key_Up, Qt::NoModifier, {10, 8}},
      {Qt::Key_Left, Qt::NoModifier, {0, 8}},
      {Qt::Key_Left, Qt::NoModifier, {0, 8}},  // at the edge already
      {Qt::Key_End, Qt::NoModifier, {right, 8}},
      {Qt::Key_Right, Qt::NoModifier, {right, 8}},
      {Qt::Key_Home, Qt::NoModifier, {0, 8}},
      {Qt::Key_End, Qt::ControlModifier, {0, bottom}},
      {Qt::Key_PageDown, Qt::NoModifier, {0, bottom}},
      {Qt::Key_Home, Qt::ControlModifier, {0, 0}},
      {Qt::Key_PageUp, Qt::NoModifier, {0, 0}},
      // Other modifiers leave the keys to others.
      {Qt::Key_Down, Qt::ShiftModifier, {0, 0}},
      {Qt::Key_PageDown, Qt::ControlModifier, {0, 0}},
      {Qt::Key_End, Qt::AltModifier, {0, 0}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(
        QKeySequence(QKeyCombination(s.mods & ~Qt::KeypadModifier, s.key)).toString().toStdString());
    QTest::keyClick(QApplication::focusWidget(), s.key, s.mods);
    Settle(10);
    EXPECT_EQ(v.View()->GetScrollPosition(), s.pos);
  }
  // The image moves with the position: Page Down and End show its far part.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_PageDown);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_End);
  Settle();
  EXPECT_EQ(v.View()->GetScrollPosition(), (CPoint{right, 80}));
  ExpectViewShowsBitmap(v, apptest::BitmapImage(v.Doc()->m_hBitmap));

  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Home, Qt::ControlModifier);
  QWheelEvent wheel(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, -120), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(v.Viewport(), &wheel);
  Settle();
  EXPECT_GT(v.View()->GetScrollPosition().y, 0);

  // The accelerators' keys keep their commands while the view has the focus.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_N, Qt::ControlModifier);
  Settle();
  EXPECT_EQ(v.Caption(), "Kelvoran - Untitled");
  // With nothing to scroll, the keys move nothing.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_End, Qt::ControlModifier);
  EXPECT_EQ(v.View()->GetScrollPosition(), (CPoint{0, 0}));
}

TEST(View, RealizesOnActivationAndRepaintsOnlyWhenEntriesChanged) {
  TempDir dir;
  WriteFile(dir.File("img.bmp"), MakeBmp(64, 32));
  Viewer v(dir.File("config"));
  v.App().OpenDocumentFile(dir.File("img.bmp").c_str());
  Settle();
  PaintCounter paints(v.Viewport());

  gdi::ResetSystemPalette();
  v.Frame()->SendMessage(WM_QUERYNEWPALETTE);
  Settle();
  EXPECT_TRUE(SystemPaletteHolds(kProbeR, kProbeG, kProbeB));
  EXPECT_GT(paints.count, 0) << "changed entries repaint the view";

  paints.count = 0;
  v.Frame()->SendMessage(WM_QUERYNEWPALETTE);
  v.Frame()->OnActivate(TRUE);
  Settle();
  EXPECT_EQ(paints.count, 0) << "a realization that changes nothing repaints nothing";

  gdi::ResetSystemPalette();
  v.Frame()->OnActivate(TRUE);
  Settle();
  EXPECT_TRUE(SystemPaletteHolds(kProbeR, kProbeG, kProbeB)) << "activating the view realizes";
}

TEST(View, AnotherWindowsRealizationMakesTheViewRealizeAgainButItsOwnDoesNot) {
  TempDir dir;
  WriteFile(dir.File("img.bmp"), MakeBmp(64, 32));
  Viewer v(dir.File("config"));
  v.App().OpenDocumentFile(dir.File("img.bmp").c_str());
  Settle();

  // The notification naming the frame itself is ignored.
  gdi::ResetSystemPalette();
  v.Frame()->SendMessage(WM_PALETTECHANGED, reinterpret_cast<WPARAM>(v.Frame()->m_hWnd));
  EXPECT_FALSE(SystemPaletteHolds(kProbeR, kProbeG, kProbeB));

  // Another program realizes a palette of its own in the foreground.
  PALETTEENTRY entries[3] = {{1, 2, 3, 0}, {4, 5, 6, 0}, {7, 8, 9, 0}};
  std::vector<BYTE> buffer(sizeof(LOGPALETTE) + sizeof entries);
  auto* lp = reinterpret_cast<LOGPALETTE*>(buffer.data());
  lp->palVersion = 0x300;
  lp->palNumEntries = 3;
  std::memcpy(lp->palPalEntry, entries, sizeof entries);
  const HPALETTE hOther = CreatePalette(lp);
  const HWND hOtherWnd = reinterpret_cast<HWND>(std::uintptr_t{0x7777});
  const HDC hdc = GetDC(hOtherWnd);
  SelectPalette(hdc, hOther, FALSE);
  PaintCounter paints(v.Viewport());
  RealizePalette(hdc);
  Settle();
  // The view took the system palette back for the image.
  EXPECT_TRUE(SystemPaletteHolds(kProbeR, kProbeG, kProbeB));
  EXPECT_FALSE(SystemPaletteHolds(1, 2, 3));
  EXPECT_GT(paints.count, 0);
  ReleaseDC(hOtherWnd, hdc);
  DeleteObject(hOther);
}

TEST(View, EmptyDocumentRealizesNothing) {
  TempDir dir;
  Viewer v(dir.File("config"));
  gdi::ResetSystemPalette();
  PALETTEENTRY before[256];
  gdi::GetSystemPalette(before);
  v.Frame()->SendMessage(WM_QUERYNEWPALETTE);
  v.Frame()->SendMessage(WM_PALETTECHANGED, 0x7777);
  PALETTEENTRY after[256];
  gdi::GetSystemPalette(after);
  EXPECT_EQ(std::memcmp(before, after, sizeof before), 0);
  EXPECT_EQ(v.View()->SendMessage(WM_REALIZE_IMAGE_PALETTE, 0, 0), 0);
}

namespace {

// The menu bar shows every menu on one line within itself, with no
// extension button for menus it has no room for.
void ExpectWholeMenuBar(const Viewer& v) {
  auto* frame = dynamic_cast<QMainWindow*>(v.FrameWidget());
  ASSERT_NE(frame, nullptr);
  QMenuBar* bar = frame->menuBar();
  EXPECT_GE(frame->width(), bar->sizeHint().width());
  const QList<QAction*> menus = bar->actions();
  ASSERT_EQ(menus.size(), 4);
  for (QAction* a : menus) {
    const QRect r = bar->actionGeometry(a);
    EXPECT_TRUE(bar->rect().contains(r)) << a->text().toStdString();
    EXPECT_EQ(r.top(), bar->actionGeometry(menus.front()).top()) << a->text().toStdString();
  }
  for (QToolButton* b : bar->findChildren<QToolButton*>()) {
    EXPECT_FALSE(b->isVisible()) << "an extension button shows";
  }
}

}  // namespace

// However small the image, the frame keeps its whole menu bar and room for
// the view's scroll bars; the image shows at the top-left on the view's
// background, and the frame still never grows by itself.
TEST(View, FrameFittedToATinyImageKeepsItsMenuBarAndScrollBarRoom) {
  struct Case {
    int w, h;
  };
  for (const Case& c : {Case{1, 1}, Case{30, 60}}) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    TempDir dir;
    WriteFile(dir.File("small.bmp"), MakeBmp(c.w, c.h));
    WriteFile(dir.File("big.bmp"), MakeBmp(800, 800));
    Viewer v(dir.File("config"));
    SetViewSize(v, 600, 400);
    QWidget* frame = v.FrameWidget();
    QMenuBar* bar = dynamic_cast<QMainWindow*>(frame)->menuBar();
    const QSize barRoom(Area(v)->horizontalScrollBar()->sizeHint().width(),
                        Area(v)->verticalScrollBar()->sizeHint().height());
    ASSERT_NE(v.App().OpenDocumentFile(dir.File("small.bmp").c_str()), nullptr);
    Settle();
    ExpectWholeMenuBar(v);
    const QSize view = v.ViewWidget()->size();
    const int extraW = frame->width() - view.width();
    EXPECT_EQ(view.width(), std::max({c.w, barRoom.width(), bar->sizeHint().width() - extraW}));
    EXPECT_EQ(view.height(), std::max(c.h, barRoom.height()));
    EXPECT_GE(frame->height(), bar->height() + barRoom.height());
    EXPECT_FALSE(Area(v)->horizontalScrollBar()->isVisible());
    EXPECT_FALSE(Area(v)->verticalScrollBar()->isVisible());
    // The image at the top-left, the view's background everywhere else.
    const QImage shown = apptest::GrabViewport(v.Viewport()).convertToFormat(QImage::Format_RGB32);
    const QImage image = apptest::BitmapImage(v.Doc()->m_hBitmap).convertToFormat(QImage::Format_RGB32);
    const QRgb background = v.ViewWidget()->palette().color(QPalette::Base).rgb();
    ASSERT_EQ(shown.size(), v.Viewport()->size());
    int wrong = 0;
    for (int y = 0; y < shown.height(); ++y) {
      for (int x = 0; x < shown.width(); ++x) {
        const QRgb want = x < c.w && y < c.h ? image.pixel(x, y) : background;
        if ((shown.pixel(x, y) & 0xFFFFFF) != (want & 0xFFFFFF)) ++wrong;
      }
    }
    EXPECT_EQ(wrong, 0);

    // A large image next opens in the small frame: it does not grow.
    const QSize small = frame->size();
    ASSERT_NE(v.App().OpenDocumentFile(dir.File("big.bmp").c_str()), nullptr);
    Settle();
    EXPECT_EQ(frame->size(), small);
    ExpectWholeMenuBar(v);
    EXPECT_TRUE(Area(v)->horizontalScrollBar()->isVisible());
    EXPECT_TRUE(Area(v)->verticalScrollBar()->isVisible());
    // Nor can it be made smaller than its whole menu bar and the bars' room.
    frame->resize(1, 1);
    Settle();
    ExpectWholeMenuBar(v);
    EXPECT_GE(v.ViewWidget()->width(), barRoom.width());
    EXPECT_GE(v.ViewWidget()->height(), barRoom.height());
  }
}
