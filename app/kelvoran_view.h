// The image view: paints the document's image, scrolls it, and keeps its
// palette realized.
#pragma once

#include "platform/framework/afxwin.h"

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

  LRESULT OnRealizeImagePalette(WPARAM wParam, LPARAM lParam);
  void OnShowComment();
  void OnUpdateShowComment(CCmdUI* pCmdUI);

  DECLARE_MESSAGE_MAP()
};
