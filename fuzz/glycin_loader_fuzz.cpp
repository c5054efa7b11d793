// Any bytes, as glycin hands them to the PDS loader. The first byte picks
// glycin's generation (1 or 2) and the road: the rest as the file of an Init, then a Frame; the rest as
// one D-Bus message of any kind; or the rest as the stream on the loader's socket, read a message at a
// time. The loader answers every call that wants an answer, sizes the image from its label at Init,
// refuses as the host decoding does with glycin's name for it, hands over the device bitmap's pixels
// exactly (G8 exactly when all are grey) in a memfd of their size, and leaves nothing behind. The
// kernel's names first: GLib makes TRUE and FALSE macros.

#include "fuzz/fuzz_bytes.h"
#include "plugins/common/host_decode.h"
#include "plugins/glycin/glycin_loader.h"
#include "plugins/glycin/peer_socket.h"

#include <gio/gunixfdlist.h>

#include <algorithm>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char kTarget[] = "glycin_loader_fuzz";

[[noreturn]] void Fail(const char* what) { fuzz::Fail(kTarget, what); }

// A descriptor that streams `bytes` from their start, as glycin's does.
glycin::CFd Stream(std::span<const std::uint8_t> bytes) {
  glycin::CFd fd(memfd_create("glycin-fuzz-file", MFD_CLOEXEC));
  if (!fd.Valid()) Fail("no memfd");
  std::size_t at = 0;
  while (at < bytes.size()) {
    const ssize_t n = write(fd.Get(), bytes.data() + at, bytes.size() - at);
    if (n <= 0) Fail("the memfd takes no bytes");
    at += static_cast<std::size_t>(n);
  }
  if (lseek(fd.Get(), 0, SEEK_SET) != 0) Fail("the memfd does not rewind");
  return fd;
}

glycin::MessagePtr Call(const char* lpszPath, const char* lpszInterface, const char* lpszMember,
                        GVariant* pBody, int fd) {
  glycin::MessagePtr call(g_dbus_message_new_method_call(nullptr, lpszPath, lpszInterface, lpszMember));
  g_dbus_message_set_serial(call.get(), 1);
  g_dbus_message_set_body(call.get(), pBody);
  if (fd >= 0) {
    glycin::FdListPtr fds(g_unix_fd_list_new());
    if (g_unix_fd_list_append(fds.get(), fd, nullptr) != 0) Fail("the descriptor is not passed on");
    g_dbus_message_set_unix_fd_list(call.get(), fds.get());
  }
  return call;
}

const char* ErrorFor(host::Refusal why) {
  switch (why) {
    case host::Refusal::kNotPds: return glycin::kErrorUnsupported;
    case host::Refusal::kOverBudget: return glycin::kErrorOutOfMemory;
    default: return glycin::kErrorLoading;
  }
}

// What the host decoding makes of the file with the least the loader can
// hold beside it (the file's bytes and a frame of R, G, B): the size from
// the label, then the pixels as 0x00RRGGBB.
struct CReference {
  host::HostSize size;
  host::Refusal why = host::Refusal::kNotPds;  // of the pixels
  std::vector<std::uint32_t> pixels;
};

CReference Reference(std::span<const std::uint8_t> file) {
  CReference ref;
  ref.size = host::ReadSize(file, true, file.size(), 3);
  if (!ref.size.Ok()) {
    ref.why = ref.size.why == host::Refusal::kNone ? host::Refusal::kDamaged : ref.size.why;
    return ref;
  }
  const std::size_t cPixels = static_cast<std::size_t>(ref.size.width) * ref.size.height;
  std::vector<std::uint8_t> rgb(cPixels * 3);
  const host::PixelTarget target{rgb.data(), static_cast<std::size_t>(ref.size.width) * 3,
                                 ref.size.width, ref.size.height, host::PixelTarget::Layout::kRgb24};
  ref.why = host::DecodeInto(file, file.size() + rgb.size(), target);
  if (ref.why == host::Refusal::kNone) {
    ref.pixels.resize(cPixels);
    for (std::size_t i = 0; i < cPixels; ++i) {
      ref.pixels[i] =
          std::uint32_t{rgb[3 * i]} << 16 | std::uint32_t{rgb[3 * i + 1]} << 8 | rgb[3 * i + 2];
    }
  }
  return ref;
}

// A refusal of the loader's, which holds at least what the reference did:
// the reference's reason, or no room where the reference had some.
void CheckRefusal(GDBusMessage* pReply, host::Refusal refWhy, const char* what) {
  if (g_dbus_message_get_message_type(pReply) != G_DBUS_MESSAGE_TYPE_ERROR) Fail(what);
  const char* lpszName = g_dbus_message_get_error_name(pReply);
  const bool bSame = std::strcmp(lpszName, ErrorFor(refWhy)) == 0;
  const bool bNoRoom =
      refWhy == host::Refusal::kNone && std::strcmp(lpszName, glycin::kErrorOutOfMemory) == 0;
  if (!bSame && !bNoRoom) Fail(what);
}

// The frame's memfd holds the device bitmap's pixels in the format it
// says, G8 exactly when every pixel is grey.
void CheckFrame(GDBusMessage* pReply, const CReference& ref) {
  guint32 width = 0, height = 0, stride = 0, format = 0;
  gint32 index = -1;
  g_variant_get(g_dbus_message_get_body(pReply), "((uuuuh(tu)a{sv}))", &width, &height, &stride, &format,
                &index, nullptr, nullptr, nullptr);
  if (width != static_cast<guint32>(ref.size.width) || height != static_cast<guint32>(ref.size.height))
    Fail("the frame's size is not the image's");
  const bool bGrey = std::all_of(ref.pixels.begin(), ref.pixels.end(),
                                 [](std::uint32_t p) { return p == (p & 0xFF) * 0x010101u; });
  if ((format == glycin::kMemoryFormatG8) != bGrey) Fail("G8 for an image not all grey, or not for one");
  const glycin::CFd memfd(g_unix_fd_list_get(g_dbus_message_get_unix_fd_list(pReply), index, nullptr));
  const std::size_t cb = std::size_t{stride} * height;
  struct stat status {};
  if (fstat(memfd.Get(), &status) != 0 || static_cast<std::uint64_t>(status.st_size) != cb)
    Fail("the frame's memfd is not the size of its rows");
  void* pMap = mmap(nullptr, cb, PROT_READ, MAP_SHARED, memfd.Get(), 0);
  if (pMap == MAP_FAILED) Fail("the frame's memfd does not map");
  const auto* p = static_cast<const std::uint8_t*>(pMap);
  for (std::size_t y = 0; y < height; ++y) {
    for (std::size_t x = 0; x < width; ++x) {
      const std::uint32_t want = ref.pixels[y * width + x];
      std::uint32_t got = 0;
      if (format == glycin::kMemoryFormatG8) {
        got = p[y * stride + x] * 0x010101u;
      } else if (format == glycin::kMemoryFormatR8G8B8) {
        const std::uint8_t* q = p + y * stride + x * 3;
        got = std::uint32_t{q[0]} << 16 | std::uint32_t{q[1]} << 8 | q[2];
      } else {
        Fail("a memory format of neither kind");
      }
      if (got != want) Fail("the frame's pixels are not the device bitmap's");
    }
  }
  munmap(pMap, cb);
}

void InitThenFrame(std::span<const std::uint8_t> file, glycin::EProtocol protocol) {
  glycin::CGlycinLoader loader(protocol);
  const glycin::CFd fd = Stream(file);
  const glycin::MessagePtr init =
      Call(glycin::kObjectPath, glycin::kLoaderInterface, "Init",
           g_variant_new("((hs@a{sv}))", 0, "image/x-pds",
                         g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0)),
           fd.Get());
  const glycin::MessagePtr reply = loader.Handle(init.get());
  if (reply == nullptr) Fail("no answer to Init");
  const CReference ref = Reference(file);
  // Init answers from the label alone.
  const bool bSized = g_dbus_message_get_message_type(reply.get()) == G_DBUS_MESSAGE_TYPE_METHOD_RETURN;
  if (bSized && !ref.size.Ok()) Fail("Init gave a size the label does not");
  if (!bSized)
    CheckRefusal(reply.get(), ref.size.Ok() ? host::Refusal::kNone : ref.why,
                 "Init's error is not the refusal's");
  // glycin 1 asks the loader for frames, glycin 2 the image Init named.
  const bool b1 = protocol == glycin::EProtocol::k1;
  const std::string imagePath = glycin::ImagePath(0);
  const glycin::MessagePtr frame =
      Call(b1 ? glycin::kObjectPath : imagePath.c_str(),
           b1 ? glycin::kLoaderInterface : glycin::kImageInterface, "Frame",
           g_variant_new("(@a{sv})", g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0)), -1);
  const glycin::MessagePtr frameReply = loader.Handle(frame.get());
  if (frameReply == nullptr) Fail("no answer to Frame");
  const bool bFrame =
      g_dbus_message_get_message_type(frameReply.get()) == G_DBUS_MESSAGE_TYPE_METHOD_RETURN;
  if (!bSized) {
    if (bFrame) Fail("a frame of a refused image");
  } else if (bFrame) {
    if (ref.why != host::Refusal::kNone) Fail("a frame of pixels the host decoding refuses");
    CheckFrame(frameReply.get(), ref);
  } else {
    CheckRefusal(frameReply.get(), ref.why, "Frame's error is not the refusal's");
  }
}

// A call of any kind wants an answer unless it says otherwise, or breaks
// the protocol: no serial, or a sender that is no bus name.
void Answer(glycin::CGlycinLoader* pLoader, GDBusMessage* pMessage) {
  const glycin::MessagePtr reply = pLoader->Handle(pMessage);
  const char* lpszSender = g_dbus_message_get_sender(pMessage);
  const bool bWants = g_dbus_message_get_message_type(pMessage) == G_DBUS_MESSAGE_TYPE_METHOD_CALL &&
                      g_dbus_message_get_serial(pMessage) != 0 &&
                      (lpszSender == nullptr || g_dbus_is_name(lpszSender)) &&
                      (g_dbus_message_get_flags(pMessage) & G_DBUS_MESSAGE_FLAGS_NO_REPLY_EXPECTED) == 0;
  if ((reply != nullptr) != bWants) Fail("an answer where none is wanted, or none where one is");
  if (reply != nullptr &&
      g_dbus_message_get_reply_serial(reply.get()) != g_dbus_message_get_serial(pMessage))
    Fail("an answer to another call");
}

void OneMessage(std::span<const std::uint8_t> blob, glycin::EProtocol protocol) {
  const glycin::MessagePtr message(g_dbus_message_new_from_blob(
      const_cast<guchar*>(blob.data()), blob.size(), G_DBUS_CAPABILITY_FLAGS_UNIX_FD_PASSING, nullptr));
  if (message == nullptr) return;
  // Its first descriptor, if it names one, streams the message itself.
  const glycin::CFd fd = Stream(blob);
  glycin::FdListPtr fds(g_unix_fd_list_new());
  g_unix_fd_list_append(fds.get(), fd.Get(), nullptr);
  g_dbus_message_set_unix_fd_list(message.get(), fds.get());
  glycin::CGlycinLoader loader(protocol);
  Answer(&loader, message.get());
}

void OverTheSocket(std::span<const std::uint8_t> bytes, glycin::EProtocol protocol) {
  // What fits in a socket's buffer at once; more adds nothing.
  if (bytes.size() > 32768) return;
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, pair) != 0)
    Fail("no socket pair");
  const glycin::CFd loaderEnd(pair[0]), glycinEnd(pair[1]);
  if (!bytes.empty() && send(glycinEnd.Get(), bytes.data(), bytes.size(), MSG_NOSIGNAL) !=
                            static_cast<ssize_t>(bytes.size())) {
    Fail("the socket takes too few bytes");
  }
  shutdown(glycinEnd.Get(), SHUT_WR);
  glycin::CPeerSocket peer(loaderEnd.Get());
  glycin::CGlycinLoader loader(protocol);
  for (int i = 0; i < 64; ++i) {
    const glycin::MessagePtr message = peer.Receive();
    if (message == nullptr) break;
    Answer(&loader, message.get());
  }
}

}  // namespace

// GLib's warnings of misuse are faults of the loader's, found here.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_log_set_always_fatal(static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > (std::size_t{1} << 24)) return 0;
  const auto before = testing_support::ResourceTally::Now();
  const std::span<const std::uint8_t> rest(data + 1, size - 1);
  const glycin::EProtocol protocol =
      data[0] / 3 % 2 == 0 ? glycin::EProtocol::k1 : glycin::EProtocol::k2;
  switch (data[0] % 3) {
    case 0: InitThenFrame(rest, protocol); break;
    case 1: OneMessage(rest, protocol); break;
    default: OverTheSocket(rest, protocol); break;
  }
  fuzz::FailIfHeld(kTarget, before);
  return 0;
}
