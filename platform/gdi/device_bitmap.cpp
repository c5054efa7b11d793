// Device bitmaps: a DIB's pixels held as 32-bit colours, converted where
// and when they are first used.
#include "platform/gdi/device_bitmap.h"

#include "platform/gdi/dib_convert.h"
#include "platform/kernel/checked_size.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/limits.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

namespace gdi {
namespace {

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
  void Add(LazyPixels* p) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_bObserving) {
      kernel::SetBlockObserver([](const void* pData, std::size_t cb) { Get().BlockGoes(pData, cb); });
      m_bObserving = true;
    }
    m_pending.push_back(p);
    m_nPending = m_pending.size();
  }
  void Remove(LazyPixels* p) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    std::erase(m_pending, p);
    m_nPending = m_pending.size();
  }

 private:
  void BlockGoes(const void* pData, std::size_t cb) {
    if (m_nPending.load(std::memory_order_relaxed) == 0) return;  // the common case, at every resize
    const std::lock_guard<std::mutex> lock(m_mutex);
    std::erase_if(m_pending, [&](LazyPixels* p) {
      if (!p->Reads(pData, cb)) return p->IsComplete();
      p->Finish();
      return true;
    });
    m_nPending = m_pending.size();
  }

  std::mutex m_mutex;
  std::vector<LazyPixels*> m_pending;
  std::atomic<std::size_t> m_nPending{0};
  bool m_bObserving = false;
};

// About this many pixels are converted at a time.
constexpr std::uint64_t kBandPixels = std::uint64_t{1} << 16;
std::atomic<std::uint64_t> g_nBandPixels{kBandPixels};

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

}  // namespace

void LazyDeleter::operator()(LazyPixels* p) const {
  LazyRegistry::Get().Remove(p);
  delete p;
}

DibSource SourceOf(const BITMAPINFOHEADER& h, const void* bits, const BITMAPINFO* info) {
  return {&h, reinterpret_cast<const BYTE*>(info) + info->bmiHeader.biSize, TableBytes(info),
          static_cast<const BYTE*>(bits), PixelBytes(h, bits)};
}

bool CanHoldDib(const BITMAPINFOHEADER& h) {
  return h.biSize == sizeof(BITMAPINFOHEADER) && CanConvertDib(h) &&
         DeviceBitmapFits(h.biWidth, DibRows(h));
}

LazyPtr MakeLazyPixels(const DibSource& s, DWORD* out) {
  return LazyPtr(new LazyPixels(*s.header, s.table, s.cbTable, s.bits, s.cbBits, out,
                                BandRowsFor(s.header->biWidth, g_nBandPixels.load())));
}

bool DeviceBitmapFits(LONG width, std::int64_t rows) {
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

}  // namespace gdi

using gdi::GetGdiState;

BOOL DeleteObject(HBITMAP hObject) {
  auto it = GetGdiState().bitmaps.find(hObject);
  if (it == GetGdiState().bitmaps.end()) return FALSE;
  it->second.pLazy.reset();
  it->second.Forget();
  gdi::FreePixelStore(it->second.hPixels);
  GetGdiState().bitmaps.erase(it);
  return TRUE;
}

HBITMAP CreateDIBitmap(HDC, const BITMAPINFOHEADER* lpbmih, DWORD fdwInit, const void* lpbInit,
                       const BITMAPINFO* lpbmi, UINT fuUsage) {
  if (lpbmih == nullptr || fuUsage != DIB_RGB_COLORS || !gdi::CanHoldDib(*lpbmih)) return nullptr;
  const BITMAPINFOHEADER& h = *lpbmih;
  const bool init = (fdwInit & CBM_INIT) != 0 && lpbInit != nullptr && lpbmi != nullptr;
  // Judged on the whole bitmap: its whole storage is had now, its pages
  // touched only as rows are converted.
  const gdi::PixelStore store = gdi::AllocPixelStore(gdi::ConvertedBytes(h), !init);
  if (store.hPixels == nullptr) return nullptr;
  gdi::Bitmap bitmap{h.biWidth, static_cast<LONG>(DibRows(h)), store.hPixels, store.pixels, nullptr,
                     nullptr};
  if (init) {
    const gdi::DibSource source = gdi::SourceOf(h, lpbInit, lpbmi);
    const std::int64_t bandRows = gdi::BandRowsFor(h.biWidth, gdi::g_nBandPixels.load());
    // Bits in a kernel block are read there later: the kernel says before
    // the block goes. Any others are converted at once.
    if (bandRows < bitmap.height && kernel::BytesFrom(source.bits) != 0) {
      bitmap.pLazy = gdi::MakeLazyPixels(source, store.pixels);
      gdi::LazyRegistry::Get().Add(bitmap.pLazy.get());
    } else {
      gdi::ConvertDib(h, source.table, source.cbTable, source.bits, source.cbBits, store.pixels);
    }
  }
  const HBITMAP hBitmap = GetGdiState().NewHandle<HBITMAP>();
  GetGdiState().bitmaps.emplace(hBitmap, std::move(bitmap));
  return hBitmap;
}

int GetObject(HBITMAP hBitmap, int cbBuffer, BITMAP* lpObject) {
  const gdi::Bitmap* b = GetGdiState().FindBitmap(hBitmap);
  if (b == nullptr) return 0;
  if (lpObject == nullptr) return sizeof(BITMAP);
  if (cbBuffer < static_cast<int>(sizeof(BITMAP))) return 0;
  *lpObject = BITMAP{0, b->width, b->height, b->width * 4, 1, 32, nullptr};
  return sizeof(BITMAP);
}
