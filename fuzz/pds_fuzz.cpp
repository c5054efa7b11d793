// Any bytes, read as a PDS file (label, raw lines or compressed records):
// loaded or refused, never a crash, a read out of bounds or a block left
// behind.
#include "fuzz/fuzz_bytes.h"
#include "platform/gdi/gdi.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/testing.h"
#include "readers/pds_reader.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kernel::RegisterMemoryFile("/fuzz/input.imq", {data, size});
  const auto before = testing_support::ResourceTally::Now();
  PdsImageInfo info;
  const HGLOBAL hDIB = ReadPds("/fuzz/input.imq", &info);
  if (hDIB != nullptr) {
    BITMAPINFOHEADER bi;
    const auto* p = static_cast<const BYTE*>(GlobalLock(hDIB));
    std::memcpy(&bi, p, sizeof bi);
    GlobalUnlock(hDIB);
    if (kernel::LockCount() != 0 || bi.biWidth <= 0 || bi.biHeight <= 0 || bi.biBitCount != 8 ||
        GlobalSize(hDIB) != 40 + 1024 + std::uint64_t{bi.biSizeImage}) {
      fuzz::Fail("pds_fuzz", "the DIB block does not match its header");
    }
    GlobalFree(hDIB);
  }
  fuzz::FailIfHeld("pds_fuzz", before);
  return 0;
}
