// The image document: holds the one open image (packed DIB, palette,
// device bitmap, comment text), identifies a file's format and runs the
// matching reader.
#pragma once

#include "doc/image_load.h"
#include "platform/framework/document.h"
#include "platform/gdi/gdi.h"
#include "platform/kernel/limits.h"

#include <optional>

class CDC;

// Linux paths are longer than the original 128-byte buffer allowed; paths
// of up to this many bytes are held, longer ones refused.
inline constexpr std::size_t MAX_IMAGE_PATH = 4095;

class CKelvoranDoc : public CDocument {
 public:
  CKelvoranDoc();
  ~CKelvoranDoc() override;

  BOOL OnNewDocument() override;
  BOOL OnOpenDocument(LPCSTR lpszPathName) override;
  // The path names what is shown only while an image is loaded.
  BOOL HoldsPathContents() const override { return m_bLoaded; }

  void ReleaseImage();
  BOOL LoadImageFile(LPCSTR lpszPathName);
  void DetectFormat();
  // The format DetectFormat finds for a file, by its name or else its
  // first bytes, read straight from the system: it touches nothing of a
  // document or the kernel's state, so it may run on any thread.
  static int DetectFileFormat(LPCSTR lpszPathName);
  BOOL LoadGif();
  BOOL LoadBmp();
  BOOL LoadPds();
  // The image's full width and height, or (0, 0) when none is loaded.
  CSize GetImageSize() const;

  // The limits of the loads to come; without any, the kernel's as they
  // stand when a load begins.
  void SetLoadLimits(const kernel::Limits& limits) { m_limits = limits; }
  // How the last load attempt ended, and the system's reason when the file
  // could not be read at all.
  LoadStatus GetLoadStatus() const { return m_loadStatus; }
  int GetLoadSystemError() const { return m_nSystemError; }

  // Painting; these live with the shell, which has device contexts.
  void PaintImage(CDC* pDC);
  BOOL DrawDeviceBitmap(CDC* pDC, HBITMAP hBitmap, DWORD dwRop);
  BOOL DrawDibBits(CDC* pDC, int nWidth, int nHeight, HGLOBAL hDIB);

  char m_szImagePath[MAX_IMAGE_PATH + 1] = {};
  int m_nFormat = FORMAT_UNKNOWN;
  BOOL m_bLoaded = FALSE;
  BOOL m_bFromFile = FALSE;
  HPALETTE m_hPalette = nullptr;
  HGLOBAL m_hDIB = nullptr;
  HBITMAP m_hBitmap = nullptr;
  char* m_lpComment = nullptr;

 private:
  // Reads m_szImagePath with the reader of nFormat and makes the palette
  // and the device bitmap: the steps every loader shares.
  BOOL LoadAs(int nFormat);

  std::optional<kernel::Limits> m_limits;
  const kernel::CLimitsScope* m_pLimits = nullptr;  // the limits of the load under way
  LoadStatus m_loadStatus = LoadStatus::kUnknownFormat;
  int m_nSystemError = 0;
};
