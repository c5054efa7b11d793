#include "plugins/glycin/glycin_loader.h"

#include "plugins/common/host_decode.h"

#include <gio/gunixfdlist.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <new>
#include <span>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

namespace glycin {
namespace {

// The one call into the host decoding: the file's bytes in, the device
// bitmap's pixels or the reason for refusing them out.
CLoadResult LoadPds(std::span<const std::uint8_t> bytes, CFramePixels* pFrame) {
  const host::HostImage image = host::DecodeForHost(bytes);
  CLoadResult result;
  switch (image.why) {
    case host::Refusal::kNone:
      *pFrame = PackPixels(image.width, image.height, image.pixels);
      result.bOk = true;
      return result;
    case host::Refusal::kNotPds: result.lpszError = kErrorUnsupported; break;
    case host::Refusal::kOverBudget: result.lpszError = kErrorOutOfMemory; break;
    case host::Refusal::kDamaged: result.lpszError = kErrorLoading; break;
  }
  result.message = image.error;
  return result;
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

// A memfd holding the frame's bytes; its size cannot change, and glycin
// adds the seals against writing once it has mapped it.
CFd FrameMemfd(const CFramePixels& frame) {
  CFd fd(memfd_create("kelvoran-pds-frame", MFD_CLOEXEC | MFD_ALLOW_SEALING));
  if (!fd.Valid()) return fd;
  const std::size_t cb = frame.bytes.size();
  if (ftruncate(fd.Get(), static_cast<off_t>(cb)) != 0) return CFd();
  void* pMap = mmap(nullptr, cb, PROT_WRITE, MAP_SHARED, fd.Get(), 0);
  if (pMap == MAP_FAILED) return CFd();
  std::memcpy(pMap, frame.bytes.data(), cb);
  munmap(pMap, cb);
  if (fcntl(fd.Get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW) != 0) return CFd();
  return fd;
}

}  // namespace

CFramePixels PackPixels(int width, int height, const std::vector<std::uint32_t>& pixels) {
  CFramePixels frame;
  frame.width = static_cast<std::uint32_t>(width);
  frame.height = static_cast<std::uint32_t>(height);
  bool bGrey = true;
  for (const std::uint32_t pixel : pixels) {
    const std::uint32_t r = pixel >> 16 & 0xFF, g = pixel >> 8 & 0xFF, b = pixel & 0xFF;
    if (r != g || g != b) {
      bGrey = false;
      break;
    }
  }
  const std::size_t n = pixels.size();
  if (bGrey) {
    frame.memoryFormat = kMemoryFormatG8;
    frame.stride = frame.width;
    frame.bytes.resize(n);
    for (std::size_t i = 0; i < n; ++i) frame.bytes[i] = static_cast<std::uint8_t>(pixels[i] & 0xFF);
  } else {
    frame.memoryFormat = kMemoryFormatR8G8B8;
    frame.stride = frame.width * 3;
    frame.bytes.resize(n * 3);
    for (std::size_t i = 0; i < n; ++i) {
      frame.bytes[i * 3] = static_cast<std::uint8_t>(pixels[i] >> 16 & 0xFF);
      frame.bytes[i * 3 + 1] = static_cast<std::uint8_t>(pixels[i] >> 8 & 0xFF);
      frame.bytes[i * 3 + 2] = static_cast<std::uint8_t>(pixels[i] & 0xFF);
    }
  }
  return frame;
}

CLoadResult ReadAll(int fd, std::uint64_t cbMax, std::vector<std::uint8_t>* pBytes) {
  CLoadResult result;
  pBytes->clear();
  constexpr std::size_t kChunk = std::size_t{1} << 16;
  for (;;) {
    if (pBytes->size() > cbMax) {
      pBytes->clear();
      result.lpszError = kErrorOutOfMemory;
      result.message = host::kOverBudgetReason;
      return result;
    }
    const std::size_t cbHad = pBytes->size();
    pBytes->resize(cbHad + kChunk);
    const ssize_t cbRead = read(fd, pBytes->data() + cbHad, kChunk);
    pBytes->resize(cbHad + (cbRead > 0 ? static_cast<std::size_t>(cbRead) : 0));
    if (cbRead > 0) continue;
    if (cbRead == 0) {
      result.bOk = true;
      return result;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      pollfd wait{fd, POLLIN, 0};
      if (poll(&wait, 1, -1) >= 0 || errno == EINTR) continue;
    }
    pBytes->clear();
    result.lpszError = kErrorLoading;
    result.message = std::string("the file could not be read: ") + std::strerror(errno);
    return result;
  }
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
  CFramePixels frame;
  CLoadResult result;
  {
    std::vector<std::uint8_t> bytes;
    result = ReadAll(file.Get(), host::kLoadBudget, &bytes);
    if (result.bOk) result = LoadPds(bytes, &frame);
  }
  if (!result.bOk) return Error(pCall, result.lpszError, result.message);
  const std::uint64_t nImage = m_protocol == EProtocol::k1 ? 0 : m_nNextImage++;
  const guint32 width = frame.width, height = frame.height;
  m_images[nImage] = std::move(frame);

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

MessagePtr CGlycinLoader::Frame(GDBusMessage* pCall, const CFramePixels* pFrame) {
  GVariant* pBody = g_dbus_message_get_body(pCall);
  if (pBody == nullptr || !g_variant_is_of_type(pBody, G_VARIANT_TYPE("(a{sv})"))) {
    return InvalidArgs(pCall, "Frame takes (a{sv})");
  }
  if (pFrame == nullptr) return Error(pCall, kErrorLoading, "no image: Init comes before Frame");
  // Every Frame of a still image is the whole of it, in a memfd of its own.
  CFd memfd = FrameMemfd(*pFrame);
  if (!memfd.Valid()) return Error(pCall, kErrorOutOfMemory, "no memory for the frame's pixels");
  FdListPtr fds(g_unix_fd_list_new());
  GError* pError = nullptr;
  const gint index = g_unix_fd_list_append(fds.get(), memfd.Get(), &pError);
  if (pError != nullptr) {
    g_error_free(pError);
    return Error(pCall, kErrorOutOfMemory, "the frame's descriptor could not be passed on");
  }
  GVariantBuilder details;
  g_variant_builder_init(&details, G_VARIANT_TYPE("a{sv}"));
  MessagePtr reply(g_dbus_message_new_method_reply(pCall));
  // A delay of (0, 0): a still image.
  g_dbus_message_set_body(
      reply.get(), g_variant_new("((uuuuh(tu)a{sv}))", pFrame->width, pFrame->height, pFrame->stride,
                                 pFrame->memoryFormat, index, guint64{0}, guint32{0}, &details));
  g_dbus_message_set_unix_fd_list(reply.get(), fds.get());
  return reply;
}

// The image a glycin 2 call is addressed to, if it is one of ours.
std::map<std::uint64_t, CFramePixels>::iterator CGlycinLoader::ImageAt(const char* lpszPath) {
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
      const auto only = m_images.find(0);
      reply = Frame(pMessage, only != m_images.end() ? &only->second : nullptr);
    } else if (bImage && is(lpszMember, "Frame")) {
      reply = Frame(pMessage, &image->second);
    } else if (bImage && is(lpszMember, "Done")) {
      // glycin is done with the image: its pixels go.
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
