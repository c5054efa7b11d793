#include "readers/pds_reader.h"

#include "doc/dib.h"
#include "platform/kernel/kernel.h"

#include <cstring>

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

// Skips records up to record `nRecord`, counted from 1 at the file's start.
// FALSE when a record's block cannot be obtained.
BOOL SeekRecord(LONG nRecord, PdsImageInfo* info) {
  _llseek(info->hFile, 0, 0);
  for (LONG r = 1; r < nRecord; ++r) {
    LONG n = 0;
    BYTE* lpRecord = ReadRecord(&n, info);
    if (lpRecord == nullptr) return info->bFailed ? FALSE : TRUE;
    _ffree(lpRecord);
  }
  return TRUE;
}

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

// Everything between opening and closing the file.
HGLOBAL ReadPdsImage(PdsImageInfo* info) {
  if (!ReadPdsLabel(info)) return nullptr;
  if (info->nSampleBits != 8) return nullptr;
  if (info->bVariableLength && !ReadEncodingHistogram(info)) return nullptr;

  const std::int64_t lBlockBytes = kHeaderAndTable + RowBytes(info) * info->nLines;
  HGLOBAL hDIB = lBlockBytes <= 0xFFFFFFFF ? GlobalAlloc(GHND, kHeaderAndTable) : nullptr;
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
  info->bFailed = FALSE;
  info->hFile = _lopen(lpszPath, OF_READ);
  if (info->hFile == HFILE_ERROR) return nullptr;
  const HGLOBAL hDIB = ReadPdsImage(info);
  _lclose(info->hFile);
  return hDIB;
}

void ReadRawImage(BYTE* bits, PdsImageInfo* info) {
  // Lines lie ever further into the file: once one begins past its end,
  // so do all the rest, and their rows stay 0.
  const LONG lFileBytes = _llseek(info->hFile, 0, 2);
  const std::int64_t lRow = RowBytes(info);
  for (LONG L = 1; L <= info->nLines; ++L) {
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
  if (!SeekRecord(info->nHistogramRecord, info)) return FALSE;
  auto* lpCounts = static_cast<BYTE*>(_fmalloc(PDS_HISTOGRAM_BYTES));
  if (lpCounts == nullptr) {
    info->bFailed = TRUE;
    return FALSE;
  }
  // Counts the file does not hold are 0, also the missing bytes of a count
  // cut by its record's end.
  std::memset(lpCounts, 0, PDS_HISTOGRAM_BYTES);
  BYTE* lpRecord = nullptr;
  LONG n = 0;
  LONG taken = 0;
  for (int k = 0; k < PDS_HISTOGRAM_COUNTS; ++k) {
    if (lpRecord == nullptr) {
      lpRecord = ReadRecord(&n, info);
      if (lpRecord == nullptr) break;
      taken = 0;
    }
    const LONG left = n - taken;
    if (left > 0) {
      std::memcpy(lpCounts + 4 * k, lpRecord + taken, static_cast<std::size_t>(left < 4 ? left : 4));
    }
    taken += 4;
    if (taken >= n) {
      _ffree(lpRecord);
      lpRecord = nullptr;
    }
  }
  if (lpRecord != nullptr) _ffree(lpRecord);
  if (!info->bFailed) info->lpTree = BuildHuffmanTree(lpCounts);
  _ffree(lpCounts);
  return info->lpTree != nullptr ? TRUE : FALSE;
}

BOOL ReadCompressedImage(BYTE* bits, PdsImageInfo* info) {
  BOOL bResult = SeekRecord(info->nImageRecord, info);
  const std::int64_t lRow = RowBytes(info);
  // A record without data, or the end of the file, ends the image.
  for (LONG L = 1; bResult; ++L) {
    LONG n = 0;
    BYTE* lpRecord = ReadRecord(&n, info);
    if (lpRecord == nullptr) {
      if (info->bFailed) bResult = FALSE;
      break;
    }
    DecompressLine(lpRecord, bits + (info->nLines - L) * lRow, n, info->nLineSamples, info->lpTree);
    _ffree(lpRecord);
    if (n <= 0 || L >= info->nLines) break;
  }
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
    SortCounts(lCounts, nodes, kLeaves);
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
      lCounts[first + 1] = static_cast<LONG>(static_cast<DWORD>(lCounts[first]) +
                                             static_cast<DWORD>(lCounts[first + 1]));
      nodes[first + 1] = inner;
      nodes[first++] = nullptr;
      --m;
      SortCounts(lCounts + first, nodes + first, m);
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
  BYTE previous = input[0];
  output[0] = previous;
  if (root == nullptr) return;
  LONG written = 1;
  if (root->nValue != -1) {
    // A tree of one leaf gives that code for every bit.
    const LONG bits = (inputCount - 1) * 8;
    for (LONG i = 0; i < bits && written < outputCount; ++i) {
      previous = static_cast<BYTE>((previous - root->nValue) & 0xFF);
      output[written++] = previous;
    }
    return;
  }
  const HuffmanNode* node = root;
  for (LONG i = 1; i < inputCount; ++i) {
    const unsigned byte = input[i];
    for (int bit = 7; bit >= 0; --bit) {
      node = ((byte >> bit) & 1) != 0 ? node->lpOneChild : node->lpZeroChild;
      if (node->nValue != -1) {
        if (written >= outputCount) return;
        previous = static_cast<BYTE>((previous - node->nValue) & 0xFF);
        output[written++] = previous;
        node = root;
      }
    }
  }
}

void FreeHuffmanTree(HuffmanNode* node) {
  if (node == nullptr) return;
  FreeHuffmanTree(node->lpZeroChild);
  FreeHuffmanTree(node->lpOneChild);
  _ffree(node);
}
