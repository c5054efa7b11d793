/*
 * Turns PDS bytes into pixels for a host while the load's memory stays within one budget. ReadSize
 * judges the label; DecodeInto then wraps Decode, which loads a DIB, makes a palette and device
 * bitmap from it and copies the pixels into the host's rows. DecodeForHost runs both steps on a
 * whole file. The two steps take the same mutex separately, so other loads may run between them.
 * Exceptions caught at the entry points become kOverBudget.
 */
#include "plugins/common/host_decode.h"

#include "doc/dib.h"
#include "doc/image_load.h"
#include "platform/gdi/gdi.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/limits.h"
#include "readers/pds_label.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>

namespace host {

static_assert(kLoadBudget == kHostLoadBudget, "the plug-ins and the thumbnailer share one budget");
static_assert(kHeadBytes == PDS_HEAD_BYTES);

namespace {

// The PDS reader's DIB holds a byte a pixel beside the device bitmap.
constexpr unsigned kDibBytesPerPixel = 1;

// The kernel and the device objects are one per process: one load holds
// them at a time.
std::mutex& LoadMutex() {
  // Not recursive: ReadSize and Decode each take it, so a caller such as DecodeForHost must not
  // hold it when calling them.
  static std::mutex mutex;
  return mutex;
}

Refusal RefusalFor(LoadStatus status) {
  switch (status) {
    case LoadStatus::kLoaded: return Refusal::kNone;
    case LoadStatus::kOverLimits: return Refusal::kOverBudget;
    case LoadStatus::kUnknownFormat: return Refusal::kNotPds;
    default: return Refusal::kDamaged;
  }
}

// The palette and the device bitmap of one DIB, released with it.
class CDeviceImage {
 public:
  explicit CDeviceImage(LoadedImage* pImage) : m_pImage(pImage) {
    m_hPalette = MakeDibPaletteFromHandle(pImage->hDIB);
    // Without a palette no bitmap is tried, so a null Bitmap() stands for either failure.
    if (m_hPalette != nullptr) m_hBitmap = MakeDeviceBitmap(pImage->hDIB, m_hPalette);
  }
  ~CDeviceImage() {
    // The bitmap goes before the palette it was made with, and the DIB last. The LoadedImage is
    // only pointed to, so it must outlive this object.
    if (m_hBitmap != nullptr) DeleteObject(m_hBitmap);
    if (m_hPalette != nullptr) DeleteObject(m_hPalette);
    FreeLoadedImage(m_pImage);
  }
  CDeviceImage(const CDeviceImage&) = delete;
  CDeviceImage& operator=(const CDeviceImage&) = delete;
  HBITMAP Bitmap() const { return m_hBitmap; }

 private:
  LoadedImage* m_pImage;
  HPALETTE m_hPalette = nullptr;
  HBITMAP m_hBitmap = nullptr;
};

// The device bitmap's pixels, 0x00RRGGBB, into the host's rows: the one copy.
void CopyPixels(const gdi::PixelView& view, const PixelTarget& target) {
  // Source rows are packed at width words, while target rows may be padded: for 5 RGB pixels with
  // a stride of 16, row 1 is read from word 5 and written at byte 16.
  const auto width = static_cast<std::size_t>(view.width);
  for (int y = 0; y < target.height; ++y) {
    const std::uint32_t* from = view.pixels + static_cast<std::size_t>(y) * width;
    std::uint8_t* to = target.pRows + static_cast<std::size_t>(y) * target.stride;
    if (target.layout == PixelTarget::Layout::kXrgb32) {
      auto* words = reinterpret_cast<std::uint32_t*>(to);
      for (std::size_t x = 0; x < width; ++x) words[x] = 0xFF000000u | from[x];
    } else {
      for (std::size_t x = 0; x < width; ++x) {
        // Shifting gives R, G, B on any byte order: 0x00123456 is written as 0x12, 0x34, 0x56.
        to[3 * x] = static_cast<std::uint8_t>(from[x] >> 16);
        to[3 * x + 1] = static_cast<std::uint8_t>(from[x] >> 8);
        to[3 * x + 2] = static_cast<std::uint8_t>(from[x]);
      }
    }
  }
}

Refusal Decode(std::span<const std::uint8_t> bytes, std::uint64_t cbHeld, const PixelTarget& target) {
  // Tested before the lock, so a file of another kind does not wait for a running load.
  if (!LooksLikePds(bytes)) return Refusal::kNotPds;
  if (target.pRows == nullptr || target.width <= 0 || target.height <= 0) return Refusal::kDamaged;
  const std::lock_guard<std::mutex> lock(LoadMutex());
  // The palette and the bitmap are made under the same limits as the DIB.
  const kernel::Limits limits = HostLoadLimits(cbHeld, kDibBytesPerPixel);
  // Declared after the lock and before the device objects, so these are released while the limits
  // and the lock still hold.
  const kernel::CLimitsScope scope(limits);
  LoadedImage image = LoadImageFromBytes(bytes, limits);
  if (image.status != LoadStatus::kLoaded) {
    // No CDeviceImage owns the image yet, so this path frees it itself, after reading its status.
    const Refusal why = RefusalFor(image.status);
    FreeLoadedImage(&image);
    return why;
  }
  const CDeviceImage device(&image);
  if (device.Bitmap() == nullptr) return scope.SizeRefused() ? Refusal::kOverBudget : Refusal::kDamaged;
  const gdi::PixelView view = gdi::BitmapPixels(device.Bitmap());
  // Checked before anything is written: CopyPixels takes its width from the view and its height
  // from the target, and a mismatch would overrun one of them.
  if (view.pixels == nullptr || view.width != target.width || view.height != target.height) {
    return Refusal::kDamaged;
  }
  CopyPixels(view, target);
  return Refusal::kNone;
}

}  // namespace

const char* ReasonFor(Refusal why) noexcept {
  switch (why) {
    case Refusal::kNone: return "";
    case Refusal::kNotPds: return kNotPdsReason;
    case Refusal::kOverBudget: return kOverBudgetReason;
    default: return kDamagedReason;
  }
}

bool LooksLikePds(std::span<const std::uint8_t> head) noexcept {
  return DetectFormatOfHead(head) == FORMAT_PDS;
}

HostSize ReadSize(std::span<const std::uint8_t> head, bool bComplete, std::uint64_t cbHeld,
                  unsigned cbHostBytesPerPixel) noexcept {
  HostSize size;
  try {
    const std::lock_guard<std::mutex> lock(LoadMutex());
    // The host's pixels do not exist yet, so they are charged by the pixel here: 1 + 4 = 5 bytes
    // for a 32-bit host. Decode charges 1, because its cbHeld already includes them.
    const ImageSize label = ReadPdsImageSize(
        head, bComplete, HostLoadLimits(cbHeld, kDibBytesPerPixel + cbHostBytesPerPixel));
    size.bNeedMore = label.bNeedMore;
    size.why = RefusalFor(label.status);
    size.width = static_cast<int>(label.nWidth);
    size.height = static_cast<int>(label.nHeight);
  } catch (...) {
    size.why = Refusal::kOverBudget;
  }
  return size;
}

Refusal DecodeInto(std::span<const std::uint8_t> bytes, std::uint64_t cbHeld,
                   const PixelTarget& target) noexcept {
  try {
    return Decode(bytes, cbHeld, target);
  } catch (...) {
    return Refusal::kOverBudget;
  }
}

HostImage DecodeForHost(std::span<const std::uint8_t> bytes) noexcept {
  HostImage image;
  try {
    constexpr unsigned kCopyBytesPerPixel = 4;
    const HostSize size = ReadSize(bytes, true, bytes.size(), kCopyBytesPerPixel);
    image.why = size.why;
    if (image.Ok()) {
      const std::size_t count =
          static_cast<std::size_t>(size.width) * static_cast<std::size_t>(size.height);
      image.pixels.resize(count);
      const PixelTarget target{reinterpret_cast<std::uint8_t*>(image.pixels.data()),
                               static_cast<std::size_t>(size.width) * 4, size.width, size.height,
                               PixelTarget::Layout::kXrgb32};
      // The pixel vector now counts as held: 800 x 800 pixels add 2,560,000 bytes to the file's
      // own.
      image.why = DecodeInto(bytes, bytes.size() + std::uint64_t{count} * 4, target);
      image.width = size.width;
      image.height = size.height;
      // The vector holds 0x00RRGGBB.
      for (std::uint32_t& p : image.pixels) p &= 0x00FFFFFFu;
    }
  } catch (...) {
    image.why = Refusal::kOverBudget;
  }
  if (!image.Ok()) {
    image.width = 0;
    image.height = 0;
    // Swapping with an empty vector gives the storage back, which clear() would not.
    std::vector<std::uint32_t>().swap(image.pixels);
    image.error = ReasonFor(image.why);
  }
  return image;
}

void CInputBuffer::Release() noexcept {
  m_pData.reset();
  m_cbSize = 0;
  m_cbCapacity = 0;
}

bool CInputBuffer::Reserve(std::size_t cb, std::uint64_t cbOther) noexcept {
  // The size never exceeds the capacity, so the subtraction cannot wrap.
  if (cb <= m_cbCapacity - m_cbSize) return true;
  if (cb > kLoadBudget) return false;
  const std::uint64_t cbNeed = std::uint64_t{m_cbSize} + cb;
  // While the bytes move, the old storage and the new are both held.
  const std::uint64_t cbUsed = std::uint64_t{m_cbCapacity} + cbOther;
  // The first test keeps the subtraction in the second from wrapping.
  if (cbUsed >= kLoadBudget || cbNeed > kLoadBudget - cbUsed) return false;
  constexpr std::uint64_t kFirst = std::uint64_t{64} << 10;
  // Doubling keeps repeated small appends cheap, and the cut to what is left never falls below
  // cbNeed, as tested above. With nothing else held, a full 64 KiB buffer grows to 128 KiB for
  // 1000 more bytes, and a full 100 MiB one to 156 MiB, not 200.
  const std::uint64_t cbNew =
      std::min(std::max({cbNeed, std::uint64_t{m_cbCapacity} * 2, kFirst}), kLoadBudget - cbUsed);
  std::unique_ptr<std::uint8_t[]> pNew(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(cbNew)]);
  if (pNew == nullptr) return false;
  if (m_cbSize != 0) std::memcpy(pNew.get(), m_pData.get(), m_cbSize);
  m_pData = std::move(pNew);
  m_cbCapacity = static_cast<std::size_t>(cbNew);
  return true;
}

bool CInputBuffer::Append(const std::uint8_t* p, std::size_t n, std::uint64_t cbOther) noexcept {
  // An empty piece ends here, so p may then be null. Otherwise p must not point into this buffer,
  // whose storage Reserve may replace.
  if (n == 0) return true;
  if (!Reserve(n, cbOther)) return false;
  std::memcpy(End(), p, n);
  Commit(n);
  return true;
}

}  // namespace host
