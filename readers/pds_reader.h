// Reads a PDS image, uncompressed or Huffman first-difference compressed,
// into an 8-bit grey packed DIB.
#pragma once

#include "readers/pds_label.h"

// One node of the decoding tree; each is a heap block of its own.
struct HuffmanNode {
  HuffmanNode* lpZeroChild;  // null in a leaf
  std::int16_t nValue;       // the difference code 1 to 512 in a leaf; -1 inside
  HuffmanNode* lpOneChild;   // null in a leaf
};

inline constexpr int PDS_HISTOGRAM_COUNTS = 511;
inline constexpr int PDS_HISTOGRAM_BYTES = 4 * PDS_HISTOGRAM_COUNTS;

// The DIB of the file's image, or 0. `info` is the caller's working record.
HGLOBAL ReadPds(LPCSTR lpszPath, PdsImageInfo* info);
// The same on a file already open (bytes served from memory, say); the
// reader closes it.
HGLOBAL ReadPdsFile(HFILE hFile, PdsImageInfo* info);
// Whether the image a label read into `info` describes is one the reader
// takes (8-bit samples) and its device bitmap can be made: what ReadPds
// asks before it reads a pixel.
BOOL PdsImageSizeFits(const PdsImageInfo* info);

// Fills the rows (bits: the first row of the block) from an uncompressed file.
void ReadRawImage(BYTE* bits, PdsImageInfo* info);
// Reads `count` samples of file line `line` (from 1), from sample
// `firstSample` (from 1) on, into dest; returns 1.
int ReadRawLine(BYTE* dest, LONG line, LONG firstSample, LONG count, PdsImageInfo* info);

// Reads the 511 counts and sets info->lpTree to the tree built from them.
// FALSE when they give no tree or a block cannot be obtained. Both this
// and ReadCompressedImage walk info->lpRecords, the load's stream of
// records, or a stream of their own where that is null.
BOOL ReadEncodingHistogram(PdsImageInfo* info);
// Fills the rows from a compressed file and releases the tree. FALSE when a
// block for the records or the decoding tables cannot be obtained.
BOOL ReadCompressedImage(BYTE* bits, PdsImageInfo* info);

// The decoding tree of 511 little-endian 32-bit counts, or null when no
// count is above 0 or a block cannot be obtained.
HuffmanNode* BuildHuffmanTree(const BYTE* counts);
HuffmanNode* NewHuffmanNode(int nValue);
// A stable insertion sort of n (count, node) pairs by count, as signed.
void SortCounts(LONG* counts, HuffmanNode** nodes, int n);
// Decodes one record of inputCount bytes into at most outputCount samples,
// through lookup tables made from the tree for this one call (a load makes
// them once for all its lines). Where the tables' block cannot be obtained
// only the first sample is written.
void DecompressLine(const BYTE* input, BYTE* output, LONG inputCount, LONG outputCount,
                    const HuffmanNode* root);
void FreeHuffmanTree(HuffmanNode* node);
