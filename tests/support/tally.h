// What the kernel and gdi count as held: blocks, locks, heap blocks, open
// files, palettes, bitmaps and device contexts. A load that leaves nothing
// behind leaves every count as it found it.
#pragma once

#include "platform/gdi/gdi.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/testing.h"

#include <cstddef>
#include <string>

namespace testing_support {

struct ResourceTally {
  std::size_t blocks = 0;
  std::size_t locks = 0;
  std::size_t heap = 0;
  std::size_t files = 0;
  std::size_t palettes = 0;
  std::size_t bitmaps = 0;
  std::size_t dcs = 0;

  static ResourceTally Now() {
    return {kernel::BlockCount(),    kernel::LockCount(), kernel::HeapBlockCount(),
            kernel::OpenFileCount(), gdi::PaletteCount(), gdi::BitmapCount(),
            gdi::DcCount()};
  }
  bool operator==(const ResourceTally&) const = default;

  // The counts that differ from `want`, as "blocks 3 (want 2) "; empty
  // when none does.
  std::string Diff(const ResourceTally& want) const {
    return DiffOf("blocks", blocks, want.blocks) + DiffOf("locks", locks, want.locks) +
           DiffOf("heap", heap, want.heap) + DiffOf("files", files, want.files) +
           DiffOf("palettes", palettes, want.palettes) + DiffOf("bitmaps", bitmaps, want.bitmaps) +
           DiffOf("dcs", dcs, want.dcs);
  }

 private:
  static std::string DiffOf(const char* what, std::size_t now, std::size_t want) {
    if (now == want) return {};
    return std::string(what) + " " + std::to_string(now) + " (want " + std::to_string(want) + ") ";
  }
};

}  // namespace testing_support
