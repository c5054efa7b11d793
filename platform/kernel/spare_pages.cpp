// Spare pages for large blocks: the pages of a large block freed, kept for
// the next one instead of given back, and pages made ready ahead of a load
// on a thread, so that a new image's blocks need not meet the system's
// first touch of fresh memory. The list of spares is the program thread's
// alone; the thread that readies pages touches nothing but those pages.
#include "platform/kernel/spare_pages.h"

#include "platform/kernel/checked_size.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/kernel_state.h"
#include "platform/kernel/limits.h"
#include "platform/kernel/mapping.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace kernel {
namespace {

// Has the system back every page of a fresh mapping now. Where it cannot
// be asked to (kernels before 5.14), one write a page does it; the pages
// are zero and stay so.
void Populate(BYTE* p, std::size_t cb) {
#ifdef MADV_POPULATE_WRITE
  if (::madvise(p, cb, MADV_POPULATE_WRITE) == 0) return;
#endif
  for (std::size_t i = 0; i < cb; i += PageBytes()) {
    *static_cast<volatile BYTE*>(p + i) = 0;
  }
}

// Whether cb more spare bytes stay within the spare cap and, beside what
// the blocks hold, within the total cap.
bool SpareFits(const CKernelState& k, std::uint64_t cb) {
  if (cb > k.m_cbCap || k.m_cbSpare > k.m_cbSpareCap || cb > k.m_cbSpareCap - k.m_cbSpare) return false;
  return k.FitsTotal(k.m_cbSpare + cb);
}

void DropSpare(CKernelState& k, std::size_t i) {
  const SparePages s = k.m_spares[i];
  k.m_spares.erase(k.m_spares.begin() + static_cast<std::ptrdiff_t>(i));
  k.m_cbSpare -= s.cb;
  SystemUnmap(s.pData, s.cb);
}

}  // namespace

CPageWarmer::~CPageWarmer() { Wait(); }

void CPageWarmer::Start(std::function<void()> job) {
  Wait();
  m_thread = std::thread(std::move(job));
}

void CPageWarmer::Wait() {
  if (m_thread.joinable()) m_thread.join();
}

bool KeepSpare(BYTE* pData, std::size_t cb) {
  CKernelState& k = GetKernelState();
  if (!SpareFits(k, cb)) return false;
  k.m_spares.push_back({pData, cb, false});
  k.m_cbSpare += cb;
  return true;
}

bool TakeSpare(std::size_t cb, bool bZero, Block* pBlock) {
  CKernelState& k = GetKernelState();
  if (k.m_spares.empty()) return false;
  // The smallest that holds cb, one as clean as asked for first: a zeroed
  // spare is kept for a block that must start zeroed.
  std::size_t best = k.m_spares.size();
  for (std::size_t i = 0; i < k.m_spares.size(); ++i) {
    const SparePages& s = k.m_spares[i];
    if (s.cb < cb) continue;
    if (best == k.m_spares.size()) {
      best = i;
      continue;
    }
    const SparePages& b = k.m_spares[best];
    const bool bFits = s.bZero == bZero;
    const bool bBestFits = b.bZero == bZero;
    if (bFits != bBestFits ? bFits : s.cb < b.cb) best = i;
  }
  if (best == k.m_spares.size()) return false;
  // Pages still being readied are the block's once they are.
  k.m_warmer.Wait();
  SparePages s = k.m_spares[best];
  k.m_spares.erase(k.m_spares.begin() + static_cast<std::ptrdiff_t>(best));
  k.m_cbSpare -= s.cb;
  // What the block does not need goes back to the system.
  std::size_t cbKeep = 0;
  if (RoundUp(cb, PageBytes(), &cbKeep) && cbKeep < s.cb && SystemUnmap(s.pData + cbKeep, s.cb - cbKeep))
    s.cb = cbKeep;
  if (bZero && !s.bZero) {
    std::memset(s.pData, 0, s.cb);
    s.bZero = true;
  }
  pBlock->pData = s.pData;
  pBlock->cbCapacity = s.cb;
  pBlock->cbZeroFrom = s.bZero ? 0 : s.cb;
  pBlock->bMapped = true;
  return true;
}

void SetSpareCap(std::uint64_t bytes) {
  CKernelState& k = GetKernelState();
  k.m_cbSpareCap = bytes;
  while (k.m_cbSpare > k.m_cbSpareCap) {
    k.m_warmer.Wait();
    DropSpare(k, 0);
  }
}

std::uint64_t SpareCap() { return GetKernelState().m_cbSpareCap; }
std::uint64_t SpareBytes() { return GetKernelState().m_cbSpare; }

void ReleaseSpares() {
  CKernelState& k = GetKernelState();
  k.m_warmer.Wait();
  while (!k.m_spares.empty()) DropSpare(k, k.m_spares.size() - 1);
}

bool RenewSpares(std::uint64_t bytes) {
  CKernelState& k = GetKernelState();
  k.m_warmer.Wait();
  // The old spares leave the ledger now and the system on the thread, so
  // giving back pages costs the program's thread nothing.
  std::vector<SparePages> old = std::move(k.m_spares);
  k.m_spares.clear();
  k.m_cbSpare = 0;
  for (const SparePages& s : old) SystemForget(s.pData, s.cb);
  SparePages fresh;
  std::size_t cbMap = 0;
  if (k.m_bHugePages && bytes >= kLargeBlockBytes && bytes <= checked::kDwordMax &&
      RoundUp(static_cast<std::size_t>(bytes), PageBytes(), &cbMap)) {
    if (SpareFits(k, cbMap)) {
      if (BYTE* p = SystemMap(cbMap); p != nullptr) {
        SystemAdviseHugePages(p, cbMap);
        fresh = {p, cbMap, true};
        k.m_spares.push_back(fresh);
        k.m_cbSpare = cbMap;
      }
    }
  }
  if (!old.empty() || fresh.pData != nullptr) {
    k.m_warmer.Start([old = std::move(old), fresh] {
      for (const SparePages& s : old) ::munmap(s.pData, s.cb);
      if (fresh.pData != nullptr) Populate(fresh.pData, fresh.cb);
    });
  }
  return fresh.pData != nullptr;
}

}  // namespace kernel
