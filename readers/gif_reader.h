// Reads one image of a GIF file, chosen by its number, into a packed DIB,
// with the text of its comment extensions.
#pragma once

#include "platform/kernel/kernel.h"

// Results of DecodeImage.
inline constexpr int GIF_DECODED = 0;          // end code met, or the data ran out
inline constexpr int GIF_NO_CODE_SIZE = -1;    // the minimum code size byte is missing
inline constexpr int GIF_NO_MEMORY = -2;       // a work area could not be had
inline constexpr int GIF_BAD_CODE_SIZE = -20;  // the minimum code size lies outside 2 to 9

inline constexpr UINT GIF_BUFFER_BYTES = 20000;
// Set in the count GatherData gives once the image data has ended.
inline constexpr DWORD GIF_DATA_ENDED = 0x80000000u;
// The line buffer holds at least this many pixels, more for wider images.
inline constexpr DWORD GIF_LINE_PIXELS = 16384;
inline constexpr int GIF_TABLE_CODES = 4096;

class CGifReader {
 public:
  CGifReader();
  ~CGifReader();
  CGifReader(const CGifReader&) = delete;
  CGifReader& operator=(const CGifReader&) = delete;

  // The DIB of image number nImage, or 0. *lplpComment is set to null on
  // entry and to the comment text block once comment text is read; the
  // block belongs to the caller, also when the result is 0. It stays
  // locked: the caller finds it again from its address to free it. An
  // image too large for a device bitmap is refused before it is decoded,
  // and then no comment is handed over either.
  HGLOBAL ReadGif(LPCSTR lpszPath, int nImage, char** lplpComment);
  // The same on a file already open (bytes served from memory, say); the
  // reader closes it.
  HGLOBAL ReadGifFile(HFILE hFile, int nImage, char** lplpComment);

  // The next byte of the file, 0 to 255, or -1 when there is none.
  int GetByte() {
    if (m_nBufCount == 0) {
      FillBuffer();
      if (m_nBufCount == 0) return -1;
    }
    --m_nBufCount;
    return m_lpBuffer[m_nBufPos++];
  }
  void CloseFile();

  // The LZW half (gif_decoder.cpp, its data in through gif_codes.cpp).
  int DecodeImage(int nWidth);
  void InitDecoder(int nMinCodeSize);
  // The next code, 0 to 4095, or -1 when the image data has ended, taken a
  // byte at a time. DecodeImage itself cuts its codes from whole chunks of
  // data.
  int GetCode();
  // Stores one line at the row cursor and moves the cursor on; 1 when the
  // line was stored, 0 when its row lies outside the image.
  int PutLine(const BYTE* lpPixels, DWORD nCount);
  int StoreRow(DWORD nRow, const BYTE* lpPixels, DWORD nCount);
  // Whether every row of the image has been stored, so that no line still
  // to come can change the DIB.
  bool RowsComplete() const;

  // Row cursor. It stops just past the largest image rather than wrap.
  DWORD m_nRow = 0;
  int m_nPass = 0;
  WORD m_nLines = 0;
  BOOL m_bInterlaced = FALSE;
  HFILE m_hFile = 0;
  int m_nBufCount = 0;
  UINT m_nBufPos = 0;
  BYTE* m_lpBuffer = nullptr;
  WORD m_nWidth = 0;
  WORD m_nHeight = 0;
  int m_nColors = 0;
  // A 65535-pixel row pads to 65536 pixels: 32 bits wide.
  DWORD m_nPaddedWidth = 0;
  WORD m_nRows = 0;
  BYTE* m_lpBits = nullptr;
  int m_nPixelsPerByte = 1;
  int m_nPixelMask = 0;
  int m_nShift = 0;
  DWORD m_nBytesPerRow = 0;
  BYTE m_globalColors[768] = {};
  BYTE m_keepMask[8] = {};
  BYTE m_pixelShift[8] = {};

  // Decoder state.
  int m_nCodeSize = 0;
  int m_nClearCode = 0;
  int m_nEndCode = 0;
  int m_nFirstFree = 0;
  int m_nCodeLimit = 0;
  int m_nNextCode = 0;
  int m_nBlockLeft = 0;
  int m_nBitsLeft = 0;
  BYTE m_curByte = 0;
  BYTE m_block[257] = {};
  const BYTE* m_lpBlockPos = m_block;

 private:
  void FillBuffer();
  // Copies up to cb bytes of the file to lpDest: the count copied.
  DWORD ReadBytes(BYTE* lpDest, DWORD cb);
  void SkipBytes(DWORD cb);
  // Skips data sub-blocks up to and including the terminator.
  void SkipSubBlocks();
  // FALSE when the comment block cannot be had or grown.
  BOOL GatherComment();
  // Whether the packing tables and colour count are those the reader lays
  // out for 16 or 2 colours.
  bool StandardPacking() const;
  // The first byte of a row of the DIB.
  BYTE* RowBits(DWORD nRow) const;
  // Moves the row cursor on by one line, through the interlace passes.
  void AdvanceRow();
  // Releases the comment text gathered so far and clears the pointer.
  void FreeComment();
  // Lays out the DIB for the chosen image and decodes it into it: the
  // unlocked block, or 0 when memory fails or, with *pbUnshowable set,
  // when no device bitmap of the image's size can be made.
  HGLOBAL ReadImage(WORD wWidth, WORD wHeight, BYTE bPacked, bool* pbUnshowable);
  // Takes the next byte of the image data into m_curByte; FALSE at the end.
  bool TakeByte();
  // Appends whole data sub-blocks to lpData, which holds nHeld bytes, while
  // another fits in nRoom: the count it then holds, with GIF_DATA_ENDED set
  // once the data has ended.
  DWORD GatherData(BYTE* lpData, DWORD nHeld, DWORD nRoom);

  HGLOBAL m_hBuffer = nullptr;
  char** m_lplpComment = nullptr;
  DWORD m_cbComment = 0;
};
