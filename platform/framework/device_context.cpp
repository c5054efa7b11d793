// Device contexts and the palette wrappers.
#include "platform/framework/afxwin.h"

#include <unordered_map>

// Wraps device context and palette handles in objects, with methods that forward to the platform
// call on m_hDC. A null context or palette argument goes on as a null handle. The palette wrappers
// stay in a static map, so callers get a pointer they do not own, and the same handle gives the
// same wrapper again. What CreateCompatibleDC makes is given up through DeleteDC, while CClientDC
// takes its handle in the constructor and releases it in the destructor.
CPalette* CPalette::FromHandle(HPALETTE hPalette) {
  if (hPalette == nullptr) return nullptr;
  // Node-based, so a wrapper stays where it is while others are added.
  static std::unordered_map<HPALETTE, CPalette> wrappers;
  CPalette& p = wrappers[hPalette];
  p.m_hObject = hPalette;
  return &p;
}

CDC::~CDC() = default;

BOOL CDC::CreateCompatibleDC(CDC* pDC) {
  m_hDC = ::CreateCompatibleDC(pDC != nullptr ? pDC->m_hDC : nullptr);
  return m_hDC != nullptr ? TRUE : FALSE;
}

BOOL CDC::DeleteDC() {
  if (m_hDC == nullptr) return FALSE;
  const BOOL ok = ::DeleteDC(m_hDC);
  // Cleared so that a second DeleteDC returns FALSE instead of passing on a handle already
  // deleted.
  m_hDC = nullptr;
  return ok;
}

CPalette* CDC::SelectPalette(CPalette* pPalette, BOOL bForceBackground) {
  const HPALETTE previous =
      ::SelectPalette(m_hDC, pPalette != nullptr ? pPalette->m_hObject : nullptr, bForceBackground);
  // A null previous handle comes back as a null pointer.
  return CPalette::FromHandle(previous);
}

UINT CDC::RealizePalette() { return ::RealizePalette(m_hDC); }
HBITMAP CDC::SelectObject(HBITMAP hBitmap) { return ::SelectObject(m_hDC, hBitmap); }

BOOL CDC::BitBlt(int x, int y, int nWidth, int nHeight, CDC* pSrcDC, int xSrc, int ySrc, DWORD dwRop) {
  return ::BitBlt(m_hDC, x, y, nWidth, nHeight, pSrcDC != nullptr ? pSrcDC->m_hDC : nullptr, xSrc, ySrc,
                  dwRop);
}

int CDC::SetMapMode(int nMapMode) { return ::SetMapMode(m_hDC, nMapMode); }

CPoint CDC::SetViewportOrg(int x, int y) {
  POINT previous{0, 0};
  ::SetViewportOrgEx(m_hDC, x, y, &previous);
  return previous;
}

CSize CDC::SetViewportExt(SIZE size) {
  SIZE previous{0, 0};
  ::SetViewportExtEx(m_hDC, size.cx, size.cy, &previous);
  return previous;
}

CSize CDC::SetWindowExt(SIZE size) {
  SIZE previous{0, 0};
  ::SetWindowExtEx(m_hDC, size.cx, size.cy, &previous);
  return previous;
}

int CDC::SetStretchBltMode(int nStretchMode) { return ::SetStretchBltMode(m_hDC, nStretchMode); }

CClientDC::CClientDC(CWnd* pWnd) : m_hWnd(pWnd != nullptr ? pWnd->m_hWnd : nullptr) {
  m_hDC = ::GetDC(m_hWnd);
}

CClientDC::~CClientDC() {
  ::ReleaseDC(m_hWnd, m_hDC);
  m_hDC = nullptr;
}
