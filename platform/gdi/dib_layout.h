// The packed DIB's layout rules, each in one place: row bytes, colour
// counts, colour-table bytes and where the pixels begin. Plain values in,
// plain values out, so the DIB code, gdi and the readers share them
// without sharing anything else.
#pragma once

#include "platform/kernel/checked_size.h"
#include "platform/kernel/win_types.h"

#include <cstddef>
#include <cstdint>

inline constexpr DWORD BI_RGB = 0;
inline constexpr DWORD BI_RLE8 = 1;
inline constexpr DWORD BI_RLE4 = 2;
inline constexpr DWORD BI_BITFIELDS = 3;

namespace dib {

inline constexpr DWORD kInfoHeaderBytes = 40;
inline constexpr DWORD kCoreHeaderBytes = 12;

// Bytes of one plain row: the row's bits rounded up to whole 4-byte words.
// In 64 bits, so no LONG width times WORD bit count can overflow; division
// truncates towards zero, so a negative width gives a negative size or 0.
constexpr std::int64_t RowBytes(LONG lWidth, WORD wBitCount) {
  return (std::int64_t{lWidth} * wBitCount + 31) / 32 * 4;
}

// Whether rows of this width have a size at all: a negative width whose
// bits stay short of -31 rounds to 0 bytes, anything below has none.
constexpr bool HasRowBytes(LONG lWidth, WORD wBitCount) {
  return std::int64_t{lWidth} * wBitCount + 31 >= 0;
}

// Bytes of rows x row bytes, or false where that passes 32 bits.
[[nodiscard]] constexpr bool PlainImageBytes(std::uint64_t rowBytes, std::uint64_t rows,
                                             std::uint64_t* pcb) {
  std::uint64_t cb = 0;
  if (!checked::Mul(rowBytes, rows, &cb) || !checked::FitsDword(cb)) return false;
  *pcb = cb;
  return true;
}

// The colour table a bit count implies: 2, 16 or 256 entries, none for
// any other depth.
constexpr WORD ColorsForBitCount(unsigned wBitCount) {
  switch (wBitCount) {
    case 1: return 2;
    case 4: return 16;
    case 8: return 256;
    default: return 0;
  }
}

// Entries in an info header's colour table as the packed DIB counts them:
// biClrUsed's low 16 bits, or what the bit count implies when it is 0.
constexpr WORD InfoHeaderColors(DWORD biClrUsed, WORD biBitCount) {
  return biClrUsed != 0 ? LOWORD(biClrUsed) : ColorsForBitCount(biBitCount);
}

// Entries the conversion reads after an info header: as the packed DIB
// counts them, except that a bitfields DIB without biClrUsed keeps its
// three masks there.
constexpr std::size_t ConvertTableEntries(DWORD biClrUsed, DWORD biCompression, WORD biBitCount) {
  if (biClrUsed == 0 && biCompression == BI_BITFIELDS) return 3;
  return InfoHeaderColors(biClrUsed, biBitCount);
}

// A colour table's bytes: 3 an entry after a core header, 4 after an info
// header; a 16-bit value, as every table size in the packed DIB is.
constexpr WORD ColorTableBytes(WORD wColors, bool bCore) {
  return static_cast<WORD>(wColors * (bCore ? 3u : 4u));
}

// Where the pixel rows begin, counted from the header's first byte.
constexpr DWORD BitsOffset(DWORD dwHeaderSize, WORD wTableBytes) {
  return DWORD{LOWORD(dwHeaderSize)} + wTableBytes;
}

}  // namespace dib
