// The PDS image reader as first built: every record read with ReadRecord
// into a block of its own, every seek to a record walked from the file's
// start, and each line decoded by walking the Huffman tree one bit a step.
// The fast reader is held identical to it by tests and differential fuzzers.
#pragma once

#include "doc/dib.h"
#include "platform/kernel/kernel.h"
#include "readers/pds_reader.h"

#include <cstdint>
#include <cstring>

namespace pds_reference {

inline constexpr int kColors = 256;
inline constexpr DWORD kHeaderAndTable = sizeof(BITMAPINFOHEADER) + kColors * sizeof(RGBQUAD);

// The documented decoder: one tree step a bit, the position in the tree
// carried from byte to byte, a code left unfinished at the end dropped.
inline void DecompressLine(const BYTE* input, BYTE* output, LONG inputCount, LONG outputCount,
                           const HuffmanNode* root) {
  if (inputCount <= 0 || outputCount <= 0) return;
  BYTE previous = input[0];
  output[0] = previous;
  if (root == nullptr) return;
  LONG written = 1;
  if (root->nValue != -1) {
    // A tree of one leaf: its code has no bits, so the line is that one
    // difference from its first sample to its last, whatever the record
    // holds behind its first byte.
    while (written < outputCount) {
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

// The documented tree: a stable sort of the 512 (count, leaf) pairs, then
// the two lowest merged (the lower on the 0 side) and the list sorted again
// after each merge, until one node is left.
inline HuffmanNode* BuildHuffmanTree(const BYTE* counts) {
  constexpr int kLeaves = PDS_HISTOGRAM_COUNTS + 1;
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
      lCounts[first + 1] =
          static_cast<LONG>(static_cast<DWORD>(lCounts[first]) + static_cast<DWORD>(lCounts[first + 1]));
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
  for (int i = first; i < kLeaves; ++i) FreeHuffmanTree(nodes[i]);
  _ffree(nodes);
  return root;
}

// Whether two trees have the same shape and the same codes in their leaves.
inline bool SameTree(const HuffmanNode* a, const HuffmanNode* b) {
  if (a == nullptr || b == nullptr) return a == b;
  if (a->nValue != b->nValue) return false;
  return SameTree(a->lpZeroChild, b->lpZeroChild) && SameTree(a->lpOneChild, b->lpOneChild);
}

inline std::int64_t RowBytes(const PdsImageInfo* info) {
  return (std::int64_t{info->nLineSamples} + 3) & ~std::int64_t{3};
}

inline std::int64_t RawLinePosition(LONG line, const PdsImageInfo* info) {
  return std::int64_t{info->lImageOffset} + (std::int64_t{line} - 1) * info->nRecordBytes +
         info->nLinePrefixBytes;
}

inline BOOL SeekRecord(LONG nRecord, PdsImageInfo* info) {
  _llseek(info->hFile, 0, 0);
  for (LONG r = 1; r < nRecord; ++r) {
    LONG n = 0;
    BYTE* lpRecord = ReadRecord(&n, info);
    if (lpRecord == nullptr) return info->bFailed ? FALSE : TRUE;
    _ffree(lpRecord);
  }
  return TRUE;
}

inline void FillHeader(BYTE* lpBlock, const PdsImageInfo* info) {
  BITMAPINFOHEADER bi{};
  bi.biSize = sizeof(BITMAPINFOHEADER);
  bi.biWidth = info->nLineSamples;
  bi.biHeight = info->nLines;
  bi.biPlanes = 1;
  bi.biBitCount = static_cast<WORD>(info->nSampleBits);
  bi.biSizeImage = static_cast<DWORD>(RowBytes(info) * info->nLines);
  bi.biClrUsed = kColors;
  bi.biClrImportant = kColors;
  std::memcpy(lpBlock, &bi, sizeof bi);
  const float fStep = 256.0f / static_cast<float>(kColors);
  BYTE* lpTable = lpBlock + sizeof bi;
  for (int i = 0; i < kColors; ++i) {
    const auto grey = static_cast<BYTE>(static_cast<float>(i) * fStep);
    const RGBQUAD q{grey, grey, grey, 0};
    std::memcpy(lpTable + i * sizeof q, &q, sizeof q);
  }
}

inline void ReadRawImage(BYTE* bits, PdsImageInfo* info) {
  const LONG lFileBytes = _llseek(info->hFile, 0, 2);
  const std::int64_t lRow = RowBytes(info);
  const std::int64_t lBytes = (std::int64_t{info->nLineSamples} * info->nSampleBits - 1) / 8 + 1;
  for (LONG L = 1; L <= info->nLines; ++L) {
    const std::int64_t lPos = RawLinePosition(L, info);
    if (lPos >= lFileBytes) break;
    if (lBytes <= 0 || lBytes > 0xFFFFFFFF || lPos < 0 || lPos > 0x7FFFFFFF) continue;
    if (_llseek(info->hFile, static_cast<LONG>(lPos), 0) < 0) continue;
    _lread(info->hFile, bits + (info->nLines - L) * lRow, static_cast<UINT>(lBytes));
  }
}

inline BOOL ReadEncodingHistogram(PdsImageInfo* info) {
  info->lpTree = nullptr;
  if (!pds_reference::SeekRecord(info->nHistogramRecord, info)) return FALSE;
  auto* lpCounts = static_cast<BYTE*>(_fmalloc(PDS_HISTOGRAM_BYTES));
  if (lpCounts == nullptr) {
    info->bFailed = TRUE;
    return FALSE;
  }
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
  if (!info->bFailed) info->lpTree = pds_reference::BuildHuffmanTree(lpCounts);
  _ffree(lpCounts);
  return info->lpTree != nullptr ? TRUE : FALSE;
}

inline BOOL ReadCompressedImage(BYTE* bits, PdsImageInfo* info) {
  BOOL bResult = pds_reference::SeekRecord(info->nImageRecord, info);
  const std::int64_t lRow = RowBytes(info);
  for (LONG L = 1; bResult; ++L) {
    LONG n = 0;
    BYTE* lpRecord = ReadRecord(&n, info);
    if (lpRecord == nullptr) {
      if (info->bFailed) bResult = FALSE;
      break;
    }
    pds_reference::DecompressLine(lpRecord, bits + (info->nLines - L) * lRow, n, info->nLineSamples,
                                  info->lpTree);
    _ffree(lpRecord);
    if (n <= 0 || L >= info->nLines) break;
  }
  FreeHuffmanTree(info->lpTree);
  info->lpTree = nullptr;
  return bResult;
}

inline HGLOBAL ReadPdsImage(PdsImageInfo* info) {
  if (!ReadPdsLabel(info)) return nullptr;
  if (info->nSampleBits != 8) return nullptr;
  if (info->bVariableLength && !pds_reference::ReadEncodingHistogram(info)) return nullptr;

  const std::int64_t lBlockBytes = kHeaderAndTable + RowBytes(info) * info->nLines;
  HGLOBAL hDIB = lBlockBytes <= 0xFFFFFFFF ? GlobalAlloc(GHND, kHeaderAndTable) : nullptr;
  if (hDIB != nullptr) {
    pds_reference::FillHeader(static_cast<BYTE*>(GlobalLock(hDIB)), info);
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
    bRead = pds_reference::ReadCompressedImage(bits, info);
  } else {
    pds_reference::ReadRawImage(bits, info);
  }
  GlobalUnlock(hDIB);
  if (!bRead) {
    GlobalFree(hDIB);
    return nullptr;
  }
  return hDIB;
}

// The whole load as first built: the DIB block, or 0.
inline HGLOBAL ReadPds(LPCSTR lpszPath, PdsImageInfo* info) {
  info->lpTree = nullptr;
  info->bFailed = FALSE;
  info->hFile = _lopen(lpszPath, OF_READ);
  if (info->hFile == HFILE_ERROR) return nullptr;
  const HGLOBAL hDIB = pds_reference::ReadPdsImage(info);
  _lclose(info->hFile);
  return hDIB;
}

}  // namespace pds_reference
