// Huffman first-difference decoding through lookup tables made from the
// decoding tree: one lookup of the next 12 bits gives up to four whole
// codes and the samples they make; longer codes finish in the tree.
#pragma once

#include "readers/pds_reader.h"

#include <cstdint>

class CHfdTable {
 public:
  static constexpr int kLookupBits = 12;
  static constexpr int kMaxCodes = 8;
  // Samples decoded at a time into a buffer of the decoder's own, so that
  // the 8-byte stores of a lookup never touch bytes past the line's end.
  static constexpr LONG kScratch = 1024;

  // Fills the tables from the tree `root` (which must outlive this object)
  // as DecompressLine walks it. A null root decodes only first samples; a
  // root that is a leaf fills every line with its difference.
  void Build(const HuffmanNode* root);

  // Decodes one record of inputCount bytes into at most outputCount
  // samples, exactly as DecompressLine: the first byte is the first sample,
  // codes are read from the most significant bit on, a code left unfinished
  // at the end is dropped and codes beyond outputCount samples are ignored.
  // Reads no byte outside the record, writes none past the samples decoded.
  void DecodeLine(const BYTE* input, LONG inputCount, BYTE* output, LONG outputCount) const;

 private:
  struct Entry {
    std::uint64_t cum;  // byte j: the sum of the first j + 1 codes, modulo 256
    BYTE nCodes;        // whole codes within the lookup bits; 0: the first is longer
    BYTE nBits;         // the bits those codes take
    BYTE nFirstBits;    // the first code's bits
    BYTE nShift;        // 8 x (nCodes - 1): where the last code's sample lies in a store
  };

  const HuffmanNode* m_lpRoot = nullptr;
  Entry m_entries[1 << kLookupBits] = {};
  // For an entry whose first code is longer than the lookup: the inner node
  // the lookup bits lead to.
  const HuffmanNode* m_lpDeep[1 << kLookupBits] = {};
};
