// The Win16 data types the program's code is written in.
#pragma once

#include <cstddef>
#include <cstdint>

using BOOL = int;
using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using LONG = std::int32_t;
using UINT = unsigned int;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using LPSTR = char*;
using LPCSTR = const char*;
using LPVOID = void*;

inline constexpr BOOL FALSE = 0;
inline constexpr BOOL TRUE = 1;

// Handles are distinct types, so a block handle cannot be passed where a
// palette is meant; a null handle means none.
#define KELVORAN_DECLARE_HANDLE(name) \
  struct name##__;                    \
  using name = name##__*

KELVORAN_DECLARE_HANDLE(HGLOBAL);
KELVORAN_DECLARE_HANDLE(HWND);
KELVORAN_DECLARE_HANDLE(HDC);
KELVORAN_DECLARE_HANDLE(HPALETTE);
KELVORAN_DECLARE_HANDLE(HBITMAP);

// File handles are small integers, as on the original system; -1 is the
// failure value and 0 is never a valid handle.
using HFILE = int;
inline constexpr HFILE HFILE_ERROR = -1;

inline constexpr WORD LOWORD(DWORD v) { return static_cast<WORD>(v & 0xFFFFu); }
inline constexpr WORD HIWORD(DWORD v) { return static_cast<WORD>(v >> 16); }

// A point and an extent in a device context's coordinates.
struct POINT {
  LONG x;
  LONG y;
};
using LPPOINT = POINT*;

struct SIZE {
  LONG cx;
  LONG cy;
};
using LPSIZE = SIZE*;
