// The main frame: menu, accelerators, and the palette notifications passed
// on to the view.
#pragma once

#include "platform/framework/afxwin.h"

class CMainFrame : public CFrameWnd {
 public:
  void OnSysColorChange();
  void OnPaletteChanged(CWnd* pFocusWnd);
  BOOL OnQueryNewPalette();
  // The caption ends with the zoom, while it is not 100 %.
  void OnUpdateFrameTitle(BOOL bAddToTitle) override;

  DECLARE_MESSAGE_MAP()
};
