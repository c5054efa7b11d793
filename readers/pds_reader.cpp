#include "readers/pds_reader.h"

#include "doc/dib.h"
#include "platform/gdi/gdi.h"
#include "platform/kernel/checked_size.h"
#include "platform/kernel/kernel.h"
#include "readers/pds_hfd.h"
#include "readers/pds_records.h"

#include <cstring>
#include <new>

namespace {

constexpr int kColors = 256;
constexpr DWORD kHeaderAndTable = sizeof(BITMAPINFOHEADER) + kColors * sizeof(RGBQUAD);

// A DIB row: the samples rounded up to whole 4-byte words.
std::int64_t RowBytes(const PdsImageInfo* info) {
  return (std::int64_t{info->nLineSamples} + 3) & ~std::int64_t{3};
}

std::int64_t RawLinePosition(LONG line, LONG firstSample, const PdsImageInfo* info) {
  return std::int64_t{info->lImageOffset} + (std::int64_t{line} - 1) * info->nRecordBytes +
         info->nLinePrefixBytes + ((std::int64_t{firstSample} - 1) * info->nSampleBits) / 8;
}

// The stream of a load, or one of the caller's own for a call on its own.
class CRecordsOf {
 public:
  explicit CRecordsOf(PdsImageInfo* info) : m_own(info->hFile) {
    m_pStream = info->lpRecords;
    if (m_pStream == nullptr && m_own.Open()) m_pStream = &m_own;
  }
  CPdsRecordStream* get() const { return m_pStream; }

 private:
  CPdsRecordStream m_own;
  CPdsRecordStream* m_pStream = nullptr;
};

void FillHeader(BYTE* lpBlock, const PdsImageInfo* info) {
  BITMAPINFOHEADER bi{};
  bi.biSize = sizeof(BITMAPINFOHEADER);
  bi.biWidth = info->nLineSamples;
  bi.biHeight = info->nLines;
  bi.biPlanes = 1;
  bi.biBitCount = static_cast<WORD>(info->nSampleBits);
  bi.biCompression = 0;
  bi.biSizeImage = static_cast<DWORD>(RowBytes(info) * info->nLines);
  bi.biClrUsed = kColors;
  bi.biClrImportant = kColors;
  std::memcpy(lpBlock, &bi, sizeof bi);
  // Grey levels: entry i is i times 256 / 256, the factor in single precision.
  const float fStep = 256.0f / static_cast<float>(kColors);
  BYTE* lpTable = lpBlock + sizeof bi;
  for (int i = 0; i < kColors; ++i) {
    const auto grey = static_cast<BYTE>(static_cast<float>(i) * fStep);
    const RGBQUAD q{grey, grey, grey, 0};
    std::memcpy(lpTable + i * sizeof q, &q, sizeof q);
  }
}

// Whether the image's device bitmap can be made, and its DIB block sized:
// where not, no pixel is read. (A block over the memory cap is refused by
// its allocation, which also comes before any pixel.)
bool ImageCanBeShown(const PdsImageInfo* info) {
  // The bitmap first: whichever of the two is too large, the image is
  // refused for its size.
  return gdi::DeviceBitmapFits(info->nLineSamples, info->nLines) &&
         checked::MadFitsDword(static_cast<std::uint64_t>(info->nLines),
                               static_cast<std::uint64_t>(RowBytes(info)), kHeaderAndTable);
}

}  // namespace

BOOL PdsImageSizeFits(const PdsImageInfo* info) {
  return info->nSampleBits == 8 && ImageCanBeShown(info);
}

namespace {

// Everything between opening and closing the file.
HGLOBAL ReadPdsImage(PdsImageInfo* info, CPdsRecordStream* records) {
  if (!ReadPdsLabel(info)) return nullptr;
  if (!PdsImageSizeFits(info)) return nullptr;
  if (info->bVariableLength) {
    // One stream of records serves the histogram and the lines.
    if (!records->Open()) return nullptr;
    info->lpRecords = records;
    if (!ReadEncodingHistogram(info)) return nullptr;
  }

  const std::int64_t lBlockBytes = kHeaderAndTable + RowBytes(info) * info->nLines;
  HGLOBAL hDIB = GlobalAlloc(GHND, kHeaderAndTable);
  if (hDIB != nullptr) {
    FillHeader(static_cast<BYTE*>(GlobalLock(hDIB)), info);
    GlobalUnlock(hDIB);
    const HGLOBAL hGrown = GlobalReAlloc(hDIB, static_cast<DWORD>(lBlockBytes), GHND);
    if (hGrown == nullptr) {
      GlobalFree(hDIB);
      hDIB = nullptr;
    } else {
      hDIB = hGrown;
    }
  }
  if (hDIB == nullptr) {
    FreeHuffmanTree(info->lpTree);
    info->lpTree = nullptr;
    return nullptr;
  }

  BYTE* bits = static_cast<BYTE*>(GlobalLock(hDIB)) + kHeaderAndTable;
  BOOL bRead = TRUE;
  if (info->bVariableLength) {
    bRead = ReadCompressedImage(bits, info);
  } else {
    ReadRawImage(bits, info);
  }
  GlobalUnlock(hDIB);
  if (!bRead) {
    GlobalFree(hDIB);
    return nullptr;
  }
  return hDIB;
}

}  // namespace

HGLOBAL ReadPds(LPCSTR lpszPath, PdsImageInfo* info) {
  const HFILE hFile = _lopen(lpszPath, OF_READ);
  if (hFile == HFILE_ERROR) {
    info->hFile = HFILE_ERROR;
    return nullptr;
  }
  return ReadPdsFile(hFile, info);
}

HGLOBAL ReadPdsFile(HFILE hFile, PdsImageInfo* info) {
  info->lpTree = nullptr;
  info->lpRecords = nullptr;
  info->bFailed = FALSE;
  info->hFile = hFile;
  HGLOBAL hDIB = nullptr;
  {
    CPdsRecordStream records(info->hFile);
    hDIB = ReadPdsImage(info, &records);
    info->lpRecords = nullptr;
  }
  _lclose(info->hFile);
  return hDIB;
}

void ReadRawImage(BYTE* bits, PdsImageInfo* info) {
  const LONG lFileBytes = _llseek(info->hFile, 0, 2);
  const std::int64_t lRow = RowBytes(info);
  // Lines before the file's start are not read and keep their 0 rows:
  // begin at the first line that starts at offset 0 or later. Lines lie
  // ever further into the file: once one begins past its end, so do all
  // the rest, and their rows stay 0.
  const std::int64_t lFirstPos = RawLinePosition(1, 1, info);
  LONG first = 1;
  if (lFirstPos < 0) {
    const std::int64_t skip = (-lFirstPos + info->nRecordBytes - 1) / info->nRecordBytes;
    if (skip >= info->nLines) return;
    first = static_cast<LONG>(1 + skip);
  }
  for (LONG L = first; L <= info->nLines; ++L) {
    if (RawLinePosition(L, 1, info) >= lFileBytes) break;
    ReadRawLine(bits + (info->nLines - L) * lRow, L, 1, info->nLineSamples, info);
  }
}
int ReadRawLine(BYTE* dest, LONG line, LONG firstSample, LONG count, PdsImageInfo* info) {
  const std::int64_t lBytes = (std::int64_t{count} * info->nSampleBits - 1) / 8 + 1;
  const std::int64_t lPos = RawLinePosition(line, firstSample, info);
  // A line before the file's start or past what a position can hold is not
  // read: its row stays as it was.
  if (lBytes <= 0 || lBytes > 0xFFFFFFFF || lPos < 0 || lPos > 0x7FFFFFFF) return 1;
  if (_llseek(info->hFile, static_cast<LONG>(lPos), 0) < 0) return 1;
  _lread(info->hFile, dest, static_cast<UINT>(lBytes));
  return 1;
}

BOOL ReadEncodingHistogram(PdsImageInfo* info) {
  info->lpTree = nullptr;
  const CRecordsOf records(info);
  CPdsRecordStream* stream = records.get();
  if (stream == nullptr) {
    info->bFailed = TRUE;
    return FALSE;
  }
  stream->SeekRecord(info->nHistogramRecord);
  // Counts the file does not hold are 0, also the missing bytes of a count
  // cut by its record's end.
  BYTE counts[PDS_HISTOGRAM_BYTES] = {};
  const BYTE* lpRecord = nullptr;
  LONG n = 0;
  LONG taken = 0;
  for (int k = 0; k < PDS_HISTOGRAM_COUNTS; ++k) {
    if (lpRecord == nullptr) {
      lpRecord = stream->Next(&n);
      if (lpRecord == nullptr) break;
      taken = 0;
    }
    const LONG left = n - taken;
    if (left > 0) {
      std::memcpy(counts + 4 * k, lpRecord + taken, static_cast<std::size_t>(left < 4 ? left : 4));
    }
    taken += 4;
    if (taken >= n) lpRecord = nullptr;
  }
  info->lpTree = BuildHuffmanTree(counts);
  return info->lpTree != nullptr ? TRUE : FALSE;
}

BOOL ReadCompressedImage(BYTE* bits, PdsImageInfo* info) {
  const CRecordsOf records(info);
  CPdsRecordStream* stream = records.get();
  auto* table = static_cast<CHfdTable*>(_fmalloc(sizeof(CHfdTable)));
  BOOL bResult = stream != nullptr && table != nullptr ? TRUE : FALSE;
  if (bResult) {
    new (table) CHfdTable();
    table->Build(info->lpTree);
    stream->SeekRecord(info->nImageRecord);
    const std::int64_t lRow = RowBytes(info);
    // A record without data, or the end of the file, ends the image.
    for (LONG L = 1;; ++L) {
      LONG n = 0;
      const BYTE* lpRecord = stream->Next(&n);
      if (lpRecord == nullptr) break;
      table->DecodeLine(lpRecord, n, bits + (info->nLines - L) * lRow, info->nLineSamples);
      if (n <= 0 || L >= info->nLines) break;
    }
  } else {
    info->bFailed = TRUE;
  }
  _ffree(table);
  FreeHuffmanTree(info->lpTree);
  info->lpTree = nullptr;
  return bResult;
}
