#include "doc/image_load.h"

#include "platform/kernel/kernel.h"
#include "readers/bmp_reader.h"
#include "readers/gif_reader.h"
#include "readers/pds_label.h"
#include "readers/pds_reader.h"

#include <algorithm>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace {

// The document reads this many bytes of a file to sniff it; the text it
// makes of them is one shorter.
constexpr std::size_t kSniffBytes = PDS_HEAD_BYTES + 1;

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

// How a reader's result is told: a refusal for size while it ran makes an
// image over the limits, any other failure a damaged one.
LoadedImage Outcome(int nFormat, HGLOBAL hDIB, char* lpComment, const kernel::CLimitsScope& scope) {
  LoadedImage image;
  image.nFormat = nFormat;
  image.hDIB = hDIB;
  image.lpComment = lpComment;
  image.status = hDIB != nullptr       ? LoadStatus::kLoaded
                 : scope.SizeRefused() ? LoadStatus::kOverLimits
                                       : LoadStatus::kDamaged;
  return image;
}

// Reads an open file (which the reader closes) with the reader of nFormat.
LoadedImage ReadOpenFile(HFILE hFile, int nFormat, const kernel::Limits& limits) {
  const kernel::CLimitsScope scope(limits);
  HGLOBAL hDIB = nullptr;
  char* lpComment = nullptr;
  switch (nFormat) {
    case FORMAT_GIF: {
      CGifReader reader;
      hDIB = reader.ReadGifFile(hFile, 0, &lpComment);
      break;
    }
    case FORMAT_PDS: {
      PdsImageInfo info;
      hDIB = ReadPdsFile(hFile, &info);
      break;
    }
    default: _lclose(hFile); break;  // bytes are never taken for a bitmap
  }
  return Outcome(nFormat, hDIB, lpComment, scope);
}

}  // namespace

kernel::Limits HostLoadLimits(std::uint64_t cbHeld, unsigned cbBesideEachPixel) {
  const std::uint64_t cbRoom = cbHeld < kHostLoadBudget ? kHostLoadBudget - cbHeld : 0;
  // No room at all still needs a bound: one byte refuses every image.
  return kernel::Limits{std::max<std::uint64_t>(cbRoom, 1), std::max<std::uint64_t>(cbRoom, 1),
                        cbBesideEachPixel};
}

void FreeLoadedImage(LoadedImage* pImage) {
  if (pImage->hDIB != nullptr) GlobalFree(pImage->hDIB);
  if (pImage->lpComment != nullptr) {
    // The comment block is kept locked and known only by its address.
    const HGLOBAL hComment = GlobalHandle(pImage->lpComment);
    GlobalUnlock(hComment);
    GlobalFree(hComment);
  }
  *pImage = LoadedImage{};
}

int DetectFormatOfHead(std::span<const BYTE> head) {
  // "GIF8" at the head, NULs read as blanks and in any case.
  static constexpr char kGif[] = "GIF8";
  bool bGif = head.size() >= 4;
  for (std::size_t i = 0; bGif && i < 4; ++i) {
    const BYTE c = head[i];
    bGif = (c >= 'a' && c <= 'z' ? static_cast<BYTE>(c - 'a' + 'A') : c) == static_cast<BYTE>(kGif[i]);
  }
  if (bGif) return FORMAT_GIF;
  if (PdsHeadHoldsLabel(head.data(), head.size())) return FORMAT_PDS;
  return FORMAT_UNKNOWN;
}

namespace {

// What the name tells: a bitmap is known by its name alone.
int DetectFormatOfName(LPCSTR lpszPath) {
  if (PathContains(lpszPath, ".BMP") || PathContains(lpszPath, ".DIB") ||
      PathContains(lpszPath, ".RLE")) {
    return FORMAT_BMP;
  }
  if (PathContains(lpszPath, ".GIF")) return FORMAT_GIF;
  return FORMAT_UNKNOWN;
}

}  // namespace

int DetectFormatOfFileOnAnyThread(LPCSTR lpszPath) {
  if (lpszPath == nullptr) return FORMAT_UNKNOWN;
  if (const int nFormat = DetectFormatOfName(lpszPath); nFormat != FORMAT_UNKNOWN) return nFormat;
  const int fd = open(lpszPath, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return FORMAT_UNKNOWN;
  // How many bytes came does not matter: the rest stays 0.
  BYTE head[kSniffBytes] = {};
  std::size_t got = 0;
  while (got < kSniffBytes) {
    const ssize_t n = read(fd, head + got, kSniffBytes - got);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  close(fd);
  return DetectFormatOfHead({head, PDS_HEAD_BYTES});
}

int DetectFormatOfFile(LPCSTR lpszPath) {
  // The name decides first.
  if (const int nFormat = DetectFormatOfName(lpszPath); nFormat != FORMAT_UNKNOWN) return nFormat;

  const HGLOBAL hBuffer = GlobalAlloc(GHND, kSniffBytes);
  if (hBuffer == nullptr) return FORMAT_UNKNOWN;
  auto* head = static_cast<BYTE*>(GlobalLock(hBuffer));
  int nFormat = FORMAT_UNKNOWN;
  const HFILE hFile = _lopen(lpszPath, OF_READ);
  if (hFile != HFILE_ERROR) {
    // How many bytes came does not matter: the rest stays 0.
    _lread(hFile, head, kSniffBytes);
    _lclose(hFile);
    nFormat = DetectFormatOfHead({head, PDS_HEAD_BYTES});
  }
  GlobalUnlock(hBuffer);
  GlobalFree(hBuffer);
  return nFormat;
}

LoadedImage ReadImageFromPath(LPCSTR lpszPath, int nFormat, const kernel::Limits& limits) {
  LoadedImage image;
  image.nFormat = nFormat;
  if (const int nError = kernel::OpenError(lpszPath); nError != 0) {
    image.status = LoadStatus::kUnreadable;
    image.nSystemError = nError;
    return image;
  }
  if (nFormat == FORMAT_UNKNOWN) return image;
  const kernel::CLimitsScope scope(limits);
  HGLOBAL hDIB = nullptr;
  char* lpComment = nullptr;
  switch (nFormat) {
    case FORMAT_GIF: {
      CGifReader reader;
      hDIB = reader.ReadGif(lpszPath, 0, &lpComment);
      break;
    }
    case FORMAT_BMP: hDIB = ReadBmpFile(lpszPath); break;
    default: {
      PdsImageInfo info;
      hDIB = ReadPds(lpszPath, &info);
      break;
    }
  }
  return Outcome(nFormat, hDIB, lpComment, scope);
}

LoadedImage LoadImageFromPath(LPCSTR lpszPath, const kernel::Limits& limits) {
  return ReadImageFromPath(lpszPath, DetectFormatOfFile(lpszPath), limits);
}

LoadedImage LoadImageFromBytes(std::span<const BYTE> bytes, const kernel::Limits& limits) {
  const int nFormat = DetectFormatOfHead(bytes);
  if (nFormat == FORMAT_UNKNOWN) return LoadedImage{};
  const HFILE hFile = kernel::OpenMemoryBytes(bytes);
  if (hFile == HFILE_ERROR) {
    LoadedImage image;
    image.nFormat = nFormat;
    image.status = LoadStatus::kOverLimits;
    return image;
  }
  return ReadOpenFile(hFile, nFormat, limits);
}

ImageSize ReadPdsImageSize(std::span<const BYTE> head, bool bComplete, const kernel::Limits& limits) {
  ImageSize size;
  if (DetectFormatOfHead(head) != FORMAT_PDS) {
    // A head still shorter than the document reads may yet hold the label.
    size.bNeedMore = !bComplete && head.size() < PDS_HEAD_BYTES;
    return size;
  }
  const HFILE hFile = kernel::OpenMemoryBytes(head);
  if (hFile == HFILE_ERROR) {
    size.status = LoadStatus::kOverLimits;
    return size;
  }
  const kernel::CLimitsScope scope(limits);
  PdsImageInfo info{};
  info.hFile = hFile;
  const BOOL bLabel = ReadPdsLabel(&info);
  // Where a read met the end of what is here, more bytes may change what
  // the label says.
  const bool bCut = kernel::ReadReachedEnd(hFile);
  _lclose(hFile);
  if (bCut && !bComplete) {
    size.bNeedMore = true;
    return size;
  }
  if (!bLabel) {
    size.status = scope.SizeRefused() ? LoadStatus::kOverLimits : LoadStatus::kDamaged;
    return size;
  }
  size.nWidth = info.nLineSamples;
  size.nHeight = info.nLines;
  size.status = PdsImageSizeFits(&info) ? LoadStatus::kLoaded
                : scope.SizeRefused()   ? LoadStatus::kOverLimits
                                        : LoadStatus::kDamaged;
  return size;
}
