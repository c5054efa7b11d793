// Any bytes, opened as a bitmap file: loaded or refused, never a crash, a
// read out of bounds or a block left behind.
#include "doc/kelvoran_doc.h"
#include "platform/framework/afx.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/testing.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool quiet = [] {
    afx::ShellServices services;
    services.messageBox = [](const std::string&, UINT, UINT) { return IDOK; };
    afx::InstallShellServices(services);
    return true;
  }();
  (void)quiet;
  kernel::RegisterMemoryFile("/fuzz/input.bmp", {data, size});
  {
    CKelvoranDoc doc;
    doc.OnOpenDocument("/fuzz/input.bmp");
    if (doc.m_bLoaded) {
      const CSize s = doc.GetImageSize();
      if (s.cx <= 0 || s.cy <= 0) std::abort();
    }
  }
  if (kernel::BlockCount() != 0 || kernel::LockCount() != 0 || kernel::OpenFileCount() != 0) {
    std::fprintf(stderr, "a load left blocks, locks or files behind\n");
    std::abort();
  }
  return 0;
}
