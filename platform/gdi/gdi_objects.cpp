/*
 * Keeps the process-wide tables of palettes, bitmaps and contexts behind one GdiState, whose
 * constructor registers the default palette that every NewDc context starts with.
 */
#include "platform/gdi/gdi_objects.h"

namespace gdi {

GdiState::GdiState() {
  hDefaultPalette = NewHandle<HPALETTE>();
  palettes[hDefaultPalette].entries.assign(kStaticColors.begin(), kStaticColors.end());
  ResetSystem();
}

void GdiState::ResetSystem() {
  system.fill(PALETTEENTRY{0, 0, 0, 0});
  for (std::size_t i = 0; i < 10; ++i) {
    system[i] = kStaticColors[i];
    system[kEndFree + i] = kStaticColors[10 + i];
  }
}

HDC GdiState::NewDc(Dc dc) {
  const HDC h = NewHandle<HDC>();
  dc.hPalette = hDefaultPalette;
  dcs.emplace(h, dc);
  return h;
}

GdiState& GetGdiState() {
  static GdiState gdi;
  return gdi;
}

// Leaves out the default palette, which DeleteObject refuses to remove, so nothing left behind
// reads as 0.
std::size_t PaletteCount() { return GetGdiState().palettes.size() - 1; }
std::size_t BitmapCount() { return GetGdiState().bitmaps.size(); }
std::size_t DcCount() { return GetGdiState().dcs.size(); }

}  // namespace gdi
