// The coordinates of device contexts: mapping modes, origins and extents.
#include "platform/gdi/gdi_objects.h"

#include <algorithm>
#include <limits>

namespace gdi {
namespace {

// v x num / den, rounded to the nearest, halves away from zero; wide enough
// that no product overflows.
std::int64_t Scale(std::int64_t v, std::int64_t num, std::int64_t den) {
  // Equal extents, as under MM_TEXT, return the value exactly, with no division or clamping.
  if (num == den) return v;
  __int128 n = static_cast<__int128>(v) * num;
  __int128 d = den;
  // Moves the sign to the numerator, since the rounding below needs a positive divisor.
  if (d < 0) {
    n = -n;
    d = -d;
  }
  // Adds half the divisor before truncating, on the magnitude so that both signs round alike: 5 x
  // 1 / 2 gives (10 + 2) / 4 = 3, and -5 gives -3.
  const __int128 q = n >= 0 ? (2 * n + d) / (2 * d) : -((-2 * n + d) / (2 * d));
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max() / 4;
  // A quarter of the 64-bit range leaves room for the caller to add an origin without overflow.
  return static_cast<std::int64_t>(std::clamp<__int128>(q, -kMax, kMax));
}

// Saturates at the 32-bit limits, where a plain cast would wrap a far point round to the other
// side.
LONG ToLong(std::int64_t v) {
  return static_cast<LONG>(
      std::clamp<std::int64_t>(v, std::numeric_limits<LONG>::min(), std::numeric_limits<LONG>::max()));
}

// The pointer leads into the context table and holds until that context is erased; adding other
// contexts does not move it.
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

// With window origin 10 and extent 100, viewport origin 5 and extent 200, x = 30 gives 20 x 200 /
// 100 + 5 = 45.
std::int64_t Mapping::ToDeviceX(std::int64_t x) const {
  return Scale(x - windowOrg.x, viewportExt.cx, windowExt.cx) + viewportOrg.x;
}
std::int64_t Mapping::ToDeviceY(std::int64_t y) const {
  return Scale(y - windowOrg.y, viewportExt.cy, windowExt.cy) + viewportOrg.y;
}
// Swaps the two extents to go back, but rounding can lose the exact value: at window extent 100
// and viewport extent 50, logical 3 maps to device 2, which returns as 4.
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
  // Only the extents are reset; the origins carry over into either mode.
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

namespace gdi {
namespace {

// Sets one of a context's extents; under MM_TEXT they stay 1:1.
BOOL SetExtent(HDC hDC, SIZE Mapping::*extent, int x, int y, SIZE* lpSize) {
  Mapping* m = MappingOf(hDC);
  if (m == nullptr) return FALSE;
  const SIZE previous = m->*extent;
  // Under MM_TEXT the call changes nothing yet succeeds, even for an extent of 0. Otherwise a 0 in
  // either direction is refused, because each extent is a divisor in one of the two mappings.
  if (m->mode != MM_TEXT) {
    if (x == 0 || y == 0) return FALSE;
    m->*extent = {x, y};
  }
  return Put(lpSize, previous);
}

// The member pointer picks the window or viewport origin. Unlike extents, origins take effect
// under MM_TEXT too.
BOOL SetOrigin(HDC hDC, POINT Mapping::*origin, int x, int y, POINT* lpPoint) {
  Mapping* m = MappingOf(hDC);
  if (m == nullptr) return FALSE;
  const POINT previous = m->*origin;
  m->*origin = {x, y};
  return Put(lpPoint, previous);
}

template <typename T>
BOOL Get(HDC hDC, T Mapping::*value, T* pOut) {
  const Mapping* m = MappingOf(hDC);
  // A null destination fails here, while the setters accept one, since a query has nothing else to
  // do.
  return m != nullptr && pOut != nullptr ? Put(pOut, m->*value) : FALSE;
}

}  // namespace
}  // namespace gdi

BOOL SetWindowExtEx(HDC hDC, int x, int y, SIZE* lpSize) {
  return gdi::SetExtent(hDC, &gdi::Mapping::windowExt, x, y, lpSize);
}
BOOL SetViewportExtEx(HDC hDC, int x, int y, SIZE* lpSize) {
  return gdi::SetExtent(hDC, &gdi::Mapping::viewportExt, x, y, lpSize);
}
BOOL SetWindowOrgEx(HDC hDC, int x, int y, POINT* lpPoint) {
  return gdi::SetOrigin(hDC, &gdi::Mapping::windowOrg, x, y, lpPoint);
}
BOOL SetViewportOrgEx(HDC hDC, int x, int y, POINT* lpPoint) {
  return gdi::SetOrigin(hDC, &gdi::Mapping::viewportOrg, x, y, lpPoint);
}
BOOL GetWindowExtEx(HDC hDC, SIZE* lpSize) { return gdi::Get(hDC, &gdi::Mapping::windowExt, lpSize); }
BOOL GetViewportExtEx(HDC hDC, SIZE* lpSize) {
  return gdi::Get(hDC, &gdi::Mapping::viewportExt, lpSize);
}
BOOL GetWindowOrgEx(HDC hDC, POINT* lpPoint) { return gdi::Get(hDC, &gdi::Mapping::windowOrg, lpPoint); }
BOOL GetViewportOrgEx(HDC hDC, POINT* lpPoint) {
  return gdi::Get(hDC, &gdi::Mapping::viewportOrg, lpPoint);
}

namespace gdi {
namespace {

BOOL MapPoints(HDC hDC, POINT* lpPoints, int nCount, bool bToDevice) {
  const Mapping* m = MappingOf(hDC);
  // A null array is accepted when the count is zero or less, as the loop then reads no point.
  if (m == nullptr || (lpPoints == nullptr && nCount > 0)) return FALSE;
  for (int i = 0; i < nCount; ++i) {
    POINT& p = lpPoints[i];
    p = bToDevice ? POINT{ToLong(m->ToDeviceX(p.x)), ToLong(m->ToDeviceY(p.y))}
                  : POINT{ToLong(m->ToLogicalX(p.x)), ToLong(m->ToLogicalY(p.y))};
  }
  return TRUE;
}

}  // namespace
}  // namespace gdi

BOOL LPtoDP(HDC hDC, POINT* lpPoints, int nCount) { return gdi::MapPoints(hDC, lpPoints, nCount, true); }
BOOL DPtoLP(HDC hDC, POINT* lpPoints, int nCount) {
  return gdi::MapPoints(hDC, lpPoints, nCount, false);
}

int SetStretchBltMode(HDC hDC, int iStretchMode) {
  gdi::Mapping* m = MappingOf(hDC);
  // The range test suffices because the four modes are consecutive, 1 to 4; that also leaves 0
  // free to mean failure.
  if (m == nullptr || iStretchMode < BLACKONWHITE || iStretchMode > HALFTONE) return 0;
  const int previous = m->stretchMode;
  m->stretchMode = iStretchMode;
  return previous;
}

int GetStretchBltMode(HDC hDC) {
  const gdi::Mapping* m = MappingOf(hDC);
  return m != nullptr ? m->stretchMode : 0;
}
