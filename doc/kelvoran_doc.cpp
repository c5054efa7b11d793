#include "doc/kelvoran_doc.h"

#include "doc/dib.h"
#include "platform/kernel/kernel.h"
#include "res/resource.h"

#include <cstring>
#include <string>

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
    // A file that cannot be read at all says why; every other failure has
    // the one message.
    std::string text;
    if (m_loadStatus == LoadStatus::kUnreadable) {
      AfxFormatString2(text, IDS_CANNOT_READ, lpszPathName, std::strerror(m_nSystemError));
    } else {
      AfxFormatString1(text, IDS_UNKNOWN_FORMAT, lpszPathName);
    }
    AfxMessageBox(text.c_str(), MB_ICONSTOP, 0);
    bResult = FALSE;
  }
  m_bFromFile = TRUE;
  return bResult;
}

BOOL CKelvoranDoc::LoadImageFile(LPCSTR lpszPathName) {
  BeginWaitCursor();
  const kernel::CLimitsScope limits(m_limits.value_or(kernel::CurrentLimits()));
  m_pLimits = &limits;
  m_loadStatus = LoadStatus::kUnknownFormat;
  m_nSystemError = 0;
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
      default:
        // Not identified: the image held from before stays; only a file
        // that cannot be opened is told apart.
        if (const int nError = kernel::OpenError(m_szImagePath); nError != 0) {
          m_loadStatus = LoadStatus::kUnreadable;
          m_nSystemError = nError;
        }
        break;
    }
  }
  m_pLimits = nullptr;
  EndWaitCursor();
  return bResult;
}

void CKelvoranDoc::DetectFormat() { m_nFormat = DetectFormatOfFile(m_szImagePath); }

int CKelvoranDoc::DetectFileFormat(LPCSTR lpszPathName) {
  return DetectFormatOfFileOnAnyThread(lpszPathName);
}

BOOL CKelvoranDoc::LoadAs(int nFormat) {
  ReleaseImage();
  const LoadedImage image =
      ReadImageFromPath(m_szImagePath, nFormat, m_limits.value_or(kernel::CurrentLimits()));
  m_hDIB = image.hDIB;
  m_lpComment = image.lpComment;
  m_loadStatus = image.status;
  m_nSystemError = image.nSystemError;
  if (m_hDIB == nullptr) return FALSE;
  m_hPalette = MakeDibPaletteFromHandle(m_hDIB);
  if (m_hPalette != nullptr) m_hBitmap = MakeDeviceBitmap(m_hDIB, m_hPalette);
  if (m_hBitmap == nullptr) {
    const bool bSize = m_pLimits != nullptr && m_pLimits->SizeRefused();
    ReleaseImage();
    m_loadStatus = bSize ? LoadStatus::kOverLimits : LoadStatus::kDamaged;
    return FALSE;
  }
  m_bLoaded = TRUE;
  return TRUE;
}

BOOL CKelvoranDoc::LoadGif() { return LoadAs(FORMAT_GIF); }

BOOL CKelvoranDoc::LoadBmp() { return LoadAs(FORMAT_BMP); }

BOOL CKelvoranDoc::LoadPds() { return LoadAs(FORMAT_PDS); }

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
