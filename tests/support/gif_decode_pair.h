// Runs a GIF image decoder on image data alone, with the layout the reader
// would give the image, and keeps everything it leaves: the result, the DIB
// bytes, the row cursor and the rest of the stream. The fast decoder and the
// reference are compared through it.
#pragma once

#include "platform/kernel/kernel.h"
#include "platform/kernel/testing.h"
#include "readers/gif_reader.h"

#include <vector>

namespace gif_test {

// The layout ReadImage gives an image of this size and colour count.
inline void LayOut(CGifReader& r, WORD wWidth, WORD wHeight, int nColors, bool bInterlaced) {
  r.m_nRow = 0;
  r.m_nPass = 0;
  r.m_nWidth = wWidth;
  r.m_nLines = wHeight;
  r.m_nHeight = wHeight;
  r.m_nRows = wHeight;
  r.m_bInterlaced = bInterlaced ? TRUE : FALSE;
  r.m_nColors = nColors;
  switch (nColors) {
    case 256:
      r.m_nPixelsPerByte = 1;
      r.m_nShift = 0;
      r.m_nPaddedWidth = (DWORD{wWidth} + 3) & ~DWORD{3};
      break;
    case 16:
      r.m_nPixelsPerByte = 2;
      r.m_nShift = 1;
      r.m_nPaddedWidth = (DWORD{wWidth} + 7) & ~DWORD{7};
      r.m_keepMask[0] = 0x0F;
      r.m_keepMask[1] = 0xF0;
      r.m_pixelShift[0] = 4;
      r.m_pixelShift[1] = 0;
      break;
    default:
      r.m_nPixelsPerByte = 8;
      r.m_nShift = 3;
      r.m_nPaddedWidth = (DWORD{wWidth} + 31) & ~DWORD{31};
      for (int k = 0; k < 8; ++k) {
        r.m_keepMask[k] = static_cast<BYTE>(~(0x80u >> k));
        r.m_pixelShift[k] = static_cast<BYTE>(7 - k);
      }
      break;
  }
  r.m_nPixelMask = r.m_nPixelsPerByte - 1;
  r.m_nBytesPerRow = r.m_nPaddedWidth >> r.m_nShift;
}

struct DecodeOutcome {
  int nResult = 0;
  std::vector<BYTE> bits;
  DWORD nRow = 0;
  int nPass = 0;
  std::vector<BYTE> rest;  // every byte of the stream after the decoder
};

// Decodes the image data (code size byte and sub-blocks, and whatever
// follows) into a zero DIB of the given layout, from a fresh reader.
template <typename Decode>
DecodeOutcome DecodeWith(const std::vector<BYTE>& data, WORD wWidth, WORD wHeight, int nColors,
                         bool bInterlaced, Decode decode) {
  constexpr const char* kDataPath = "/memory/gif-image-data";
  kernel::RegisterMemoryFile(kDataPath, data);
  DecodeOutcome o;
  {
    CGifReader reader;
    LayOut(reader, wWidth, wHeight, nColors, bInterlaced);
    o.bits.assign(std::size_t{reader.m_nBytesPerRow} * wHeight, 0);
    reader.m_lpBits = o.bits.data();
    OFSTRUCT of;
    reader.m_hFile = OpenFile(kDataPath, &of, OF_READ);
    o.nResult = decode(reader, wWidth);
    o.nRow = reader.m_nRow;
    o.nPass = reader.m_nPass;
    for (int b = reader.GetByte(); b >= 0; b = reader.GetByte()) o.rest.push_back(static_cast<BYTE>(b));
    reader.m_lpBits = nullptr;
  }
  kernel::UnregisterMemoryFile(kDataPath);
  return o;
}

inline int FastDecodeImage(CGifReader& r, int nWidth) { return r.DecodeImage(nWidth); }

inline bool operator==(const DecodeOutcome& a, const DecodeOutcome& b) {
  return a.nResult == b.nResult && a.bits == b.bits && a.nRow == b.nRow && a.nPass == b.nPass &&
         a.rest == b.rest;
}

}  // namespace gif_test
