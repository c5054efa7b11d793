#include "plugins/glycin/glycin_loader.h"

#include "plugins/common/host_decode.h"

#include <gio/gunixfdlist.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

namespace glycin {
namespace {

// A frame is decoded as R, G, B: three bytes a pixel of the loader's own.
constexpr unsigned kFrameBytesPerPixel = 3;

// glycin's error for each of the host decoding's refusals.
CLoadResult Refused(host::Refusal why) {
  CLoadResult result;
  switch (why) {
    case host::Refusal::kNone: result.bOk = true; return result;
    case host::Refusal::kNotPds: result.lpszError = kErrorUnsupported; break;
    case host::Refusal::kOverBudget: result.lpszError = kErrorOutOfMemory; break;
    case host::Refusal::kDamaged: result.lpszError = kErrorLoading; break;
  }
  result.message = host::ReasonFor(why);
  return result;
}

CLoadResult OutOfMemory(const char* lpszWhat) {
  CLoadResult result;
  result.lpszError = kErrorOutOfMemory;
  result.message = lpszWhat;
  return result;
}

// A call that breaks the protocol, numbered 0 (every message has a serial
// of its own) or from a sender that is no bus name, could be given no
// answer that names it, and is not carried out.
bool Answerable(GDBusMessage* pCall) {
  const char* lpszSender = g_dbus_message_get_sender(pCall);
  return g_dbus_message_get_serial(pCall) != 0 && (lpszSender == nullptr || g_dbus_is_name(lpszSender));
}

MessagePtr Error(GDBusMessage* pCall, const char* lpszName, const std::string& message) {
  return MessagePtr(g_dbus_message_new_method_error_literal(pCall, lpszName, message.c_str()));
}

MessagePtr InvalidArgs(GDBusMessage* pCall, const char* lpszWhat) {
  return Error(pCall, "org.freedesktop.DBus.Error.InvalidArgs", lpszWhat);
}

// The descriptor at `index` of the call's list, a copy of its own.
CFd TakeFd(GDBusMessage* pCall, gint32 index) {
  GUnixFDList* pList = g_dbus_message_get_unix_fd_list(pCall);
  if (pList == nullptr || index < 0 || index >= g_unix_fd_list_get_length(pList)) return CFd();
  GError* pError = nullptr;
  CFd fd(g_unix_fd_list_get(pList, index, &pError));
  if (pError != nullptr) g_error_free(pError);
  return fd;
}

// A shared mapping of a descriptor to write, unmapped when it goes.
class CMapping {
 public:
  CMapping(int fd, std::size_t cb) : m_cb(cb) {
    void* p = mmap(nullptr, cb, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (p != MAP_FAILED) m_p = static_cast<std::uint8_t*>(p);
  }
  ~CMapping() { Reset(); }
  CMapping(const CMapping&) = delete;
  CMapping& operator=(const CMapping&) = delete;

  std::uint8_t* Get() const { return m_p; }
  void Reset() {
    if (m_p != nullptr) munmap(m_p, m_cb);
    m_p = nullptr;
  }

 private:
  std::uint8_t* m_p = nullptr;
  std::size_t m_cb;
};

}  // namespace

bool PackGreyInPlace(std::uint8_t* pRgb, std::size_t cPixels) {
  for (std::size_t i = 0; i < cPixels; ++i) {
    const std::uint8_t* q = pRgb + 3 * i;
    if (q[0] != q[1] || q[1] != q[2]) return false;
  }
  // Each grey byte goes to a place at or before the one it is read from.
  for (std::size_t i = 0; i < cPixels; ++i) pRgb[i] = pRgb[3 * i];
  return true;
}

CLoadResult DecodeFrame(const CHeldImage& image, std::uint64_t cbOther, CFrame* pFrame) {
  const std::uint64_t cPixels = std::uint64_t{image.width} * image.height;
  const std::uint64_t cbRgb = cPixels * kFrameBytesPerPixel;
  const std::uint64_t cbHeld = image.bytes.Held() + cbOther + cbRgb;
  // Init's size fitted the budget; this is the same sum, with what glycin 2
  // has taken since.
  if (cPixels == 0) return Refused(host::Refusal::kDamaged);
  if (cbHeld > host::kLoadBudget) return Refused(host::Refusal::kOverBudget);
  CFd memfd(memfd_create("kelvoran-pds-frame", MFD_CLOEXEC | MFD_ALLOW_SEALING));
  if (!memfd.Valid() || ftruncate(memfd.Get(), static_cast<off_t>(cbRgb)) != 0)
    return OutOfMemory("no memory for the frame's pixels");
  bool bGrey = false;
  {
    CMapping rows(memfd.Get(), static_cast<std::size_t>(cbRgb));
    if (rows.Get() == nullptr) return OutOfMemory("no memory for the frame's pixels");
    const host::PixelTarget target{rows.Get(), std::size_t{image.width} * kFrameBytesPerPixel,
                                   static_cast<int>(image.width), static_cast<int>(image.height),
                                   host::PixelTarget::Layout::kRgb24};
    const host::Refusal why = host::DecodeInto(image.bytes.Bytes(), cbHeld, target);
    if (why != host::Refusal::kNone) return Refused(why);
    bGrey = PackGreyInPlace(rows.Get(), static_cast<std::size_t>(cPixels));
  }
  // Grey rows keep a byte a pixel: the rest of the memfd goes.
  if (bGrey && ftruncate(memfd.Get(), static_cast<off_t>(cPixels)) != 0)
    return OutOfMemory("the frame's memory could not be given back");
  // Its size cannot change now; glycin adds the seals against writing once
  // it has mapped it.
  if (fcntl(memfd.Get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW) != 0)
    return OutOfMemory("the frame's memfd could not be sealed");
  pFrame->memfd = std::move(memfd);
  pFrame->memoryFormat = bGrey ? kMemoryFormatG8 : kMemoryFormatR8G8B8;
  pFrame->stride = bGrey ? image.width : image.width * kFrameBytesPerPixel;
  CLoadResult result;
  result.bOk = true;
  return result;
}

CLoadResult ReadAll(int fd, std::uint64_t cbOther, host::CInputBuffer* pBytes) {
  CLoadResult result;
  pBytes->Release();
  constexpr std::size_t kChunk = std::size_t{1} << 16;
  for (;;) {
    if (!pBytes->Reserve(kChunk, cbOther)) {
      pBytes->Release();
      return OutOfMemory(host::kOverBudgetReason);
    }
    const ssize_t cbRead = read(fd, pBytes->End(), kChunk);
    if (cbRead > 0) {
      pBytes->Commit(static_cast<std::size_t>(cbRead));
      continue;
    }
    if (cbRead == 0) {
      result.bOk = true;
      return result;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      pollfd wait{fd, POLLIN, 0};
      if (poll(&wait, 1, -1) >= 0 || errno == EINTR) continue;
    }
    pBytes->Release();
    result.lpszError = kErrorLoading;
    result.message = std::string("the file could not be read: ") + std::strerror(errno);
    return result;
  }
}

std::uint64_t CGlycinLoader::HeldBeside(std::uint64_t nImage) const {
  std::uint64_t cb = 0;
  for (const auto& [n, image] : m_images) {
    if (n != nImage) cb += image.bytes.Held();
  }
  return cb;
}

MessagePtr CGlycinLoader::Init(GDBusMessage* pCall) {
  GVariant* pBody = g_dbus_message_get_body(pCall);
  if (pBody == nullptr || !g_variant_is_of_type(pBody, G_VARIANT_TYPE("((hsa{sv}))"))) {
    return InvalidArgs(pCall, "Init takes ((hsa{sv}))");
  }
  gint32 index = -1;
  g_variant_get(pBody, "((h&s@a{sv}))", &index, nullptr, nullptr);
  const CFd file = TakeFd(pCall, index);
  if (!file.Valid()) return InvalidArgs(pCall, "Init's file descriptor is missing");

  // glycin 1 starts a loader for each image, so a new Init replaces the
  // last; glycin 2 may ask one loader for several, each its own object.
  if (m_protocol == EProtocol::k1) m_images.clear();
  const std::uint64_t nImage = m_protocol == EProtocol::k1 ? 0 : m_nNextImage;
  // The size from the label alone: the pixels wait for Frame.
  CHeldImage image;
  const std::uint64_t cbOther = HeldBeside(nImage);
  CLoadResult result = ReadAll(file.Get(), cbOther, &image.bytes);
  if (result.bOk) {
    const host::HostSize size =
        host::ReadSize(image.bytes.Bytes(), true, image.bytes.Held() + cbOther, kFrameBytesPerPixel);
    // The bytes are the whole file, so the label never asks for more.
    result = Refused(size.why);
    image.width = static_cast<std::uint32_t>(size.width);
    image.height = static_cast<std::uint32_t>(size.height);
  }
  if (!result.bOk) return Error(pCall, result.lpszError, result.message);
  if (m_protocol == EProtocol::k2) ++m_nNextImage;
  const guint32 width = image.width, height = image.height;
  m_images.emplace(nImage, std::move(image));

  GVariantBuilder details;
  g_variant_builder_init(&details, G_VARIANT_TYPE("a{sv}"));
  MessagePtr reply(g_dbus_message_new_method_reply(pCall));
  // glycin's answers are one structure each. Each generation requires
  // its flag about turning the image: nothing has been turned or mirrored.
  if (m_protocol == EProtocol::k1) {
    g_variant_builder_add(&details, "{sv}", "format_name", g_variant_new_string(kFormatName));
    g_variant_builder_add(&details, "{sv}", "transformations_applied", g_variant_new_boolean(FALSE));
    g_dbus_message_set_body(reply.get(), g_variant_new("((uua{sv}))", width, height, &details));
  } else {
    g_variant_builder_add(&details, "{sv}", "width", g_variant_new_uint32(width));
    g_variant_builder_add(&details, "{sv}", "height", g_variant_new_uint32(height));
    g_variant_builder_add(&details, "{sv}", "info_format_name", g_variant_new_string(kFormatName));
    g_variant_builder_add(&details, "{sv}", "transformation_ignore_exif", g_variant_new_boolean(FALSE));
    g_dbus_message_set_body(reply.get(),
                            g_variant_new("((oa{sv}))", ImagePath(nImage).c_str(), &details));
  }
  return reply;
}

MessagePtr CGlycinLoader::Frame(GDBusMessage* pCall, std::uint64_t nImage) {
  GVariant* pBody = g_dbus_message_get_body(pCall);
  if (pBody == nullptr || !g_variant_is_of_type(pBody, G_VARIANT_TYPE("(a{sv})"))) {
    return InvalidArgs(pCall, "Frame takes (a{sv})");
  }
  const auto image = m_images.find(nImage);
  if (image == m_images.end()) return Error(pCall, kErrorLoading, "no image: Init comes before Frame");
  // Every Frame of a still image is the whole of it, in a memfd of its own.
  CFrame frame;
  const CLoadResult result = DecodeFrame(image->second, HeldBeside(nImage), &frame);
  if (!result.bOk) return Error(pCall, result.lpszError, result.message);
  FdListPtr fds(g_unix_fd_list_new());
  GError* pError = nullptr;
  const gint index = g_unix_fd_list_append(fds.get(), frame.memfd.Get(), &pError);
  if (pError != nullptr) {
    g_error_free(pError);
    return Error(pCall, kErrorOutOfMemory, "the frame's descriptor could not be handed to glycin");
  }
  GVariantBuilder details;
  g_variant_builder_init(&details, G_VARIANT_TYPE("a{sv}"));
  MessagePtr reply(g_dbus_message_new_method_reply(pCall));
  // A delay of (0, 0): a still image.
  g_dbus_message_set_body(
      reply.get(),
      g_variant_new("((uuuuh(tu)a{sv}))", image->second.width, image->second.height, frame.stride,
                    frame.memoryFormat, index, guint64{0}, guint32{0}, &details));
  g_dbus_message_set_unix_fd_list(reply.get(), fds.get());
  return reply;
}

// The image a glycin 2 call is addressed to, if it is one of ours.
std::map<std::uint64_t, CHeldImage>::iterator CGlycinLoader::ImageAt(const char* lpszPath) {
  const std::size_t cbPrefix = std::strlen(kImagePathPrefix);
  if (lpszPath == nullptr || std::strncmp(lpszPath, kImagePathPrefix, cbPrefix) != 0)
    return m_images.end();
  const char* pDigits = lpszPath + cbPrefix;
  std::uint64_t nImage = 0;
  const auto [pEnd, error] = std::from_chars(pDigits, pDigits + std::strlen(pDigits), nImage);
  if (error != std::errc() || pEnd == pDigits || *pEnd != '\0' || ImagePath(nImage) != lpszPath) {
    return m_images.end();
  }
  return m_images.find(nImage);
}

MessagePtr CGlycinLoader::Handle(GDBusMessage* pMessage) noexcept {
  try {
    if (g_dbus_message_get_message_type(pMessage) != G_DBUS_MESSAGE_TYPE_METHOD_CALL)
      return MessagePtr();
    if (!Answerable(pMessage)) return MessagePtr();
    const bool bWantsReply =
        (g_dbus_message_get_flags(pMessage) & G_DBUS_MESSAGE_FLAGS_NO_REPLY_EXPECTED) == 0;
    const char* lpszPath = g_dbus_message_get_path(pMessage);
    const char* lpszInterface = g_dbus_message_get_interface(pMessage);
    const char* lpszMember = g_dbus_message_get_member(pMessage);
    const auto is = [](const char* lpsz, const char* lpszWant) {
      return lpsz != nullptr && std::strcmp(lpsz, lpszWant) == 0;
    };
    const bool bLoader = is(lpszPath, kObjectPath) && is(lpszInterface, kLoaderInterface);
    const auto image = m_protocol == EProtocol::k2 && is(lpszInterface, kImageInterface)
                           ? ImageAt(lpszPath)
                           : m_images.end();
    const bool bImage = image != m_images.end();
    MessagePtr reply;
    if (is(lpszInterface, "org.freedesktop.DBus.Peer") && is(lpszMember, "Ping")) {
      reply.reset(g_dbus_message_new_method_reply(pMessage));
    } else if (bLoader && is(lpszMember, "Init")) {
      reply = Init(pMessage);
    } else if (m_protocol == EProtocol::k1 && bLoader && is(lpszMember, "Frame")) {
      reply = Frame(pMessage, 0);
    } else if (bImage && is(lpszMember, "Frame")) {
      reply = Frame(pMessage, image->first);
    } else if (bImage && is(lpszMember, "Done")) {
      // glycin is done with the image: its bytes go.
      m_images.erase(image);
      reply.reset(g_dbus_message_new_method_reply(pMessage));
    } else {
      reply = Error(pMessage, "org.freedesktop.DBus.Error.UnknownMethod",
                    "no such object, interface or method");
    }
    if (!bWantsReply) reply.reset();
    return reply;
  } catch (...) {
    // Only memory can run out here; glycin learns of it as such, and the
    // images held go, to make room.
    m_images.clear();
    try {
      return Error(pMessage, kErrorOutOfMemory, "out of memory");
    } catch (...) {
      return MessagePtr();
    }
  }
}

std::string ImagePath(std::uint64_t nImage) { return kImagePathPrefix + std::to_string(nImage); }

}  // namespace glycin
