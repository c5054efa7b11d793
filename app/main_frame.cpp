/*
 * Passes the system's palette messages on to the active view, which holds the code that realizes
 * the image's palette, and adds the view's zoom to the caption. Without an active view nothing is
 * sent.
 */
#include "app/main_frame.h"

#include "app/kelvoran_view.h"

BEGIN_MESSAGE_MAP(CMainFrame, CFrameWnd)
  ON_WM_SYSCOLORCHANGE()
  ON_WM_PALETTECHANGED()
  ON_WM_QUERYNEWPALETTE()
END_MESSAGE_MAP()

void CMainFrame::OnSysColorChange() {
  // The 3-D controls' colour update has no counterpart here.
  CFrameWnd::OnSysColorChange();
}

void CMainFrame::OnPaletteChanged(CWnd* pFocusWnd) {
  CFrameWnd::OnPaletteChanged(pFocusWnd);
  // Our own realization changed it: nothing to do, or it would repeat.
  if (pFocusWnd == this) return;
  if (CView* pView = GetActiveView()) {
    ::SendMessage(pView->m_hWnd, WM_REALIZE_IMAGE_PALETTE, reinterpret_cast<WPARAM>(m_hWnd), 0);
  }
}

BOOL CMainFrame::OnQueryNewPalette() {
  if (CView* pView = GetActiveView()) {
    ::SendMessage(pView->m_hWnd, WM_REALIZE_IMAGE_PALETTE, reinterpret_cast<WPARAM>(m_hWnd), 0);
  }
  return TRUE;
}

void CMainFrame::OnUpdateFrameTitle(BOOL bAddToTitle) {
  CFrameWnd::OnUpdateFrameTitle(bAddToTitle);
  auto* pView = dynamic_cast<CKelvoranView*>(GetActiveView());
  if (!bAddToTitle || pView == nullptr) return;
  const std::string zoom = pView->GetZoomText();
  // The zoom is appended to whatever the caption holds, so the base class must have rewritten it
  // first; otherwise each update would add another.
  if (!zoom.empty()) SetWindowText((GetWindowText() + zoom).c_str());
}
