// Reads a PDS image, uncompressed or Huffman first-difference compressed,
// into an 8-bit grey packed DIB.
#pragma once

#include "readers/pds_label.h"

// The DIB of the file's image, or 0. `info` is the caller's working record.
HGLOBAL ReadPds(LPCSTR lpszPath, PdsImageInfo* info);
