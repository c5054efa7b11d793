#include "readers/pds_hfd.h"

#include <algorithm>
#include <cstring>

namespace {

std::uint64_t LoadBigEndian64(const BYTE* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return __builtin_bswap64(v);
}

// a - b in each of the eight bytes, without a borrow from one into the next.
std::uint64_t SubtractBytes(std::uint64_t a, std::uint64_t b) {
  constexpr std::uint64_t kHigh = 0x8080808080808080u;
  return ((a | kHigh) - (b & ~kHigh)) ^ ((a ^ ~b) & kHigh);
}

}  // namespace

void CHfdTable::Build(const HuffmanNode* root) {
  m_lpRoot = root;
  if (root == nullptr || root->nValue != -1) return;  // no lookup needed

  // The first code of each index: its value and length, or length 0 where
  // the index's bits end inside a code.
  struct FirstCode {
    std::int16_t nValue;
    BYTE nBits;
  };
  constexpr unsigned kEntries = 1u << kLookupBits;
  FirstCode first[kEntries];
  struct Visit {
    const HuffmanNode* node;
    unsigned code;
    int depth;
  };
  // Depth first, one child held back a level: never more than the lookup's
  // depth and one on the stack.
  Visit stack[kLookupBits + 2];
  int top = 0;
  stack[top++] = {root, 0, 0};
  while (top > 0) {
    const Visit v = stack[--top];
    if (v.node->nValue != -1) {
      const unsigned from = v.code << (kLookupBits - v.depth);
      const unsigned to = (v.code + 1) << (kLookupBits - v.depth);
      for (unsigned i = from; i < to; ++i) first[i] = {v.node->nValue, static_cast<BYTE>(v.depth)};
    } else if (v.depth == kLookupBits) {
      first[v.code] = {-1, 0};
      m_lpDeep[v.code] = v.node;
    } else {
      stack[top++] = {v.node->lpOneChild, 2 * v.code + 1, v.depth + 1};
      stack[top++] = {v.node->lpZeroChild, 2 * v.code, v.depth + 1};
    }
  }

  // Then as many whole codes as the index's bits hold, up to kMaxCodes:
  // each next one is the first code of the bits left, where it lies wholly
  // within them.
  for (unsigned i = 0; i < kEntries; ++i) {
    Entry e{};
    unsigned index = i;
    int left = kLookupBits;
    unsigned sum = 0;
    while (e.nCodes < kMaxCodes) {
      const FirstCode f = first[index];
      if (f.nBits == 0 || f.nBits > left) break;
      sum = (sum + static_cast<unsigned>(f.nValue)) & 0xFF;
      e.cum |= std::uint64_t{sum} << (8 * e.nCodes);
      if (e.nCodes == 0) e.nFirstBits = f.nBits;
      ++e.nCodes;
      left -= f.nBits;
      index = (index << f.nBits) & (kEntries - 1);
    }
    e.nBits = static_cast<BYTE>(kLookupBits - left);
    e.nShift = static_cast<BYTE>(e.nCodes != 0 ? 8 * (e.nCodes - 1) : 0);
    m_entries[i] = e;
  }
}

void CHfdTable::DecodeLine(const BYTE* input, LONG inputCount, BYTE* output, LONG outputCount) const {
  if (inputCount <= 0 || outputCount <= 0) return;
  BYTE previous = input[0];
  output[0] = previous;
  const HuffmanNode* root = m_lpRoot;
  if (root == nullptr) return;
  const BYTE* codes = input + 1;
  const std::int64_t nBytes = std::int64_t{inputCount} - 1;
  const std::int64_t totalBits = nBytes * 8;
  if (root->nValue != -1) {
    // A histogram of one difference gives a tree of one leaf, whose code
    // has no bits: an encoder writes each line as its first sample alone,
    // and every further sample follows by that difference, whatever bits
    // the record holds.
    const auto d = static_cast<BYTE>(root->nValue);
    for (LONG i = 1; i < outputCount; ++i) {
      previous = static_cast<BYTE>(previous - d);
      output[i] = previous;
    }
    return;
  }

  // 8-byte loads come from the record while 8 bytes are left in it, then
  // from a zero-padded copy of its last bytes; bits past the record's end
  // are never taken as codes.
  BYTE tail[16] = {};
  const BYTE* src = codes;
  std::int64_t srcBit = 0;  // the bit that src[0] holds
  std::int64_t tailFrom = nBytes >= 8 ? (nBytes - 7) * 8 : 0;
  BYTE scratch[kScratch + kMaxCodes];

  // Below this bit, three lookups can follow each other from one 8-byte
  // load: the load lies within the record and the 3 x 12 bits within its
  // codes.
  const std::int64_t fastEnd = std::min<std::int64_t>(tailFrom, totalBits - 3 * kLookupBits + 1);
  const Entry* const entries = m_entries;

  std::int64_t bit = 0;
  LONG written = 1;
  LONG n = 0;  // samples in the scratch buffer
  // Stores an entry's samples, all its codes within the line and the record.
  const auto take = [&](const Entry& e) {
    const std::uint64_t s = SubtractBytes(previous * 0x0101010101010101u, e.cum);
    std::memcpy(scratch + n, &s, sizeof s);
    n += e.nCodes;
    bit += e.nBits;
    previous = static_cast<BYTE>(s >> e.nShift);
  };
  bool bDone = false;
  while (!bDone && written < outputCount) {
    const LONG limit = std::min<LONG>(outputCount - written, kScratch);
    n = 0;
    while (n < limit) {
      // The common case: whole codes, far from the end of the record and of
      // the samples, three lookups to a load.
      bool bSlow = false;
      while (!bSlow && n + 3 * kMaxCodes <= limit && bit < fastEnd) {
        std::uint64_t v = LoadBigEndian64(codes + (bit >> 3)) << (bit & 7);
        for (int k = 0; k < 3; ++k) {
          const Entry e = entries[v >> (64 - kLookupBits)];
          if (e.nCodes == 0) {
            bSlow = true;
            break;
          }
          take(e);
          v <<= e.nBits;
        }
      }
      if (n >= limit) break;
      if (bit >= totalBits) {
        bDone = true;
        break;
      }
      if (bit >= tailFrom) {
        const std::int64_t at = bit >> 3;
        std::memcpy(tail, codes + at, static_cast<std::size_t>(nBytes - at));
        src = tail;
        srcBit = at * 8;
        tailFrom = INT64_MAX;
      }
      const std::uint64_t v = LoadBigEndian64(src + ((bit - srcBit) >> 3)) << (bit & 7);
      const unsigned index = static_cast<unsigned>(v >> (64 - kLookupBits));
      const Entry e = m_entries[index];
      if (e.nCodes != 0) {
        if (n + e.nCodes <= limit && bit + e.nBits <= totalBits) {
          take(e);
          continue;
        }
        if (bit + e.nFirstBits > totalBits) {
          bDone = true;
          break;
        }
        previous = static_cast<BYTE>(previous - static_cast<BYTE>(e.cum));
        scratch[n++] = previous;
        bit += e.nFirstBits;
        continue;
      }
      // A code longer than the lookup: on through the tree, bit by bit.
      const HuffmanNode* node = m_lpDeep[index];
      std::int64_t at = bit + kLookupBits;
      while (node->nValue == -1 && at < totalBits) {
        const unsigned b = (codes[at >> 3] >> (7 - (at & 7))) & 1;
        node = b != 0 ? node->lpOneChild : node->lpZeroChild;
        ++at;
      }
      if (node->nValue == -1) {
        bDone = true;  // the record ends inside the code
        break;
      }
      previous = static_cast<BYTE>(previous - node->nValue);
      scratch[n++] = previous;
      bit = at;
    }
    std::memcpy(output + written, scratch, static_cast<std::size_t>(n));
    written += n;
  }
}
