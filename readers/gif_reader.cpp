#include "readers/gif_reader.h"

#include "doc/dib.h"
#include "platform/gdi/gdi.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int kTrailer = 0x3B;
constexpr int kExtension = 0x21;
constexpr int kImageSeparator = 0x2C;
constexpr int kCommentLabel = 0xFE;

constexpr BYTE kColorTableFlag = 0x80;
constexpr BYTE kInterlaceFlag = 0x40;

// Closes the reader's file on every way out of ReadGif.
class FileCloser {
 public:
  explicit FileCloser(CGifReader& reader) : reader_(reader) {}
  ~FileCloser() { reader_.CloseFile(); }
  FileCloser(const FileCloser&) = delete;
  FileCloser& operator=(const FileCloser&) = delete;

 private:
  CGifReader& reader_;
};

// Colour count of the DIB from the global table's entries: 2 stays 2, up
// to 16 becomes 16, more becomes 256.
int ColorCountFor(int nEntries) {
  if (nEntries > 16) return 256;
  if (nEntries > 2) return 16;
  return nEntries;
}

}  // namespace

CGifReader::CGifReader() {
  m_hBuffer = GlobalAlloc(GMEM_MOVEABLE, GIF_BUFFER_BYTES);
  if (m_hBuffer != nullptr) m_lpBuffer = static_cast<BYTE*>(GlobalLock(m_hBuffer));
}

CGifReader::~CGifReader() {
  CloseFile();
  if (m_hBuffer != nullptr) {
    GlobalUnlock(m_hBuffer);
    GlobalFree(m_hBuffer);
  }
}

void CGifReader::CloseFile() {
  if (m_hFile != 0) _lclose(m_hFile);
  m_hFile = 0;
}

void CGifReader::FillBuffer() {
  m_nBufPos = 0;
  m_nBufCount = 0;
  if (m_lpBuffer == nullptr || m_hFile == 0) return;
  const UINT cb = _lread(m_hFile, m_lpBuffer, GIF_BUFFER_BYTES);
  // A failing read counts as a read of nothing.
  if (cb <= GIF_BUFFER_BYTES) m_nBufCount = static_cast<int>(cb);
}

DWORD CGifReader::ReadBytes(BYTE* lpDest, DWORD cb) {
  DWORD nDone = 0;
  while (nDone < cb) {
    if (m_nBufCount == 0) {
      FillBuffer();
      if (m_nBufCount == 0) break;
    }
    const DWORD n = std::min<DWORD>(cb - nDone, static_cast<DWORD>(m_nBufCount));
    std::memcpy(lpDest + nDone, m_lpBuffer + m_nBufPos, n);
    nDone += n;
    m_nBufPos += n;
    m_nBufCount -= static_cast<int>(n);
  }
  return nDone;
}

void CGifReader::SkipBytes(DWORD cb) {
  while (cb > 0) {
    if (m_nBufCount == 0) {
      FillBuffer();
      if (m_nBufCount == 0) return;
    }
    const DWORD n = std::min<DWORD>(cb, static_cast<DWORD>(m_nBufCount));
    m_nBufPos += n;
    m_nBufCount -= static_cast<int>(n);
    cb -= n;
  }
}

void CGifReader::SkipSubBlocks() {
  for (;;) {
    const int nCount = GetByte();
    if (nCount <= 0) return;
    SkipBytes(static_cast<DWORD>(nCount));
  }
}

BOOL CGifReader::GatherComment() {
  for (;;) {
    const int nCount = GetByte();
    if (nCount <= 0) return TRUE;
    const DWORD cb = static_cast<DWORD>(nCount);
    const std::uint64_t cbNew = std::uint64_t{m_cbComment} + cb + 1;
    if (cbNew > 0xFFFFFFFFu) return FALSE;

    BYTE* lpText = nullptr;
    if (*m_lplpComment == nullptr) {
      const HGLOBAL hText = GlobalAlloc(GMEM_MOVEABLE, cb + 1);
      if (hText == nullptr) return FALSE;
      lpText = static_cast<BYTE*>(GlobalLock(hText));
    } else {
      // The block is kept locked; a locked block cannot grow.
      const HGLOBAL hText = GlobalHandle(*m_lplpComment);
      GlobalUnlock(hText);
      const HGLOBAL hGrown = GlobalReAlloc(hText, static_cast<DWORD>(cbNew), GMEM_MOVEABLE);
      // A failed growth leaves the old block with the text so far.
      lpText = static_cast<BYTE*>(GlobalLock(hGrown != nullptr ? hGrown : hText));
      *m_lplpComment = reinterpret_cast<char*>(lpText);
      if (hGrown == nullptr) return FALSE;
    }
    *m_lplpComment = reinterpret_cast<char*>(lpText);

    const DWORD nRead = ReadBytes(lpText + m_cbComment, cb);
    // Bytes the file does not hold are the low byte of the end-of-input
    // value; the next count read then ends the extension.
    std::memset(lpText + m_cbComment + nRead, 0xFF, cb - nRead);
    lpText[m_cbComment + cb] = 0;
    m_cbComment += cb;
  }
}

void CGifReader::FreeComment() {
  if (*m_lplpComment == nullptr) return;
  const HGLOBAL hText = GlobalHandle(*m_lplpComment);
  GlobalUnlock(hText);
  GlobalFree(hText);
  *m_lplpComment = nullptr;
}

HGLOBAL CGifReader::ReadGif(LPCSTR lpszPath, int nImage, char** lplpComment) {
  *lplpComment = nullptr;
  if (m_lpBuffer == nullptr) return nullptr;
  OFSTRUCT of;
  const HFILE hFile = OpenFile(lpszPath, &of, OF_READ);
  if (hFile == HFILE_ERROR) return nullptr;
  return ReadGifFile(hFile, nImage, lplpComment);
}

HGLOBAL CGifReader::ReadGifFile(HFILE hFile, int nImage, char** lplpComment) {
  m_hFile = hFile;
  const FileCloser closer(*this);
  m_nRow = 0;
  m_nPass = 0;
  m_nBufCount = 0;
  m_nBufPos = 0;
  *lplpComment = nullptr;
  m_lplpComment = lplpComment;
  m_cbComment = 0;
  long nImageCount = -1;
  HGLOBAL hResult = nullptr;

  if (m_lpBuffer == nullptr) return nullptr;

  // Signature and version: "GIF", two digits and a letter-like byte.
  BYTE header[6];
  if (ReadBytes(header, sizeof header) != sizeof header) return nullptr;
  if (header[0] != 'G' || header[1] != 'I' || header[2] != 'F') return nullptr;
  if (header[3] < '0' || header[3] > '9' || header[4] < '0' || header[4] > '9') return nullptr;
  if (header[5] < 0x41 || header[5] > 0x7A) return nullptr;

  // Logical screen descriptor: only the packed fields count.
  BYTE screen[7];
  if (ReadBytes(screen, sizeof screen) != sizeof screen) return nullptr;
  if ((screen[4] & kColorTableFlag) == 0) return nullptr;
  const DWORD nGlobalEntries = DWORD{2} << (screen[4] & 7);
  std::memset(m_globalColors, 0, sizeof m_globalColors);
  if (ReadBytes(m_globalColors, 3 * nGlobalEntries) != 3 * nGlobalEntries) return nullptr;
  m_nColors = ColorCountFor(static_cast<int>(nGlobalEntries));

  BOOL bFailed = FALSE;
  for (bool bMore = true; bMore && !bFailed;) {
    switch (GetByte()) {
      case kExtension:
        if (GetByte() == kCommentLabel) {
          bFailed = !GatherComment();
        } else {
          SkipSubBlocks();
        }
        break;
      case kImageSeparator: {
        ++nImageCount;
        BYTE desc[9];
        if (ReadBytes(desc, sizeof desc) != sizeof desc) {
          bMore = false;
          break;
        }
        const WORD wWidth = static_cast<WORD>(desc[4] | desc[5] << 8);
        const WORD wHeight = static_cast<WORD>(desc[6] | desc[7] << 8);
        const BYTE bPacked = desc[8];
        if (nImageCount != nImage) {
          if ((bPacked & kColorTableFlag) != 0) SkipBytes(DWORD{6} << (bPacked & 7));
          SkipBytes(1);  // the minimum code size
          SkipSubBlocks();
        } else {
          bool bUnshowable = false;
          hResult = ReadImage(wWidth, wHeight, bPacked, &bUnshowable);
          if (bUnshowable) {
            // Refused before any pixel is read, the text with it: the same
            // end as a load that made the DIB and then no device bitmap.
            FreeComment();
            return nullptr;
          }
          bFailed = hResult == nullptr;
        }
        break;
      }
      case kTrailer:
      default:  // the end of the file, or a byte that starts no block: no trailer needed
        bMore = false;
        break;
    }
  }

  if (bFailed && hResult != nullptr) {
    GlobalFree(hResult);
    hResult = nullptr;
  }
  return hResult;
}

HGLOBAL CGifReader::ReadImage(WORD wWidth, WORD wHeight, BYTE bPacked, bool* pbUnshowable) {
  m_nWidth = wWidth;
  m_nLines = wHeight;
  m_nHeight = wHeight;
  m_nRows = wHeight;
  m_bInterlaced = (bPacked & kInterlaceFlag) != 0 ? TRUE : FALSE;

  switch (m_nColors) {
    case 256:
      m_nPixelsPerByte = 1;
      m_nShift = 0;
      m_nPaddedWidth = (DWORD{wWidth} + 3) & ~DWORD{3};
      break;
    case 16:
      m_nPixelsPerByte = 2;
      m_nShift = 1;
      m_nPaddedWidth = (DWORD{wWidth} + 7) & ~DWORD{7};
      m_keepMask[0] = 0x0F;
      m_keepMask[1] = 0xF0;
      m_pixelShift[0] = 4;
      m_pixelShift[1] = 0;
      break;
    default:  // 2 colours: the leftmost pixel of a byte is bit 7
      m_nPixelsPerByte = 8;
      m_nShift = 3;
      m_nPaddedWidth = (DWORD{wWidth} + 31) & ~DWORD{31};
      for (int k = 0; k < 8; ++k) {
        m_keepMask[k] = static_cast<BYTE>(~(0x80u >> k));
        m_pixelShift[k] = static_cast<BYTE>(7 - k);
      }
      break;
  }
  m_nPixelMask = m_nPixelsPerByte - 1;
  m_nBytesPerRow = m_nPaddedWidth >> m_nShift;

  const DWORD cbTable = 4 * static_cast<DWORD>(m_nColors);
  const DWORD cbHead = sizeof(BITMAPINFOHEADER) + cbTable;
  // At most 65536 bytes a row times 65535 rows: this fits 32 bits, and the
  // memory cap decides whether the block can be had.
  const std::uint64_t cbImage = std::uint64_t{m_nBytesPerRow} * wHeight;
  if (cbHead + cbImage > 0xFFFFFFFFu) return nullptr;

  HGLOBAL hDIB = GlobalAlloc(GHND, cbHead);
  if (hDIB == nullptr) return nullptr;
  auto* lpHeader = static_cast<BITMAPINFOHEADER*>(GlobalLock(hDIB));
  lpHeader->biSize = sizeof(BITMAPINFOHEADER);
  lpHeader->biWidth = wWidth;
  lpHeader->biHeight = wHeight;
  lpHeader->biPlanes = 1;
  lpHeader->biBitCount = static_cast<WORD>(8 / m_nPixelsPerByte);
  lpHeader->biCompression = BI_RGB;
  lpHeader->biSizeImage = static_cast<DWORD>(cbImage);
  lpHeader->biClrUsed = static_cast<DWORD>(m_nColors);
  lpHeader->biClrImportant = static_cast<DWORD>(m_nColors);

  auto* lpColors = reinterpret_cast<RGBQUAD*>(reinterpret_cast<BYTE*>(lpHeader) + lpHeader->biSize);
  if ((bPacked & kColorTableFlag) == 0) {
    // Entries beyond the global table's size are m_globalColors' zeros: black.
    for (int i = 0; i < m_nColors; ++i) {
      lpColors[i] =
          RGBQUAD{m_globalColors[3 * i + 2], m_globalColors[3 * i + 1], m_globalColors[3 * i], 0};
    }
  } else {
    // A local table gives the colours; the count stays the global one's.
    const int nLocal = 2 << (bPacked & 7);
    for (int i = 0; i < nLocal; ++i) {
      BYTE rgb[3] = {0, 0, 0};
      ReadBytes(rgb, sizeof rgb);
      if (i < m_nColors) lpColors[i] = RGBQUAD{rgb[2], rgb[1], rgb[0], 0};
    }
  }
  GlobalUnlock(hDIB);

  const HGLOBAL hGrown =
      GlobalReAlloc(hDIB, static_cast<DWORD>(cbHead + cbImage), GMEM_MOVEABLE | GMEM_ZEROINIT);
  if (hGrown == nullptr) {
    GlobalFree(hDIB);
    return nullptr;
  }
  hDIB = hGrown;
  // An image whose device bitmap cannot be made is never shown: the load
  // would end with nothing held, so nothing is decoded. Images without
  // rows or columns decode nothing anyway and are left to the caller.
  if (wWidth > 0 && wHeight > 0 && !gdi::DeviceBitmapFits(wWidth, wHeight)) {
    GlobalFree(hDIB);
    *pbUnshowable = true;
    return nullptr;
  }
  m_lpBits = static_cast<BYTE*>(GlobalLock(hDIB)) + cbHead;
  const int nResult = DecodeImage(wWidth);
  GlobalUnlock(hDIB);
  m_lpBits = nullptr;
  if (nResult == GIF_NO_MEMORY) {
    GlobalFree(hDIB);
    return nullptr;
  }
  return hDIB;
}
