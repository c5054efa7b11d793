// Device contexts and the palette wrappers.
#include "platform/framework/afxwin.h"

#include <unordered_map>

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
  m_hDC = nullptr;
  return ok;
}

CPalette* CDC::SelectPalette(CPalette* pPalette, BOOL bForceBackground) {
  const HPALETTE previous =
      ::SelectPalette(m_hDC, pPalette != nullptr ? pPalette->m_hObject : nullptr, bForceBackground);
  return CPalette::FromHandle(previous);
}

UINT CDC::RealizePalette() { return ::RealizePalette(m_hDC); }
HBITMAP CDC::SelectObject(HBITMAP hBitmap) { return ::SelectObject(m_hDC, hBitmap); }

BOOL CDC::BitBlt(int x, int y, int nWidth, int nHeight, CDC* pSrcDC, int xSrc, int ySrc, DWORD dwRop) {
  return ::BitBlt(m_hDC, x, y, nWidth, nHeight, pSrcDC != nullptr ? pSrcDC->m_hDC : nullptr, xSrc, ySrc,
                  dwRop);
}

BOOL CDC::StretchBlt(int x, int y, int nWidth, int nHeight, CDC* pSrcDC, int xSrc, int ySrc,
                     int nSrcWidth, int nSrcHeight, DWORD dwRop) {
  return ::StretchBlt(m_hDC, x, y, nWidth, nHeight, pSrcDC != nullptr ? pSrcDC->m_hDC : nullptr, xSrc,
                      ySrc, nSrcWidth, nSrcHeight, dwRop);
}

int CDC::SetMapMode(int nMapMode) { return ::SetMapMode(m_hDC, nMapMode); }
int CDC::GetMapMode() const { return ::GetMapMode(m_hDC); }

CPoint CDC::SetViewportOrg(int x, int y) {
  POINT previous{0, 0};
  ::SetViewportOrgEx(m_hDC, x, y, &previous);
  return previous;
}
CPoint CDC::SetViewportOrg(POINT point) { return SetViewportOrg(point.x, point.y); }
CPoint CDC::GetViewportOrg() const {
  POINT point{0, 0};
  ::GetViewportOrgEx(m_hDC, &point);
  return point;
}
CPoint CDC::OffsetViewportOrg(int nWidth, int nHeight) {
  const CPoint org = GetViewportOrg();
  return SetViewportOrg(org.x + nWidth, org.y + nHeight);
}

CSize CDC::SetViewportExt(int cx, int cy) {
  SIZE previous{0, 0};
  ::SetViewportExtEx(m_hDC, cx, cy, &previous);
  return previous;
}
CSize CDC::SetViewportExt(SIZE size) { return SetViewportExt(size.cx, size.cy); }
CSize CDC::GetViewportExt() const {
  SIZE size{0, 0};
  ::GetViewportExtEx(m_hDC, &size);
  return size;
}

CPoint CDC::SetWindowOrg(int x, int y) {
  POINT previous{0, 0};
  ::SetWindowOrgEx(m_hDC, x, y, &previous);
  return previous;
}
CPoint CDC::SetWindowOrg(POINT point) { return SetWindowOrg(point.x, point.y); }
CPoint CDC::GetWindowOrg() const {
  POINT point{0, 0};
  ::GetWindowOrgEx(m_hDC, &point);
  return point;
}

CSize CDC::SetWindowExt(int cx, int cy) {
  SIZE previous{0, 0};
  ::SetWindowExtEx(m_hDC, cx, cy, &previous);
  return previous;
}
CSize CDC::SetWindowExt(SIZE size) { return SetWindowExt(size.cx, size.cy); }
CSize CDC::GetWindowExt() const {
  SIZE size{0, 0};
  ::GetWindowExtEx(m_hDC, &size);
  return size;
}

void CDC::LPtoDP(LPPOINT lpPoints, int nCount) const { ::LPtoDP(m_hDC, lpPoints, nCount); }
void CDC::DPtoLP(LPPOINT lpPoints, int nCount) const { ::DPtoLP(m_hDC, lpPoints, nCount); }

// An extent maps as the distance between two points does.
void CDC::LPtoDP(LPSIZE lpSize) const {
  POINT points[2] = {{0, 0}, {lpSize->cx, lpSize->cy}};
  ::LPtoDP(m_hDC, points, 2);
  *lpSize = {points[1].x - points[0].x, points[1].y - points[0].y};
}
void CDC::DPtoLP(LPSIZE lpSize) const {
  POINT points[2] = {{0, 0}, {lpSize->cx, lpSize->cy}};
  ::DPtoLP(m_hDC, points, 2);
  *lpSize = {points[1].x - points[0].x, points[1].y - points[0].y};
}

int CDC::SetStretchBltMode(int nStretchMode) { return ::SetStretchBltMode(m_hDC, nStretchMode); }
int CDC::GetStretchBltMode() const { return ::GetStretchBltMode(m_hDC); }

CClientDC::CClientDC(CWnd* pWnd) : m_hWnd(pWnd != nullptr ? pWnd->m_hWnd : nullptr) {
  m_hDC = ::GetDC(m_hWnd);
}

CClientDC::~CClientDC() {
  ::ReleaseDC(m_hWnd, m_hDC);
  m_hDC = nullptr;
}
