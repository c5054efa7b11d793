// Any bytes, opened as a bitmap file: loaded or refused, never a crash, a
// read out of bounds or a block left behind.
#include "doc/kelvoran_doc.h"
#include "fuzz/fuzz_bytes.h"
#include "platform/framework/afx.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/testing.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool quiet = [] {
    afx::ShellServices services;
    services.messageBox = [](const std::string&, UINT, UINT) { return IDOK; };
    afx::InstallShellServices(services);
    return true;
  }();
  (void)quiet;
  kernel::RegisterMemoryFile("/fuzz/input.bmp", {data, size});
  const auto before = testing_support::ResourceTally::Now();
  {
    CKelvoranDoc doc;
    doc.OnOpenDocument("/fuzz/input.bmp");
    if (doc.m_bLoaded) {
      const CSize s = doc.GetImageSize();
      if (s.cx <= 0 || s.cy <= 0) fuzz::Fail("bmp_fuzz", "a loaded image without a size");
    }
  }
  fuzz::FailIfHeld("bmp_fuzz", before);
  return 0;
}
