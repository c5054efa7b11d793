// Movable blocks and heap blocks: the memory cap, injected failures, spare
// room for growth, and large blocks on pages of their own.
#include "platform/kernel/kernel.h"

#include "platform/kernel/checked_size.h"
#include "platform/kernel/kernel_state.h"
#include "platform/kernel/mapping.h"
#include "platform/kernel/spare_pages.h"

#ifdef KELVORAN_ADDRESS_SANITIZER
#include <sanitizer/asan_interface.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

using kernel::Address;
using kernel::Block;
using kernel::CKernelState;
using kernel::GetKernelState;
using kernel::PageBytes;
using kernel::RoundUp;

namespace {

// Large blocks (kLargeBlockBytes on) are mapped aligned to a huge page, so
// the system can back them with huge pages.
using kernel::kLargeBlockBytes;
constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;

// A block whose size falls under a quarter of its room gives the room back
// from this size of room on.
constexpr std::size_t kShrinkBytes = std::size_t{64} << 10;

// ---- Block memory ----------------------------------------------------------

// Fresh zeroed pages for at least cb bytes, starting on a huge-page boundary
// and asked to be backed by huge pages; *pcbMapped gets the length mapped.
// Null when the system gives no mapping.
BYTE* MapPages(std::size_t cb, std::size_t* pcbMapped) {
  std::size_t cbMap = 0;
  std::size_t cbReserve = 0;
  if (!RoundUp(cb, PageBytes(), &cbMap)) return nullptr;
  std::uint64_t r = 0;
  if (!checked::Add(cbMap, kHugePageBytes, &r)) return nullptr;
  cbReserve = static_cast<std::size_t>(r);
  BYTE* p = kernel::SystemMap(cbReserve);
  if (p == nullptr) return nullptr;
  // Keep the aligned stretch and give back what lies before and after it.
  const std::uintptr_t base = Address(p);
  const std::uintptr_t aligned = (base + kHugePageBytes - 1) & ~std::uintptr_t{kHugePageBytes - 1};
  if (aligned > base) kernel::SystemUnmap(p, aligned - base);
  const std::uintptr_t end = base + cbReserve;
  if (end > aligned + cbMap)
    kernel::SystemUnmap(reinterpret_cast<void*>(aligned + cbMap), end - aligned - cbMap);
  auto* pData = reinterpret_cast<BYTE*>(aligned);
  // Without huge pages the mapping still serves, on small pages.
  kernel::SystemAdviseHugePages(pData, cbMap);
  *pcbMapped = cbMap;
  return pData;
}

// Memory for a new block of cbCapacity bytes (at least 1): mapped pages for
// a large one, the C heap otherwise or when no mapping is given. Zeroed
// when bZero (fresh mapped pages always are).
bool ObtainMemory(std::size_t cbCapacity, bool bZero, Block* pBlock) {
  if (cbCapacity >= kLargeBlockBytes && GetKernelState().m_bHugePages) {
    if (kernel::TakeSpare(cbCapacity, bZero, pBlock)) return true;
    std::size_t cbMapped = 0;
    if (BYTE* p = MapPages(cbCapacity, &cbMapped); p != nullptr) {
      pBlock->pData = p;
      pBlock->cbCapacity = cbMapped;
      pBlock->cbZeroFrom = 0;
      pBlock->bMapped = true;
      return true;
    }
    // Where tests have the system give no more mappings, it gives no
    // memory at all.
    if (GetKernelState().m_bMappingFailing) return false;
  }
  void* p = bZero ? std::calloc(cbCapacity, 1) : std::malloc(cbCapacity);
  if (p == nullptr) return false;
  pBlock->pData = static_cast<BYTE*>(p);
  pBlock->cbCapacity = cbCapacity;
  pBlock->cbZeroFrom = bZero ? 0 : cbCapacity;
  pBlock->bMapped = false;
  return true;
}

void ReleaseMemory(const Block& b) {
  if (b.bMapped) {
    if (!kernel::KeepSpare(b.pData, b.cbCapacity)) kernel::SystemUnmap(b.pData, b.cbCapacity);
  } else {
    std::free(b.pData);
  }
}

// The room a block growing to cb bytes is given: half as much again as it
// has, so that growing by small steps moves it only now and then, but never
// past the memory cap (nor a DWORD's reach) unless cb itself does.
std::size_t GrownCapacity(const Block& b, std::size_t cb) {
  std::uint64_t cbWant = 0;
  if (!checked::Add(b.cbCapacity, b.cbCapacity / 2, &cbWant)) cbWant = cb;
  std::uint64_t cbLimit = GetKernelState().m_cbCap;
  if (cbLimit > checked::kDwordMax) cbLimit = checked::kDwordMax;
  if (cbWant > cbLimit) cbWant = cbLimit;
  // Under a total cap, spare room is had only where the cap leaves it.
  if (cbWant > cb && !GetKernelState().FitsTotal(cbWant - b.cbSize)) cbWant = cb;
  return cbWant > cb ? static_cast<std::size_t>(cbWant) : cb;
}

// Moves the block's bytes into room for at least cbCapacity bytes. The old
// memory is released only once the new is had, so a failure leaves the
// block as it was.
bool MoveBlock(Block* b, std::size_t cbCapacity, bool bZero) {
  CKernelState& k = GetKernelState();
  if (b->bMapped) {
    // Growing the mapping where it lies, or moving its pages whole, copies
    // nothing, and what it gains is fresh. A whole number of huge pages
    // lets a moved mapping start on a huge page's boundary.
    std::size_t cbMap = 0;
    if (RoundUp(cbCapacity, kHugePageBytes, &cbMap)) {
      if (BYTE* p = kernel::SystemRemap(b->pData, b->cbCapacity, cbMap); p != nullptr) {
        b->pData = p;
        b->cbCapacity = cbMap;
        return true;
      }
    }
  } else if (!bZero && (cbCapacity < kLargeBlockBytes || !k.m_bHugePages)) {
    // The C heap may grow it where it lies.
    void* p = std::realloc(b->pData, cbCapacity);
    if (p == nullptr) return false;
    if (p != b->pData) k.m_cbMoved += b->cbSize;
    b->pData = static_cast<BYTE*>(p);
    b->cbCapacity = cbCapacity;
    b->cbZeroFrom = cbCapacity;
    return true;
  }
  Block fresh;
  if (!ObtainMemory(cbCapacity, bZero, &fresh)) return false;
  std::memcpy(fresh.pData, b->pData, b->cbSize);
  k.m_cbMoved += b->cbSize;
  fresh.cbZeroFrom = fresh.cbZeroFrom == 0 ? b->cbSize : fresh.cbCapacity;
  ReleaseMemory(*b);
  b->pData = fresh.pData;
  b->cbCapacity = fresh.cbCapacity;
  b->cbZeroFrom = fresh.cbZeroFrom;
  b->bMapped = fresh.bMapped;
  return true;
}

// Gives back the room of a block that shrank to a small part of it. A
// mapping gives back its tail where it lies; the C heap may move the block.
// Keeping the room is no fault, so a refusal changes nothing.
void ShrinkBlock(Block* b) {
  const std::size_t cbKeep = b->cbSize != 0 ? b->cbSize : 1;
  if (b->bMapped) {
    std::size_t cbMap = 0;
    if (!RoundUp(cbKeep, PageBytes(), &cbMap) || cbMap >= b->cbCapacity) return;
    if (!kernel::SystemUnmap(b->pData + cbMap, b->cbCapacity - cbMap)) return;
    b->cbCapacity = cbMap;
  } else {
    void* p = std::realloc(b->pData, cbKeep);
    if (p == nullptr) return;
    if (p != b->pData) GetKernelState().m_cbMoved += b->cbSize;
    b->pData = static_cast<BYTE*>(p);
    b->cbCapacity = cbKeep;
  }
  if (b->cbZeroFrom > b->cbCapacity) b->cbZeroFrom = b->cbCapacity;
}

// Under the address sanitizer, a block's room past its size is marked
// unaddressable, so that an overrun of the block is seen even where the
// room is spare room or pages of its own.
void GuardRoom(const Block& b) {
#ifdef KELVORAN_ADDRESS_SANITIZER
  ASAN_UNPOISON_MEMORY_REGION(b.pData, b.cbSize);
  ASAN_POISON_MEMORY_REGION(b.pData + b.cbSize, b.cbCapacity - b.cbSize);
#else
  static_cast<void>(b);
#endif
}

// All the block's room addressable again, before it is resized or released.
void OpenRoom(const Block& b) {
#ifdef KELVORAN_ADDRESS_SANITIZER
  ASAN_UNPOISON_MEMORY_REGION(b.pData, b.cbCapacity);
#else
  static_cast<void>(b);
#endif
}

// A setting's value as the line that ignores it shows it: printable bytes as
// they are, others as '?', so that the line stays one line.
std::string Printable(const char* lpszValue) {
  std::string text;
  for (const char* c = lpszValue; *c != '\0' && text.size() < 64; ++c) {
    text.push_back(*c >= 0x20 && *c < 0x7F ? *c : '?');
  }
  return text;
}

}  // namespace

// ---- Memory blocks -------------------------------------------------------

HGLOBAL GlobalAlloc(UINT uFlags, DWORD dwBytes) {
  CKernelState& k = GetKernelState();
  if (!k.AdmitTotal(dwBytes) || !k.Admit(dwBytes)) return nullptr;
  const std::size_t n = dwBytes != 0 ? dwBytes : 1;  // every block has a first byte
  Block b;
  if (!ObtainMemory(n, (uFlags & GMEM_ZEROINIT) != 0, &b)) return nullptr;
  b.cbSize = dwBytes;
  if (b.cbZeroFrom < dwBytes) b.cbZeroFrom = dwBytes;
  GuardRoom(b);
  const auto h = reinterpret_cast<HGLOBAL>(k.m_nNextHandle++);
  k.m_byAddress.emplace(Address(b.pData), h);
  k.m_blocks.emplace(h, b);
  k.m_cbHeld += dwBytes;
  return h;
}

HGLOBAL GlobalReAlloc(HGLOBAL hMem, DWORD dwBytes, UINT uFlags) {
  CKernelState& k = GetKernelState();
  Block* b = k.Find(hMem);
  if (b == nullptr || b->nLocks != 0) return nullptr;
  if (dwBytes > b->cbSize && !k.AdmitTotal(dwBytes - b->cbSize)) return nullptr;
  if (!k.Admit(dwBytes)) return nullptr;
  // Past the refusals: the block is now resized, and may move or shrink.
  k.NotifyBlock(*b);
  const bool bZero = (uFlags & GMEM_ZEROINIT) != 0;
  const std::size_t cbOld = b->cbSize;
  OpenRoom(*b);
  if (dwBytes > b->cbCapacity) {
    BYTE* pOld = b->pData;
    if (!MoveBlock(b, GrownCapacity(*b, dwBytes), bZero)) {
      GuardRoom(*b);
      return nullptr;
    }
    if (b->pData != pOld) {
      k.m_byAddress.erase(Address(pOld));
      k.m_byAddress.emplace(Address(b->pData), hMem);
    }
  }
  // Bytes gained that may hold what an earlier, larger size left there are
  // cleared; those from cbZeroFrom on are 0 already.
  if (bZero && dwBytes > cbOld && cbOld < b->cbZeroFrom) {
    const std::size_t cbEnd = dwBytes < b->cbZeroFrom ? dwBytes : b->cbZeroFrom;
    std::memset(b->pData + cbOld, 0, cbEnd - cbOld);
  }
  if (b->cbZeroFrom < dwBytes) b->cbZeroFrom = dwBytes;
  k.m_cbHeld = k.m_cbHeld - cbOld + dwBytes;
  b->cbSize = dwBytes;
  if (b->cbCapacity >= kShrinkBytes && dwBytes < b->cbCapacity / 4) {
    BYTE* pOld = b->pData;
    ShrinkBlock(b);
    if (b->pData != pOld) {
      k.m_byAddress.erase(Address(pOld));
      k.m_byAddress.emplace(Address(b->pData), hMem);
    }
  }
  GuardRoom(*b);
  return hMem;
}

void* GlobalLock(HGLOBAL hMem) {
  Block* b = GetKernelState().Find(hMem);
  if (b == nullptr) return nullptr;
  ++b->nLocks;
  ++GetKernelState().m_nLocks;
  return b->pData;
}

BOOL GlobalUnlock(HGLOBAL hMem) {
  Block* b = GetKernelState().Find(hMem);
  if (b == nullptr || b->nLocks == 0) return FALSE;
  --b->nLocks;
  --GetKernelState().m_nLocks;
  return b->nLocks != 0 ? TRUE : FALSE;
}

HGLOBAL GlobalHandle(const void* p) {
  auto it = GetKernelState().m_byAddress.find(Address(p));
  return it == GetKernelState().m_byAddress.end() ? nullptr : it->second;
}

HGLOBAL GlobalFree(HGLOBAL hMem) {
  CKernelState& k = GetKernelState();
  auto it = k.m_blocks.find(hMem);
  if (it == k.m_blocks.end()) return hMem;
  k.NotifyBlock(it->second);
  k.m_nLocks -= it->second.nLocks;
  k.m_byAddress.erase(Address(it->second.pData));
  k.m_cbHeld -= it->second.cbSize;
  OpenRoom(it->second);
  ReleaseMemory(it->second);
  k.m_blocks.erase(it);
  return nullptr;
}

DWORD GlobalSize(HGLOBAL hMem) {
  const Block* b = GetKernelState().Find(hMem);
  return b == nullptr ? 0 : static_cast<DWORD>(b->cbSize);
}

// ---- Heap blocks ---------------------------------------------------------

void* _fmalloc(std::size_t size) {
  CKernelState& k = GetKernelState();
  if (!k.AdmitTotal(size) || !k.Admit(size)) return nullptr;
  void* p = std::malloc(size != 0 ? size : 1);
  if (p != nullptr) {
    k.m_heap.emplace(p, size);
    k.m_cbHeld += size;
  }
  return p;
}

void _ffree(void* p) {
  if (p == nullptr) return;
  CKernelState& k = GetKernelState();
  auto it = k.m_heap.find(p);
  if (it == k.m_heap.end()) return;
  k.m_cbHeld -= it->second;
  k.m_heap.erase(it);
  std::free(p);
}

// ---- Limits, counters and fault injection ---------------------------------

namespace kernel {

std::uint64_t MemoryCap() { return GetKernelState().m_cbCap; }
void SetMemoryCap(std::uint64_t bytes) { GetKernelState().m_cbCap = bytes; }

bool ParseMemoryCap(const char* lpszValue, std::uint64_t* pBytes) {
  if (lpszValue == nullptr || *lpszValue == '\0') return false;
  std::uint64_t cb = 0;
  for (const char* c = lpszValue; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return false;
    if (!checked::Mul(cb, 10, &cb) || !checked::Add(cb, static_cast<unsigned>(*c - '0'), &cb)) {
      return false;
    }
  }
  *pBytes = cb;
  return true;
}

std::uint64_t MemoryCapFromEnvironment() {
  const char* value = std::getenv("KELVORAN_MEMORY_CAP");
  if (value == nullptr || *value == '\0') return kDefaultMemoryCap;
  std::uint64_t cb = 0;
  if (ParseMemoryCap(value, &cb)) return cb;
  std::fprintf(stderr, "KELVORAN_MEMORY_CAP=\"%s\" is not a number of bytes; the cap stays %llu bytes\n",
               Printable(value).c_str(), static_cast<unsigned long long>(kDefaultMemoryCap));
  return kDefaultMemoryCap;
}

std::uint64_t BytesMoved() { return GetKernelState().m_cbMoved; }
void SetHugePages(bool bOn) { GetKernelState().m_bHugePages = bOn; }
bool HugePages() { return GetKernelState().m_bHugePages; }
std::size_t BlockCount() { return GetKernelState().m_blocks.size(); }
std::size_t HeapBlockCount() { return GetKernelState().m_heap.size(); }
std::size_t LockCount() { return GetKernelState().m_nLocks; }

unsigned LockCountOf(HGLOBAL hMem) {
  const Block* b = GetKernelState().Find(hMem);
  return b == nullptr ? 0 : b->nLocks;
}

std::size_t BytesFrom(const void* p) {
  const auto& byAddress = GetKernelState().m_byAddress;
  auto it = byAddress.upper_bound(Address(p));
  if (it == byAddress.begin()) return 0;
  --it;
  const Block* b = GetKernelState().Find(it->second);
  if (b == nullptr || b->nLocks == 0) return 0;
  const std::uintptr_t offset = Address(p) - it->first;
  return offset < b->cbSize ? b->cbSize - offset : 0;
}

void SetTotalCap(std::uint64_t bytes) { GetKernelState().m_cbTotalCap = bytes; }
std::uint64_t TotalCap() { return GetKernelState().m_cbTotalCap; }
std::uint64_t BytesHeld() { return GetKernelState().m_cbHeld; }

std::uint64_t TotalRoom() {
  const CKernelState& k = GetKernelState();
  if (k.m_cbTotalCap == 0) return UINT64_MAX;
  return k.m_cbHeld < k.m_cbTotalCap ? k.m_cbTotalCap - k.m_cbHeld : 0;
}

bool ReserveBytes(std::uint64_t bytes) {
  CKernelState& k = GetKernelState();
  if (!k.AdmitTotal(bytes)) return false;
  k.m_cbHeld += bytes;
  return true;
}

bool FitsTotalCap(std::uint64_t bytes) { return GetKernelState().AdmitTotal(bytes); }

bool FitsMemoryCap(std::uint64_t bytes) {
  CKernelState& k = GetKernelState();
  if (bytes <= k.m_cbCap) return true;
  k.m_bSizeRefused = true;
  return false;
}

unsigned BytesBesideEachPixel() { return GetKernelState().m_cbBesideEachPixel; }
void SetBytesBesideEachPixel(unsigned bytes) { GetKernelState().m_cbBesideEachPixel = bytes; }
void NoteSizeRefusal() { GetKernelState().m_bSizeRefused = true; }

Limits CurrentLimits() {
  const CKernelState& k = GetKernelState();
  return Limits{k.m_cbCap, k.m_cbTotalCap, k.m_cbBesideEachPixel};
}

CLimitsScope::CLimitsScope(const Limits& limits)
    : m_previous(CurrentLimits()), m_bPreviousRefused(GetKernelState().m_bSizeRefused) {
  CKernelState& k = GetKernelState();
  k.m_cbCap = std::min(limits.cbBlockCap, m_previous.cbBlockCap);
  if (limits.cbTotal != 0) {
    // At most cbTotal more than is held now, and never past a total cap
    // already in force.
    std::uint64_t cbTotal = 0;
    if (!checked::Add(k.m_cbHeld, limits.cbTotal, &cbTotal)) cbTotal = UINT64_MAX;
    k.m_cbTotalCap = m_previous.cbTotal == 0 ? cbTotal : std::min(cbTotal, m_previous.cbTotal);
  }
  k.m_cbBesideEachPixel = limits.cbBesideEachPixel;
  k.m_bSizeRefused = false;
}

CLimitsScope::~CLimitsScope() {
  CKernelState& k = GetKernelState();
  k.m_cbCap = m_previous.cbBlockCap;
  k.m_cbTotalCap = m_previous.cbTotal;
  k.m_cbBesideEachPixel = m_previous.cbBesideEachPixel;
  k.m_bSizeRefused = m_bPreviousRefused || k.m_bSizeRefused;
}

bool CLimitsScope::SizeRefused() const { return GetKernelState().m_bSizeRefused; }
std::uint64_t TotalCapRefusals() { return GetKernelState().m_nTotalRefusals; }

void ReleaseBytes(std::uint64_t bytes) {
  CKernelState& k = GetKernelState();
  k.m_cbHeld = bytes < k.m_cbHeld ? k.m_cbHeld - bytes : 0;
}

void SetBlockObserver(std::function<void(const void*, std::size_t)> observer) {
  GetKernelState().m_blockObserver = std::move(observer);
}

void FailAllocationAfter(long n) { GetKernelState().m_nFailAfter = n < 0 ? -1 : n; }

}  // namespace kernel
