// The kernel's state, shared by its files, memory and text parts: the
// blocks, the open files and the settings tests and tools change. Internal
// to platform/kernel.
#pragma once

#include "platform/kernel/kernel.h"
#include "platform/kernel/limits.h"
#include "platform/kernel/spare_pages.h"
#include "platform/kernel/testing.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// Under the address sanitizer, blocks of every size come from the C heap by
// default, where it knows their bounds, and the room past a block's size is
// marked unaddressable, so that it sees an overrun of any block.
#if defined(__SANITIZE_ADDRESS__)
#define KELVORAN_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KELVORAN_ADDRESS_SANITIZER 1
#endif
#endif

namespace kernel {

#ifdef KELVORAN_ADDRESS_SANITIZER
inline constexpr bool kLargeBlocksMappedByDefault = false;
#else
inline constexpr bool kLargeBlocksMappedByDefault = true;
#endif

// A movable block. Its memory holds cbCapacity bytes, of which the first
// cbSize are the block; from cbZeroFrom on, the memory is known to be 0
// (fresh pages, or cleared), so a zero-filled growth need not clear it again.
struct Block {
  BYTE* pData = nullptr;
  std::size_t cbSize = 0;
  std::size_t cbCapacity = 0;
  std::size_t cbZeroFrom = 0;
  bool bMapped = false;  // pages of its own, from mmap, rather than the C heap
  unsigned nLocks = 0;
};

// What a file reads ahead into, and what it reads straight into the
// caller's buffer: a read of at least kDirectReadBytes skips the read-ahead.
// The read-ahead starts small and doubles while the reads go on where the
// last one ended, so scattered small reads stay cheap.
constexpr std::size_t kReadAheadBytes = std::size_t{64} << 10;
constexpr std::size_t kFirstReadAheadBytes = std::size_t{4} << 10;
constexpr std::size_t kDirectReadBytes = std::size_t{16} << 10;

// Bytes served from memory: a copy of their own, or the caller's bytes,
// which it keeps until the file is unregistered and every handle closed.
struct MemoryFile {
  std::vector<BYTE> owned;
  std::span<const BYTE> bytes;
};

struct FileEntry {
  int fd = -1;                                // a disk file
  std::shared_ptr<const MemoryFile> pMemory;  // or bytes served from memory
  std::uint64_t lPos = 0;
  // The file's bytes from lBufferStart on, nBuffered of them, read ahead
  // (null until the first small read).
  std::unique_ptr<BYTE[]> pBuffer;
  std::uint64_t lBufferStart = 0;
  std::size_t nBuffered = 0;
  std::size_t nReadAhead = kFirstReadAheadBytes;  // the next read-ahead's length
  std::uint64_t lSourceEnd = 0;                   // where the last read from the file ended
  bool bReachedEnd = false;                       // some read was given less than it asked for
};

// File handles are small positive numbers, as on the original system, where
// 0 to 4 were the standard files.
constexpr HFILE kFirstFileHandle = 5;
constexpr HFILE kLastFileHandle = 0x7FFE;

class CKernelState {
 public:
  std::uint64_t m_cbCap = kernel::MemoryCapFromEnvironment();
  long m_nFailAfter = -1;
  bool m_bHugePages = kLargeBlocksMappedByDefault;
  std::uint64_t m_cbMoved = 0;

  std::uintptr_t m_nNextHandle = 1;
  std::unordered_map<HGLOBAL, Block> m_blocks;
  std::map<std::uintptr_t, HGLOBAL> m_byAddress;  // first byte -> block
  std::size_t m_nLocks = 0;

  std::unordered_map<void*, std::size_t> m_heap;  // heap block -> its size

  // The total cap (0 for none) and what counts against it: the sizes of the
  // live movable and heap blocks, and the bytes reserved beside them.
  std::uint64_t m_cbTotalCap = 0;
  std::uint64_t m_cbHeld = 0;
  std::uint64_t m_nTotalRefusals = 0;
  unsigned m_cbBesideEachPixel = 0;
  // Whether a block, a reservation or a device bitmap was refused for size
  // since the current limits scope began.
  bool m_bSizeRefused = false;

  std::map<HFILE, FileEntry> m_files;
  HFILE m_nNextFile = kFirstFileHandle;
  std::map<std::string, std::shared_ptr<const MemoryFile>> m_memoryFiles;
  std::function<void(UINT)> m_readObserver;
  std::function<void(const void*, std::size_t)> m_blockObserver;

  // Tells the block observer that b's bytes are about to go or move.
  void NotifyBlock(const Block& b) const {
    if (m_blockObserver) m_blockObserver(b.pData, b.cbSize);
  }

  std::uint64_t m_nFileCalls = 0;      // reads of files' bytes and queries of their sizes
  std::int64_t m_nReadableBytes = -1;  // bytes the file reads deliver before failing; -1: no limit

  // The mapping calls: how many were made, the injected failure, and the
  // pages held, first byte -> end.
  std::uint64_t m_nMappingCalls = 0;
  long m_nMappingFailAfter = -1;
  bool m_bMappingFailOn = false;   // every call fails once the chosen one has
  bool m_bMappingFailing = false;  // ... and it has
  std::map<std::uintptr_t, std::uintptr_t> m_mapped;

  // Spare pages for large blocks (none kept while m_cbSpareCap is 0), their
  // bytes, which count beside the blocks' against the total cap, and the
  // thread that readies them.
  std::vector<SparePages> m_spares;
  std::uint64_t m_cbSpare = 0;
  std::uint64_t m_cbSpareCap = 0;
  CPageWarmer m_warmer;

  // Whether one more allocation of `bytes` may go ahead.
  bool Admit(std::uint64_t bytes) {
    if (bytes > m_cbCap) {
      m_bSizeRefused = true;
      return false;
    }
    if (m_nFailAfter == 0) {
      m_nFailAfter = -1;
      return false;
    }
    if (m_nFailAfter > 0) --m_nFailAfter;
    return true;
  }

  // Whether `growth` more bytes held stay within the total cap.
  bool FitsTotal(std::uint64_t growth) const {
    return m_cbTotalCap == 0 || (m_cbHeld <= m_cbTotalCap && growth <= m_cbTotalCap - m_cbHeld);
  }

  // FitsTotal for an allocation or reservation: a no is counted.
  // Spares give way to blocks: they go when the blocks would not fit
  // beside them.
  bool AdmitTotal(std::uint64_t growth) {
    if (m_cbSpare != 0 && m_cbTotalCap != 0 &&
        (growth > UINT64_MAX - m_cbSpare || !FitsTotal(growth + m_cbSpare))) {
      ReleaseSpares();
    }
    if (FitsTotal(growth)) return true;
    ++m_nTotalRefusals;
    m_bSizeRefused = true;
    return false;
  }

  Block* Find(HGLOBAL h) {
    auto it = m_blocks.find(h);
    return it == m_blocks.end() ? nullptr : &it->second;
  }
};

CKernelState& GetKernelState();

inline std::uintptr_t Address(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

}  // namespace kernel
