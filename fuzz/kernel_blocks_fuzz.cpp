// Movable blocks driven by arbitrary sequences of allocations, growths,
// shrinks, locks, writes and frees, held against a plain model of what the
// calls promise: a block is its bytes, exactly as many as asked; bytes a
// zero-filled allocation or growth gains are 0; a locked block, a growth
// past the cap or an injected failure leaves the block as it was; a single
// failed mapping call changes no result. Aborts on the first difference.
#include "fuzz/fuzz_bytes.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/testing.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// What a block must hold: its bytes, and which of them are known (bytes a
// growth without zero-fill gained are not).
struct ModelBlock {
  HGLOBAL h = nullptr;
  std::vector<BYTE> bytes;
  std::vector<bool> known;
  unsigned nLocks = 0;
  BYTE* pLocked = nullptr;
};

[[noreturn]] void Fail(const char* lpszWhat) { fuzz::Fail("kernel_blocks_fuzz", lpszWhat); }

void Check(bool b, const char* lpszWhat) {
  if (!b) Fail(lpszWhat);
}

class CInput : public fuzz::CBytes {
 public:
  using CBytes::CBytes;
  // Mostly small sizes, now and then one across the large-block size.
  DWORD Size() {
    const unsigned kind = Byte();
    const DWORD low = Byte() | Byte() << 8;
    switch (kind % 4) {
      case 0: return low % 64;
      case 1: return low;
      case 2: return (DWORD{2} << 20) - 64 + low % 128;
      default: return low * 97 + Byte();  // up to about 6 MiB
    }
  }
};

constexpr std::uint64_t kCap = 5u << 20;

// Compares the block with the model where the model knows the bytes: all
// of a small block, the ends and a stretch inside a large one.
void Compare(const ModelBlock& m) {
  Check(GlobalSize(m.h) == m.bytes.size(), "GlobalSize differs from the size asked for");
  const auto* p = static_cast<const BYTE*>(GlobalLock(m.h));
  Check(p != nullptr, "a live block does not lock");
  Check(GlobalHandle(p) == m.h, "GlobalHandle does not find the block");
  Check(kernel::BytesFrom(p) == m.bytes.size(), "BytesFrom differs from the size");
  const std::size_t n = m.bytes.size();
  auto compareRange = [&](std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to && i < n; ++i) {
      if (m.known[i] && p[i] != m.bytes[i]) Fail("a byte differs from the model");
    }
  };
  if (n <= 65536) {
    compareRange(0, n);
  } else {
    compareRange(0, 4096);
    compareRange(n / 2, n / 2 + 4096);
    compareRange(n - 4096, n);
  }
  GlobalUnlock(m.h);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  CInput in(data, size);
  const std::size_t blocksBefore = kernel::BlockCount();
  const std::size_t locksBefore = kernel::LockCount();
  const std::uint64_t capBefore = kernel::MemoryCap();
  const bool bHugePagesBefore = kernel::HugePages();
  kernel::SetMemoryCap(kCap);
  long nFailAfter = -1;  // the model's count of the injected failure
  auto admit = [&](std::uint64_t cb) {
    if (cb > kCap) return false;
    if (nFailAfter == 0) {
      nFailAfter = -1;
      return false;
    }
    if (nFailAfter > 0) --nFailAfter;
    return true;
  };

  std::vector<ModelBlock> blocks;
  BYTE nStamp = 1;
  for (int nOps = 0; nOps < 64 && !in.Empty(); ++nOps) {
    const unsigned op = in.Byte();
    ModelBlock* m = blocks.empty() ? nullptr : &blocks[in.Byte() % blocks.size()];
    switch (op % 8) {
      case 0: {  // allocate
        const bool bZero = (op & 0x80) != 0;
        const DWORD cb = in.Size();
        const HGLOBAL h = GlobalAlloc(bZero ? GHND : GMEM_MOVEABLE, cb);
        Check((h != nullptr) == admit(cb), "GlobalAlloc against the cap or the injected failure");
        if (h == nullptr) break;
        ModelBlock fresh;
        fresh.h = h;
        fresh.bytes.assign(cb, 0);
        fresh.known.assign(cb, bZero);
        blocks.push_back(std::move(fresh));
        break;
      }
      case 1: {  // grow or shrink
        if (m == nullptr) break;
        const bool bZero = (op & 0x80) != 0;
        const DWORD cb = in.Size();
        const bool bExpected = m->nLocks == 0 && admit(cb);
        const HGLOBAL h = GlobalReAlloc(m->h, cb, bZero ? GHND : GMEM_MOVEABLE);
        Check(h == (bExpected ? m->h : nullptr), "GlobalReAlloc gives the handle or 0");
        if (h != nullptr) {
          const std::size_t old = m->bytes.size();
          m->bytes.resize(cb, 0);
          m->known.resize(cb, bZero);
          if (cb > old && bZero)
            std::fill(m->known.begin() + static_cast<long>(old), m->known.end(), true);
        }
        if (m->nLocks != 0)
          Check(GlobalLock(m->h) == m->pLocked && GlobalUnlock(m->h), "a locked block moved");
        break;
      }
      case 2:  // lock
        if (m == nullptr) break;
        m->pLocked = static_cast<BYTE*>(GlobalLock(m->h));
        ++m->nLocks;
        break;
      case 3:  // unlock
        if (m == nullptr || m->nLocks == 0) break;
        GlobalUnlock(m->h);
        --m->nLocks;
        break;
      case 4: {  // write a stretch
        if (m == nullptr || m->bytes.empty()) break;
        auto* p = static_cast<BYTE*>(GlobalLock(m->h));
        const std::size_t n = m->bytes.size();
        const std::size_t from = (in.Byte() | in.Byte() << 8 | in.Byte() << 16) % n;
        const std::size_t count = std::min<std::size_t>(n - from, 1 + in.Byte() * 257);
        for (std::size_t i = from; i < from + count; ++i) {
          p[i] = static_cast<BYTE>(nStamp + i);
          m->bytes[i] = p[i];
          m->known[i] = true;
        }
        ++nStamp;
        GlobalUnlock(m->h);
        break;
      }
      case 5:  // compare
        if (m != nullptr) Compare(*m);
        break;
      case 6:  // free
        if (m == nullptr) break;
        Compare(*m);
        Check(GlobalFree(m->h) == nullptr, "GlobalFree of a live block");
        if (m != &blocks.back()) *m = std::move(blocks.back());
        blocks.pop_back();
        break;
      default:
        if ((op & 0xA0) == 0xA0) {
          // A single failed mapping call is got round: no result changes.
          kernel::FailMappingCallAfter((op >> 3) & 3);
        } else if ((op & 0x80) != 0) {
          kernel::SetHugePages((op & 0x40) != 0);
        } else {
          nFailAfter = (op >> 3) & 3;
          kernel::FailAllocationAfter(nFailAfter);
        }
        break;
    }
  }
  for (const ModelBlock& m : blocks) {
    Compare(m);
    GlobalFree(m.h);
  }
  kernel::FailAllocationAfter(-1);
  kernel::FailMappingCallAfter(-1);
  kernel::SetHugePages(bHugePagesBefore);
  kernel::SetMemoryCap(capBefore);
  Check(kernel::BlockCount() == blocksBefore, "a block left behind");
  Check(kernel::LockCount() == locksBefore, "a lock left behind");
  return 0;
}
