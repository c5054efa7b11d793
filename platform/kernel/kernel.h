// Files, movable memory blocks and upper-casing under the Win16 names the
// readers call, with the results they rely on.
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

// A block larger than the memory cap, or one that cannot be obtained, gives 0.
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

// ---- Services for tests, fuzzers and the tools ---------------------------
// None of these is called by the program itself.

namespace kernel {

// The largest block GlobalAlloc or GlobalReAlloc hands out. Defaults to
// 1 GiB, or KELVORAN_MEMORY_CAP when that is set at start to a plain
// decimal number of bytes.
std::uint64_t MemoryCap();
void SetMemoryCap(std::uint64_t bytes);
inline constexpr std::uint64_t kDefaultMemoryCap = std::uint64_t{1} << 30;
// The cap KELVORAN_MEMORY_CAP asks for, read afresh (the kernel reads it
// once, at start): any value that is not digits alone fitting 64 bits gives
// the default, with one line on standard error. Unset or empty gives the
// default without a word.
std::uint64_t MemoryCapFromEnvironment();
// Whether lpszValue is a plain decimal number of bytes (digits only, fitting
// 64 bits); *pBytes is set only then.
bool ParseMemoryCap(const char* lpszValue, std::uint64_t* pBytes);

// A cap on everything held at once (0, the default, for none): the sizes of
// all live movable and heap blocks together, and the bytes reserved beside
// them, such as a device bitmap's pixels held elsewhere or a caller's copy.
// An allocation or reservation that would pass it fails; the memory cap
// still bounds each block alone.
void SetTotalCap(std::uint64_t bytes);
std::uint64_t TotalCap();
// What counts against the total cap now, and what it leaves (the most a
// uint64 holds when no total cap is set).
std::uint64_t BytesHeld();
std::uint64_t TotalRoom();
// Counts `bytes` held outside the blocks against the total cap: false, and
// nothing counted, when they do not fit. Each reservation is given back with
// ReleaseBytes of the same count.
bool ReserveBytes(std::uint64_t bytes);
void ReleaseBytes(std::uint64_t bytes);
// Whether `bytes` more would fit under the total cap now, for a judgement
// made before they are asked for. Every no, from it or from an allocation
// or reservation the total cap refuses, is counted.
bool FitsTotalCap(std::uint64_t bytes);
std::uint64_t TotalCapRefusals();

// Live movable blocks, heap blocks, locks held and files open.
std::size_t BlockCount();
std::size_t HeapBlockCount();
std::size_t LockCount();
std::size_t OpenFileCount();
// Locks held on one block (0 for a bad handle).
unsigned LockCountOf(HGLOBAL hMem);

// Bytes from p to the end of the block p lies in, or 0 when p lies in no
// locked block. Lets the bitmap conversion stay inside a block whose
// header claims more than it holds.
std::size_t BytesFrom(const void* p);

// Bytes copied so far from a block's old place to its new one when a growth
// moved it.
std::uint64_t BytesMoved();

// Whether blocks of 2 MiB and over are asked for on huge pages (the default),
// or come from the C heap as small ones do (the default under the address
// sanitizer, which then knows their bounds).
void SetHugePages(bool bOn);
bool HugePages();

// Makes the mapping call for large blocks (mmap, mremap or madvise) after
// `n` more successful ones fail; a negative n turns the failure off. A
// failed call leaves its pages as they were. With bAndAfter, every call
// after it fails too, and large blocks get no room from the C heap either,
// as when the system has no memory left.
void FailMappingCallAfter(long n, bool bAndAfter = false);
// The mapping calls made so far, failed ones included.
std::uint64_t MappingCallCount();
// The bytes of the pages the kernel holds mapped now.
std::uint64_t MappedBytes();

// Makes the allocation after `n` more successful ones fail (movable and
// heap blocks alike); a negative n turns the failure off.
void FailAllocationAfter(long n);

// Serves `bytes` to _lopen/OpenFile under `path` instead of the disk. The
// bytes are copied; a later registration under the same path replaces them.
void RegisterMemoryFile(const std::string& path, std::span<const BYTE> bytes);
// The same without a copy: the caller keeps `bytes` unchanged until the
// path is unregistered and every handle opened on it is closed.
void ServeMemoryBytes(const std::string& path, std::span<const BYTE> bytes);
void UnregisterMemoryFile(const std::string& path);

// Called with the byte count asked of every _lread; empty to stop.
void SetReadObserver(std::function<void(UINT requested)> observer);

// Called with a block's bytes just before GlobalFree releases them, and
// before GlobalReAlloc resizes the block (which may move or shrink it), so
// that whoever still reads them where they lie can finish first. The
// observer must not free or resize blocks itself. Empty to stop.
void SetBlockObserver(std::function<void(const void* pData, std::size_t cbData)> observer);

// The calls made beneath the open files so far: each read of a file's bytes
// (one system call for a disk file, one copy for a file served from
// memory) and each query of a disk file's size. _lread makes one only for
// bytes its read-ahead does not hold; _llseek only to find a file's end.
std::uint64_t FileCallCount();
// Makes the reads beneath _lread give `bytes` more bytes, then fail as a
// failing disk does, until called again; a negative count lifts the limit.
void FailFileReadsAfter(std::int64_t bytes);

}  // namespace kernel
