#include "platform/gdi/gdi.h"

#include "platform/gdi/dib_convert.h"
#include "platform/gdi/lazy_pixels.h"
#include "platform/kernel/checked_size.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/limits.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <unordered_map>
#include <vector>

namespace {

struct Palette {
  std::vector<PALETTEENTRY> entries;
};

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
  std::unique_ptr<gdi::LazyPixels> pLazy;  // null once made whole, or when made so

  void EnsureRows(std::int64_t top, std::int64_t bottom) const {
    if (pLazy != nullptr) pLazy->EnsureRows(top, bottom);
  }
  void EnsureAll() const {
    if (pLazy != nullptr) pLazy->Finish();
  }
  gdi::PixelView View() const { return {pixels, width, height}; }
};

// ---- Bitmap storage --------------------------------------------------------

// The one place a device bitmap's pixels are had and given back. A block
// asked for without zero-filling comes on fresh pages when it is large, so
// rows not yet converted cost no memory.
struct PixelStore {
  HGLOBAL hPixels = nullptr;
  DWORD* pixels = nullptr;
};

PixelStore AllocPixelStore(std::uint64_t bytes, bool bZero) {
  const HGLOBAL h = GlobalAlloc(bZero ? GHND : GMEM_MOVEABLE, static_cast<DWORD>(bytes));
  if (h == nullptr) return {};
  // Nothing resizes the block, so its address holds unlocked.
  auto* pixels = static_cast<DWORD*>(GlobalLock(h));
  GlobalUnlock(h);
  return {h, pixels};
}

void FreePixelStore(HGLOBAL hPixels) {
  if (hPixels != nullptr) GlobalFree(hPixels);
}

// ---- Bitmaps still reading their DIB ---------------------------------------

// The bitmaps whose DIB bits are still read where they lie. Before the
// kernel frees or resizes a block, every such bitmap that reads it converts
// the rest of its rows, so the DIB may go whenever its owner likes. Never
// destroyed, as the kernel may call on it to the very end.
class LazyRegistry {
 public:
  static LazyRegistry& Get() {
    static LazyRegistry* registry = new LazyRegistry;
    return *registry;
  }
  void Add(gdi::LazyPixels* p) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_bObserving) {
      kernel::SetBlockObserver([](const void* pData, std::size_t cb) { Get().BlockGoes(pData, cb); });
      m_bObserving = true;
    }
    m_pending.push_back(p);
    m_nPending = m_pending.size();
  }
  void Remove(gdi::LazyPixels* p) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    std::erase(m_pending, p);
    m_nPending = m_pending.size();
  }

 private:
  void BlockGoes(const void* pData, std::size_t cb) {
    if (m_nPending.load(std::memory_order_relaxed) == 0) return;  // the common case, at every resize
    const std::lock_guard<std::mutex> lock(m_mutex);
    std::erase_if(m_pending, [&](gdi::LazyPixels* p) {
      if (!p->Reads(pData, cb)) return p->IsComplete();
      p->Finish();
      return true;
    });
    m_nPending = m_pending.size();
  }

  std::mutex m_mutex;
  std::vector<gdi::LazyPixels*> m_pending;
  std::atomic<std::size_t> m_nPending{0};
  bool m_bObserving = false;
};

// About this many pixels are converted at a time.
constexpr std::uint64_t kBandPixels = std::uint64_t{1} << 16;
std::atomic<std::uint64_t> g_nBandPixels{kBandPixels};

struct Dc {
  HWND hWnd = nullptr;
  bool bScreenOrWindow = false;  // from GetDC, released by ReleaseDC
  gdi::PaintSurface* surface = nullptr;
  HPALETTE hPalette = nullptr;
  bool bBackground = true;
  HBITMAP hBitmap = nullptr;  // memory contexts
};

constexpr std::array<PALETTEENTRY, 20> kStaticColors = {{
    {0, 0, 0, 0},       {128, 0, 0, 0},     {0, 128, 0, 0},     {128, 128, 0, 0},   {0, 0, 128, 0},
    {128, 0, 128, 0},   {0, 128, 128, 0},   {192, 192, 192, 0}, {192, 220, 192, 0}, {166, 202, 240, 0},
    {255, 251, 240, 0}, {160, 160, 164, 0}, {128, 128, 128, 0}, {255, 0, 0, 0},     {0, 255, 0, 0},
    {255, 255, 0, 0},   {0, 0, 255, 0},     {255, 0, 255, 0},   {0, 255, 255, 0},   {255, 255, 255, 0},
}};
constexpr std::size_t kFirstFree = 10;
constexpr std::size_t kEndFree = 246;

bool SameColor(const PALETTEENTRY& a, const PALETTEENTRY& b) {
  return a.peRed == b.peRed && a.peGreen == b.peGreen && a.peBlue == b.peBlue;
}

struct GdiState {
  std::uintptr_t nextHandle = 1;
  std::unordered_map<HPALETTE, Palette> palettes;
  std::unordered_map<HBITMAP, Bitmap> bitmaps;
  std::unordered_map<HDC, Dc> dcs;
  HPALETTE hDefaultPalette = nullptr;
  std::array<PALETTEENTRY, 256> system{};
  std::function<void(HWND)> onPaletteChanged;

  GdiState() {
    hDefaultPalette = reinterpret_cast<HPALETTE>(nextHandle++);
    palettes[hDefaultPalette].entries.assign(kStaticColors.begin(), kStaticColors.end());
    ResetSystem();
  }
  // Bitmaps still held at the process's end go with it; the kernel must
  // not call on them after.
  ~GdiState() {
    for (auto& [h, b] : bitmaps) {
      if (b.pLazy != nullptr) LazyRegistry::Get().Remove(b.pLazy.get());
    }
  }

  void ResetSystem() {
    system.fill(PALETTEENTRY{0, 0, 0, 0});
    for (std::size_t i = 0; i < 10; ++i) {
      system[i] = kStaticColors[i];
      system[kEndFree + i] = kStaticColors[10 + i];
    }
  }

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

  HDC NewDc(Dc dc) {
    const HDC h = NewHandle<HDC>();
    dc.hPalette = hDefaultPalette;
    dcs.emplace(h, dc);
    return h;
  }
};

// The one GDI of the process, made on first use.
GdiState& GetGdiState() {
  static GdiState gdi;
  return gdi;
}

// A copy of width x height pixels from (srcX, srcY) of a source to (x, y)
// of a destination, in 64 bits so no clipping overflows.
struct Blit {
  std::int64_t x, y, srcX, srcY, width, height;

  // Keeps the part whose source lies within a picture of cx x cy pixels.
  void ClipSource(std::int64_t cx, std::int64_t cy) {
    if (srcX < 0) {
      x -= srcX;
      width += srcX;
      srcX = 0;
    }
    if (srcY < 0) {
      y -= srcY;
      height += srcY;
      srcY = 0;
    }
    width = std::min(width, cx - srcX);
    height = std::min(height, cy - srcY);
  }
  // Keeps the part whose destination lies within [left, right) x [top, bottom).
  void ClipDest(std::int64_t left, std::int64_t top, std::int64_t right, std::int64_t bottom) {
    if (x < left) {
      srcX += left - x;
      width -= left - x;
      x = left;
    }
    if (y < top) {
      srcY += top - y;
      height -= top - y;
      y = top;
    }
    width = std::min(width, right - x);
    height = std::min(height, bottom - y);
  }
  bool Empty() const { return width <= 0 || height <= 0; }
};

// Draws a bitmap's pixels onto whatever the context stands for. Only the
// rows that land where the destination shows are read, and converted
// first where they are not yet.
BOOL DrawOnto(HDC hdcDest, int x, int y, const Bitmap& source, int srcX, int srcY, int width,
              int height) {
  Dc* dest = GetGdiState().FindDc(hdcDest);
  if (dest == nullptr) return FALSE;
  Blit b{x, y, srcX, srcY, width, height};
  b.ClipSource(source.width, source.height);
  if (b.Empty()) return TRUE;
  const gdi::PixelView src = source.View();
  if (dest->surface != nullptr) {
    gdi::SurfaceBox box;
    if (dest->surface->VisibleBox(&box)) {
      b.ClipDest(box.left, box.top, box.right, box.bottom);
      if (b.Empty()) return TRUE;
    }
    source.EnsureRows(b.srcY, b.srcY + b.height);
    dest->surface->DrawPixels(static_cast<int>(b.x), static_cast<int>(b.y), src,
                              static_cast<int>(b.srcX), static_cast<int>(b.srcY),
                              static_cast<int>(b.width), static_cast<int>(b.height));
    return TRUE;
  }
  Bitmap* target = GetGdiState().FindBitmap(dest->hBitmap);
  if (target == nullptr) return TRUE;  // nothing to draw on
  b.ClipDest(0, 0, target->width, target->height);
  if (b.Empty()) return TRUE;
  // Drawn-on pixels must never be overwritten by a later conversion.
  target->EnsureAll();
  source.EnsureRows(b.srcY, b.srcY + b.height);
  for (std::int64_t row = 0; row < b.height; ++row) {
    // Pixel by pixel, front to back, so a bitmap drawn onto itself copies
    // as it always has.
    const DWORD* from = src.pixels + (b.srcY + row) * src.width + b.srcX;
    DWORD* to = target->pixels + (b.y + row) * target->width + b.x;
    for (std::int64_t col = 0; col < b.width; ++col) to[col] = from[col];
  }
  return TRUE;
}

// The bytes of a DIB's pixels: as much as the block they lie in holds,
// never more than the DIB itself needs. A packed DIB's pixels follow its
// header in the same block, so that block bounds them, even when they
// would begin at its very end.
std::size_t PixelBytes(const BITMAPINFOHEADER& h, const void* bits) {
  const std::int64_t height = DibRows(h);
  const bool rle = h.biCompression == BI_RLE8 || h.biCompression == BI_RLE4;
  const std::uint64_t need = rle ? h.biSizeImage
                                 : static_cast<std::uint64_t>(dib::RowBytes(h.biWidth, h.biBitCount)) *
                                       static_cast<std::uint64_t>(height);
  const auto header = reinterpret_cast<std::uintptr_t>(&h);
  const auto start = reinterpret_cast<std::uintptr_t>(bits);
  std::size_t inBlock = kernel::BytesFrom(&h);
  if (inBlock != 0 && start >= header && start - header <= inBlock) {
    inBlock -= start - header;
  } else {
    inBlock = kernel::BytesFrom(bits);
    if (inBlock == 0) return static_cast<std::size_t>(need);  // not in a block: as given
  }
  return static_cast<std::size_t>(std::min<std::uint64_t>(need, inBlock));
}

std::size_t TableBytes(const BITMAPINFO* info) {
  const BITMAPINFOHEADER& h = info->bmiHeader;
  const std::size_t want = 4 * dib::ConvertTableEntries(h.biClrUsed, h.biCompression, h.biBitCount);
  const std::size_t inBlock = kernel::BytesFrom(info);
  if (inBlock == 0) return want;
  const std::size_t size = info->bmiHeader.biSize;
  return inBlock > size ? std::min(want, inBlock - size) : 0;
}

// Bytes of the 32-bit pixels a converted DIB needs.
std::uint64_t ConvertedBytes(const BITMAPINFOHEADER& h) {
  return static_cast<std::uint64_t>(h.biWidth) * static_cast<std::uint64_t>(DibRows(h)) * 4;
}

const BYTE* TableOf(const BITMAPINFO* info) {
  return reinterpret_cast<const BYTE*>(info) + info->bmiHeader.biSize;
}

}  // namespace

// ---- Palettes ------------------------------------------------------------

HPALETTE CreatePalette(const LOGPALETTE* lpLogPalette) {
  if (lpLogPalette == nullptr || lpLogPalette->palVersion != 0x300 || lpLogPalette->palNumEntries == 0) {
    return nullptr;
  }
  Palette p;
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
  const UINT n = std::min<UINT>(nEntries, static_cast<UINT>(entries.size()) - iStart);
  std::copy_n(entries.begin() + iStart, n, lpEntries);
  return n;
}

BOOL DeleteObject(HPALETTE hObject) {
  if (hObject == GetGdiState().hDefaultPalette) return FALSE;
  return GetGdiState().palettes.erase(hObject) != 0 ? TRUE : FALSE;
}

BOOL DeleteObject(HBITMAP hObject) {
  auto it = GetGdiState().bitmaps.find(hObject);
  if (it == GetGdiState().bitmaps.end()) return FALSE;
  if (it->second.pLazy != nullptr) LazyRegistry::Get().Remove(it->second.pLazy.get());
  it->second.pLazy.reset();
  FreePixelStore(it->second.hPixels);
  GetGdiState().bitmaps.erase(it);
  return TRUE;
}

// ---- Device contexts -----------------------------------------------------

HDC GetDC(HWND hWnd) {
  Dc dc;
  dc.hWnd = hWnd;
  dc.bScreenOrWindow = true;
  return GetGdiState().NewDc(dc);
}

int ReleaseDC(HWND, HDC hDC) {
  Dc* dc = GetGdiState().FindDc(hDC);
  if (dc == nullptr || !dc->bScreenOrWindow) return 0;
  GetGdiState().dcs.erase(hDC);
  return 1;
}

HDC CreateCompatibleDC(HDC hDC) {
  Dc dc;
  if (const Dc* from = GetGdiState().FindDc(hDC)) dc.hWnd = from->hWnd;
  return GetGdiState().NewDc(dc);
}

BOOL DeleteDC(HDC hDC) {
  Dc* dc = GetGdiState().FindDc(hDC);
  if (dc == nullptr || dc->bScreenOrWindow) return FALSE;
  GetGdiState().dcs.erase(hDC);
  return TRUE;
}

HPALETTE SelectPalette(HDC hDC, HPALETTE hPal, BOOL bForceBackground) {
  Dc* dc = GetGdiState().FindDc(hDC);
  if (dc == nullptr || !GetGdiState().palettes.contains(hPal)) return nullptr;
  const HPALETTE previous = dc->hPalette;
  dc->hPalette = hPal;
  dc->bBackground = bForceBackground != FALSE;
  return previous;
}

UINT RealizePalette(HDC hDC) {
  GdiState& g = GetGdiState();
  Dc* dc = g.FindDc(hDC);
  if (dc == nullptr) return 0;
  if (dc->hPalette == g.hDefaultPalette || dc->bBackground) return 0;
  // In the foreground the palette takes the free entries, in its own order;
  // colours the static entries hold need none.
  const auto& entries = g.palettes[dc->hPalette].entries;
  std::array<PALETTEENTRY, 256> next = g.system;
  std::size_t slot = kFirstFree;
  for (const PALETTEENTRY& e : entries) {
    if (slot == kEndFree) break;
    auto isStatic = [&](const PALETTEENTRY& s) { return SameColor(s, e); };
    if (std::any_of(kStaticColors.begin(), kStaticColors.end(), isStatic)) continue;
    if (std::any_of(next.begin() + kFirstFree, next.begin() + static_cast<long>(slot), isStatic)) {
      continue;
    }
    next[slot++] = PALETTEENTRY{e.peRed, e.peGreen, e.peBlue, 0};
  }
  UINT changed = 0;
  for (std::size_t i = kFirstFree; i < kEndFree; ++i) {
    if (!SameColor(next[i], g.system[i])) ++changed;
  }
  g.system = next;
  if (changed != 0 && g.onPaletteChanged) g.onPaletteChanged(dc->hWnd);
  return changed;
}

HBITMAP SelectObject(HDC hDC, HBITMAP hBitmap) {
  Dc* dc = GetGdiState().FindDc(hDC);
  if (dc == nullptr || dc->bScreenOrWindow || GetGdiState().FindBitmap(hBitmap) == nullptr)
    return nullptr;
  const HBITMAP previous = dc->hBitmap;
  dc->hBitmap = hBitmap;
  // A fresh memory context holds a 1 x 1 stock bitmap; null stands for it.
  return previous != nullptr ? previous : hBitmap;
}

// ---- Device bitmaps ------------------------------------------------------

bool gdi::DeviceBitmapFits(LONG width, std::int64_t rows) {
  if (width < 0 || rows < 0) return false;
  std::uint64_t pixels = 0;
  std::uint64_t bytes = 0;
  std::uint64_t held = 0;
  // Too large for 32 bits is as much a refusal for size as the caps are.
  if (!checked::Mul(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(rows), &pixels) ||
      !checked::Mul(pixels, 4, &bytes) || !checked::FitsDword(bytes) ||
      !checked::Mul(pixels, 4 + std::uint64_t{kernel::BytesBesideEachPixel()}, &held)) {
    kernel::NoteSizeRefusal();
    return false;
  }
  return kernel::FitsMemoryCap(bytes) && kernel::FitsTotalCap(held);
}

HBITMAP CreateDIBitmap(HDC, const BITMAPINFOHEADER* lpbmih, DWORD fdwInit, const void* lpbInit,
                       const BITMAPINFO* lpbmi, UINT fuUsage) {
  if (lpbmih == nullptr || lpbmih->biSize != sizeof(BITMAPINFOHEADER)) return nullptr;
  const BITMAPINFOHEADER& h = *lpbmih;
  if (!gdi::CanConvertDib(h) || fuUsage != DIB_RGB_COLORS) return nullptr;
  const bool init = (fdwInit & CBM_INIT) != 0 && lpbInit != nullptr && lpbmi != nullptr;
  if (!gdi::DeviceBitmapFits(h.biWidth, DibRows(h))) return nullptr;
  // Judged on the whole bitmap: its whole storage is had now, its pages
  // touched only as rows are converted.
  const PixelStore store = AllocPixelStore(ConvertedBytes(h), !init);
  if (store.hPixels == nullptr) return nullptr;
  Bitmap bitmap{h.biWidth, static_cast<LONG>(DibRows(h)), store.hPixels, store.pixels, nullptr};
  if (init) {
    const auto* bits = static_cast<const BYTE*>(lpbInit);
    const std::size_t cbBits = PixelBytes(h, lpbInit);
    const std::int64_t bandRows = gdi::BandRowsFor(h.biWidth, g_nBandPixels.load());
    // Bits in a kernel block are read there later: the kernel says before
    // the block goes. Any others are converted at once.
    if (bandRows < bitmap.height && kernel::BytesFrom(bits) != 0) {
      bitmap.pLazy = std::make_unique<gdi::LazyPixels>(h, TableOf(lpbmi), TableBytes(lpbmi), bits,
                                                       cbBits, store.pixels, bandRows);
      LazyRegistry::Get().Add(bitmap.pLazy.get());
    } else {
      gdi::ConvertDib(h, TableOf(lpbmi), TableBytes(lpbmi), bits, cbBits, store.pixels);
    }
  }
  const HBITMAP hBitmap = GetGdiState().NewHandle<HBITMAP>();
  GetGdiState().bitmaps.emplace(hBitmap, std::move(bitmap));
  return hBitmap;
}

int GetObject(HBITMAP hBitmap, int cbBuffer, BITMAP* lpObject) {
  const Bitmap* b = GetGdiState().FindBitmap(hBitmap);
  if (b == nullptr) return 0;
  if (lpObject == nullptr) return sizeof(BITMAP);
  if (cbBuffer < static_cast<int>(sizeof(BITMAP))) return 0;
  *lpObject = BITMAP{0, b->width, b->height, b->width * 4, 1, 32, nullptr};
  return sizeof(BITMAP);
}

BOOL BitBlt(HDC hdcDest, int nXDest, int nYDest, int nWidth, int nHeight, HDC hdcSrc, int nXSrc,
            int nYSrc, DWORD dwRop) {
  if (dwRop != SRCCOPY) return FALSE;
  const Dc* src = GetGdiState().FindDc(hdcSrc);
  if (src == nullptr) return FALSE;
  const Bitmap* bitmap = GetGdiState().FindBitmap(src->hBitmap);
  if (bitmap == nullptr || bitmap->pixels == nullptr) return FALSE;
  return DrawOnto(hdcDest, nXDest, nYDest, *bitmap, nXSrc, nYSrc, nWidth, nHeight);
}

int SetDIBitsToDevice(HDC hDC, int xDest, int yDest, DWORD dwWidth, DWORD dwHeight, int xSrc, int ySrc,
                      UINT uStartScan, UINT cScanLines, const void* lpvBits, const BITMAPINFO* lpbmi,
                      UINT fuColorUse) {
  if (lpbmi == nullptr || lpvBits == nullptr || fuColorUse != DIB_RGB_COLORS) return 0;
  const BITMAPINFOHEADER& h = lpbmi->bmiHeader;
  if (h.biSize != sizeof(BITMAPINFOHEADER) || !gdi::CanConvertDib(h) || uStartScan != 0) return 0;
  const std::uint64_t bytes = ConvertedBytes(h);
  if (bytes > kernel::MemoryCap()) return 0;
  // Room for the whole picture, of which only the rows drawn are converted
  // and so touched.
  const std::unique_ptr<DWORD[]> pixels(new (std::nothrow) DWORD[static_cast<std::size_t>(bytes / 4)]);
  if (pixels == nullptr) return 0;
  const Bitmap view{
      h.biWidth, static_cast<LONG>(DibRows(h)), nullptr, pixels.get(),
      std::make_unique<gdi::LazyPixels>(
          h, TableOf(lpbmi), TableBytes(lpbmi), static_cast<const BYTE*>(lpvBits),
          PixelBytes(h, lpvBits), pixels.get(), gdi::BandRowsFor(h.biWidth, g_nBandPixels.load()))};
  // The source origin counts from the DIB's bottom row, as stored.
  const std::int64_t height = DibRows(h);
  const std::int64_t top = height - ySrc - dwHeight;
  if (!DrawOnto(hDC, xDest, yDest, view, xSrc, static_cast<int>(top), static_cast<int>(dwWidth),
                static_cast<int>(dwHeight))) {
    return 0;
  }
  return static_cast<int>(std::min<std::uint64_t>(cScanLines, static_cast<std::uint64_t>(height)));
}

namespace gdi {

HDC CreateSurfaceDC(HWND hWnd, PaintSurface* surface) {
  Dc dc;
  dc.hWnd = hWnd;
  dc.bScreenOrWindow = true;
  dc.surface = surface;
  return GetGdiState().NewDc(dc);
}

PixelView BitmapPixels(HBITMAP hBitmap) {
  const Bitmap* b = GetGdiState().FindBitmap(hBitmap);
  if (b == nullptr) return {};
  b->EnsureAll();
  return b->View();
}

void SetBandPixels(std::uint64_t pixels) { g_nBandPixels = pixels != 0 ? pixels : kBandPixels; }

std::int64_t ConvertedRows(HBITMAP hBitmap) {
  const Bitmap* b = GetGdiState().FindBitmap(hBitmap);
  if (b == nullptr) return 0;
  return b->pLazy != nullptr ? b->pLazy->ConvertedRows() : b->height;
}

void SetPaletteChangedHandler(std::function<void(HWND)> handler) {
  GetGdiState().onPaletteChanged = std::move(handler);
}

void ResetSystemPalette() { GetGdiState().ResetSystem(); }

void GetSystemPalette(PALETTEENTRY entries[256]) {
  std::copy(GetGdiState().system.begin(), GetGdiState().system.end(), entries);
}

std::size_t PaletteCount() { return GetGdiState().palettes.size() - 1; }
std::size_t BitmapCount() { return GetGdiState().bitmaps.size(); }
std::size_t DcCount() { return GetGdiState().dcs.size(); }

}  // namespace gdi
