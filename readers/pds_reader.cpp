#include "readers/pds_reader.h"

#include "doc/dib.h"
#include "platform/gdi/gdi.h"
#include "platform/kernel/checked_size.h"
#include "platform/kernel/kernel.h"
#include "readers/pds_hfd.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

constexpr int kColors = 256;
constexpr DWORD kHeaderAndTable = sizeof(BITMAPINFOHEADER) + kColors * sizeof(RGBQUAD);
constexpr int kLeaves = PDS_HISTOGRAM_COUNTS + 1;

// A DIB row: the samples rounded up to whole 4-byte words.
std::int64_t RowBytes(const PdsImageInfo* info) {
  return (std::int64_t{info->nLineSamples} + 3) & ~std::int64_t{3};
}

std::int64_t RawLinePosition(LONG line, LONG firstSample, const PdsImageInfo* info) {
  return std::int64_t{info->lImageOffset} + (std::int64_t{line} - 1) * info->nRecordBytes +
         info->nLinePrefixBytes + ((std::int64_t{firstSample} - 1) * info->nSampleBits) / 8;
}

}  // namespace

// The records of a compressed file, walked in large chunks read into
// memory: each record is handed out where it lies in the chunk, and a seek
// to a record ahead goes on from the current one.
class CPdsRecordStream {
 public:
  explicit CPdsRecordStream(HFILE hFile) : m_hFile(hFile) {}
  ~CPdsRecordStream() { _ffree(m_lpBuffer); }
  CPdsRecordStream(const CPdsRecordStream&) = delete;
  CPdsRecordStream& operator=(const CPdsRecordStream&) = delete;

  // FALSE when the chunk's block cannot be obtained.
  BOOL Open() {
    const LONG lFileBytes = _llseek(m_hFile, 0, 2);
    // A chunk holds the largest record, or the whole of a smaller file.
    std::size_t n = kChunkBytes;
    if (lFileBytes >= 0 && static_cast<std::size_t>(lFileBytes) < n)
      n = static_cast<std::size_t>(lFileBytes);
    m_nCapacity = n != 0 ? n : 1;
    m_lpBuffer = static_cast<BYTE*>(_fmalloc(m_nCapacity));
    Rewind();
    return m_lpBuffer != nullptr ? TRUE : FALSE;
  }

  // Makes record nRecord (from 1; 0 and 1 are the first) the next one.
  void SeekRecord(LONG nRecord) {
    if (nRecord < 1) nRecord = 1;
    if (nRecord < m_nNext) Rewind();
    LONG n = 0;
    while (m_nNext < nRecord && Next(&n) != nullptr) {
    }
  }

  // The next record's data, valid until the next call, and their count in
  // *length; null at the end of the file. A record cut by the end of the
  // file gives the bytes it has.
  const BYTE* Next(LONG* length) {
    *length = 0;
    if (!Ensure(2)) {
      m_nAt = m_nEnd;
      return nullptr;
    }
    const std::size_t n = m_lpBuffer[m_nAt] | (std::size_t{m_lpBuffer[m_nAt + 1]} << 8);
    m_nAt += 2;
    Ensure(n + (n & 1));
    const std::size_t got = std::min(n, m_nEnd - m_nAt);
    const BYTE* lpData = m_lpBuffer + m_nAt;
    m_nAt += got;
    if (got == n && (n & 1) != 0 && m_nAt < m_nEnd) ++m_nAt;  // the pad byte
    *length = static_cast<LONG>(got);
    ++m_nNext;
    return lpData;
  }

 private:
  static constexpr std::size_t kChunkBytes = 1 << 20;

  void Rewind() {
    m_nNext = 1;
    if (m_lBufferStart == 0) {
      m_nAt = 0;  // the file's first bytes are at hand already
      return;
    }
    _llseek(m_hFile, 0, 0);
    m_lBufferStart = 0;
    m_nAt = m_nEnd = 0;
    m_bEnd = false;
  }

  // Whether n bytes from the current one are in the buffer; reads on
  // until they are, the file ends or the buffer is full.
  bool Ensure(std::size_t n) {
    if (m_nEnd - m_nAt >= n) return true;
    if (m_bEnd || m_lpBuffer == nullptr) return false;
    std::memmove(m_lpBuffer, m_lpBuffer + m_nAt, m_nEnd - m_nAt);
    m_lBufferStart += m_nAt;
    m_nEnd -= m_nAt;
    m_nAt = 0;
    while (m_nEnd < n && m_nEnd < m_nCapacity) {
      const UINT got = _lread(m_hFile, m_lpBuffer + m_nEnd, static_cast<UINT>(m_nCapacity - m_nEnd));
      // A read error ends the file where it stands.
      if (got == 0 || got > m_nCapacity - m_nEnd) {
        m_bEnd = true;
        break;
      }
      m_nEnd += got;
    }
    return m_nEnd >= n;
  }

  HFILE m_hFile;
  BYTE* m_lpBuffer = nullptr;
  std::size_t m_nCapacity = 0;
  std::size_t m_nAt = 0;             // the next byte to hand out
  std::size_t m_nEnd = 0;            // the end of the bytes read
  std::int64_t m_lBufferStart = -1;  // the file offset of the buffer's first byte
  bool m_bEnd = false;
  LONG m_nNext = 1;  // the number of the next record
};

namespace {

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
  return checked::MadFitsDword(static_cast<std::uint64_t>(info->nLines),
                               static_cast<std::uint64_t>(RowBytes(info)), kHeaderAndTable) &&
         gdi::DeviceBitmapFits(info->nLineSamples, info->nLines);
}

// Everything between opening and closing the file.
HGLOBAL ReadPdsImage(PdsImageInfo* info, CPdsRecordStream* records) {
  if (!ReadPdsLabel(info)) return nullptr;
  if (info->nSampleBits != 8) return nullptr;
  if (!ImageCanBeShown(info)) return nullptr;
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
  info->lpTree = nullptr;
  info->lpRecords = nullptr;
  info->bFailed = FALSE;
  info->hFile = _lopen(lpszPath, OF_READ);
  if (info->hFile == HFILE_ERROR) return nullptr;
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

HuffmanNode* NewHuffmanNode(int nValue) {
  auto* node = static_cast<HuffmanNode*>(_fmalloc(sizeof(HuffmanNode)));
  if (node == nullptr) return nullptr;
  node->lpZeroChild = nullptr;
  node->nValue = static_cast<std::int16_t>(nValue);
  node->lpOneChild = nullptr;
  return node;
}

void SortCounts(LONG* counts, HuffmanNode** nodes, int n) {
  for (int i = 1; i < n; ++i) {
    const LONG count = counts[i];
    HuffmanNode* node = nodes[i];
    int j = i - 1;
    while (j >= 0 && counts[j] > count) {
      counts[j + 1] = counts[j];
      nodes[j + 1] = nodes[j];
      --j;
    }
    counts[j + 1] = count;
    nodes[j + 1] = node;
  }
}

namespace {

// SortCounts over the whole list at once: any stable sort gives the order
// the stable insertion sort gives, and a merge sort takes n log n steps.
void SortAllCounts(LONG* counts, HuffmanNode** nodes) {
  struct Pair {
    LONG count;
    HuffmanNode* node;
  };
  Pair a[kLeaves];
  Pair b[kLeaves];
  for (int i = 0; i < kLeaves; ++i) a[i] = {counts[i], nodes[i]};
  Pair* from = a;
  Pair* to = b;
  for (int width = 1; width < kLeaves; width *= 2) {
    for (int lo = 0; lo < kLeaves; lo += 2 * width) {
      const int mid = std::min(lo + width, kLeaves);
      const int hi = std::min(lo + 2 * width, kLeaves);
      int i = lo;
      int j = mid;
      for (int k = lo; k < hi; ++k) {
        // Equal counts: the earlier pair first.
        to[k] = j >= hi || (i < mid && from[i].count <= from[j].count) ? from[i++] : from[j++];
      }
    }
    std::swap(from, to);
  }
  for (int i = 0; i < kLeaves; ++i) {
    counts[i] = from[i].count;
    nodes[i] = from[i].node;
  }
}

// SortCounts over a list sorted but for its first pair, as each merge
// leaves it, done in the steps that move anything: the first pair goes
// behind every lower count and stays ahead of equal ones.
void CarryToPlace(LONG* counts, HuffmanNode** nodes, int n) {
  const LONG count = counts[0];
  HuffmanNode* node = nodes[0];
  int j = 1;
  for (; j < n && counts[j] < count; ++j) {
    counts[j - 1] = counts[j];
    nodes[j - 1] = nodes[j];
  }
  counts[j - 1] = count;
  nodes[j - 1] = node;
}

}  // namespace

HuffmanNode* BuildHuffmanTree(const BYTE* counts) {
  auto** nodes = static_cast<HuffmanNode**>(_fmalloc(kLeaves * sizeof(HuffmanNode*)));
  if (nodes == nullptr) return nullptr;
  LONG lCounts[kLeaves];
  bool bFailed = false;
  for (int k = 1; k <= kLeaves; ++k) {
    nodes[k - 1] = NewHuffmanNode(k);
    if (nodes[k - 1] == nullptr) bFailed = true;
    DWORD c = 0;
    if (k <= PDS_HISTOGRAM_COUNTS) {
      const BYTE* p = counts + 4 * (k - 1);
      c = p[0] | (DWORD{p[1]} << 8) | (DWORD{p[2]} << 16) | (DWORD{p[3]} << 24);
    }
    lCounts[k - 1] = static_cast<LONG>(c);
  }

  int first = 0;
  HuffmanNode* root = nullptr;
  if (!bFailed) {
    SortAllCounts(lCounts, nodes);
    // Codes that never occur take no part in the tree.
    while (first < kLeaves && lCounts[first] == 0) {
      FreeHuffmanTree(nodes[first]);
      nodes[first++] = nullptr;
    }
    int m = kLeaves - first;
    while (m > 1) {
      HuffmanNode* inner = NewHuffmanNode(-1);
      if (inner == nullptr) {
        bFailed = true;
        break;
      }
      inner->lpZeroChild = nodes[first];
      inner->lpOneChild = nodes[first + 1];
      // Counts add as the 32-bit values they are, wrapping.
      lCounts[first + 1] =
          static_cast<LONG>(static_cast<DWORD>(lCounts[first]) + static_cast<DWORD>(lCounts[first + 1]));
      nodes[first + 1] = inner;
      nodes[first++] = nullptr;
      --m;
      CarryToPlace(lCounts + first, nodes + first, m);
    }
    if (!bFailed && m == 1) {
      root = nodes[first];
      nodes[first] = nullptr;
    }
  }
  // What is left in the list took no part in a tree: release it.
  for (int i = first; i < kLeaves; ++i) FreeHuffmanTree(nodes[i]);
  _ffree(nodes);
  return root;
}

void DecompressLine(const BYTE* input, BYTE* output, LONG inputCount, LONG outputCount,
                    const HuffmanNode* root) {
  if (inputCount <= 0 || outputCount <= 0) return;
  auto* table = static_cast<CHfdTable*>(_fmalloc(sizeof(CHfdTable)));
  if (table == nullptr) {
    output[0] = input[0];  // without tables only the first sample is known
    return;
  }
  new (table) CHfdTable();
  table->Build(root);
  table->DecodeLine(input, inputCount, output, outputCount);
  _ffree(table);
}

void FreeHuffmanTree(HuffmanNode* node) {
  if (node == nullptr) return;
  FreeHuffmanTree(node->lpZeroChild);
  FreeHuffmanTree(node->lpOneChild);
  _ffree(node);
}
