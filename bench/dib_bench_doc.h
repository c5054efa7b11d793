// A generated bitmap file read by the document once, for the benchmarks that
// start from its DIB: the document's own device bitmap is let go, so that
// the one measured is made by the benchmark.
#pragma once

#include "bench/dib_bench_files.h"
#include "doc/kelvoran_doc.h"
#include "platform/framework/afx.h"
#include "platform/gdi/gdi.h"
#include "platform/kernel/kernel.h"

#include <string>

namespace dib_bench {

class LoadedDib {
 public:
  LoadedDib(BitmapFile kind, std::uint32_t side, const char* lpszPath) : m_path(lpszPath) {
    static const bool once = [] {
      afx::ShellServices services;
      services.messageBox = [](const std::string&, UINT, UINT) { return IDOK; };
      afx::InstallShellServices(services);
      FreshPages();
      return true;
    }();
    (void)once;
    kernel::RegisterMemoryFile(m_path, MakeFile(kind, side));
    m_bLoaded = m_doc.OnOpenDocument(m_path.c_str()) != FALSE;
    DeleteObject(m_doc.m_hBitmap);
    m_doc.m_hBitmap = nullptr;
  }
  ~LoadedDib() { kernel::UnregisterMemoryFile(m_path); }
  LoadedDib(const LoadedDib&) = delete;
  LoadedDib& operator=(const LoadedDib&) = delete;
  bool IsLoaded() const { return m_bLoaded; }
  HGLOBAL Dib() const { return m_doc.m_hDIB; }

 private:
  std::string m_path;
  CKelvoranDoc m_doc;
  bool m_bLoaded = false;
};

}  // namespace dib_bench
