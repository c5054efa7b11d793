// The image view: paints the document's image, scrolls, zooms and pans it,
// and keeps its palette realized.
#pragma once

#include "platform/framework/afxwin.h"

#include <string>

class CKelvoranDoc;

// The frame asks the view to realize the image's palette.
inline constexpr UINT WM_REALIZE_IMAGE_PALETTE = WM_USER + 1000;
static_assert(WM_REALIZE_IMAGE_PALETTE == 2024);

class CKelvoranView : public CScrollView {
 public:
  CKelvoranDoc* GetDocument() const;

  void OnInitialUpdate() override;
  void OnActivateView(BOOL bActivate, CView* pActivateView, CView* pDeactiveView) override;
  void OnDraw(CDC* pDC) override;
  void OnPrepareDC(CDC* pDC) override;
  void OnSize(UINT nType, int cx, int cy) override;
  void OnLButtonDown(UINT nFlags, CPoint point) override;
  void OnLButtonUp(UINT nFlags, CPoint point) override;
  void OnMouseMove(UINT nFlags, CPoint point) override;
  // Ctrl+wheel zooms about the pointer; the rest scrolls.
  BOOL OnMouseWheel(UINT nFlags, short zDelta, CPoint pt) override;

  LRESULT OnRealizeImagePalette(WPARAM wParam, LPARAM lParam);
  void OnShowComment();
  void OnUpdateShowComment(CCmdUI* pCmdUI);

  void OnZoomIn();
  void OnZoomOut();
  void OnActualSize();
  void OnBestFit();
  void OnFullScreen();
  void OnLeaveFullScreen();
  void OnUpdateZoomIn(CCmdUI* pCmdUI);
  void OnUpdateZoomOut(CCmdUI* pCmdUI);
  void OnUpdateImageShown(CCmdUI* pCmdUI);
  void OnUpdateBestFit(CCmdUI* pCmdUI);
  void OnUpdateFullScreen(CCmdUI* pCmdUI);
  void OnUpdateLeaveFullScreen(CCmdUI* pCmdUI);

  // Best Fit: the whole image in the view, shrunk but never enlarged,
  // while the view's size changes, until a zoom asks for another scale.
  void SetBestFit(BOOL bBestFit);
  BOOL IsBestFit() const { return m_bBestFit; }
  // Image pixels to screen pixels, 1.0 at actual size.
  double GetZoom() const { return m_dZoom; }
  // What the caption adds for the zoom: " (50%)", nothing at 100 %.
  std::string GetZoomText() const;
  // Zooms to dZoom (within the steps' range), keeping the image's point
  // under `anchor` (client coordinates) where it is.
  void ZoomTo(double dZoom, CPoint anchor);

  DECLARE_MESSAGE_MAP()

 private:
  // Scales the image by m_dZoom, or to fit while in Best Fit.
  void ApplyZoom();
  void ZoomStep(int nSteps, CPoint anchor);
  CPoint Centre() const;
  BOOL CanPan() const;
  void UpdatePointer();
  void UpdateCaption();

  double m_dZoom = 1.0;
  BOOL m_bBestFit = FALSE;
  BOOL m_bPanning = FALSE;
  CPoint m_ptPanFrom;     // where the drag began
  CPoint m_ptScrollFrom;  // the scroll position then, in pixels
  int m_nZoomWheelRest = 0;
};
