// The document's painting: the device bitmap, or the DIB itself when there
// is none, copied to a device context at logical (0, 0).
#include "doc/dib.h"
#include "doc/kelvoran_doc.h"
#include "platform/framework/afxwin.h"

void CKelvoranDoc::PaintImage(CDC* pDC) {
  if (!m_bLoaded) return;
  // Selected as a background palette; realizing is the view's business.
  CPalette* pOldPalette = pDC->SelectPalette(CPalette::FromHandle(m_hPalette), TRUE);
  if (m_hBitmap != nullptr) {
    DrawDeviceBitmap(pDC, m_hBitmap, SRCCOPY);
  } else if (m_hDIB != nullptr) {
    BITMAPINFOHEADER bi;
    if (GetDibHeader(m_hDIB, &bi)) {
      // The full width and height, so images beyond 32767 pixels paint whole.
      DrawDibBits(pDC, static_cast<int>(bi.biWidth), static_cast<int>(DibRows(bi)), m_hDIB);
    }
  }
  if (pOldPalette != nullptr) pDC->SelectPalette(pOldPalette, FALSE);
}

BOOL CKelvoranDoc::DrawDeviceBitmap(CDC* pDC, HBITMAP hBitmap, DWORD dwRop) {
  CDC memDC;
  if (!memDC.CreateCompatibleDC(pDC)) return FALSE;
  BITMAP bm{};
  GetObject(hBitmap, sizeof bm, &bm);
  memDC.SelectObject(hBitmap);
  const BOOL bResult = pDC->BitBlt(0, 0, bm.bmWidth, bm.bmHeight, &memDC, 0, 0, dwRop);
  memDC.DeleteDC();
  return bResult;
}

BOOL CKelvoranDoc::DrawDibBits(CDC* pDC, int nWidth, int nHeight, HGLOBAL hDIB) {
  auto* lpDib = static_cast<BYTE*>(GlobalLock(hDIB));
  if (lpDib == nullptr) return FALSE;
  const auto* lpInfo = reinterpret_cast<const BITMAPINFO*>(lpDib);
  const BYTE* lpBits = lpDib + lpInfo->bmiHeader.biSize + DibColorTableBytes(&lpInfo->bmiHeader);
  SetDIBitsToDevice(pDC->m_hDC, 0, 0, static_cast<DWORD>(nWidth), static_cast<DWORD>(nHeight), 0, 0, 0,
                    static_cast<UINT>(nHeight), lpBits, lpInfo, DIB_RGB_COLORS);
  GlobalUnlock(hDIB);
  return TRUE;
}
