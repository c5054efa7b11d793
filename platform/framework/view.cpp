// Views, and the scrolling view that shows an image larger than itself.
#include "platform/framework/afxwin_widgets.h"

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
  explicit PainterSurface(QPainter* painter) : m_painter(painter) {}
  bool VisibleBox(gdi::SurfaceBox* pBox) const override {
    const QPaintDevice* device = m_painter->device();
    if (device == nullptr) return false;
    *pBox = {0, 0, device->width(), device->height()};
    return true;
  }
  void DrawPixels(int x, int y, const gdi::PixelView& source, int srcX, int srcY, int width,
                  int height) override {
    const auto stride = static_cast<qsizetype>(source.width) * 4;
    const DWORD* first = source.pixels + static_cast<std::ptrdiff_t>(srcY) * source.width + srcX;
    const QImage image(reinterpret_cast<const uchar*>(first), width, height, stride,
                       QImage::Format_RGB32);
    m_painter->drawImage(QPoint(x, y), image);
  }

 private:
  QPainter* m_painter;
};

}  // namespace

BEGIN_MESSAGE_MAP(CView, CWnd)
  ON_WM_PAINT()
END_MESSAGE_MAP()

CView::CView() = default;

CView::~CView() {
  if (m_pDocument != nullptr) m_pDocument->RemoveView(this);
}

BOOL CView::Create(CFrameWnd* pParent, CDocument* pDoc) {
  auto* frame = dynamic_cast<QMainWindow*>(pParent->GetWidget());
  if (frame == nullptr) return FALSE;
  auto* widget = new afx::ViewWidget(frame);
  frame->setCentralWidget(widget);
  AttachWidget(widget, FALSE);
  m_pDocument = pDoc;
  if (pDoc != nullptr) pDoc->AddView(this);
  pParent->m_views.push_back(this);
  return TRUE;
}

void CView::OnInitialUpdate() { OnUpdate(nullptr, 0, nullptr); }

void CView::OnUpdate(CView*, LPARAM, void*) { Invalidate(TRUE); }

void CView::OnActivateView(BOOL bActivate, CView*, CView*) {
  if (bActivate) SetFocus();
}

void CView::OnPrepareDC(CDC*) {}

BOOL CView::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
  if (CCmdTarget::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo)) return TRUE;
  return m_pDocument != nullptr && m_pDocument->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
}

void CView::OnPaint() {
  auto* widget = dynamic_cast<afx::ViewWidget*>(m_pWidget);
  if (widget == nullptr || widget->Painter() == nullptr) return;
  CDC dc;
  PainterSurface surface(widget->Painter());
  dc.m_hDC = gdi::CreateSurfaceDC(m_hWnd, &surface);
  OnPrepareDC(&dc);
  OnDraw(&dc);
  ::ReleaseDC(m_hWnd, dc.m_hDC);
  dc.m_hDC = nullptr;
}

BOOL CScrollView::Create(CFrameWnd* pParent, CDocument* pDoc) {
  if (!CView::Create(pParent, pDoc)) return FALSE;
  UpdateBars();
  return TRUE;
}

void CScrollView::SetScrollSizes(int, CSize sizeTotal, const CSize& sizePage, const CSize& sizeLine) {
  m_totalLog = sizeTotal;
  m_pageDev = sizePage;
  if (m_pageDev.cx == 0) m_pageDev.cx = m_totalLog.cx / 10;
  if (m_pageDev.cy == 0) m_pageDev.cy = m_totalLog.cy / 10;
  m_lineDev = sizeLine;
  if (m_lineDev.cx == 0) m_lineDev.cx = m_pageDev.cx / 10;
  if (m_lineDev.cy == 0) m_lineDev.cy = m_pageDev.cy / 10;
  UpdateBars();
}

void CScrollView::UpdateBars() {
  auto* area = dynamic_cast<QAbstractScrollArea*>(m_pWidget);
  if (area == nullptr) return;
  const QSize client = area->viewport()->size();
  QScrollBar* h = area->horizontalScrollBar();
  QScrollBar* v = area->verticalScrollBar();
  h->setRange(0, std::max(0, static_cast<int>(m_totalLog.cx) - client.width()));
  h->setPageStep(static_cast<int>(m_pageDev.cx));
  h->setSingleStep(static_cast<int>(m_lineDev.cx));
  v->setRange(0, std::max(0, static_cast<int>(m_totalLog.cy) - client.height()));
  v->setPageStep(static_cast<int>(m_pageDev.cy));
  v->setSingleStep(static_cast<int>(m_lineDev.cy));
}

CPoint CScrollView::GetScrollPosition() const {
  auto* area = dynamic_cast<QAbstractScrollArea*>(m_pWidget);
  if (area == nullptr) return {};
  return {area->horizontalScrollBar()->value(), area->verticalScrollBar()->value()};
}

namespace {

// Where one bar goes for a code: a line or a page either way, or an end;
// within the bar's range.
int ScrolledTo(const QScrollBar* bar, UINT nCode, int nLine, int nPage) {
  long long to = bar->value();
  switch (nCode) {
    case SB_LINEUP: to -= nLine; break;
    case SB_LINEDOWN: to += nLine; break;
    case SB_PAGEUP: to -= nPage; break;
    case SB_PAGEDOWN: to += nPage; break;
    case SB_TOP: to = bar->minimum(); break;
    case SB_BOTTOM: to = bar->maximum(); break;
    default: break;
  }
  return static_cast<int>(std::clamp<long long>(to, bar->minimum(), bar->maximum()));
}

}  // namespace

BOOL CScrollView::OnScroll(UINT nScrollCode, UINT, BOOL bDoScroll) {
  auto* area = dynamic_cast<QAbstractScrollArea*>(m_pWidget);
  if (area == nullptr) return FALSE;
  QScrollBar* h = area->horizontalScrollBar();
  QScrollBar* v = area->verticalScrollBar();
  const int x =
      ScrolledTo(h, nScrollCode & 0xFF, static_cast<int>(m_lineDev.cx), static_cast<int>(m_pageDev.cx));
  const int y = ScrolledTo(v, (nScrollCode >> 8) & 0xFF, static_cast<int>(m_lineDev.cy),
                           static_cast<int>(m_pageDev.cy));
  if (x == h->value() && y == v->value()) return FALSE;
  if (bDoScroll) {
    h->setValue(x);
    v->setValue(y);
  }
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
  OnScroll(nScrollCode, 0);
  return TRUE;
}

void CScrollView::OnPrepareDC(CDC* pDC) {
  const CPoint pos = GetScrollPosition();
  pDC->SetViewportOrg({-pos.x, -pos.y});
}

void CScrollView::ResizeParentToFit(BOOL bShrinkOnly) {
  auto* area = dynamic_cast<QAbstractScrollArea*>(m_pWidget);
  if (area == nullptr) return;
  QWidget* frame = area->window();
  // The view's whole area, scroll bars included.
  const int viewW = area->width();
  const int viewH = area->height();
  const auto imgW = static_cast<long long>(m_totalLog.cx);
  const auto imgH = static_cast<long long>(m_totalLog.cy);
  const bool shrinkW = !bShrinkOnly || imgW < viewW;
  const bool shrinkH = !bShrinkOnly || imgH < viewH;
  const int bar = area->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, area);
  long long newW = shrinkW ? imgW : viewW;
  long long newH = shrinkH ? imgH : viewH;
  // Where the image still does not fit across, its scroll bar needs room.
  if (shrinkW && !shrinkH && imgH > viewH) newW += bar;
  if (shrinkH && !shrinkW && imgW > viewW) newH += bar;
  if (bShrinkOnly) {
    newW = std::min<long long>(newW, viewW);
    newH = std::min<long long>(newH, viewH);
  }
  const QSize size = frame->size();
  frame->resize(static_cast<int>(size.width() + (newW - viewW)),
                static_cast<int>(size.height() + (newH - viewH)));
}
