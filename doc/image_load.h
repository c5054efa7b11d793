// Loading one image, for the document and for every program that uses the
// readers without the viewer (the thumbnailer, other programs' image
// libraries): a path or bytes, and limits, in; a status, the DIB and the
// comment out. Needs no toolkit, no resource and no framework; it shows no
// message. The kernel is one per process: loads are one at a time.
#pragma once

#include "platform/kernel/limits.h"
#include "platform/kernel/win_types.h"

#include <cstddef>
#include <cstdint>
#include <span>

inline constexpr int FORMAT_UNKNOWN = -1;
inline constexpr int FORMAT_GIF = 0;
inline constexpr int FORMAT_BMP = 1;
inline constexpr int FORMAT_PDS = 2;

// How a load ended.
enum class LoadStatus {
  kLoaded,         // the DIB is there
  kUnknownFormat,  // no reader takes the file
  kDamaged,        // a reader takes it, but its data do not make an image
  kOverLimits,     // the image needs more memory than the limits allow
  kUnreadable,     // the file cannot be opened at all: nSystemError says why
};

// What one load held for the image in another program's process (an image
// library's plug-in, a thumbnailer): every byte of it at once, the file's
// bytes, the DIB, the device bitmap and the host's own copy counted.
inline constexpr std::uint64_t kHostLoadBudget = std::uint64_t{256} << 20;

// Limits for a load inside another program's process: every block and all
// of them together within kHostLoadBudget less `cbHeld`, the bytes its host
// holds already, with `cbBesideEachPixel` kept beside each pixel of the
// device bitmap (the DIB's byte a pixel, the host's copy).
kernel::Limits HostLoadLimits(std::uint64_t cbHeld, unsigned cbBesideEachPixel);

// The outcome of a load. The DIB (unlocked) and the comment block (locked,
// found again from its address) are the caller's; a comment may come
// without a DIB, from a GIF file whose image failed.
struct LoadedImage {
  LoadStatus status = LoadStatus::kUnknownFormat;
  int nFormat = FORMAT_UNKNOWN;
  HGLOBAL hDIB = nullptr;
  char* lpComment = nullptr;
  int nSystemError = 0;  // the errno value, for kUnreadable
};

// Frees what a load handed over and empties the record.
void FreeLoadedImage(LoadedImage* pImage);

// A file's format from its first bytes alone: GIF for "GIF8" at the head,
// PDS for a head that PdsHeadHoldsLabel takes; NULs read as blanks and the
// case of letters ignored, as the document sniffs a file.
int DetectFormatOfHead(std::span<const BYTE> head);
// A file's format from its path (".BMP", ".DIB", ".RLE", then ".GIF",
// anywhere and in any case) and, when that does not tell, from its first
// bytes. FORMAT_UNKNOWN also when the file cannot be opened for them.
int DetectFormatOfFile(LPCSTR lpszPath);
// The same decision, made on any thread: the head is read straight from
// the system, since the kernel's files and blocks belong to the program's
// one thread.
int DetectFormatOfFileOnAnyThread(LPCSTR lpszPath);

// Reads the file with the reader of nFormat under `limits`.
LoadedImage ReadImageFromPath(LPCSTR lpszPath, int nFormat, const kernel::Limits& limits);
// Detects the format and reads the file under `limits`.
LoadedImage LoadImageFromPath(LPCSTR lpszPath, const kernel::Limits& limits);
// The same for a file's bytes, which have no name: the head alone decides
// the format (so no bitmap is taken). The bytes are read where they lie.
LoadedImage LoadImageFromBytes(std::span<const BYTE> bytes, const kernel::Limits& limits);

// An image's size as its PDS label gives it, before any pixel is read.
struct ImageSize {
  LoadStatus status = LoadStatus::kUnknownFormat;
  LONG nWidth = 0;
  LONG nHeight = 0;
  // The label runs on past the bytes given: ask again with more of them.
  bool bNeedMore = false;
};

// The size of the PDS image whose first bytes are `head`, judged under
// `limits` as the reader judges it before reading a pixel: kLoaded with the
// size, kOverLimits when the image cannot be held, kDamaged when the label
// describes no image the reader takes, kUnknownFormat for no PDS file. With
// bComplete false, `head` may be the file's beginning only, and bNeedMore
// tells that the label may go on past it.
ImageSize ReadPdsImageSize(std::span<const BYTE> head, bool bComplete, const kernel::Limits& limits);
