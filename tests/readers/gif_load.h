// Loads GIF bytes through CGifReader from memory and keeps what came out,
// with the blocks it left checked and released.
#pragma once

#include "doc/dib.h"
#include "readers/gif_reader.h"
#include "support/bytes.h"
#include "platform/kernel/testing.h"

#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace gif_test {

struct GifResult {
  bool hasDib = false;
  BITMAPINFOHEADER header{};
  std::vector<RGBQUAD> colors;
  std::vector<BYTE> bits;
  DWORD dibBytes = 0;
  bool hasComment = false;
  std::string comment;     // the block's bytes without the final NUL
  DWORD commentBytes = 0;  // the whole block
  bool commentNulEnded = false;
  unsigned commentLocks = 0;
  unsigned dibLocks = 0;
  std::size_t blocksLeft = 0;  // beyond the DIB and the comment, after the reader went
  std::size_t locksLeft = 0;   // beyond the comment block's
  std::size_t filesLeft = 0;

  // Colour index of pixel (x, y), y = 0 being the image's top row.
  unsigned Pixel(unsigned x, unsigned y) const {
    const DWORD rowBytes = DibRowBytes(header.biWidth, header.biBitCount);
    const std::size_t row =
        static_cast<std::size_t>(header.biHeight - 1 - static_cast<LONG>(y)) * rowBytes;
    switch (header.biBitCount) {
      case 8: return bits[row + x];
      case 4: return (bits[row + x / 2] >> (x % 2 == 0 ? 4 : 0)) & 0x0F;
      default: return (bits[row + x / 8] >> (7 - x % 8)) & 1;
    }
  }
  std::vector<unsigned> Row(unsigned y) const {
    std::vector<unsigned> out;
    for (unsigned x = 0; x < static_cast<unsigned>(header.biWidth); ++x) out.push_back(Pixel(x, y));
    return out;
  }
};

// The reader is a fresh one, or the one given (to read with it again).
inline GifResult LoadGifBytes(const std::vector<BYTE>& file, int nImage = 0,
                              CGifReader* pReader = nullptr) {
  const std::size_t blocksBefore = kernel::BlockCount();
  const std::size_t locksBefore = kernel::LockCount();
  const std::size_t filesBefore = kernel::OpenFileCount();
  GifResult r;
  HGLOBAL hDIB = nullptr;
  char* lpComment = reinterpret_cast<char*>(&r);  // ReadGif must clear it
  {
    const testing_support::MemoryFile mf("/memory/test.gif", file);
    std::optional<CGifReader> own;
    if (pReader == nullptr) pReader = &own.emplace();
    hDIB = pReader->ReadGif(mf.path(), nImage, &lpComment);
  }
  r.blocksLeft = kernel::BlockCount() - blocksBefore - (hDIB != nullptr) - (lpComment != nullptr);
  r.locksLeft = kernel::LockCount() - locksBefore - (lpComment != nullptr);
  r.filesLeft = kernel::OpenFileCount() - filesBefore;
  if (hDIB != nullptr) {
    r.hasDib = true;
    r.dibLocks = kernel::LockCountOf(hDIB);
    r.dibBytes = GlobalSize(hDIB);
    const auto* p = static_cast<const BYTE*>(GlobalLock(hDIB));
    std::memcpy(&r.header, p, sizeof r.header);
    const DWORD offset = DibBitsOffset(&r.header);
    for (DWORD i = 0; i < DibColorCount(&r.header); ++i) {
      RGBQUAD q;
      std::memcpy(&q, p + r.header.biSize + 4 * i, 4);
      r.colors.push_back(q);
    }
    if (offset <= r.dibBytes) r.bits.assign(p + offset, p + r.dibBytes);
    GlobalUnlock(hDIB);
    GlobalFree(hDIB);
  }
  if (lpComment != nullptr) {
    r.hasComment = true;
    const HGLOBAL hComment = GlobalHandle(lpComment);
    r.commentLocks = kernel::LockCountOf(hComment);
    r.commentBytes = GlobalSize(hComment);
    if (r.commentBytes > 0) {
      r.comment.assign(lpComment, r.commentBytes - 1);
      r.commentNulEnded = lpComment[r.commentBytes - 1] == '\0';
    }
    GlobalUnlock(hComment);
    GlobalFree(hComment);
  }
  return r;
}

}  // namespace gif_test
