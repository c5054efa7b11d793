// Reads the label of a PDS file: the image's geometry and where its
// records lie.
#pragma once

#include "platform/kernel/win_types.h"

#include <cstddef>

struct HuffmanNode;
class CPdsRecordStream;

// The label text block: the text in positions 0 to 32765, a NUL at 32766.
inline constexpr LONG PDS_LABEL_BYTES = 32767;
// A value as FindKeyword copies it out: up to 255 characters and a NUL.
inline constexpr int PDS_VALUE_BYTES = 256;
// Integer values are read from their first 79 characters.
inline constexpr int PDS_INT_VALUE_CHARS = 79;
// Names, the pointer keyword and the FILE_TYPE value: up to 31 characters.
inline constexpr int PDS_NAME_BYTES = 32;

// A PDS file is known by its head: SFDU_LABEL, in any case, lying wholly
// within its first PDS_HEAD_BYTES bytes, NUL bytes read as blanks (a
// record length word before the label may hold them).
inline constexpr std::size_t PDS_HEAD_BYTES = 499;
BOOL PdsHeadHoldsLabel(const BYTE* lpHead, std::size_t cbHead);

// Lookup results.
inline constexpr int PDS_KEYWORD_ABSENT = -1;
inline constexpr int PDS_KEYWORD_NO_VALUE = 0;
inline constexpr int PDS_KEYWORD_FOUND = 1;

// The working record of one load of a PDS file. Numbers are 32-bit, so
// images of more than 32767 lines or samples load.
struct PdsImageInfo {
  HFILE hFile;
  LONG nScanPos;      // where the OBJECT scan goes on in the label text
  LONG nLines;        // the DIB height
  LONG nLineSamples;  // the DIB width
  LONG nSampleBits;
  LONG nLinePrefixBytes;
  LONG nLineSuffixBytes;
  LONG lImageOffset;      // file offset of the first stored line (uncompressed)
  LONG nImageRecord;      // record holding the first image line; 0 = none
  LONG nHistogramRecord;  // record where the encoding histogram begins; 0 = none
  LONG nRecordBytes;      // from one stored line to the next (uncompressed)
  BOOL bVariableLength;   // variable-length records: the image is compressed
  HuffmanNode* lpTree;    // root of the decoding tree
  // Set when a block cannot be obtained or a label number does not fit 32
  // bits: the load then fails, whatever was read.
  BOOL bFailed;
  // The records of a compressed file, read in chunks, for the length of
  // one ReadPds; null outside it.
  CPdsRecordStream* lpRecords;
};

// Reads the label of info->hFile (open, at offset 0) into *info. FALSE when
// the label does not describe an image the reader can lay out.
BOOL ReadPdsLabel(PdsImageInfo* info);

// The label text rebuilt from variable-length records, each followed by a
// line feed, through the record "END": a heap block of PDS_LABEL_BYTES
// bytes, or null when it cannot be obtained. The caller releases it.
char* ReadLabelRecords(PdsImageInfo* info);

// Reads the next variable-length record from the current file position:
// a heap block holding its data, *length receiving their count. Null when
// no record is left (the end of the file); also null, with info->bFailed
// set, when the block cannot be obtained. A record that runs past the end
// of the file is cut there. The caller releases the block with _ffree.
BYTE* ReadRecord(LONG* length, PdsImageInfo* info);

// Looks `keyword` up in the `length` bytes of `text` (the last of them is
// the end and holds no text). *status receives PDS_KEYWORD_ABSENT,
// PDS_KEYWORD_NO_VALUE, PDS_KEYWORD_FOUND, or N + 1 for a quoted value
// followed by a colon and the number N; `value` (PDS_VALUE_BYTES) receives
// the value text.
void FindKeyword(const char* text, LONG length, const char* keyword, int* status, char* value,
                 PdsImageInfo* info);

// The keyword's integer value, or `nDefault`.
void GetKeywordInt(const char* text, LONG length, const char* keyword, LONG nDefault, LONG* result,
                   int* status, PdsImageInfo* info);

// The keyword's value upper-cased, or `lpszDefault`; `result` holds
// PDS_VALUE_BYTES.
void GetKeywordString(const char* text, LONG length, const char* keyword, LPCSTR lpszDefault,
                      char* result, int* status, PdsImageInfo* info);
