// Reads a Windows or OS/2 bitmap file, with or without its "BM" file
// header, into a packed DIB with the Windows layout.
#pragma once

#include "platform/kernel/win_types.h"

// The DIB, or 0 when the file cannot be read as a bitmap, or when its
// device bitmap could never be made (no pixel is read for it then).
HGLOBAL ReadBmpFile(LPCSTR lpszPath);
// A new block holding the 40-byte header and the colour table, with the
// file left at the pixel data; or 0.
HGLOBAL ReadBmpHeader(HFILE hFile);
// Reads dwCount bytes in chunks of at most 32768: dwCount, or 0 when the
// file delivered fewer.
DWORD ReadHuge(HFILE hFile, void* lpDest, DWORD dwCount);
