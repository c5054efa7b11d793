// The View menu's zoom, Best Fit and full screen, from their keys, their
// menu items, the wheel and a drag; and the page steps of a tall image.
#include "tests/app/support.h"

#include "res/resource.h"
#include "support/stretch_reference.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <cmath>

using apptest::Area;
using apptest::MakeBmp;
using apptest::Settle;
using apptest::SetViewSize;
using apptest::TempDir;
using apptest::Viewer;
using apptest::WriteFile;

namespace {

// The viewer's frame active and its view holding the focus, for typing.
void ReadyViewForKeys(Viewer& v) {
  apptest::ReadyForKeys(v);
  ASSERT_EQ(QApplication::focusWidget(), v.ViewWidget());
}

// A wheel turned over the view at `at` (viewport coordinates).
void Wheel(Viewer& v, QPoint at, QPoint angle, Qt::KeyboardModifiers mods) {
  const QPointF global = v.Viewport()->mapToGlobal(QPointF(at));
  QWheelEvent wheel(QPointF(at), global, QPoint(), angle, Qt::NoButton, mods, Qt::NoScrollPhase, false);
  QApplication::sendEvent(v.Viewport(), &wheel);
}

// The image point (in image pixels) that shows at a point of the viewport.
QPointF ImagePointAt(const Viewer& v, QPoint at) {
  const CPoint pos = v.View()->GetDeviceScrollPosition();
  const CPoint org = v.View()->GetDeviceOrigin();
  const CSize dev = v.View()->GetDeviceSize();
  const CSize total = v.View()->GetTotalSize();
  return {static_cast<double>(pos.x + at.x() - org.x) * total.cx / dev.cx,
          static_cast<double>(pos.y + at.y() - org.y) * total.cy / dev.cy};
}

int MenuIndexOf(CMenu* menu, UINT nID) {
  for (UINT i = 0; i < menu->GetMenuItemCount(); ++i) {
    if (menu->GetMenuItemID(static_cast<int>(i)) == nID) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace

TEST(Zoom, KeysStepBySquareRootsOfTwoAndTheCaptionSaysHowFar) {
  TempDir dir;
  WriteFile(dir.File("img.bmp"), MakeBmp(400, 300));
  Viewer v(dir.File("config"));
  ASSERT_NE(v.App().OpenDocumentFile(dir.File("img.bmp").c_str()), nullptr);
  Settle();
  ReadyViewForKeys(v);
  struct Step {
    Qt::Key key;
    Qt::KeyboardModifiers mods;
    double zoom;
    const char* caption;
  };
  const Step steps[] = {
      {Qt::Key_Plus, Qt::ControlModifier, std::sqrt(2.0), "Kelvoran - IMG.BMP (141%)"},
      {Qt::Key_Equal, Qt::ControlModifier, 2.0, "Kelvoran - IMG.BMP (200%)"},
      {Qt::Key_Plus, Qt::KeypadModifier, 2 * std::sqrt(2.0), "Kelvoran - IMG.BMP (283%)"},
      {Qt::Key_Minus, Qt::ControlModifier, 2.0, "Kelvoran - IMG.BMP (200%)"},
      {Qt::Key_Minus, Qt::KeypadModifier, std::sqrt(2.0), "Kelvoran - IMG.BMP (141%)"},
      {Qt::Key_0, Qt::ControlModifier, 1.0, "Kelvoran - IMG.BMP"},
      {Qt::Key_Minus, Qt::ControlModifier, std::sqrt(0.5), "Kelvoran - IMG.BMP (71%)"},
      {Qt::Key_Minus, Qt::ControlModifier, 0.5, "Kelvoran - IMG.BMP (50%)"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.caption);
    QTest::keyClick(QApplication::focusWidget(), s.key, s.mods);
    Settle(10);
    EXPECT_NEAR(v.View()->GetZoom(), s.zoom, 1e-9);
    EXPECT_EQ(v.Caption(), s.caption);
    EXPECT_EQ(v.View()->GetDeviceSize(), (CSize{static_cast<LONG>(std::lround(400 * s.zoom)),
                                                static_cast<LONG>(std::lround(300 * s.zoom))}));
  }
  // From 1/32 to 32 times, and no further.
  for (int i = 0; i < 30; ++i) v.Command(ID_VIEW_ZOOM_OUT);
  EXPECT_NEAR(v.View()->GetZoom(), 1.0 / 32, 1e-12);
  EXPECT_EQ(v.Caption(), "Kelvoran - IMG.BMP (3.1%)");
  EXPECT_EQ(v.View()->GetDeviceSize(), (CSize{13, 9}));
  EXPECT_EQ(v.MenuItems(2)[1], "-Zoom &Out\tCtrl+-");
  for (int i = 0; i < 30; ++i) v.Command(ID_VIEW_ZOOM_IN);
  EXPECT_NEAR(v.View()->GetZoom(), 32.0, 1e-9);
  EXPECT_EQ(v.Caption(), "Kelvoran - IMG.BMP (3200%)");
  EXPECT_EQ(v.MenuItems(2)[0], "-Zoom &In\tCtrl++");
  v.Command(ID_VIEW_ACTUAL_SIZE);
  EXPECT_EQ(v.View()->GetDeviceSize(), (CSize{400, 300}));
  EXPECT_EQ(v.Caption(), "Kelvoran - IMG.BMP");
}

TEST(Zoom, KeepsTheImagesPointAtTheCentreOrUnderThePointer) {
  TempDir dir;
  WriteFile(dir.File("big.bmp"), MakeBmp(1200, 900));
  Viewer v(dir.File("config"));
  SetViewSize(v, 400, 300);
  ASSERT_NE(v.App().OpenDocumentFile(dir.File("big.bmp").c_str()), nullptr);
  Settle();
  v.View()->ScrollToDevicePosition({300, 200});
  Settle();
  const QPoint centre(v.Viewport()->width() / 2, v.Viewport()->height() / 2);
  const QPointF before = ImagePointAt(v, centre);
  v.Command(ID_VIEW_ZOOM_IN);
  Settle();
  QPointF after = ImagePointAt(v, centre);
  EXPECT_NEAR(after.x(), before.x(), 1.0);
  EXPECT_NEAR(after.y(), before.y(), 1.0);
  v.Command(ID_VIEW_ZOOM_OUT);
  v.Command(ID_VIEW_ZOOM_OUT);
  Settle();
  after = ImagePointAt(v, centre);
  EXPECT_NEAR(after.x(), before.x(), 1.0);
  EXPECT_NEAR(after.y(), before.y(), 1.0);

  // Ctrl+wheel: a notch a step, about the pointer.
  const QPoint pointer(40, 30);
  const QPointF under = ImagePointAt(v, pointer);
  const double zoom = v.View()->GetZoom();
  Wheel(v, pointer, {0, 120}, Qt::ControlModifier);
  Settle();
  EXPECT_NEAR(v.View()->GetZoom(), zoom * std::sqrt(2.0), 1e-9);
  after = ImagePointAt(v, pointer);
  EXPECT_NEAR(after.x(), under.x(), 1.0);
  EXPECT_NEAR(after.y(), under.y(), 1.0);
  // Half notches add up to one.
  Wheel(v, pointer, {0, -60}, Qt::ControlModifier);
  Settle();
  EXPECT_NEAR(v.View()->GetZoom(), zoom * std::sqrt(2.0), 1e-9);
  Wheel(v, pointer, {0, -60}, Qt::ControlModifier);
  Settle();
  EXPECT_NEAR(v.View()->GetZoom(), zoom, 1e-9);
}

TEST(Zoom, TheWheelScrollsDownAndWithShiftSideways) {
  TempDir dir;
  WriteFile(dir.File("big.bmp"), MakeBmp(2000, 1500));
  Viewer v(dir.File("config"));
  SetViewSize(v, 400, 300);
  ASSERT_NE(v.App().OpenDocumentFile(dir.File("big.bmp").c_str()), nullptr);
  Settle();
  const int lines = QApplication::wheelScrollLines();
  const CSize line = v.View()->GetLineSize();
  ASSERT_GT(line.cx, 0);
  ASSERT_GT(line.cy, 0);
  Wheel(v, {10, 10}, {0, -120}, Qt::NoModifier);
  Settle();
  EXPECT_EQ(v.View()->GetDeviceScrollPosition(), (CPoint{0, lines * line.cy}));
  // Shift: sideways, by lines, not pages; down the wheel goes right.
  Wheel(v, {10, 10}, {0, -120}, Qt::ShiftModifier);
  Settle();
  EXPECT_EQ(v.View()->GetDeviceScrollPosition(), (CPoint{lines * line.cx, lines * line.cy}));
  Wheel(v, {10, 10}, {0, 120}, Qt::ShiftModifier);
  Settle();
  EXPECT_EQ(v.View()->GetDeviceScrollPosition(), (CPoint{0, lines * line.cy}));
  // A wheel that turns sideways by itself.
  Wheel(v, {10, 10}, {-120, 0}, Qt::NoModifier);
  Settle();
  EXPECT_EQ(v.View()->GetDeviceScrollPosition(), (CPoint{lines * line.cx, lines * line.cy}));
  EXPECT_EQ(v.View()->GetZoom(), 1.0);
}

TEST(Zoom, DraggingWithTheLeftButtonMovesTheImageWithAHand) {
  TempDir dir;
  WriteFile(dir.File("big.bmp"), MakeBmp(1000, 800));
  WriteFile(dir.File("small.bmp"), MakeBmp(50, 40));
  Viewer v(dir.File("config"));
  SetViewSize(v, 400, 300);
  ASSERT_NE(v.App().OpenDocumentFile(dir.File("big.bmp").c_str()), nullptr);
  Settle();
  v.View()->ScrollToDevicePosition({200, 100});
  Settle();
  QWidget* port = v.Viewport();
  QTest::mouseMove(port, {150, 120});
  EXPECT_EQ(port->cursor().shape(), Qt::OpenHandCursor);
  QTest::mousePress(port, Qt::LeftButton, Qt::NoModifier, {150, 120});
  EXPECT_EQ(port->cursor().shape(), Qt::ClosedHandCursor);
  QMouseEvent move(QEvent::MouseMove, QPointF(110, 90), port->mapToGlobal(QPointF(110, 90)),
                   Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(port, &move);
  EXPECT_EQ(v.View()->GetDeviceScrollPosition(), (CPoint{240, 130}));
  QTest::mouseRelease(port, Qt::LeftButton, Qt::NoModifier, {110, 90});
  EXPECT_EQ(port->cursor().shape(), Qt::OpenHandCursor);
  // Past the edge the image stops at its edge.
  QTest::mousePress(port, Qt::LeftButton, Qt::NoModifier, {10, 10});
  QMouseEvent far(QEvent::MouseMove, QPointF(390, 290), port->mapToGlobal(QPointF(390, 290)),
                  Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(port, &far);
  QTest::mouseRelease(port, Qt::LeftButton, Qt::NoModifier, {390, 290});
  EXPECT_EQ(v.View()->GetDeviceScrollPosition(), (CPoint{0, 0}));

  // An image that all shows has nothing to pan: the ordinary pointer.
  ASSERT_NE(v.App().OpenDocumentFile(dir.File("small.bmp").c_str()), nullptr);
  Settle();
  QTest::mouseMove(port, {10, 10});
  EXPECT_EQ(port->cursor().shape(), Qt::ArrowCursor);
}

TEST(Zoom, BestFitShrinksToTheViewAndFollowsItUntilAZoom) {
  TempDir dir;
  WriteFile(dir.File("big.bmp"), MakeBmp(1000, 800));
  WriteFile(dir.File("small.bmp"), MakeBmp(200, 100));
  Viewer v(dir.File("config"));
  SetViewSize(v, 500, 500);
  ASSERT_NE(v.App().OpenDocumentFile(dir.File("big.bmp").c_str()), nullptr);
  Settle();
  ReadyViewForKeys(v);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_F);
  Settle();
  ASSERT_TRUE(v.View()->IsBestFit());
  EXPECT_EQ(v.View()->GetDeviceSize(), (CSize{500, 400}));
  EXPECT_FALSE(Area(v)->horizontalScrollBar()->isVisible());
  EXPECT_FALSE(Area(v)->verticalScrollBar()->isVisible());
  EXPECT_EQ(v.Caption(), "Kelvoran - BIG.BMP (50%)");
  CMenu* view = v.Frame()->GetMenus()[2];
  v.MenuItems(2);
  EXPECT_TRUE(view->IsItemChecked(MenuIndexOf(view, ID_VIEW_BEST_FIT)));

  // The window's size changes: the image follows.
  SetViewSize(v, 300, 400);
  EXPECT_EQ(v.View()->GetDeviceSize(), (CSize{300, 240}));
  EXPECT_EQ(v.Caption(), "Kelvoran - BIG.BMP (30%)");

  // A small image is never enlarged, and the window keeps its size.
  ASSERT_NE(v.App().OpenDocumentFile(dir.File("small.bmp").c_str()), nullptr);
  Settle();
  EXPECT_EQ(v.View()->GetDeviceSize(), (CSize{200, 100}));
  EXPECT_EQ(v.ViewWidget()->size(), QSize(300, 400));
  EXPECT_EQ(v.Caption(), "Kelvoran - SMALL.BMP");

  // A zoom ends it: from a fit of 30 %, in goes to the next step up.
  ASSERT_NE(v.App().OpenDocumentFile(dir.File("big.bmp").c_str()), nullptr);
  Settle();
  EXPECT_EQ(v.View()->GetDeviceSize(), (CSize{300, 240}));
  v.Command(ID_VIEW_ZOOM_IN);
  EXPECT_FALSE(v.View()->IsBestFit());
  EXPECT_NEAR(v.View()->GetZoom(), std::sqrt(0.125), 1e-9);
  SetViewSize(v, 400, 400);
  EXPECT_NEAR(v.View()->GetZoom(), std::sqrt(0.125), 1e-9);
  v.MenuItems(2);
  EXPECT_FALSE(view->IsItemChecked(MenuIndexOf(view, ID_VIEW_BEST_FIT)));
  // F again after F goes back to actual size.
  v.Command(ID_VIEW_BEST_FIT);
  EXPECT_TRUE(v.View()->IsBestFit());
  v.Command(ID_VIEW_BEST_FIT);
  EXPECT_FALSE(v.View()->IsBestFit());
  EXPECT_EQ(v.View()->GetZoom(), 1.0);
}

TEST(Zoom, FullScreenShowsTheImageAloneInTheMiddleOnBlack) {
  TempDir dir;
  WriteFile(dir.File("img.bmp"), MakeBmp(64, 48));
  Viewer v(dir.File("config"));
  ASSERT_NE(v.App().OpenDocumentFile(dir.File("img.bmp").c_str()), nullptr);
  Settle();
  ReadyViewForKeys(v);
  auto* frame = dynamic_cast<QMainWindow*>(v.FrameWidget());
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_F11);
  ASSERT_TRUE(apptest::WaitFor([&]() { return frame->isFullScreen() && frame->menuBar()->isHidden(); }));
  Settle();
  const QSize port = v.Viewport()->size();
  EXPECT_EQ(v.View()->GetDeviceOrigin(), (CPoint{(port.width() - 64) / 2, (port.height() - 48) / 2}));
  const QImage shown = apptest::GrabViewport(v.Viewport());
  EXPECT_EQ(shown.pixel(0, 0) & 0xFFFFFF, 0u);
  EXPECT_EQ(shown.pixel(shown.width() - 1, shown.height() - 1) & 0xFFFFFF, 0u);
  // The keys work as before: a zoom keeps the image in the middle.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Plus, Qt::ControlModifier);
  Settle();
  EXPECT_EQ(v.View()->GetDeviceSize(), (CSize{91, 68}));
  EXPECT_EQ(v.View()->GetDeviceOrigin(), (CPoint{(port.width() - 91) / 2, (port.height() - 68) / 2}));
  // Esc leaves; so would F11 again.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  ASSERT_TRUE(
      apptest::WaitFor([&]() { return !frame->isFullScreen() && frame->menuBar()->isVisible(); }));
  Settle();
  EXPECT_EQ(v.View()->GetDeviceOrigin(), (CPoint{0, 0}));
  EXPECT_EQ(v.Caption(), "Kelvoran - IMG.BMP (141%)");
  // Outside full screen, Esc does nothing.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  Settle();
  EXPECT_FALSE(frame->isFullScreen());
}

// A page step never jumps over rows: at most what shows, less a line.
TEST(Zoom, PageAndLineStepsStayWithinWhatShows) {
  TempDir dir;
  WriteFile(dir.File("tall.bmp"), MakeBmp(300, 20000));
  Viewer v(dir.File("config"));
  SetViewSize(v, 400, 777);
  ASSERT_NE(v.App().OpenDocumentFile(dir.File("tall.bmp").c_str()), nullptr);
  Settle();
  const int visible = v.Viewport()->height();
  const CSize page = v.View()->GetPageSize();
  const CSize line = v.View()->GetLineSize();
  EXPECT_EQ(line.cy, visible / 10);
  EXPECT_EQ(page.cy, visible - line.cy);
  // The trough pages the same way as the keys.
  EXPECT_EQ(Area(v)->verticalScrollBar()->pageStep(), page.cy);
  EXPECT_EQ(Area(v)->verticalScrollBar()->singleStep(), line.cy);
  v.View()->OnScrollKey(VK_NEXT, FALSE);
  EXPECT_EQ(v.View()->GetDeviceScrollPosition().y, page.cy);
  // Across, the image fits: a tenth, as before.
  EXPECT_EQ(page.cx, 30);
  EXPECT_EQ(line.cx, 3);
}

namespace {

// The view against the device bitmap stretched by the plain reference to
// the view's scale, shifted by the scroll position: pixel for pixel.
int MismatchesWithReference(const Viewer& v) {
  const QImage bitmap = apptest::BitmapImage(v.Doc()->m_hBitmap).convertToFormat(QImage::Format_RGB32);
  std::vector<DWORD> picture;
  for (int y = 0; y < bitmap.height(); ++y) {
    for (int x = 0; x < bitmap.width(); ++x) picture.push_back(bitmap.pixel(x, y) & 0xFFFFFF);
  }
  const CSize dev = v.View()->GetDeviceSize();
  const reference::Stretched want =
      reference::Stretch(picture, bitmap.width(), bitmap.height(), 0, 0, bitmap.width(), bitmap.height(),
                         0, 0, dev.cx, dev.cy, HALFTONE);
  const QImage shown = apptest::GrabViewport(v.Viewport());
  const CPoint pos = v.View()->GetDeviceScrollPosition();
  const CPoint org = v.View()->GetDeviceOrigin();
  const QRgb background = v.Viewport()->palette().color(QPalette::Base).rgb() & 0xFFFFFF;
  int wrong = 0;
  for (int y = 0; y < shown.height(); ++y) {
    for (int x = 0; x < shown.width(); ++x) {
      const long long dx = x + pos.x - org.x, dy = y + pos.y - org.y;
      const bool inside = dx >= 0 && dy >= 0 && dx < dev.cx && dy < dev.cy;
      const DWORD expect =
          inside ? want.pixels[static_cast<std::size_t>(dy * want.width + dx)] : DWORD{background};
      if ((shown.pixel(x, y) & 0xFFFFFF) != expect) ++wrong;
    }
  }
  return wrong;
}

}  // namespace

// Shrunk, a screen pixel averages the image pixels it covers; enlarged, an
// image pixel is a sharp square; at 100 % the bitmap's own pixels.
TEST(Zoom, ShowsTheBitmapStretchedAsTheReferenceStretchesIt) {
  TempDir dir;
  WriteFile(dir.File("img.bmp"), MakeBmp(301, 203));
  Viewer v(dir.File("config"));
  SetViewSize(v, 400, 300);
  ASSERT_NE(v.App().OpenDocumentFile(dir.File("img.bmp").c_str()), nullptr);
  Settle();
  SetViewSize(v, 400, 300);
  EXPECT_EQ(MismatchesWithReference(v), 0);
  for (const UINT nID : {ID_VIEW_ZOOM_OUT, ID_VIEW_ZOOM_OUT, ID_VIEW_ZOOM_OUT}) {
    v.Command(nID);
    Settle();
    SCOPED_TRACE(v.Caption());
    EXPECT_EQ(MismatchesWithReference(v), 0);
  }
  v.Command(ID_VIEW_ACTUAL_SIZE);
  for (int i = 0; i < 3; ++i) {
    v.Command(ID_VIEW_ZOOM_IN);
    Settle();
    SCOPED_TRACE(v.Caption());
    v.View()->ScrollToDevicePosition({37, 51});
    Settle();
    EXPECT_EQ(MismatchesWithReference(v), 0);
  }
  // Best Fit's scale is no step of the zoom's.
  v.Command(ID_VIEW_BEST_FIT);
  Settle();
  EXPECT_EQ(MismatchesWithReference(v), 0);
}
