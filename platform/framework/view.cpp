// Views, and the scrolling view that shows an image larger than itself.
#include "platform/framework/afxwin_widgets.h"

#include <QApplication>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace {

// Draws a paint context's pixels with QPainter, at the device pixels the
// context's mapping gave them. Only the rectangle drawn is handed to the
// painter, so nothing reads, copies or converts pixels outside it; and only
// what lies within the painted device is asked for.
class PainterSurface : public gdi::PaintSurface {
 public:
  // The painter is borrowed: ViewWidget::paintEvent keeps it on its stack, so a surface must not
  // outlive the paint it was made for.
  explicit PainterSurface(QPainter* painter) : m_painter(painter) {}
  // The box is the whole painted device from its top left corner, not just the part exposed.
  // Without a device the answer is FALSE and *pBox is left unset.
  bool VisibleBox(gdi::SurfaceBox* pBox) const override {
    const QPaintDevice* device = m_painter->device();
    if (device == nullptr) return false;
    *pBox = {0, 0, device->width(), device->height()};
    return true;
  }
  void DrawPixels(int x, int y, const gdi::PixelView& source, int srcX, int srcY, int width,
                  int height) override {
    // The stride is that of the full source row, not of the piece drawn: a 10-pixel piece of a
    // source 100 pixels wide still steps 400 bytes from row to row.
    const auto stride = static_cast<qsizetype>(source.width) * 4;
    // In a source 100 pixels wide, srcX 5 and srcY 2 start at pixel 205. Nothing here checks the
    // rectangle, so the caller must keep it within the source.
    const DWORD* first = source.pixels + static_cast<std::ptrdiff_t>(srcY) * source.width + srcX;
    // The image wraps the source's memory without copying or owning it, so the pixels must stay
    // valid until drawImage returns. Format_RGB32 ignores the top byte of each pixel.
    const QImage image(reinterpret_cast<const uchar*>(first), width, height, stride,
                       QImage::Format_RGB32);
    m_painter->drawImage(QPoint(x, y), image);
  }

 private:
  QPainter* m_painter;
};

}  // namespace

// Painting comes through the message map; ViewWidget calls the mouse, key and size handlers
// directly.
BEGIN_MESSAGE_MAP(CView, CWnd)
  ON_WM_PAINT()
END_MESSAGE_MAP()

CView::CView() = default;

// Create gave the document a bare pointer to this view, which must be taken back before the view
// is gone.
CView::~CView() {
  if (m_pDocument != nullptr) m_pDocument->RemoveView(this);
}

// Fails before anything is made if the parent's widget is no main window. pDoc may be null:
// command routing and the destructor both test for it.
BOOL CView::Create(CFrameWnd* pParent, CDocument* pDoc) {
  auto* frame = dynamic_cast<QMainWindow*>(pParent->GetWidget());
  if (frame == nullptr) return FALSE;
  auto* widget = new afx::ViewWidget(frame);
  // The main window takes ownership of its central widget and deletes the one it had. When the
  // widget goes, its link clears m_pWidget, so methods here test for a widget before using it.
  frame->setCentralWidget(widget);
  AttachWidget(widget, FALSE);
  m_pDocument = pDoc;
  if (pDoc != nullptr) pDoc->AddView(this);
  pParent->m_views.push_back(this);
  return TRUE;
}

void CView::OnInitialUpdate() { OnUpdate(nullptr, 0, nullptr); }

// Sender and hint are ignored: whatever changed, the whole view is redrawn. A view that can redraw
// less has to override this.
void CView::OnUpdate(CView*, LPARAM, void*) { Invalidate(TRUE); }

void CView::OnActivateView(BOOL bActivate, CView*, CView*) {
  if (bActivate) SetFocus();
}

void CView::OnPrepareDC(CDC*) {}

// The view's own handlers come first, so one of them hides a document handler for the same
// command.
BOOL CView::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
  if (CCmdTarget::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo)) return TRUE;
  return m_pDocument != nullptr && m_pDocument->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
}

void CView::OnPaint() {
  auto* widget = dynamic_cast<afx::ViewWidget*>(m_pWidget);
  // The widget has a painter only while its paintEvent runs; a paint message sent at another time
  // draws nothing.
  if (widget == nullptr || widget->Painter() == nullptr) return;
  CDC dc;
  PainterSurface surface(widget->Painter());
  // The DC draws through the surface on this stack frame, so it has to be released before the
  // function returns. OnPrepareDC comes before OnDraw because it sets the mapping that the drawing
  // goes through.
  dc.m_hDC = gdi::CreateSurfaceDC(m_hWnd, &surface);
  OnPrepareDC(&dc);
  OnDraw(&dc);
  ::ReleaseDC(m_hWnd, dc.m_hDC);
  dc.m_hDC = nullptr;
}

void CView::OnLButtonDown(UINT, CPoint) {}
void CView::OnLButtonUp(UINT, CPoint) {}
void CView::OnMouseMove(UINT, CPoint) {}
// FALSE makes the widget ignore the wheel event, which Qt then offers to the parent widget.
BOOL CView::OnMouseWheel(UINT, short, CPoint) { return FALSE; }
BOOL CView::OnMouseHWheel(UINT, short, CPoint) { return FALSE; }
void CView::OnSize(UINT, int, int) {}

void CView::SetBackgroundColor(DWORD dwRGB) {
  if (auto* widget = dynamic_cast<afx::ViewWidget*>(m_pWidget)) {
    // The value is in QRgb order, red in the high colour byte: 0xFF0000 is red. Its alpha byte is
    // ignored.
    widget->SetBackground(QColor::fromRgb(static_cast<QRgb>(dwRGB)));
  }
}

void CView::ResetBackgroundColor() {
  // An invalid colour makes paintEvent fall back to the palette's Base colour.
  if (auto* widget = dynamic_cast<afx::ViewWidget*>(m_pWidget)) widget->SetBackground(QColor());
}

namespace {

// Null both before Create and after the widget has gone; callers then do nothing or answer with
// zeros.
QAbstractScrollArea* AreaOf(QWidget* widget) { return dynamic_cast<QAbstractScrollArea*>(widget); }

// What a device size is for a logical one: the same, where none was set.
LONG Scaled(LONG logical, LONG asked) { return asked > 0 ? asked : logical; }

// A step left at 0 is the default; none is more than the extent that shows
// allows: a page at most the extent less a line, a line at most a tenth.
void Steps(LONG total, LONG pageAsked, LONG lineAsked, int visible, LONG* pPage, LONG* pLine) {
  // With nothing asked, a total of 2000 gives a page of 200 and a line of 20.
  LONG page = pageAsked != 0 ? pageAsked : total / 10;
  LONG line = lineAsked != 0 ? lineAsked : page / 10;
  if (visible > 0) {
    // The line is cut first, as the page's limit depends on it: with 150 visible, a line of 20
    // becomes 15 and a page of 200 becomes 135. Below 10 visible pixels the line becomes 0.
    line = std::min<LONG>(line, visible / 10);
    page = std::min<LONG>(page, std::max<LONG>(1, visible - line));
  }
  *pPage = page;
  *pLine = line;
}

}  // namespace

BOOL CScrollView::Create(CFrameWnd* pParent, CDocument* pDoc) {
  if (!CView::Create(pParent, pDoc)) return FALSE;
  // Sizes set before the widget existed were stored but could not reach the bars; this applies
  // them.
  UpdateBars();
  return TRUE;
}

void CScrollView::SetScrollSizes(int, CSize sizeTotal, const CSize& sizePage, const CSize& sizeLine) {
  m_totalLog = sizeTotal;
  // Resets any scaling, so SetDeviceSize has to be called after this, not before.
  m_totalDev = sizeTotal;
  m_pageAsked = sizePage;
  m_lineAsked = sizeLine;
  UpdateBars();
}

void CScrollView::SetDeviceSize(CSize sizeDevice) {
  // Each axis falls back on its own: for a logical total of 1000 by 800, asking for 500 by 0 gives
  // 500 by 800.
  m_totalDev = {Scaled(m_totalLog.cx, sizeDevice.cx), Scaled(m_totalLog.cy, sizeDevice.cy)};
  UpdateBars();
  Invalidate(TRUE);
}

void CScrollView::SetCentered(BOOL bCentered) {
  m_bCentered = bCentered;
  Invalidate(TRUE);
}

// A bar switched off is hidden, but its range and value still hold the scroll position, so
// scrolling by code or key goes on working.
void CScrollView::EnableScrollBarCtrl(int nBar, BOOL bEnable) {
  QAbstractScrollArea* area = AreaOf(m_pWidget);
  if (area == nullptr) return;
  const Qt::ScrollBarPolicy policy = bEnable ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff;
  if (nBar == SB_HORZ || nBar == SB_BOTH) area->setHorizontalScrollBarPolicy(policy);
  if (nBar == SB_VERT || nBar == SB_BOTH) area->setVerticalScrollBarPolicy(policy);
  UpdateBars();
}

CSize CScrollView::GetViewSize() const {
  QAbstractScrollArea* area = AreaOf(m_pWidget);
  return area != nullptr ? CSize{area->width(), area->height()} : CSize{};
}

CSize CScrollView::GetClientSize() const {
  QAbstractScrollArea* area = AreaOf(m_pWidget);
  return area != nullptr ? CSize{area->viewport()->width(), area->viewport()->height()} : CSize{};
}

void CScrollView::UpdateBars() {
  QAbstractScrollArea* area = AreaOf(m_pWidget);
  if (area == nullptr) return;
  const QSize client = area->viewport()->size();
  Steps(m_totalDev.cx, m_pageAsked.cx, m_lineAsked.cx, client.width(), &m_pageDev.cx, &m_lineDev.cx);
  Steps(m_totalDev.cy, m_pageAsked.cy, m_lineAsked.cy, client.height(), &m_pageDev.cy, &m_lineDev.cy);
  QScrollBar* h = area->horizontalScrollBar();
  QScrollBar* v = area->verticalScrollBar();
  // The range is what does not fit: a total of 1000 in a client width of 300 gives 0 to 700. An
  // image that fits gives 0 to 0, which hides an as-needed bar. Qt pulls a value now out of range
  // back to the nearest end.
  h->setRange(0, std::max(0, static_cast<int>(m_totalDev.cx) - client.width()));
  h->setPageStep(static_cast<int>(m_pageDev.cx));
  h->setSingleStep(static_cast<int>(m_lineDev.cx));
  v->setRange(0, std::max(0, static_cast<int>(m_totalDev.cy) - client.height()));
  v->setPageStep(static_cast<int>(m_pageDev.cy));
  v->setSingleStep(static_cast<int>(m_lineDev.cy));
}

// The sizes passed are ignored, since UpdateBars reads the viewport itself. A bar that appears or
// goes also resizes the viewport and leads back here, so the ranges follow the new client size.
void CScrollView::OnSize(UINT, int, int) { UpdateBars(); }

CPoint CScrollView::GetDeviceScrollPosition() const {
  QAbstractScrollArea* area = AreaOf(m_pWidget);
  if (area == nullptr) return {};
  return {area->horizontalScrollBar()->value(), area->verticalScrollBar()->value()};
}

CPoint CScrollView::GetScrollPosition() const {
  const CPoint dev = GetDeviceScrollPosition();
  const auto toLogical = [](LONG d, LONG log, LONG devTotal) {
    // At half size, with 1000 logical on 500 device pixels, device position 150 is logical 300.
    // The product is taken in 64 bits so that large images do not overflow it; fractions are cut
    // off.
    return devTotal > 0 ? static_cast<LONG>(std::int64_t{d} * log / devTotal) : d;
  };
  return {toLogical(dev.x, m_totalLog.cx, m_totalDev.cx),
          toLogical(dev.y, m_totalLog.cy, m_totalDev.cy)};
}

void CScrollView::ScrollToDevicePosition(CPoint ptDev) {
  QAbstractScrollArea* area = AreaOf(m_pWidget);
  if (area == nullptr) return;
  // The bars clamp to their ranges, so a point outside stops at the edge. The ranges must
  // therefore be up to date before this is called.
  area->horizontalScrollBar()->setValue(static_cast<int>(ptDev.x));
  area->verticalScrollBar()->setValue(static_cast<int>(ptDev.y));
}

CPoint CScrollView::GetDeviceOrigin() const {
  if (!m_bCentered) return {};
  const CSize client = GetClientSize();
  // An image 300 wide in a client width of 800 starts at 250. One larger than the client starts at
  // 0, and scrolling alone places it.
  return {std::max<LONG>(0, (client.cx - m_totalDev.cx) / 2),
          std::max<LONG>(0, (client.cy - m_totalDev.cy) / 2)};
}

namespace {

// Where one bar goes for a code: a line or a page either way, or an end;
// within the bar's range.
int ScrolledTo(const QScrollBar* bar, UINT nCode, int nLine, int nPage) {
  // Wider than int, so that a step from near the end of the range cannot overflow before the clamp
  // below.
  long long to = bar->value();
  switch (nCode) {
    case SB_LINEUP: to -= nLine; break;
    case SB_LINEDOWN: to += nLine; break;
    case SB_PAGEUP: to -= nPage; break;
    case SB_PAGEDOWN: to += nPage; break;
    case SB_TOP: to = bar->minimum(); break;
    case SB_BOTTOM: to = bar->maximum(); break;
    // Other codes leave the bar where it is; OnScrollKey relies on this, giving SB_NONE to the bar
    // it does not move.
    default: break;
  }
  return static_cast<int>(std::clamp<long long>(to, bar->minimum(), bar->maximum()));
}

// The pixels a turn of the wheel moves: the system's lines a notch, each a
// line step; what makes no whole pixel yet is kept for the next turn.
int WheelPixels(short zDelta, LONG line, int* pRest) {
  const long long lines = QApplication::wheelScrollLines();
  // With 3 lines a notch and a line of 2, a fine turn of 15 makes 90, less than WHEEL_DELTA (120):
  // no pixel, rest 90. The next makes 180: one pixel, rest 60. Division and remainder both
  // truncate toward zero, so turns the other way carry a negative rest. A line of 0 counts as 1,
  // or the wheel would stand still.
  const long long total = static_cast<long long>(zDelta) * lines * std::max<LONG>(line, 1) + *pRest;
  *pRest = static_cast<int>(total % WHEEL_DELTA);
  return static_cast<int>(total / WHEEL_DELTA);
}

}  // namespace

BOOL CScrollView::OnScroll(UINT nScrollCode, UINT, BOOL bDoScroll) {
  QAbstractScrollArea* area = AreaOf(m_pWidget);
  if (area == nullptr) return FALSE;
  QScrollBar* h = area->horizontalScrollBar();
  QScrollBar* v = area->verticalScrollBar();
  // The low byte of the code is for the horizontal bar, the next byte for the vertical one.
  const int x =
      ScrolledTo(h, nScrollCode & 0xFF, static_cast<int>(m_lineDev.cx), static_cast<int>(m_pageDev.cx));
  const int y = ScrolledTo(v, (nScrollCode >> 8) & 0xFF, static_cast<int>(m_lineDev.cy),
                           static_cast<int>(m_pageDev.cy));
  // FALSE means that neither bar would move. With bDoScroll FALSE the same test tells whether a
  // scroll is possible, without doing it.
  if (x == h->value() && y == v->value()) return FALSE;
  if (bDoScroll) {
    h->setValue(x);
    v->setValue(y);
  }
  return TRUE;
}

BOOL CScrollView::OnMouseWheel(UINT nFlags, short zDelta, CPoint) {
  QAbstractScrollArea* area = AreaOf(m_pWidget);
  if (area == nullptr) return FALSE;
  // Shift turns the wheel sideways: up goes left, as it goes up.
  if ((nFlags & MK_SHIFT) != 0) {
    QScrollBar* h = area->horizontalScrollBar();
    h->setValue(h->value() - WheelPixels(zDelta, m_lineDev.cx, &m_nWheelRestX));
    return TRUE;
  }
  // Each axis keeps its own rest, so a part turn one way does not leak into the other. The answer
  // is TRUE even at the end of the range, which keeps the event from going on to the parent.
  QScrollBar* v = area->verticalScrollBar();
  v->setValue(v->value() - WheelPixels(zDelta, m_lineDev.cy, &m_nWheelRestY));
  return TRUE;
}

BOOL CScrollView::OnMouseHWheel(UINT, short zDelta, CPoint) {
  QAbstractScrollArea* area = AreaOf(m_pWidget);
  if (area == nullptr) return FALSE;
  QScrollBar* h = area->horizontalScrollBar();
  // Added, not subtracted: ViewWidget has already turned the sign, so a positive delta here means
  // right.
  h->setValue(h->value() + WheelPixels(zDelta, m_lineDev.cx, &m_nWheelRestX));
  return TRUE;
}

BOOL CScrollView::OnScrollKey(UINT nChar, BOOL bControl) {
  const auto horizontal = [](UINT nCode) { return (SB_NONE << 8) | nCode; };
  const auto vertical = [](UINT nCode) { return (nCode << 8) | SB_NONE; };
  UINT nScrollCode = 0;
  switch (nChar) {
    case VK_HOME: nScrollCode = bControl ? vertical(SB_TOP) : horizontal(SB_LEFT); break;
    case VK_END: nScrollCode = bControl ? vertical(SB_BOTTOM) : horizontal(SB_RIGHT); break;
    default:
      // Control is taken with Home and End alone; with the arrow and page keys FALSE lets the key
      // go on to the frame.
      if (bControl) return FALSE;
      switch (nChar) {
        case VK_UP: nScrollCode = vertical(SB_LINEUP); break;
        case VK_DOWN: nScrollCode = vertical(SB_LINEDOWN); break;
        case VK_LEFT: nScrollCode = horizontal(SB_LINELEFT); break;
        case VK_RIGHT: nScrollCode = horizontal(SB_LINERIGHT); break;
        case VK_PRIOR: nScrollCode = vertical(SB_PAGEUP); break;
        case VK_NEXT: nScrollCode = vertical(SB_PAGEDOWN); break;
        default: return FALSE;
      }
  }
  // The result is dropped on purpose of the key's handling: a scroll key counts as used even when
  // the view is already at the end.
  OnScroll(nScrollCode, 0);
  return TRUE;
}

void CScrollView::OnPrepareDC(CDC* pDC) {
  // Scaled, the logical total maps onto the device size, as for
  // scale-to-fit; the document draws in its own units either way.
  if (m_totalLog.cx > 0 && m_totalLog.cy > 0 && !(m_totalDev == m_totalLog)) {
    // With 1000 logical units on 500 device pixels, logical 200 lands at 100. The mode is set
    // before the extents because GDI ignores extents in MM_TEXT.
    pDC->SetMapMode(MM_ANISOTROPIC);
    pDC->SetWindowExt(m_totalLog);
    pDC->SetViewportExt(m_totalDev);
  } else {
    pDC->SetMapMode(MM_TEXT);
  }
  const CPoint pos = GetDeviceScrollPosition();
  const CPoint org = GetDeviceOrigin();
  // Scrolled by 120, the image starts at -120, so that its pixel 120 meets the viewport's edge.
  pDC->SetViewportOrg(org.x - pos.x, org.y - pos.y);
}

void CScrollView::ResizeParentToFit(BOOL bShrinkOnly) {
  QAbstractScrollArea* area = AreaOf(m_pWidget);
  if (area == nullptr) return;
  QWidget* frame = area->window();
  // The view's whole area, scroll bars included.
  const int viewW = area->width();
  const int viewH = area->height();
  const auto imgW = static_cast<long long>(m_totalDev.cx);
  const auto imgH = static_cast<long long>(m_totalDev.cy);
  // With bShrinkOnly an axis changes only where the image is smaller than the view; otherwise both
  // axes take the image's size.
  const bool shrinkW = !bShrinkOnly || imgW < viewW;
  const bool shrinkH = !bShrinkOnly || imgH < viewH;
  const int bar = area->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, area);
  long long newW = shrinkW ? imgW : viewW;
  long long newH = shrinkH ? imgH : viewH;
  // Where the image still does not fit across, its scroll bar needs room.
  if (shrinkW && !shrinkH && imgH > viewH) newW += bar;
  if (shrinkH && !shrinkW && imgW > viewW) newH += bar;
  if (bShrinkOnly) {
    // The room added for a bar may exceed the old size: 790 plus a bar of 16 in a view of 800 is
    // cut back to 800.
    newW = std::min<long long>(newW, viewW);
    newH = std::min<long long>(newH, viewH);
  }
  const QSize size = frame->size();
  // The window changes by the view's difference, which keeps its menu and other parts out of the
  // sum: a window 820 wide around a view of 800 becomes 320 for an image of 300.
  frame->resize(static_cast<int>(size.width() + (newW - viewW)),
                static_cast<int>(size.height() + (newH - viewH)));
}
