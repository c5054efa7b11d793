// Any bytes, as glycin hands them to the PDS loader. The first byte picks
// glycin's generation (1 or 2) and the road: the rest as the file of an Init, then a Frame; the rest as
// one D-Bus message of any kind; or the rest as the stream on the loader's socket, read a message at a
// time. The loader answers every call that wants an answer, refuses as the host decoding does with
// glycin's name for it, hands over the device bitmap's pixels exactly, and leaves nothing behind. The
// kernel's names first: GLib makes TRUE and FALSE macros.
#include "platform/kernel/kernel.h"
#include "platform/kernel/testing.h"

#include "fuzz/fuzz_bytes.h"
#include "plugins/common/host_decode.h"
#include "plugins/glycin/glycin_loader.h"
#include "plugins/glycin/peer_socket.h"

#include <gio/gunixfdlist.h>

#include <cstring>
#include <span>
#include <string>

#include <sys/mman.h>
#include <sys/socket.h>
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

// The frame's memfd holds the device bitmap's pixels in the format it says.
void CheckFrame(GDBusMessage* pReply, const host::HostImage& decoded) {
  if (g_dbus_message_get_message_type(pReply) != G_DBUS_MESSAGE_TYPE_METHOD_RETURN)
    Fail("Frame refused");
  guint32 width = 0, height = 0, stride = 0, format = 0;
  gint32 index = -1;
  g_variant_get(g_dbus_message_get_body(pReply), "((uuuuh(tu)a{sv}))", &width, &height, &stride, &format,
                &index, nullptr, nullptr, nullptr);
  if (width != static_cast<guint32>(decoded.width) || height != static_cast<guint32>(decoded.height))
    Fail("the frame's size is not the image's");
  const glycin::CFd memfd(g_unix_fd_list_get(g_dbus_message_get_unix_fd_list(pReply), index, nullptr));
  const std::size_t cb = std::size_t{stride} * height;
  void* pMap = mmap(nullptr, cb, PROT_READ, MAP_SHARED, memfd.Get(), 0);
  if (pMap == MAP_FAILED) Fail("the frame's memfd does not map");
  const auto* p = static_cast<const std::uint8_t*>(pMap);
  for (std::size_t y = 0; y < height; ++y) {
    for (std::size_t x = 0; x < width; ++x) {
      const std::uint32_t want = decoded.pixels[y * width + x];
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
  const host::HostImage decoded = host::DecodeForHost(file);
  const bool bLoaded = g_dbus_message_get_message_type(reply.get()) == G_DBUS_MESSAGE_TYPE_METHOD_RETURN;
  if (bLoaded != decoded.Ok()) Fail("Init and the host decoding disagree");
  if (!bLoaded) {
    if (std::strcmp(g_dbus_message_get_error_name(reply.get()), ErrorFor(decoded.why)) != 0)
      Fail("Init's error is not the refusal's");
  }
  // glycin 1 asks the loader for frames, glycin 2 the image Init named.
  const bool b1 = protocol == glycin::EProtocol::k1;
  const std::string imagePath = glycin::ImagePath(0);
  const glycin::MessagePtr frame =
      Call(b1 ? glycin::kObjectPath : imagePath.c_str(),
           b1 ? glycin::kLoaderInterface : glycin::kImageInterface, "Frame",
           g_variant_new("(@a{sv})", g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0)), -1);
  const glycin::MessagePtr frameReply = loader.Handle(frame.get());
  if (frameReply == nullptr) Fail("no answer to Frame");
  if (bLoaded) {
    CheckFrame(frameReply.get(), decoded);
  } else if (g_dbus_message_get_message_type(frameReply.get()) != G_DBUS_MESSAGE_TYPE_ERROR) {
    Fail("a frame of a refused image");
  }
}

// A call of any kind wants an answer unless it says otherwise.
void Answer(glycin::CGlycinLoader* pLoader, GDBusMessage* pMessage) {
  const glycin::MessagePtr reply = pLoader->Handle(pMessage);
  const bool bWants = g_dbus_message_get_message_type(pMessage) == G_DBUS_MESSAGE_TYPE_METHOD_CALL &&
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

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > (std::size_t{1} << 24)) return 0;
  const std::span<const std::uint8_t> rest(data + 1, size - 1);
  const glycin::EProtocol protocol =
      data[0] / 3 % 2 == 0 ? glycin::EProtocol::k1 : glycin::EProtocol::k2;
  switch (data[0] % 3) {
    case 0: InitThenFrame(rest, protocol); break;
    case 1: OneMessage(rest, protocol); break;
    default: OverTheSocket(rest, protocol); break;
  }
  if (kernel::BlockCount() != 0 || kernel::HeapBlockCount() != 0 || kernel::LockCount() != 0 ||
      kernel::OpenFileCount() != 0) {
    Fail("a load left blocks, heap blocks, locks or files behind");
  }
  return 0;
}
