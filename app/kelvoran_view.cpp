/*
 * Shows the document's image at a scale held in m_dZoom, which either stays fixed or, while
 * m_bBestFit is set, is worked out from the view's size. Zoom commands and Ctrl+wheel go through
 * ZoomTo, which ends Best Fit, has ApplyZoom set the scaled size and then scrolls so that the
 * anchored point stays put. Changes of scale are followed by UpdateCaption and UpdatePointer,
 * since the caption's text and the hand pointer both depend on it. Dragging scrolls from positions
 * saved when the button went down.
 */
#include "app/kelvoran_view.h"

#include "app/comment_dlg.h"
#include "doc/kelvoran_doc.h"
#include "res/resource.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

BEGIN_MESSAGE_MAP(CKelvoranView, CScrollView)
  ON_MESSAGE(WM_REALIZE_IMAGE_PALETTE, &CKelvoranView::OnRealizeImagePalette)
  ON_COMMAND(ID_OPTIONS_SHOW_COMMENT, &CKelvoranView::OnShowComment)
  ON_UPDATE_COMMAND_UI(ID_OPTIONS_SHOW_COMMENT, &CKelvoranView::OnUpdateShowComment)
  ON_COMMAND(ID_VIEW_ZOOM_IN, &CKelvoranView::OnZoomIn)
  ON_COMMAND(ID_VIEW_ZOOM_OUT, &CKelvoranView::OnZoomOut)
  ON_COMMAND(ID_VIEW_ACTUAL_SIZE, &CKelvoranView::OnActualSize)
  ON_COMMAND(ID_VIEW_BEST_FIT, &CKelvoranView::OnBestFit)
  ON_COMMAND(ID_VIEW_FULL_SCREEN, &CKelvoranView::OnFullScreen)
  ON_COMMAND(ID_VIEW_LEAVE_FULL_SCREEN, &CKelvoranView::OnLeaveFullScreen)
  ON_UPDATE_COMMAND_UI(ID_VIEW_ZOOM_IN, &CKelvoranView::OnUpdateZoomIn)
  ON_UPDATE_COMMAND_UI(ID_VIEW_ZOOM_OUT, &CKelvoranView::OnUpdateZoomOut)
  ON_UPDATE_COMMAND_UI(ID_VIEW_ACTUAL_SIZE, &CKelvoranView::OnUpdateImageShown)
  ON_UPDATE_COMMAND_UI(ID_VIEW_BEST_FIT, &CKelvoranView::OnUpdateBestFit)
  ON_UPDATE_COMMAND_UI(ID_VIEW_FULL_SCREEN, &CKelvoranView::OnUpdateFullScreen)
  ON_UPDATE_COMMAND_UI(ID_VIEW_LEAVE_FULL_SCREEN, &CKelvoranView::OnUpdateLeaveFullScreen)
END_MESSAGE_MAP()

namespace {

// The zoom goes in steps of the square root of two, from 1/32 to 32 times:
// 2 to the power step / 2 for steps -10 to 10.
constexpr int kMinZoomStep = -10;
constexpr int kMaxZoomStep = 10;
// Step 0 is 1.0, step 1 about 1.414, step 2 exactly 2, and step -10 is 1/32.
double ZoomOfStep(int nStep) { return std::pow(2.0, nStep / 2.0); }
// Steps meet scales that are not steps (Best Fit's) within this much.
constexpr double kZoomSlack = 1e-6;
// The largest image on the screen: the scroll bars count in ints.
constexpr double kMaxDevicePixels = 1 << 30;

// The step a zoom in (nDirection 1) or out (-1) from dZoom goes to; dZoom
// itself at either end.
double NextZoom(double dZoom, int nDirection) {
  // The first step past dZoom in the direction asked for is taken, so a fitted scale of 0.6 goes
  // in to about 0.707 (step -1) and out to 0.5 (step -2). The slack keeps a scale that equals a
  // step but for rounding from finding that same step again.
  if (nDirection > 0) {
    for (int n = kMinZoomStep; n <= kMaxZoomStep; ++n) {
      if (ZoomOfStep(n) > dZoom * (1 + kZoomSlack)) return ZoomOfStep(n);
    }
  } else {
    for (int n = kMaxZoomStep; n >= kMinZoomStep; --n) {
      if (ZoomOfStep(n) < dZoom * (1 - kZoomSlack)) return ZoomOfStep(n);
    }
  }
  return dZoom;
}

// At least one pixel remains: an extent of 10 at 1/32 rounds to 0 and becomes 1. ZoomTo divides by
// the scaled size, so it must not be zero.
LONG ScaledExtent(LONG extent, double dZoom) {
  return static_cast<LONG>(std::max<double>(1, std::round(extent * dZoom)));
}

}  // namespace

CKelvoranDoc* CKelvoranView::GetDocument() const { return static_cast<CKelvoranDoc*>(m_pDocument); }

void CKelvoranView::OnDraw(CDC* pDC) { GetDocument()->PaintImage(pDC); }

void CKelvoranView::OnPrepareDC(CDC* pDC) {
  CScrollView::OnPrepareDC(pDC);
  // Shrunk, each screen pixel is the average of the image pixels it
  // covers; enlarged, each image pixel a sharp square.
  pDC->SetStretchBltMode(HALFTONE);
}

void CKelvoranView::OnInitialUpdate() {
  CView::OnInitialUpdate();
  const CSize size = GetDocument()->GetImageSize();
  SetScrollSizes(MM_TEXT, size, sizeDefault, sizeDefault);
  // The zoom lasts from image to image.
  ApplyZoom();
  UpdateCaption();
  UpdatePointer();
  // A document that came from no file leaves the window's size alone and has no palette realized
  // here.
  if (!GetDocument()->m_bFromFile) return;
  CWnd* pMainWnd = AfxGetApp()->m_pMainWnd;
  auto* pFrame = GetParentFrame();
  // In Best Fit the image fits the window as it is: the window keeps its
  // size from image to image.
  const BOOL bFullScreen = pFrame != nullptr && pFrame->IsFullScreen();
  if (!m_bBestFit && !bFullScreen && (pMainWnd == nullptr || !pMainWnd->IsZoomed())) {
    ResizeParentToFit(TRUE);
  }
  OnRealizeImagePalette(reinterpret_cast<WPARAM>(m_hWnd), 0);
}

void CKelvoranView::ApplyZoom() {
  const CSize total = GetTotalSize();
  // An empty image has no scale to work out; its size is passed on before the divisions below.
  if (total.cx <= 0 || total.cy <= 0) {
    SetDeviceSize(total);
    return;
  }
  if (m_bBestFit) {
    const CSize view = GetViewSize();
    // An image that already fits falls through to the last line at this scale, so Best Fit does
    // not enlarge it.
    m_dZoom = 1.0;
    if (view.cx > 0 && view.cy > 0 && (total.cx > view.cx || total.cy > view.cy)) {
      // The tighter side decides: 1000 x 500 in a view of 400 x 300 gives the smaller of 0.4 and
      // 0.6, so the image becomes 400 x 200.
      m_dZoom =
          std::min(static_cast<double>(view.cx) / total.cx, static_cast<double>(view.cy) / total.cy);
      // Within the view whatever the rounding.
      SetDeviceSize({std::clamp<LONG>(static_cast<LONG>(total.cx * m_dZoom), 1, view.cx),
                     std::clamp<LONG>(static_cast<LONG>(total.cy * m_dZoom), 1, view.cy)});
      return;
    }
  }
  SetDeviceSize({ScaledExtent(total.cx, m_dZoom), ScaledExtent(total.cy, m_dZoom)});
}

// Turning Best Fit off only clears the flag; the fitted scale stays until a zoom changes it.
void CKelvoranView::SetBestFit(BOOL bBestFit) {
  m_bBestFit = bBestFit;
  if (!bBestFit) return;
  ApplyZoom();
  UpdateCaption();
  UpdatePointer();
}

void CKelvoranView::ZoomTo(double dZoom, CPoint anchor) {
  const CSize total = GetTotalSize();
  if (total.cx <= 0 || total.cy <= 0) return;
  dZoom = std::clamp(dZoom, ZoomOfStep(kMinZoomStep), ZoomOfStep(kMaxZoomStep));
  // The longer side sets this limit: an image 40,000,000 pixels wide stops at about 26.8 times
  // instead of 32.
  dZoom = std::min(dZoom, kMaxDevicePixels / std::max(total.cx, total.cy));
  // This must be cleared before ApplyZoom, which would otherwise replace the scale asked for with
  // the fitted one.
  m_bBestFit = FALSE;
  // The image's point under the anchor, in image pixels.
  const CSize oldDev = GetDeviceSize();
  const CPoint oldOrg = GetDeviceOrigin();
  const CPoint oldPos = GetDeviceScrollPosition();
  // With scroll position 100, anchor 200 and origin 0 at actual size, ix is 300. At twice the size
  // that point lies at 600, so the new scroll position is 600 - 200 = 400. The old sizes and
  // positions have to be read before ApplyZoom changes them.
  const double ix = static_cast<double>(oldPos.x + anchor.x - oldOrg.x) * total.cx / oldDev.cx;
  const double iy = static_cast<double>(oldPos.y + anchor.y - oldOrg.y) * total.cy / oldDev.cy;
  m_dZoom = dZoom;
  ApplyZoom();
  const CSize dev = GetDeviceSize();
  const CPoint org = GetDeviceOrigin();
  ScrollToDevicePosition({static_cast<LONG>(std::lround(ix * dev.cx / total.cx - anchor.x + org.x)),
                          static_cast<LONG>(std::lround(iy * dev.cy / total.cy - anchor.y + org.y))});
  UpdateCaption();
  UpdatePointer();
}

void CKelvoranView::ZoomStep(int nSteps, CPoint anchor) {
  double dZoom = m_dZoom;
  // Each step starts from the last one's result; at either end NextZoom returns its argument, so
  // surplus steps do nothing.
  for (int i = 0; i < std::abs(nSteps); ++i) dZoom = NextZoom(dZoom, nSteps > 0 ? 1 : -1);
  ZoomTo(dZoom, anchor);
}

CPoint CKelvoranView::Centre() const {
  const CSize client = GetClientSize();
  return {client.cx / 2, client.cy / 2};
}

void CKelvoranView::OnZoomIn() { ZoomStep(1, Centre()); }
void CKelvoranView::OnZoomOut() { ZoomStep(-1, Centre()); }
void CKelvoranView::OnActualSize() { ZoomTo(1.0, Centre()); }

void CKelvoranView::OnBestFit() {
  // Again, it goes back to actual size.
  if (m_bBestFit) {
    OnActualSize();
  } else {
    SetBestFit(TRUE);
  }
}

void CKelvoranView::OnFullScreen() {
  CFrameWnd* pFrame = GetParentFrame();
  if (pFrame == nullptr) return;
  const BOOL bFullScreen = !pFrame->IsFullScreen();
  // The image alone, in the middle, on black.
  if (bFullScreen) {
    SetBackgroundColor(0x000000);
  } else {
    ResetBackgroundColor();
  }
  SetCentered(bFullScreen);
  EnableScrollBarCtrl(SB_BOTH, !bFullScreen);
  pFrame->SetFullScreen(bFullScreen);
}

void CKelvoranView::OnLeaveFullScreen() {
  CFrameWnd* pFrame = GetParentFrame();
  // OnFullScreen toggles, so without this test Esc in a normal window would enter full screen.
  if (pFrame != nullptr && pFrame->IsFullScreen()) OnFullScreen();
}

void CKelvoranView::OnUpdateImageShown(CCmdUI* pCmdUI) { pCmdUI->Enable(GetDocument()->m_bLoaded); }

void CKelvoranView::OnUpdateZoomIn(CCmdUI* pCmdUI) {
  // NextZoom hands back its argument unchanged when no step is left, so the exact comparison of
  // doubles is sound.
  pCmdUI->Enable(GetDocument()->m_bLoaded && NextZoom(m_dZoom, 1) != m_dZoom ? TRUE : FALSE);
}

void CKelvoranView::OnUpdateZoomOut(CCmdUI* pCmdUI) {
  pCmdUI->Enable(GetDocument()->m_bLoaded && NextZoom(m_dZoom, -1) != m_dZoom ? TRUE : FALSE);
}

void CKelvoranView::OnUpdateBestFit(CCmdUI* pCmdUI) { pCmdUI->SetCheck(m_bBestFit ? 1 : 0); }

void CKelvoranView::OnUpdateFullScreen(CCmdUI* pCmdUI) {
  CFrameWnd* pFrame = GetParentFrame();
  pCmdUI->SetCheck(pFrame != nullptr && pFrame->IsFullScreen() ? 1 : 0);
}

void CKelvoranView::OnUpdateLeaveFullScreen(CCmdUI* pCmdUI) {
  CFrameWnd* pFrame = GetParentFrame();
  pCmdUI->Enable(pFrame != nullptr && pFrame->IsFullScreen());
}

void CKelvoranView::OnSize(UINT nType, int cx, int cy) {
  // The fitted scale depends on the view's size and is worked out again on each resize; a fixed
  // zoom is left as it is.
  if (m_bBestFit) ApplyZoom();
  CScrollView::OnSize(nType, cx, cy);
  if (m_bBestFit) UpdateCaption();
  UpdatePointer();
}

std::string CKelvoranView::GetZoomText() const {
  if (!GetDocument()->m_bLoaded) return {};
  const double percent = m_dZoom * 100;
  // Scales that would read as 100 % add nothing. Below 10 % one decimal is kept, so 1/32 reads
  // 3.1% and not 3%.
  if (std::abs(percent - 100) < 0.05) return {};
  char text[32];
  if (percent < 10) {
    std::snprintf(text, sizeof text, " (%.1f%%)", percent);
  } else {
    std::snprintf(text, sizeof text, " (%.0f%%)", percent);
  }
  return text;
}

void CKelvoranView::UpdateCaption() {
  if (CFrameWnd* pFrame = GetParentFrame()) pFrame->OnUpdateFrameTitle(TRUE);
}

BOOL CKelvoranView::CanPan() const {
  const CSize dev = GetDeviceSize();
  const CSize client = GetClientSize();
  return GetDocument()->m_bLoaded && (dev.cx > client.cx || dev.cy > client.cy) ? TRUE : FALSE;
}

void CKelvoranView::UpdatePointer() {
  // The closed hand stays for the whole drag.
  if (m_bPanning) return;
  SetCursor(CanPan() ? AFX_IDC_OPEN_HAND : IDC_ARROW);
}

void CKelvoranView::OnLButtonDown(UINT, CPoint point) {
  if (!CanPan()) return;
  m_bPanning = TRUE;
  m_ptPanFrom = point;
  // Moves are measured from these two starting points, not from the last move, so nothing adds up
  // along the way: pressed at x 300 with scroll position 50, a pointer at 280 scrolls to 70.
  m_ptScrollFrom = GetDeviceScrollPosition();
  SetCursor(AFX_IDC_CLOSED_HAND);
}

void CKelvoranView::OnMouseMove(UINT nFlags, CPoint point) {
  if (!m_bPanning) return UpdatePointer();
  // A move without the button held means its release did not reach the view, so the drag ends
  // here.
  if ((nFlags & MK_LBUTTON) == 0) return OnLButtonUp(nFlags, point);
  // The image follows the pointer.
  ScrollToDevicePosition(
      {m_ptScrollFrom.x - (point.x - m_ptPanFrom.x), m_ptScrollFrom.y - (point.y - m_ptPanFrom.y)});
}

void CKelvoranView::OnLButtonUp(UINT, CPoint) {
  m_bPanning = FALSE;
  UpdatePointer();
}

BOOL CKelvoranView::OnMouseWheel(UINT nFlags, short zDelta, CPoint pt) {
  if ((nFlags & MK_CONTROL) == 0) return CScrollView::OnMouseWheel(nFlags, zDelta, pt);
  if (!GetDocument()->m_bLoaded) return TRUE;
  // A notch a step; a finer wheel's turns add up to notches.
  m_nZoomWheelRest += zDelta;
  // With WHEEL_DELTA at 120, two turns of 80 make 160: one step, and 40 carried over. Division
  // truncates toward zero, so turns the other way keep a negative rest in the same manner.
  const int nSteps = m_nZoomWheelRest / WHEEL_DELTA;
  m_nZoomWheelRest %= WHEEL_DELTA;
  if (nSteps != 0) ZoomStep(nSteps, pt);
  return TRUE;
}

void CKelvoranView::OnActivateView(BOOL bActivate, CView* pActivateView, CView* pDeactiveView) {
  CView::OnActivateView(bActivate, pActivateView, pDeactiveView);
  if (bActivate) OnRealizeImagePalette(reinterpret_cast<WPARAM>(m_hWnd), 0);
}

LRESULT CKelvoranView::OnRealizeImagePalette(WPARAM, LPARAM) {
  CKelvoranDoc* pDoc = GetDocument();
  if (!pDoc->m_bLoaded) return 0;
  if (pDoc->m_hPalette == nullptr) return 0;
  // The main frame's client area realizes, not the view's.
  CClientDC dc(AfxGetApp()->m_pMainWnd);
  CPalette* pOldPalette = dc.SelectPalette(CPalette::FromHandle(pDoc->m_hPalette), FALSE);
  if (pOldPalette != nullptr) {
    // RealizePalette returns how many entries changed, and the views are redrawn only if some did.
    // The old palette is selected back before dc is destroyed.
    if (dc.RealizePalette() != 0) pDoc->UpdateAllViews(nullptr, 0, nullptr);
    dc.SelectPalette(pOldPalette, TRUE);
  }
  return 0;
}

void CKelvoranView::OnShowComment() {
  CCommentDlg dlg(nullptr);
  // The dialog borrows the document's text; DoModal returns before the pointer could outlive it.
  dlg.m_lpszComment = GetDocument()->m_lpComment;
  dlg.DoModal();
}

void CKelvoranView::OnUpdateShowComment(CCmdUI* pCmdUI) {
  pCmdUI->Enable(GetDocument()->m_lpComment != nullptr ? TRUE : FALSE);
}
