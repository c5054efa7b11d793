// Palettes and the palette manager, just enough of it that realizing a
// palette reports how many system-palette entries changed.
#include "platform/gdi/gdi_objects.h"

#include <algorithm>

using gdi::GetGdiState;

namespace {

// Ignores peFlags, so entries that differ only in their flags count as one colour.
bool SameColor(const PALETTEENTRY& a, const PALETTEENTRY& b) {
  return a.peRed == b.peRed && a.peGreen == b.peGreen && a.peBlue == b.peBlue;
}

}  // namespace

HPALETTE CreatePalette(const LOGPALETTE* lpLogPalette) {
  if (lpLogPalette == nullptr || lpLogPalette->palVersion != 0x300 || lpLogPalette->palNumEntries == 0) {
    return nullptr;
  }
  gdi::Palette p;
  // The array is declared with one entry, but the caller must supply palNumEntries of them. They
  // are copied, so the LOGPALETTE is not needed after the call.
  p.entries.assign(lpLogPalette->palPalEntry, lpLogPalette->palPalEntry + lpLogPalette->palNumEntries);
  const HPALETTE h = GetGdiState().NewHandle<HPALETTE>();
  GetGdiState().palettes.emplace(h, std::move(p));
  return h;
}

UINT GetPaletteEntries(HPALETTE hPal, UINT iStart, UINT nEntries, PALETTEENTRY* lpEntries) {
  auto it = GetGdiState().palettes.find(hPal);
  if (it == GetGdiState().palettes.end()) return 0;
  const auto& entries = it->second.entries;
  if (lpEntries == nullptr) return static_cast<UINT>(entries.size());
  if (iStart >= entries.size()) return 0;
  // The test above keeps the subtraction from wrapping. Asking for 10 entries from index 250 of
  // 256 copies 6.
  const UINT n = std::min<UINT>(nEntries, static_cast<UINT>(entries.size()) - iStart);
  std::copy_n(entries.begin() + iStart, n, lpEntries);
  return n;
}

BOOL DeleteObject(HPALETTE hObject) {
  if (hObject == GetGdiState().hDefaultPalette) return FALSE;
  return GetGdiState().palettes.erase(hObject) != 0 ? TRUE : FALSE;
}

HPALETTE SelectPalette(HDC hDC, HPALETTE hPal, BOOL bForceBackground) {
  gdi::Dc* dc = GetGdiState().FindDc(hDC);
  // Both handles are checked before anything changes, so a failed call leaves the context's
  // palette and background flag as they were.
  if (dc == nullptr || !GetGdiState().palettes.contains(hPal)) return nullptr;
  const HPALETTE previous = dc->hPalette;
  dc->hPalette = hPal;
  dc->bBackground = bForceBackground != FALSE;
  return previous;
}

UINT RealizePalette(HDC hDC) {
  using gdi::kEndFree;
  using gdi::kFirstFree;
  using gdi::kStaticColors;
  gdi::GdiState& g = GetGdiState();
  gdi::Dc* dc = g.FindDc(hDC);
  if (dc == nullptr) return 0;
  // A new context counts as background until SelectPalette is called with FALSE, so realizing it
  // before that changes nothing.
  if (dc->hPalette == g.hDefaultPalette || dc->bBackground) return 0;
  // In the foreground the palette takes the free entries, in its own order;
  // colours the static entries hold need none.
  const auto& entries = g.palettes[dc->hPalette].entries;
  // Works on a copy, so that the old table is still there to count the changes against.
  std::array<PALETTEENTRY, 256> next = g.system;
  std::size_t slot = kFirstFree;
  for (const PALETTEENTRY& e : entries) {
    // There are 236 free slots, 10 to 245; colours beyond them are dropped.
    if (slot == kEndFree) break;
    auto isStatic = [&](const PALETTEENTRY& s) { return SameColor(s, e); };
    if (std::any_of(kStaticColors.begin(), kStaticColors.end(), isStatic)) continue;
    // Searches only the slots filled in this call, so a repeated colour takes one slot, while
    // leftovers of an earlier palette are not mistaken for matches.
    if (std::any_of(next.begin() + kFirstFree, next.begin() + static_cast<long>(slot), isStatic)) {
      continue;
    }
    next[slot++] = PALETTEENTRY{e.peRed, e.peGreen, e.peBlue, 0};
  }
  UINT changed = 0;
  // Compares slot by slot, so the same colours in another order count as changes. Slots the
  // palette did not reach keep their old colours and add nothing.
  for (std::size_t i = kFirstFree; i < kEndFree; ++i) {
    if (!SameColor(next[i], g.system[i])) ++changed;
  }
  // Stored before the handler runs, so a handler that realizes the same palette again finds no
  // change and does not set off another round.
  g.system = next;
  if (changed != 0 && g.onPaletteChanged) g.onPaletteChanged(dc->hWnd);
  return changed;
}

namespace gdi {

void SetPaletteChangedHandler(std::function<void(HWND)> handler) {
  GetGdiState().onPaletteChanged = std::move(handler);
}

void ResetSystemPalette() { GetGdiState().ResetSystem(); }

void GetSystemPalette(PALETTEENTRY entries[256]) {
  std::copy(GetGdiState().system.begin(), GetGdiState().system.end(), entries);
}

}  // namespace gdi
