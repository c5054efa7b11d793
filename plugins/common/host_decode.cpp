#include "plugins/common/host_decode.h"

#include "doc/kelvoran_doc.h"
#include "platform/framework/afx.h"
#include "platform/gdi/gdi.h"
#include "platform/kernel/kernel.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <mutex>
#include <new>
#include <utility>

namespace host {
namespace {

// The device bitmap's pixels are copied out, and the PDS reader's DIB holds
// one byte a pixel: both are judged with the bitmap before any pixel is read.
constexpr unsigned kBytesBesideEachPixel = 4 + 1;

// The kernel, the device objects and the framework's services are one per
// process: one load holds them at a time.
std::mutex& LoadMutex() {
  static std::mutex mutex;
  return mutex;
}

// A path no disk file can have (nothing lies under /dev/null), with no
// extension the document takes for a bitmap or GIF, so that the contents
// alone decide the format.
std::string PrivatePath() {
  static std::atomic<unsigned long> next{0};
  return "/dev/null/kelvoran-host-" + std::to_string(++next) + ".imq";
}

// A message the document shows, as one line, with the private path taken out.
std::string OneLine(const std::string& text, const std::string& path) {
  std::string line;
  bool blank = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, path.size(), path) == 0) {
      i += path.size() - 1;
      blank = true;
      continue;
    }
    const char c = text[i];
    if (c == ' ' || c == '\n' || c == '\r' || c == '\t') {
      blank = true;
      continue;
    }
    if (blank && !line.empty()) line += ' ';
    blank = false;
    line += c;
  }
  return line;
}

// The kernel's caps, the bitmap judgement and the framework's services as a
// load needs them, put back as they were when it ends.
class CLoadSettings {
 public:
  explicit CLoadSettings(std::string* pMessage)
      : m_cbCap(kernel::MemoryCap()), m_cbTotalCap(kernel::TotalCap()), m_services(afx::Services()) {
    if (m_cbCap > kLoadBudget) kernel::SetMemoryCap(kLoadBudget);
    kernel::SetTotalCap(kLoadBudget);
    gdi::SetBytesBesideEachPixel(kBytesBesideEachPixel);
    // No message box, wait cursor, recent file or title: a host process has
    // none of them, and its standard error is not ours to write on.
    afx::ShellServices quiet;
    quiet.messageBox = [pMessage](const std::string& text, UINT, UINT) {
      if (pMessage->empty()) *pMessage = text;
      return IDOK;
    };
    quiet.waitCursor = [](bool) {};
    quiet.addToRecentFileList = [](const std::string&) {};
    quiet.titleChanged = [](CDocument*) {};
    quiet.updateView = [](CView*, CView*, LPARAM, void*) {};
    afx::InstallShellServices(std::move(quiet));
  }
  ~CLoadSettings() {
    afx::InstallShellServices(std::move(m_services));
    gdi::SetBytesBesideEachPixel(0);
    kernel::SetTotalCap(m_cbTotalCap);
    kernel::SetMemoryCap(m_cbCap);
  }
  CLoadSettings(const CLoadSettings&) = delete;
  CLoadSettings& operator=(const CLoadSettings&) = delete;

 private:
  std::uint64_t m_cbCap;
  std::uint64_t m_cbTotalCap;
  afx::ShellServices m_services;
};

// Bytes counted against the total cap for as long as it lives.
class CReservation {
 public:
  explicit CReservation(std::uint64_t cb)
      : m_cb(kernel::ReserveBytes(cb) ? cb : 0), m_bHeld(m_cb == cb) {}
  ~CReservation() {
    if (m_bHeld) kernel::ReleaseBytes(m_cb);
  }
  CReservation(const CReservation&) = delete;
  CReservation& operator=(const CReservation&) = delete;
  bool Held() const { return m_bHeld; }

 private:
  std::uint64_t m_cb;
  bool m_bHeld;
};

// The caller's bytes, not copied, served to the document under a private
// path while it lives.
class CServedFile {
 public:
  explicit CServedFile(std::span<const std::uint8_t> bytes) : m_path(PrivatePath()) {
    kernel::ServeMemoryBytes(m_path, bytes);
  }
  ~CServedFile() { kernel::UnregisterMemoryFile(m_path); }
  CServedFile(const CServedFile&) = delete;
  CServedFile& operator=(const CServedFile&) = delete;
  const std::string& Path() const { return m_path; }

 private:
  std::string m_path;
};

HostImage Refused(Refusal why, std::string reason) {
  HostImage image;
  image.error = std::move(reason);
  image.why = why;
  return image;
}

HostImage OverBudget() { return Refused(Refusal::kOverBudget, kOverBudgetReason); }

HostImage Decode(std::span<const std::uint8_t> bytes) {
  if (!LooksLikePds(bytes)) return Refused(Refusal::kNotPds, kNotPdsReason);
  std::lock_guard<std::mutex> lock(LoadMutex());
  std::string message;
  const CLoadSettings settings(&message);
  // The caller's copy of the file is part of what this load holds.
  const CReservation fileBytes(bytes.size());
  if (!fileBytes.Held()) return OverBudget();
  const CServedFile file(bytes);

  CKelvoranDoc doc;
  doc.OnNewDocument();
  const std::uint64_t nRefusals = kernel::TotalCapRefusals();
  const BOOL bOpened = doc.OnOpenDocument(file.Path().c_str());
  if (!bOpened || !doc.m_bLoaded || doc.m_nFormat != FORMAT_PDS || doc.m_hBitmap == nullptr) {
    // The viewer's own message, unless the budget was what stood in the way.
    if (kernel::TotalCapRefusals() != nRefusals) return OverBudget();
    return Refused(Refusal::kRefused,
                   message.empty() ? "the image could not be loaded" : OneLine(message, file.Path()));
  }
  const gdi::PixelView view = gdi::BitmapPixels(doc.m_hBitmap);
  if (view.pixels == nullptr || view.width <= 0 || view.height <= 0) {
    return Refused(Refusal::kRefused, "the image has no pixels");
  }
  const std::size_t count = static_cast<std::size_t>(view.width) * static_cast<std::size_t>(view.height);
  const CReservation pixelCopy(std::uint64_t{count} * 4);
  if (!pixelCopy.Held()) return OverBudget();
  HostImage image;
  image.width = static_cast<int>(view.width);
  image.height = static_cast<int>(view.height);
  image.pixels.assign(view.pixels, view.pixels + count);
  return image;
}

}  // namespace

bool LooksLikePds(std::span<const std::uint8_t> head) noexcept {
  // The head as the document reads it: one text of kHeadBytes characters.
  std::array<char, kHeadBytes + 1> text{};
  const std::size_t n = std::min(head.size(), kHeadBytes);
  if (n != 0) std::memcpy(text.data(), head.data(), n);
  for (std::size_t i = 0; i < kHeadBytes; ++i) {
    char& c = text[i];
    if (c == '\0') c = ' ';
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  text[kHeadBytes] = '\0';
  return std::strncmp(text.data(), "GIF8", 4) != 0 && std::strstr(text.data(), "SFDU_LABEL") != nullptr;
}

HostImage DecodeForHost(std::span<const std::uint8_t> bytes) noexcept {
  try {
    return Decode(bytes);
  } catch (...) {
    // The short text needs no allocation of its own.
    HostImage image;
    image.error = "out of memory";
    image.why = Refusal::kRefused;
    return image;
  }
}

}  // namespace host
