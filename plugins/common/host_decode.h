// Decoding for other programs' image libraries (a gdk-pixbuf loader, a Qt
// image plugin, ...): PDS bytes in, the pixels the viewer's File Open shows
// out. Needs no toolkit and links no resources; every call is safe from any
// thread (loads take turns) and throws nothing.
//
// A plug-in loads in two steps, as its host asks for them:
//   1. ReadSize(head, bComplete, cbHeld, cbHostBytesPerPixel): the size from
//      the label alone, before any pixel is decoded. With bComplete false,
//      `head` may be the file's beginning; bNeedMore asks for more of it.
//   2. DecodeInto(bytes, cbHeld, target): the pixels, decoded once into the
//      host's own rows, which the host made for the size of step 1.
// Each step is judged against kLoadBudget with everything the host holds
// (`cbHeld`: its input buffer by its capacity, its pixel buffer once made).
// DecodeForHost does both for a host that wants the pixels in a vector.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace host {

// Everything one load holds at once: the host's copy of the file, its
// pixels, the kernel's blocks and the device bitmap.
inline constexpr std::uint64_t kLoadBudget = std::uint64_t{256} << 20;

// The document tells a PDS image by this many bytes at the file's head.
inline constexpr std::size_t kHeadBytes = 499;

// The reasons given for files that are no PDS image, for images that do
// not fit in kLoadBudget, and for PDS files that make no image.
inline constexpr char kNotPdsReason[] = "not a PDS image: no SFDU_LABEL in its first 499 bytes";
inline constexpr char kOverBudgetReason[] = "the image is too large to load here (over 256 MiB)";
inline constexpr char kDamagedReason[] = "the PDS image is damaged: its label or its data make no image";

// Why an image was not decoded, for a host that tells the cases apart.
enum class Refusal {
  kNone,        // decoded (or, for ReadSize, the size is known)
  kNotPds,      // no PDS label at the head: kNotPdsReason
  kOverBudget,  // no room within kLoadBudget, whichever limit said so: kOverBudgetReason
  kDamaged,     // a PDS file, but its label or data make no image: kDamagedReason
};

// The one-line text of a refusal (empty for kNone).
const char* ReasonFor(Refusal why) noexcept;

// Whether a file beginning with `head` is one the document takes for a PDS
// image: its first 499 bytes, NULs read as blanks and upper-cased, hold
// SFDU_LABEL and do not begin GIF8. Bytes past the 499th are ignored.
bool LooksLikePds(std::span<const std::uint8_t> head) noexcept;

// Step 1: the image's size from its label.
struct HostSize {
  int width = 0;
  int height = 0;
  Refusal why = Refusal::kNotPds;
  bool bNeedMore = false;  // the label may go on past `head`: ask again with more

  bool Ok() const { return why == Refusal::kNone && !bNeedMore; }
};

// The size the label of `head` declares, judged as the decoding will judge
// it: the image refused for its size unless its device bitmap, its DIB and
// cbHostBytesPerPixel bytes a pixel of the host's own fit in kLoadBudget
// beside the `cbHeld` bytes the host holds. Reads the label only.
HostSize ReadSize(std::span<const std::uint8_t> head, bool bComplete, std::uint64_t cbHeld,
                  unsigned cbHostBytesPerPixel) noexcept;

// Step 2: where the pixels go. Rows top first, `stride` bytes apart, each
// pixel 3 bytes R, G, B (kRgb24) or one native 32-bit word 0xFFRRGGBB
// (kXrgb32, as QImage's RGB32 holds it).
struct PixelTarget {
  enum class Layout { kRgb24, kXrgb32 };
  std::uint8_t* pRows = nullptr;
  std::size_t stride = 0;
  int width = 0;
  int height = 0;
  Layout layout = Layout::kRgb24;
};

// Loads the file's bytes as File Open loads the file and writes its device
// bitmap's pixels into `target`, whose size must be the one ReadSize gave.
// `cbHeld` counts all the host holds, the target's rows included. Anything
// but a PDS image is refused, as is one that does not fit kLoadBudget.
Refusal DecodeInto(std::span<const std::uint8_t> bytes, std::uint64_t cbHeld,
                   const PixelTarget& target) noexcept;

// The pixels of a decoded image, or the one-line reason it was refused.
struct HostImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;  // 0x00RRGGBB, rows top first, `width` a row
  std::string error;                  // empty when decoded
  Refusal why = Refusal::kNone;

  bool Ok() const { return why == Refusal::kNone; }
};

// Both steps on a whole file, the pixels into a vector counted in the
// budget beside the caller's bytes.
HostImage DecodeForHost(std::span<const std::uint8_t> bytes) noexcept;

// A host's growing copy of a file it is fed piece by piece, counted by its
// capacity: it grows only while the old and the new storage, and the
// `cbOther` bytes the host holds beside, fit in kLoadBudget together.
class CInputBuffer {
 public:
  // Room for `cb` more bytes at the end: false, the buffer unchanged, when
  // it cannot be had within the budget.
  bool Reserve(std::size_t cb, std::uint64_t cbOther) noexcept;
  // Appends n bytes (reserving room for them first).
  bool Append(const std::uint8_t* p, std::size_t n, std::uint64_t cbOther) noexcept;
  // The reserved room after the bytes, and the count of it now filled.
  std::uint8_t* End() noexcept { return m_pData.get() + m_cbSize; }
  void Commit(std::size_t n) noexcept { m_cbSize += n; }

  std::span<const std::uint8_t> Bytes() const noexcept { return {m_pData.get(), m_cbSize}; }
  std::size_t Size() const noexcept { return m_cbSize; }
  std::uint64_t Held() const noexcept { return m_cbCapacity; }
  void Release() noexcept;

 private:
  std::unique_ptr<std::uint8_t[]> m_pData;
  std::size_t m_cbSize = 0;
  std::size_t m_cbCapacity = 0;
};

}  // namespace host
