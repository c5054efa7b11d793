// The framework's value types and helpers that the document uses; none of
// them needs a window system.
#pragma once

#include "platform/kernel/win_types.h"

#include <functional>
#include <string>

// An extent and a point, usable wherever a SIZE or a POINT is asked for.
struct CSize : SIZE {
  constexpr CSize() : SIZE{0, 0} {}
  constexpr CSize(LONG initCX, LONG initCY) : SIZE{initCX, initCY} {}
  constexpr CSize(SIZE initSize) : SIZE(initSize) {}
  bool operator==(const CSize& other) const { return cx == other.cx && cy == other.cy; }
};

struct CPoint : POINT {
  constexpr CPoint() : POINT{0, 0} {}
  constexpr CPoint(LONG initX, LONG initY) : POINT{initX, initY} {}
  constexpr CPoint(POINT initPt) : POINT(initPt) {}
  bool operator==(const CPoint& other) const { return x == other.x && y == other.y; }
  CPoint operator-() const { return {-x, -y}; }
};

inline constexpr UINT MB_OK = 0x0000;
inline constexpr UINT MB_ICONSTOP = 0x0010;
inline constexpr int IDOK = 1;

// Loads string resource nIDS and puts lpsz1 in place of every %1.
void AfxFormatString1(std::string& rString, UINT nIDS, LPCSTR lpsz1);
// Shows the text in a message box captioned with the application's name.
int AfxMessageBox(LPCSTR lpszText, UINT nType = MB_OK, UINT nIDHelp = 0);

class CDocument;
class CView;

namespace afx {

// What the framework's windowing side provides to the document. Until a
// shell installs its own, messages go to standard error and the wait
// cursor and recent-file list do nothing.
struct ShellServices {
  std::function<int(const std::string& text, UINT nType, UINT nIDHelp)> messageBox;
  std::function<void(bool bShow)> waitCursor;
  std::function<void(const std::string& path)> addToRecentFileList;
  std::function<void(CDocument* pDoc)> titleChanged;
  // CView::OnUpdate of one view; documents have no windows of their own.
  std::function<void(CView* pView, CView* pSender, LPARAM lHint, void* pHint)> updateView;
};

void InstallShellServices(ShellServices services);
const ShellServices& Services();

}  // namespace afx
