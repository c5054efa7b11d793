// The system calls the program makes: files, movable memory blocks and
// upper-casing under the Win16 names the readers call, with the results they
// rely on, and the few services of its own that the loads and the device
// bitmaps use. The caps on memory are in limits.h; the counters and the
// failures made on purpose, for tests and fuzzers, in testing.h.
#pragma once

#include "platform/kernel/win_types.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

// ---- Files ---------------------------------------------------------------

inline constexpr UINT OF_READ = 0x0000;

struct OFSTRUCT {
  BYTE cBytes;
  BYTE fFixedDisk;
  WORD nErrCode;
  BYTE reserved[4];
  char szPathName[128];
};

// Opens an existing regular file read-only; HFILE_ERROR (-1) when it cannot
// be opened or is no regular file (a FIFO, a device, a folder, a socket),
// decided at once: the open never waits for a writer.
HFILE _lopen(LPCSTR lpPathName, int iReadWrite);
HFILE OpenFile(LPCSTR lpFileName, OFSTRUCT* lpReOpenBuff, UINT uStyle);
// Reads up to cb bytes at the current position: the count read, fewer at
// the end of the file and 0 when nothing is left; (UINT)-1 for a bad handle
// or when the file fails before giving a byte. Bytes given before a failure
// are counted, and the position moves past them. Small reads are served
// from a read-ahead of the file; large ones go straight to lpBuffer.
UINT _lread(HFILE hFile, void* lpBuffer, UINT cb);
// The origins of _llseek: from the file's start, from the current position,
// from the file's end. Gives the new position, or -1 (the position is then
// unchanged).
inline constexpr int FILE_BEGIN = 0;
inline constexpr int FILE_CURRENT = 1;
inline constexpr int FILE_END = 2;
LONG _llseek(HFILE hFile, LONG lOffset, int iOrigin);
HFILE _lclose(HFILE hFile);

// ---- Memory blocks -------------------------------------------------------

inline constexpr UINT GMEM_FIXED = 0x0000;
inline constexpr UINT GMEM_MOVEABLE = 0x0002;
inline constexpr UINT GMEM_ZEROINIT = 0x0040;
inline constexpr UINT GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;

// A block larger than the memory cap or past the total cap (limits.h), or
// one that cannot be obtained, gives 0.
// Blocks of 2 MiB and over lie on pages of their own (huge pages where the
// system gives them), but for SetHugePages(false) and the address
// sanitizer's builds, where they come from the C heap; there the room past
// every block's size is unaddressable, so that an overrun is caught.
HGLOBAL GlobalAlloc(UINT uFlags, DWORD dwBytes);
// Resizes an unlocked block; with GMEM_ZEROINIT the bytes it gains are 0.
// Gives the block's handle, or 0, in which case the old block is untouched.
// A locked block is not moved: resizing it gives 0. A block keeps spare room
// when it grows, so growing it a byte at a time costs O(1) a byte; the memory
// cap applies to the size asked for, and the spare room never passes it.
HGLOBAL GlobalReAlloc(HGLOBAL hMem, DWORD dwBytes, UINT uFlags);
// The address of the block's first byte (null for a bad handle); locks
// are counted and each needs its GlobalUnlock.
void* GlobalLock(HGLOBAL hMem);
BOOL GlobalUnlock(HGLOBAL hMem);
// The handle of the block whose first byte is at p, or 0.
HGLOBAL GlobalHandle(const void* p);
// Gives 0 when the block was freed, the handle itself when it was not.
HGLOBAL GlobalFree(HGLOBAL hMem);
DWORD GlobalSize(HGLOBAL hMem);

// ---- Heap blocks (the C run time's far heap) -----------------------------

// Small fixed blocks, counted with the movable ones; null when exhausted.
void* _fmalloc(std::size_t size);
void _ffree(void* p);

// ---- Text ----------------------------------------------------------------

// Upper-cases a NUL-terminated text in place: a to z become A to Z.
LPSTR AnsiUpper(LPSTR lpString);

// ---- Services of the program's own loads ---------------------------------

namespace kernel {

// Why _lopen cannot open the path: 0 when it can (a regular file, or bytes
// served from memory), else the system's error number (EISDIR for a folder,
// ENODEV for any other file that is not a regular one).
int OpenError(LPCSTR lpPathName);

// Opens the caller's bytes as a read-only file, no path involved: the
// caller keeps them unchanged until the handle is closed with _lclose.
HFILE OpenMemoryBytes(std::span<const BYTE> bytes);
// Whether a read on the file has met its end: some _lread was given fewer
// bytes than it asked for. False for a bad handle.
bool ReadReachedEnd(HFILE hFile);

// Bytes from p to the end of the block p lies in, or 0 when p lies in no
// locked block. Lets the bitmap conversion stay inside a block whose
// header claims more than it holds.
std::size_t BytesFrom(const void* p);

// Called with a block's bytes just before GlobalFree releases them, and
// before GlobalReAlloc resizes the block (which may move or shrink it), so
// that whoever still reads them where they lie can finish first. The
// observer must not free or resize blocks itself. Empty to stop.
void SetBlockObserver(std::function<void(const void* pData, std::size_t cbData)> observer);

// Spare pages for large blocks, so that a new image's blocks find memory the
// system has backed already: with a spare cap above 0 (0, the default,
// keeps none), the pages of a large block freed are kept, and the next
// large block that fits in them takes them (zeroed first where it must
// start zeroed). Spares stay within the spare cap, each within the memory
// cap, and with the blocks within the total cap, before which they give
// way. Lowering the cap gives back what passes it.
void SetSpareCap(std::uint64_t bytes);
std::uint64_t SpareCap();
std::uint64_t SpareBytes();
// Gives every spare back and readies zeroed pages for one block of `bytes`
// instead, both on a thread of its own, for a load to come (a block taking
// the pages waits for that thread): false, with no pages readied, when they
// would pass a cap, the block would not be a large one, or the system gives
// no mapping.
bool RenewSpares(std::uint64_t bytes);
// Gives every spare back to the system.
void ReleaseSpares();

}  // namespace kernel
