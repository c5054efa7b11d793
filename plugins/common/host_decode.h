// Decoding for other programs' image libraries (a gdk-pixbuf loader, a Qt
// image plugin): PDS bytes in, the pixels the viewer's File Open shows out.
// Needs no toolkit; every call is safe from any thread and throws nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace host {

// Everything one load holds at once: the served copy of the file, the
// kernel's blocks, the device bitmap's pixels and the copy handed back.
inline constexpr std::uint64_t kLoadBudget = std::uint64_t{256} << 20;

// The document tells a PDS image by this many bytes at the file's head.
inline constexpr std::size_t kHeadBytes = 499;

// The reasons given for files that are no PDS image, and for images that
// do not fit in kLoadBudget.
inline constexpr char kNotPdsReason[] = "not a PDS image: no SFDU_LABEL in its first 499 bytes";
inline constexpr char kOverBudgetReason[] = "the image is too large to load here (over 256 MiB)";

// Why an image was not decoded, for a host that tells the cases apart.
enum class Refusal {
  kNone,        // decoded
  kNotPds,      // no PDS label at the head: kNotPdsReason
  kOverBudget,  // no room within kLoadBudget: kOverBudgetReason
  kRefused,     // the viewer refuses it, or memory ran out
};

// The pixels of a decoded image, or the one-line reason it was refused.
struct HostImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;  // 0x00RRGGBB, rows top first, `width` a row
  std::string error;                  // empty when decoded
  Refusal why = Refusal::kNone;

  bool Ok() const { return why == Refusal::kNone; }
};

// Whether a file beginning with `head` is one the document takes for a PDS
// image: its first 499 bytes, NULs read as blanks and upper-cased, hold
// SFDU_LABEL and do not begin GIF8. Bytes past the 499th are ignored.
bool LooksLikePds(std::span<const std::uint8_t> head) noexcept;

// Loads a PDS file's bytes exactly as File Open loads the file and gives
// its device bitmap's pixels. Anything but a PDS image is refused, as is an
// image that does not fit in kLoadBudget. Loads are one at a time in the
// process; nothing of one is left behind for the next.
HostImage DecodeForHost(std::span<const std::uint8_t> bytes) noexcept;

}  // namespace host
