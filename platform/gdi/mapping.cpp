// The coordinates of device contexts: mapping modes, origins and extents.
#include "platform/gdi/gdi_objects.h"

#include <algorithm>
#include <limits>

namespace gdi {
namespace {

// v x num / den, rounded to the nearest, halves away from zero; wide enough
// that no product overflows.
std::int64_t Scale(std::int64_t v, std::int64_t num, std::int64_t den) {
  if (num == den) return v;
  __int128 n = static_cast<__int128>(v) * num;
  __int128 d = den;
  if (d < 0) {
    n = -n;
    d = -d;
  }
  const __int128 q = n >= 0 ? (2 * n + d) / (2 * d) : -((-2 * n + d) / (2 * d));
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max() / 4;
  return static_cast<std::int64_t>(std::clamp<__int128>(q, -kMax, kMax));
}

LONG ToLong(std::int64_t v) {
  return static_cast<LONG>(
      std::clamp<std::int64_t>(v, std::numeric_limits<LONG>::min(), std::numeric_limits<LONG>::max()));
}

Mapping* MappingOf(HDC hDC) {
  Dc* dc = GetGdiState().FindDc(hDC);
  return dc != nullptr ? &dc->mapping : nullptr;
}

template <typename T>
BOOL Put(T* pOut, const T& value) {
  if (pOut != nullptr) *pOut = value;
  return TRUE;
}

}  // namespace

std::int64_t Mapping::ToDeviceX(std::int64_t x) const {
  return Scale(x - windowOrg.x, viewportExt.cx, windowExt.cx) + viewportOrg.x;
}
std::int64_t Mapping::ToDeviceY(std::int64_t y) const {
  return Scale(y - windowOrg.y, viewportExt.cy, windowExt.cy) + viewportOrg.y;
}
std::int64_t Mapping::ToLogicalX(std::int64_t x) const {
  return Scale(x - viewportOrg.x, windowExt.cx, viewportExt.cx) + windowOrg.x;
}
std::int64_t Mapping::ToLogicalY(std::int64_t y) const {
  return Scale(y - viewportOrg.y, windowExt.cy, viewportExt.cy) + windowOrg.y;
}

}  // namespace gdi

using gdi::MappingOf;

int SetMapMode(HDC hDC, int iMode) {
  gdi::Mapping* m = MappingOf(hDC);
  if (m == nullptr || (iMode != MM_TEXT && iMode != MM_ANISOTROPIC)) return 0;
  const int previous = m->mode;
  m->mode = iMode;
  if (iMode == MM_TEXT) {
    m->windowExt = {1, 1};
    m->viewportExt = {1, 1};
  }
  return previous;
}

int GetMapMode(HDC hDC) {
  const gdi::Mapping* m = MappingOf(hDC);
  return m != nullptr ? m->mode : 0;
}

BOOL SetWindowExtEx(HDC hDC, int x, int y, SIZE* lpSize) {
  gdi::Mapping* m = MappingOf(hDC);
  if (m == nullptr) return FALSE;
  const SIZE previous = m->windowExt;
  if (m->mode == MM_TEXT) return gdi::Put(lpSize, previous);  // fixed at 1:1
  if (x == 0 || y == 0) return FALSE;
  m->windowExt = {x, y};
  return gdi::Put(lpSize, previous);
}

BOOL SetViewportExtEx(HDC hDC, int x, int y, SIZE* lpSize) {
  gdi::Mapping* m = MappingOf(hDC);
  if (m == nullptr) return FALSE;
  const SIZE previous = m->viewportExt;
  if (m->mode == MM_TEXT) return gdi::Put(lpSize, previous);
  if (x == 0 || y == 0) return FALSE;
  m->viewportExt = {x, y};
  return gdi::Put(lpSize, previous);
}

BOOL SetWindowOrgEx(HDC hDC, int x, int y, POINT* lpPoint) {
  gdi::Mapping* m = MappingOf(hDC);
  if (m == nullptr) return FALSE;
  const POINT previous = m->windowOrg;
  m->windowOrg = {x, y};
  return gdi::Put(lpPoint, previous);
}

BOOL SetViewportOrgEx(HDC hDC, int x, int y, POINT* lpPoint) {
  gdi::Mapping* m = MappingOf(hDC);
  if (m == nullptr) return FALSE;
  const POINT previous = m->viewportOrg;
  m->viewportOrg = {x, y};
  return gdi::Put(lpPoint, previous);
}

BOOL GetWindowExtEx(HDC hDC, SIZE* lpSize) {
  const gdi::Mapping* m = MappingOf(hDC);
  return m != nullptr && lpSize != nullptr ? gdi::Put(lpSize, m->windowExt) : FALSE;
}

BOOL GetViewportExtEx(HDC hDC, SIZE* lpSize) {
  const gdi::Mapping* m = MappingOf(hDC);
  return m != nullptr && lpSize != nullptr ? gdi::Put(lpSize, m->viewportExt) : FALSE;
}

BOOL GetWindowOrgEx(HDC hDC, POINT* lpPoint) {
  const gdi::Mapping* m = MappingOf(hDC);
  return m != nullptr && lpPoint != nullptr ? gdi::Put(lpPoint, m->windowOrg) : FALSE;
}

BOOL GetViewportOrgEx(HDC hDC, POINT* lpPoint) {
  const gdi::Mapping* m = MappingOf(hDC);
  return m != nullptr && lpPoint != nullptr ? gdi::Put(lpPoint, m->viewportOrg) : FALSE;
}

BOOL LPtoDP(HDC hDC, POINT* lpPoints, int nCount) {
  const gdi::Mapping* m = MappingOf(hDC);
  if (m == nullptr || (lpPoints == nullptr && nCount > 0)) return FALSE;
  for (int i = 0; i < nCount; ++i) {
    lpPoints[i] = {gdi::ToLong(m->ToDeviceX(lpPoints[i].x)), gdi::ToLong(m->ToDeviceY(lpPoints[i].y))};
  }
  return TRUE;
}

BOOL DPtoLP(HDC hDC, POINT* lpPoints, int nCount) {
  const gdi::Mapping* m = MappingOf(hDC);
  if (m == nullptr || (lpPoints == nullptr && nCount > 0)) return FALSE;
  for (int i = 0; i < nCount; ++i) {
    lpPoints[i] = {gdi::ToLong(m->ToLogicalX(lpPoints[i].x)), gdi::ToLong(m->ToLogicalY(lpPoints[i].y))};
  }
  return TRUE;
}

int SetStretchBltMode(HDC hDC, int iStretchMode) {
  gdi::Mapping* m = MappingOf(hDC);
  if (m == nullptr || iStretchMode < BLACKONWHITE || iStretchMode > HALFTONE) return 0;
  const int previous = m->stretchMode;
  m->stretchMode = iStretchMode;
  return previous;
}

int GetStretchBltMode(HDC hDC) {
  const gdi::Mapping* m = MappingOf(hDC);
  return m != nullptr ? m->stretchMode : 0;
}
