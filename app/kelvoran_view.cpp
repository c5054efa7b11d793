/*
 * Draws the document's image, sizes the scroll range to it and realizes its palette through the
 * main window. The view holds no image state of its own: size, palette, comment and flags are read
 * from the document at each use. Realization is reached from the first update, from activation and
 * from the frame's message, and may in turn repaint the document's views.
 */
#include "app/kelvoran_view.h"

#include "app/comment_dlg.h"
#include "doc/kelvoran_doc.h"
#include "res/resource.h"

BEGIN_MESSAGE_MAP(CKelvoranView, CScrollView)
  ON_MESSAGE(WM_REALIZE_IMAGE_PALETTE, &CKelvoranView::OnRealizeImagePalette)
  ON_COMMAND(ID_OPTIONS_SHOW_COMMENT, &CKelvoranView::OnShowComment)
  ON_UPDATE_COMMAND_UI(ID_OPTIONS_SHOW_COMMENT, &CKelvoranView::OnUpdateShowComment)
END_MESSAGE_MAP()

CKelvoranDoc* CKelvoranView::GetDocument() const { return static_cast<CKelvoranDoc*>(m_pDocument); }

void CKelvoranView::OnDraw(CDC* pDC) { GetDocument()->PaintImage(pDC); }

void CKelvoranView::OnInitialUpdate() {
  CView::OnInitialUpdate();
  const CSize size = GetDocument()->GetImageSize();
  SetScrollSizes(MM_TEXT, size, sizeDefault, sizeDefault);
  if (!GetDocument()->m_bFromFile) return;
  CWnd* pMainWnd = AfxGetApp()->m_pMainWnd;
  // TRUE lets the frame shrink to the image but not grow; a maximized window keeps its size.
  if (pMainWnd == nullptr || !pMainWnd->IsZoomed()) ResizeParentToFit(TRUE);
  OnRealizeImagePalette(reinterpret_cast<WPARAM>(m_hWnd), 0);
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
    // A nonzero result means palette entries were remapped, so pixels already drawn need
    // repainting.
    if (dc.RealizePalette() != 0) pDoc->UpdateAllViews(nullptr, 0, nullptr);
    // The document's palette must not stay selected when dc is released.
    dc.SelectPalette(pOldPalette, TRUE);
  }
  return 0;
}

void CKelvoranView::OnShowComment() {
  CCommentDlg dlg(nullptr);
  dlg.m_lpszComment = GetDocument()->m_lpComment;
  dlg.DoModal();
}

void CKelvoranView::OnUpdateShowComment(CCmdUI* pCmdUI) {
  pCmdUI->Enable(GetDocument()->m_lpComment != nullptr ? TRUE : FALSE);
}
