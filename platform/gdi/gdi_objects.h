// The objects of the one GDI of the process: palettes, device bitmaps and
// device contexts under their handles. Internal to platform/gdi.
#pragma once

#include "platform/gdi/gdi.h"
#include "platform/gdi/lazy_pixels.h"
#include "platform/gdi/stretch.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

namespace gdi {

struct Palette {
  std::vector<PALETTEENTRY> entries;
};

// Lets the kernel's block observer forget a bitmap's converter as it goes.
struct LazyDeleter {
  void operator()(LazyPixels* p) const;
};
using LazyPtr = std::unique_ptr<LazyPixels, LazyDeleter>;

// The pixel buffer is a kernel block, so it counts against the memory cap
// and shows in the block tally; blocks never move unless resized, so its
// address stays valid for the bitmap's life. A bitmap made from a DIB
// converts its rows when they are first used; until then their pages are
// untouched.
struct Bitmap {
  LONG width = 0;
  LONG height = 0;
  HGLOBAL hPixels = nullptr;
  DWORD* pixels = nullptr;
  LazyPtr pLazy;  // null once made whole, or when made so
  // Its averaged pictures, made as paints ask for them.
  mutable std::unique_ptr<StretchCache> pStretched;

  // With bThreads, a large span is converted on several threads.
  void EnsureRows(std::int64_t top, std::int64_t bottom, bool bThreads = false) const {
    if (pLazy != nullptr) pLazy->EnsureRows(top, bottom, bThreads);
  }
  // Lets the averaged pictures go, as its pixels change.
  void Forget() const {
    if (pStretched != nullptr) pStretched->Clear();
  }
  // Null for the pixels of a DIB painted straight, which go after the paint.
  StretchCache* Stretched() const {
    if (hPixels == nullptr) return nullptr;
    if (pStretched == nullptr) {
      pStretched = std::make_unique<StretchCache>(std::uint64_t{static_cast<DWORD>(width)} *
                                                  static_cast<DWORD>(height) * 4);
    }
    return pStretched.get();
  }
  void EnsureAll() const {
    if (pLazy != nullptr) pLazy->Finish();
  }
  PixelView View() const { return {pixels, width, height}; }
};

// How a context maps logical coordinates to device pixels, and how its
// copies stretch.
struct Mapping {
  int mode = MM_TEXT;
  POINT windowOrg{0, 0};
  POINT viewportOrg{0, 0};
  SIZE windowExt{1, 1};
  SIZE viewportExt{1, 1};
  int stretchMode = BLACKONWHITE;

  std::int64_t ToDeviceX(std::int64_t x) const;
  std::int64_t ToDeviceY(std::int64_t y) const;
  std::int64_t ToLogicalX(std::int64_t x) const;
  std::int64_t ToLogicalY(std::int64_t y) const;
};

struct Dc {
  HWND hWnd = nullptr;
  bool bScreenOrWindow = false;  // from GetDC, released by ReleaseDC
  PaintSurface* surface = nullptr;
  HPALETTE hPalette = nullptr;
  bool bBackground = true;
  HBITMAP hBitmap = nullptr;  // memory contexts
  Mapping mapping;
};

// The system palette's static colours: ten at each end.
inline constexpr std::array<PALETTEENTRY, 20> kStaticColors = {{
    {0, 0, 0, 0},       {128, 0, 0, 0},     {0, 128, 0, 0},     {128, 128, 0, 0},   {0, 0, 128, 0},
    {128, 0, 128, 0},   {0, 128, 128, 0},   {192, 192, 192, 0}, {192, 220, 192, 0}, {166, 202, 240, 0},
    {255, 251, 240, 0}, {160, 160, 164, 0}, {128, 128, 128, 0}, {255, 0, 0, 0},     {0, 255, 0, 0},
    {255, 255, 0, 0},   {0, 0, 255, 0},     {255, 0, 255, 0},   {0, 255, 255, 0},   {255, 255, 255, 0},
}};
inline constexpr std::size_t kFirstFree = 10;
inline constexpr std::size_t kEndFree = 246;

struct GdiState {
  std::uintptr_t nextHandle = 1;
  std::unordered_map<HPALETTE, Palette> palettes;
  std::unordered_map<HBITMAP, Bitmap> bitmaps;
  std::unordered_map<HDC, Dc> dcs;
  HPALETTE hDefaultPalette = nullptr;
  std::array<PALETTEENTRY, 256> system{};
  std::function<void(HWND)> onPaletteChanged;

  GdiState();
  void ResetSystem();

  template <typename H>
  H NewHandle() {
    return reinterpret_cast<H>(nextHandle++);
  }
  Dc* FindDc(HDC h) {
    auto it = dcs.find(h);
    return it == dcs.end() ? nullptr : &it->second;
  }
  Bitmap* FindBitmap(HBITMAP h) {
    auto it = bitmaps.find(h);
    return it == bitmaps.end() ? nullptr : &it->second;
  }
  HDC NewDc(Dc dc);
};

// The one GDI of the process, made on first use. Bitmaps still held at the
// process's end go with it.
GdiState& GetGdiState();

}  // namespace gdi
