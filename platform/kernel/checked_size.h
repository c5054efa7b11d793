// Checked size arithmetic for sizes computed from a file's fields: each
// answers whether the result fits before anyone allocates or indexes with it.
#pragma once

#include <cstdint>

namespace checked {

inline constexpr std::uint64_t kDwordMax = 0xFFFFFFFFu;

// a * b into *out; false (and *out untouched) where it passes 64 bits.
[[nodiscard]] constexpr bool Mul(std::uint64_t a, std::uint64_t b, std::uint64_t* out) {
  std::uint64_t r = 0;
  if (__builtin_mul_overflow(a, b, &r)) return false;
  *out = r;
  return true;
}

// a + b into *out; false (and *out untouched) where it passes 64 bits.
[[nodiscard]] constexpr bool Add(std::uint64_t a, std::uint64_t b, std::uint64_t* out) {
  std::uint64_t r = 0;
  if (__builtin_add_overflow(a, b, &r)) return false;
  *out = r;
  return true;
}

// Whether a size can be held in a DWORD, the widest block the kernel gives.
[[nodiscard]] constexpr bool FitsDword(std::uint64_t v) { return v <= kDwordMax; }

// Whether a * b fits in a DWORD.
[[nodiscard]] constexpr bool MulFitsDword(std::uint64_t a, std::uint64_t b) {
  std::uint64_t r = 0;
  return Mul(a, b, &r) && FitsDword(r);
}

// Whether a * b + c fits in a DWORD (rows x row bytes + header, say).
[[nodiscard]] constexpr bool MadFitsDword(std::uint64_t a, std::uint64_t b, std::uint64_t c) {
  std::uint64_t r = 0;
  return Mul(a, b, &r) && Add(r, c, &r) && FitsDword(r);
}

}  // namespace checked
