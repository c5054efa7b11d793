// How much memory the kernel hands out: a cap on each block, a total for
// everything held at once, and the bytes a load will keep beside each pixel
// of a device bitmap. A load under limits of its own sets them with one
// CLimitsScope, which puts back exactly what was there before.
#pragma once

#include <cstdint>

namespace kernel {

// The largest block GlobalAlloc or GlobalReAlloc hands out. Defaults to
// 1 GiB, or KELVORAN_MEMORY_CAP when that is set at start to a plain
// decimal number of bytes.
std::uint64_t MemoryCap();
void SetMemoryCap(std::uint64_t bytes);
inline constexpr std::uint64_t kDefaultMemoryCap = std::uint64_t{1} << 30;
// The cap KELVORAN_MEMORY_CAP asks for, read afresh (the kernel reads it
// once, at start): any value that is not digits alone fitting 64 bits gives
// the default, with one line on standard error. Unset or empty gives the
// default without a word.
std::uint64_t MemoryCapFromEnvironment();
// Whether lpszValue is a plain decimal number of bytes (digits only, fitting
// 64 bits); *pBytes is set only then.
bool ParseMemoryCap(const char* lpszValue, std::uint64_t* pBytes);
// Whether one block of `bytes` is within the memory cap, for a judgement
// made before it is asked for; a no is a refusal for size.
bool FitsMemoryCap(std::uint64_t bytes);

// A cap on everything held at once (0, the default, for none): the sizes of
// all live movable and heap blocks together, and the bytes reserved beside
// them, such as a caller's copy of the pixels. An allocation or reservation
// that would pass it fails; the memory cap still bounds each block alone.
void SetTotalCap(std::uint64_t bytes);
std::uint64_t TotalCap();
// What counts against the total cap now, and what it leaves (the most a
// uint64 holds when no total cap is set).
std::uint64_t BytesHeld();
std::uint64_t TotalRoom();
// Counts `bytes` held outside the blocks against the total cap: false, and
// nothing counted, when they do not fit. Each reservation is given back with
// ReleaseBytes of the same count.
bool ReserveBytes(std::uint64_t bytes);
void ReleaseBytes(std::uint64_t bytes);
// Whether `bytes` more would fit under the total cap now, for a judgement
// made before they are asked for; a no is a refusal for size.
bool FitsTotalCap(std::uint64_t bytes);

// Bytes a device bitmap's holder keeps beside each of its pixels (the DIB
// still to be read, a copy of the pixels); a bitmap is judged with them
// against the total cap. 0, the default, counts the bitmap alone.
unsigned BytesBesideEachPixel();
void SetBytesBesideEachPixel(unsigned bytes);

// Notes a refusal for size that a judgement outside the kernel made (a
// device bitmap wider than 32 bits can count).
void NoteSizeRefusal();

// The three limits as one value.
struct Limits {
  std::uint64_t cbBlockCap = kDefaultMemoryCap;  // the largest block
  std::uint64_t cbTotal = 0;                     // the most held at once, 0 for no bound
  unsigned cbBesideEachPixel = 0;                // see BytesBesideEachPixel
};

// The limits in force now; cbTotal is then the total cap itself.
Limits CurrentLimits();

// The limits of one load while it lives: each block within cbBlockCap (and
// within the cap already in force, which it never raises), at most cbTotal
// bytes more held than when it began, and cbBesideEachPixel. It also tells
// whether a block, a reservation or a device bitmap was refused for size
// meanwhile, whichever limit refused it. One at a time in the process.
class CLimitsScope {
 public:
  explicit CLimitsScope(const Limits& limits);
  ~CLimitsScope();
  CLimitsScope(const CLimitsScope&) = delete;
  CLimitsScope& operator=(const CLimitsScope&) = delete;

  bool SizeRefused() const;

 private:
  Limits m_previous;
  bool m_bPreviousRefused;
};

}  // namespace kernel
