// The system's mapping calls, with the failures tests inject and the
// ledger of the pages they hold.
#include "platform/kernel/mapping.h"

#include "platform/kernel/checked_size.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/kernel_state.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

using kernel::Address;
using kernel::CKernelState;
using kernel::GetKernelState;

namespace {

// Whether this call is the one to fail (or, failing on, one after it).
bool CallFails() {
  CKernelState& k = GetKernelState();
  ++k.m_nMappingCalls;
  // Checked before the countdown, so once failing on has begun, every later call fails until
  // FailMappingCallAfter resets it.
  if (k.m_bMappingFailing) return true;
  if (k.m_nMappingFailAfter < 0) return false;
  // With 2 set, two calls pass and count down to 0; the third falls through and fails.
  if (k.m_nMappingFailAfter > 0) {
    --k.m_nMappingFailAfter;
    return false;
  }
  // Back to -1, so a single injected failure is spent here and the next call passes unless failing
  // on was asked for.
  k.m_nMappingFailAfter = -1;
  k.m_bMappingFailing = k.m_bMappingFailOn;
  return true;
}

void Held(std::uintptr_t from, std::size_t cb) { GetKernelState().m_mapped[from] = from + cb; }

// Drops [from, from + cb) from the ledger, splitting what it cuts.
void Released(std::uintptr_t from, std::size_t cb) {
  auto& mapped = GetKernelState().m_mapped;
  const std::uintptr_t to = from + cb;
  // The entry before the first one starting past `from` may reach into the range, so the walk
  // starts one back.
  auto it = mapped.upper_bound(from);
  if (it != mapped.begin()) --it;
  while (it != mapped.end() && it->first < to) {
    const std::uintptr_t a = it->first;
    const std::uintptr_t b = it->second;
    if (b <= from) {
      ++it;
      continue;
    }
    // Erased before the remains are put back, since the left one reuses the key a. Dropping
    // [0x2000, 0x3000) from [0x1000, 0x5000) leaves [0x1000, 0x2000) and [0x3000, 0x5000).
    it = mapped.erase(it);
    if (a < from) mapped[a] = from;
    if (b > to) mapped[to] = b;
  }
}

}  // namespace

namespace kernel {

std::size_t PageBytes() {
  static const std::size_t cbPage = [] {
    const long n = ::sysconf(_SC_PAGESIZE);
    return n > 0 ? static_cast<std::size_t>(n) : std::size_t{4096};
  }();
  return cbPage;
}

bool RoundUp(std::size_t cb, std::size_t unit, std::size_t* pOut) {
  std::uint64_t r = 0;
  // With a unit of 4096, 5000 becomes 9095 and the mask cuts it to 8192; on overflow *pOut is left
  // unset.
  if (!checked::Add(cb, unit - 1, &r)) return false;
  *pOut = static_cast<std::size_t>(r & ~std::uint64_t{unit - 1});
  return true;
}

}  // namespace kernel

namespace kernel {

BYTE* SystemMap(std::size_t cb) {
  if (CallFails()) return nullptr;
  void* p = ::mmap(nullptr, cb, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  Held(Address(p), cb);
  return static_cast<BYTE*>(p);
}

bool SystemUnmap(void* p, std::size_t cb) {
  // Not counted by CallFails, so injected failures never hit an unmap.
  if (::munmap(p, cb) != 0) return false;
  Released(Address(p), cb);
  return true;
}

void SystemForget(void* p, std::size_t cb) { Released(Address(p), cb); }

BYTE* SystemRemap(void* p, std::size_t cbOld, std::size_t cbNew) {
  if (CallFails()) return nullptr;
  void* q = ::mremap(p, cbOld, cbNew, MREMAP_MAYMOVE);
  if (q == MAP_FAILED) return nullptr;
  // The old range goes first: when the mapping grew in place q equals p, and the other order would
  // erase the new entry.
  Released(Address(p), cbOld);
  Held(Address(q), cbNew);
  return static_cast<BYTE*>(q);
}

void SystemAdviseHugePages(void* p, std::size_t cb) {
  // The advice counts as a call too, so an injected failure can be spent here, unseen by the
  // caller.
  if (CallFails()) return;
  ::madvise(p, cb, MADV_HUGEPAGE);
}

void FailMappingCallAfter(long n, bool bAndAfter) {
  CKernelState& k = GetKernelState();
  k.m_nMappingFailAfter = n < 0 ? -1 : n;
  k.m_bMappingFailOn = n >= 0 && bAndAfter;
  k.m_bMappingFailing = false;
}

std::uint64_t MappingCallCount() { return GetKernelState().m_nMappingCalls; }

std::uint64_t MappedBytes() {
  std::uint64_t cb = 0;
  for (const auto& [from, to] : GetKernelState().m_mapped) cb += to - from;
  return cb;
}

}  // namespace kernel
