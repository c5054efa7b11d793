// A fuzz target's input taken a byte at a time, with zeros once it is
// used up, and the way a target reports what it found, a resource left
// behind among it.
#pragma once

#include "support/tally.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace fuzz {

class CBytes {
 public:
  CBytes(const std::uint8_t* data, std::size_t size) : m_pData(data), m_nLeft(size) {}
  bool Empty() const { return m_nLeft == 0; }
  unsigned Byte() {
    if (m_nLeft == 0) return 0;
    --m_nLeft;
    return *m_pData++;
  }
  unsigned Word() { return Byte() | Byte() << 8; }

 private:
  const std::uint8_t* m_pData;
  std::size_t m_nLeft;
};

// Says what the target found, on standard error, and stops.
[[noreturn]] inline void Fail(const char* lpszTarget, const char* lpszWhat) {
  std::fprintf(stderr, "%s: %s\n", lpszTarget, lpszWhat);
  std::abort();
}

// Stops, naming the counts that differ, when what the kernel and gdi hold
// is not as it was `before` the input.
inline void FailIfHeld(const char* lpszTarget, const testing_support::ResourceTally& before) {
  const std::string diff = testing_support::ResourceTally::Now().Diff(before);
  if (!diff.empty()) Fail(lpszTarget, ("left behind: " + diff).c_str());
}

}  // namespace fuzz
