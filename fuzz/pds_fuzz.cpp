// Any bytes, read as a PDS file (label, raw lines or compressed records):
// loaded or refused, never a crash, a read out of bounds or a block left
// behind.
#include "platform/gdi/gdi.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/testing.h"
#include "readers/pds_reader.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void CheckNothingLeft() {
  if (kernel::BlockCount() != 0 || kernel::HeapBlockCount() != 0 || kernel::LockCount() != 0 ||
      kernel::OpenFileCount() != 0) {
    std::fprintf(stderr, "a load left blocks, heap blocks, locks or files behind\n");
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kernel::RegisterMemoryFile("/fuzz/input.imq", {data, size});
  PdsImageInfo info;
  const HGLOBAL hDIB = ReadPds("/fuzz/input.imq", &info);
  if (hDIB != nullptr) {
    BITMAPINFOHEADER bi;
    const auto* p = static_cast<const BYTE*>(GlobalLock(hDIB));
    std::memcpy(&bi, p, sizeof bi);
    GlobalUnlock(hDIB);
    if (kernel::LockCount() != 0 || bi.biWidth <= 0 || bi.biHeight <= 0 || bi.biBitCount != 8 ||
        GlobalSize(hDIB) != 40 + 1024 + std::uint64_t{bi.biSizeImage}) {
      std::fprintf(stderr, "the DIB block does not match its header\n");
      std::abort();
    }
    GlobalFree(hDIB);
  }
  CheckNothingLeft();
  return 0;
}
