#include "readers/pds_reader.h"

#include "platform/kernel/kernel.h"
#include "readers/pds_hfd.h"

#include <algorithm>
#include <new>

namespace {

constexpr int kLeaves = PDS_HISTOGRAM_COUNTS + 1;

}  // namespace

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
