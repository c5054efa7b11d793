// The system's mapping calls for the kernel's large blocks, all made here:
// tests make them fail at a chosen call, and the pages they hold are
// counted. Internal to platform/kernel.
#pragma once

#include "platform/kernel/win_types.h"

#include <cstddef>

namespace kernel {

// The system's page size, the unit of every mapping.
std::size_t PageBytes();
// cb rounded up to a multiple of `unit` (a power of two); false past 64 bits.
bool RoundUp(std::size_t cb, std::size_t unit, std::size_t* pOut);

// Fresh zeroed read-write pages for cb bytes (a multiple of the page
// size); null when the system gives none.
BYTE* SystemMap(std::size_t cb);
// Gives pages back; false when the system refuses.
bool SystemUnmap(void* p, std::size_t cb);
// Resizes a mapping to cbNew bytes, where it lies or moved whole (its page
// tables, not its bytes) to where the system finds room: the mapping's
// new address, or null, and then the mapping is as it was.
BYTE* SystemRemap(void* p, std::size_t cbOld, std::size_t cbNew);
// Drops pages from the ledger that another thread will give back.
void SystemForget(void* p, std::size_t cb);
// Asks for huge pages under a mapping; a refusal changes nothing.
void SystemAdviseHugePages(void* p, std::size_t cb);

}  // namespace kernel
