// The framework's value types and helpers that the document uses; none of
// them needs a window system.
#pragma once

#include "platform/kernel/win_types.h"

#include <functional>
#include <string>

struct CSize {
  LONG cx = 0;
  LONG cy = 0;
  bool operator==(const CSize&) const = default;
};

struct CPoint {
  LONG x = 0;
  LONG y = 0;
  bool operator==(const CPoint&) const = default;
};

inline constexpr UINT MB_OK = 0x0000;
inline constexpr UINT MB_ICONSTOP = 0x0010;
inline constexpr int IDOK = 1;

// Loads string resource nIDS and puts lpsz1 in place of every %1.
void AfxFormatString1(std::string& rString, UINT nIDS, LPCSTR lpsz1);
// The same with two arguments, for %1 and %2.
void AfxFormatString2(std::string& rString, UINT nIDS, LPCSTR lpsz1, LPCSTR lpsz2);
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
