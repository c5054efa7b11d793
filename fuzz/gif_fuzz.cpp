// Reads any bytes as a GIF file straight through the reader; when the image
// is small enough to convert quickly, loads it once more through the
// document as File Open does; then reads the second image with an
// allocation made to fail. Whatever the bytes, nothing may stay allocated,
// locked or open but what the document holds, and nothing once it is gone.
#include "doc/kelvoran_doc.h"
#include "fuzz/fuzz_bytes.h"
#include "platform/framework/afx.h"
#include "platform/gdi/gdi.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/testing.h"
#include "readers/gif_reader.h"

#include <span>

namespace {

constexpr const char* kPath = "/fuzz/input.gif";
// Larger images go through the reader alone: converting them for display
// would take most of the fuzzer's time.
constexpr DWORD kDocumentImageBytes = 1u << 16;

using Tally = testing_support::ResourceTally;

void Check(bool ok, const char* what) {
  if (!ok) fuzz::Fail("gif_fuzz", what);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  afx::ShellServices quiet;
  quiet.messageBox = [](const std::string&, UINT, UINT) { return 1; };
  afx::InstallShellServices(quiet);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kernel::RegisterMemoryFile(kPath, std::span<const BYTE>(data, size));
  const Tally before = Tally::Now();
  bool bSmall = true;
  {
    char* lpComment = nullptr;
    HGLOBAL hDIB = nullptr;
    {
      CGifReader reader;
      hDIB = reader.ReadGif(kPath, 0, &lpComment);
    }
    if (hDIB != nullptr) {
      Check(kernel::LockCountOf(hDIB) == 0, "DIB handed over locked");
      const auto* lpHeader = static_cast<const BITMAPINFOHEADER*>(GlobalLock(hDIB));
      const std::uint64_t cbWant = 40 + 4 * std::uint64_t{lpHeader->biClrUsed} + lpHeader->biSizeImage;
      Check(GlobalSize(hDIB) == cbWant, "DIB block of the wrong size");
      bSmall = lpHeader->biSizeImage <= kDocumentImageBytes;
      GlobalUnlock(hDIB);
      GlobalFree(hDIB);
    }
    if (lpComment != nullptr) {
      const HGLOBAL hComment = GlobalHandle(lpComment);
      Check(hComment != nullptr && kernel::LockCountOf(hComment) == 1, "comment block not held locked");
      GlobalUnlock(hComment);
      GlobalFree(hComment);
    }
  }
  fuzz::FailIfHeld("gif_fuzz", before);

  if (bSmall) {
    CKelvoranDoc doc;
    doc.OnOpenDocument(kPath);
    Tally held = before;
    held.blocks += (doc.m_hDIB != nullptr) + (doc.m_hBitmap != nullptr) + (doc.m_lpComment != nullptr);
    held.locks += doc.m_lpComment != nullptr;
    held.palettes += doc.m_hPalette != nullptr;
    held.bitmaps += doc.m_hBitmap != nullptr;
    Check(Tally::Now() == held, "the load left more than the document holds");
    if (doc.m_lpComment != nullptr) {
      const HGLOBAL hComment = GlobalHandle(doc.m_lpComment);
      Check(hComment != nullptr && kernel::LockCountOf(hComment) == 1, "comment block not held locked");
      const DWORD cb = GlobalSize(hComment);
      Check(cb > 0 && doc.m_lpComment[cb - 1] == '\0', "comment text without its NUL");
    }
  }
  fuzz::FailIfHeld("gif_fuzz", before);

  {
    kernel::FailAllocationAfter(static_cast<long>(size % 8));
    char* lpComment = nullptr;
    HGLOBAL hDIB = nullptr;
    {
      CGifReader reader;
      hDIB = reader.ReadGif(kPath, 1, &lpComment);
    }
    kernel::FailAllocationAfter(-1);
    if (hDIB != nullptr) {
      Check(kernel::LockCountOf(hDIB) == 0, "DIB handed over locked");
      GlobalFree(hDIB);
    }
    if (lpComment != nullptr) {
      const HGLOBAL hComment = GlobalHandle(lpComment);
      GlobalUnlock(hComment);
      GlobalFree(hComment);
    }
  }
  fuzz::FailIfHeld("gif_fuzz", before);
  kernel::UnregisterMemoryFile(kPath);
  return 0;
}
