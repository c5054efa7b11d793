// The kernel's spare pages for large blocks, as the memory part takes and
// keeps them. Internal to platform/kernel; the settings are in kernel.h.
#pragma once

#include "platform/kernel/win_types.h"

#include <cstddef>
#include <functional>
#include <thread>

namespace kernel {

struct Block;

// Blocks from this size on are mapped on their own pages.
inline constexpr std::size_t kLargeBlockBytes = std::size_t{2} << 20;

// Pages kept for a later large block: a freed block's, whose bytes are what
// it held, or pages readied ahead, which are all zero.
struct SparePages {
  BYTE* pData = nullptr;
  std::size_t cb = 0;
  bool bZero = false;
};

// The one thread that readies pages at a time; waited for before the
// pages it readies are taken or given back, and when it goes.
class CPageWarmer {
 public:
  CPageWarmer() = default;
  ~CPageWarmer();
  CPageWarmer(const CPageWarmer&) = delete;
  CPageWarmer& operator=(const CPageWarmer&) = delete;

  // Runs job on the thread, once the job before it has ended.
  void Start(std::function<void()> job);
  void Wait();

 private:
  std::thread m_thread;
};

// Keeps the mapped pages of a block being freed as a spare: false, and
// nothing kept, past the spare cap or the total cap.
bool KeepSpare(BYTE* pData, std::size_t cb);
// Gives a new large block of cb bytes a spare's pages, zeroed for bZero;
// false when no spare holds cb bytes.
bool TakeSpare(std::size_t cb, bool bZero, Block* pBlock);

}  // namespace kernel
