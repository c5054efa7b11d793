#include "doc/kelvoran_doc.h"

#include "doc/dib.h"
#include "readers/bmp_reader.h"
#include "readers/gif_reader.h"
#include "readers/pds_reader.h"
#include "res/resource.h"

#include <cstring>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr std::size_t kSniffBytes = 500;

// The extensions are matched without regard to case on the path as it
// stands: on Linux the path keeps its case for opening.
bool PathContains(const char* path, const char* upperNeedle) {
  const std::size_t n = std::strlen(upperNeedle);
  for (const char* p = path; *p != '\0'; ++p) {
    std::size_t i = 0;
    while (i < n && p[i] != '\0') {
      const char c = p[i] >= 'a' && p[i] <= 'z' ? static_cast<char>(p[i] - 'a' + 'A') : p[i];
      if (c != upperNeedle[i]) break;
      ++i;
    }
    if (i == n) return true;
  }
  return false;
}

}  // namespace

CKelvoranDoc::CKelvoranDoc() = default;

CKelvoranDoc::~CKelvoranDoc() { ReleaseImage(); }

BOOL CKelvoranDoc::OnNewDocument() {
  if (!CDocument::OnNewDocument()) return FALSE;
  ReleaseImage();
  m_bFromFile = FALSE;
  return TRUE;
}

BOOL CKelvoranDoc::OnOpenDocument(LPCSTR lpszPathName) {
  BOOL bResult = TRUE;
  if (LoadImageFile(lpszPathName)) {
    SetPathName(lpszPathName, TRUE);
  } else {
    std::string text;
    AfxFormatString1(text, IDS_UNKNOWN_FORMAT, lpszPathName);
    AfxMessageBox(text.c_str(), MB_ICONSTOP, 0);
    bResult = FALSE;
  }
  m_bFromFile = TRUE;
  return bResult;
}

BOOL CKelvoranDoc::LoadImageFile(LPCSTR lpszPathName) {
  BeginWaitCursor();
  BOOL bResult = FALSE;
  if (lpszPathName == nullptr || std::strlen(lpszPathName) > MAX_IMAGE_PATH) {
    // Too long to hold: refused like a file that is not identified, so an
    // image held from before stays.
    m_nFormat = FORMAT_UNKNOWN;
  } else {
    std::strcpy(m_szImagePath, lpszPathName);
    DetectFormat();
    switch (m_nFormat) {
      case FORMAT_GIF: bResult = LoadGif(); break;
      case FORMAT_BMP: bResult = LoadBmp(); break;
      case FORMAT_PDS: bResult = LoadPds(); break;
      default: break;
    }
  }
  EndWaitCursor();
  return bResult;
}

namespace {

// What the name tells: a bitmap is known by its name alone.
int FormatOfName(const char* path) {
  if (PathContains(path, ".BMP") || PathContains(path, ".DIB") || PathContains(path, ".RLE")) {
    return FORMAT_BMP;
  }
  if (PathContains(path, ".GIF")) return FORMAT_GIF;
  return FORMAT_UNKNOWN;
}

// What the first bytes tell; `text` holds kSniffBytes of them, the rest of
// a shorter file 0, and is made into one upper-case text of 499 characters.
int FormatOfHead(char* text) {
  for (std::size_t i = 0; i < kSniffBytes - 1; ++i) {
    if (text[i] == '\0') text[i] = ' ';
  }
  text[kSniffBytes - 1] = '\0';
  AnsiUpper(text);
  if (std::strncmp(text, "GIF8", 4) == 0) return FORMAT_GIF;
  if (std::strstr(text, "SFDU_LABEL") != nullptr) return FORMAT_PDS;
  return FORMAT_UNKNOWN;
}

}  // namespace

void CKelvoranDoc::DetectFormat() {
  // The name decides first.
  m_nFormat = FormatOfName(m_szImagePath);
  if (m_nFormat != FORMAT_UNKNOWN) return;

  const HGLOBAL hBuffer = GlobalAlloc(GHND, kSniffBytes);
  if (hBuffer == nullptr) return;
  auto* text = static_cast<char*>(GlobalLock(hBuffer));
  const HFILE hFile = _lopen(m_szImagePath, OF_READ);
  if (hFile != HFILE_ERROR) {
    // How many bytes came does not matter: the rest stays 0.
    _lread(hFile, text, kSniffBytes);
    _lclose(hFile);
    m_nFormat = FormatOfHead(text);
  }
  GlobalUnlock(hBuffer);
  GlobalFree(hBuffer);
}

int CKelvoranDoc::DetectFileFormat(LPCSTR lpszPathName) {
  if (lpszPathName == nullptr) return FORMAT_UNKNOWN;
  const int nFormat = FormatOfName(lpszPathName);
  if (nFormat != FORMAT_UNKNOWN) return nFormat;
  // The kernel's files and blocks belong to the program's one thread: the
  // head is read straight from the system here.
  const int fd = open(lpszPathName, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return FORMAT_UNKNOWN;
  char text[kSniffBytes] = {};
  std::size_t got = 0;
  while (got < kSniffBytes) {
    const ssize_t n = read(fd, text + got, kSniffBytes - got);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  close(fd);
  return FormatOfHead(text);
}

BOOL CKelvoranDoc::FinishLoad() {
  if (m_hDIB == nullptr) return FALSE;
  m_hPalette = MakeDibPaletteFromHandle(m_hDIB);
  if (m_hPalette == nullptr) {
    ReleaseImage();
    return FALSE;
  }
  m_hBitmap = MakeDeviceBitmap(m_hDIB, m_hPalette);
  if (m_hBitmap == nullptr) {
    ReleaseImage();
    return FALSE;
  }
  m_bLoaded = TRUE;
  return TRUE;
}

BOOL CKelvoranDoc::LoadGif() {
  CGifReader reader;
  ReleaseImage();
  m_hDIB = reader.ReadGif(m_szImagePath, 0, &m_lpComment);
  return FinishLoad();
}

BOOL CKelvoranDoc::LoadBmp() {
  ReleaseImage();
  m_hDIB = ReadBmpFile(m_szImagePath);
  return FinishLoad();
}

BOOL CKelvoranDoc::LoadPds() {
  PdsImageInfo info;
  ReleaseImage();
  m_hDIB = ReadPds(m_szImagePath, &info);
  return FinishLoad();
}

void CKelvoranDoc::ReleaseImage() {
  if (m_hPalette != nullptr) DeleteObject(m_hPalette);
  if (m_hBitmap != nullptr) DeleteObject(m_hBitmap);
  if (m_hDIB != nullptr) GlobalFree(m_hDIB);
  if (m_lpComment != nullptr) {
    // The comment block is kept locked and known only by its address.
    const HGLOBAL hComment = GlobalHandle(m_lpComment);
    GlobalUnlock(hComment);
    GlobalFree(hComment);
  }
  m_bLoaded = FALSE;
  m_hPalette = nullptr;
  m_hBitmap = nullptr;
  m_hDIB = nullptr;
  m_lpComment = nullptr;
}

CSize CKelvoranDoc::GetImageSize() const {
  if (!m_bLoaded) return {0, 0};
  BITMAPINFOHEADER bi;
  if (!GetDibHeader(m_hDIB, &bi)) return {0, 0};
  // Full sizes, so wide and tall images scroll whole; a top-down DIB
  // counts its height's magnitude.
  return {bi.biWidth, static_cast<LONG>(DibRows(bi))};
}
