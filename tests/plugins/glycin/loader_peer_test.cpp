// The glycin loader as glycin starts it: its own process, a socket as its
// standard input (glycin 1) or named by --dbus-fd (glycin 2) and glycin 1's
// system call filter on it (glycin 2's only blocks a few calls), with this test as
// glycin, the server of a GLib peer-to-peer D-Bus connection. Every answer
// is held against the host decoding; a loader whose peer has gone ends
// without being killed.
//
// The kernel's names first: GLib makes TRUE and FALSE macros.
#include "platform/kernel/kernel.h"

#include "plugins/glycin/syscall_filter.h"
#include "plugins/common/host_decode.h"
#include "plugins/glycin/glycin_loader.h"
#include "support/corpus.h"
#include "support/pds_overlapping.h"

#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <csignal>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Each call waits this long at most: time enough on a loaded machine, and
// a bound on a hung loader.
constexpr int kCallTimeoutMs = 120000;

// Empty when the file cannot be read.
Bytes CorpusBytes(const std::string& relative) {
  return testing_support::ReadFileBytes(testing_support::CorpusDir() + "/" + relative);
}

Bytes OverlappingPds(int side) { return testing_support::OverlappingPds(side, side); }

// The loader in a process of its own, under the filter unless the build is
// sanitized (the sanitizers' run times make calls glycin's list lacks).
class CLoaderProcess {
 public:
  explicit CLoaderProcess(bool bGlycin2) {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return;
    std::vector<sock_filter> program = glycin_test::FilterProgram();
    sock_fprog filter{static_cast<unsigned short>(program.size()), program.data()};
    const bool bFilter = !KELVORAN_SANITIZED;
    m_pid = fork();
    if (m_pid == 0) {
      // Only what is safe between fork and exec.
      if (dup2(pair[1], bGlycin2 ? 3 : STDIN_FILENO) < 0) _exit(120);
      if (bFilter && !glycin_test::ApplyFilter(&filter)) _exit(121);
      char* const argv1[] = {const_cast<char*>(KELVORAN_GLYCIN_LOADER), nullptr};
      char* const argv2[] = {const_cast<char*>(KELVORAN_GLYCIN_LOADER), const_cast<char*>("--dbus-fd"),
                             const_cast<char*>("3"), nullptr};
      char* const* argv = bGlycin2 ? argv2 : argv1;
      char* const envp[] = {nullptr};
      execve(KELVORAN_GLYCIN_LOADER, argv, envp);
      _exit(122);
    }
    close(pair[1]);
    m_fd = pair[0];
  }
  ~CLoaderProcess() {
    if (m_fd >= 0) close(m_fd);
    if (m_pid > 0 && !m_bReaped) {
      kill(m_pid, SIGKILL);
      waitpid(m_pid, nullptr, 0);
    }
  }
  CLoaderProcess(const CLoaderProcess&) = delete;
  CLoaderProcess& operator=(const CLoaderProcess&) = delete;

  int TakeSocket() { return std::exchange(m_fd, -1); }

  // How the process ended, waited for up to two minutes: "exit N",
  // "signal N", or "running" when it had not ended by then.
  std::string End() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    int status = 0;
    while (std::chrono::steady_clock::now() < deadline) {
      const pid_t pid = waitpid(m_pid, &status, WNOHANG);
      if (pid == m_pid) {
        m_bReaped = true;
        if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
        return "exit " + std::to_string(WEXITSTATUS(status));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return "running";
  }

 private:
  pid_t m_pid = -1;
  int m_fd = -1;
  bool m_bReaped = false;
};

// glycin's side: the server of the connection, anonymous clients allowed.
class CGlycinSide {
 public:
  explicit CGlycinSide(int fd) {
    GError* pError = nullptr;
    m_pSocket = g_socket_new_from_fd(fd, &pError);
    if (m_pSocket == nullptr) {
      close(fd);
      m_error = pError->message;
      g_error_free(pError);
      return;
    }
    GSocketConnection* pStream = g_socket_connection_factory_create_connection(m_pSocket);
    gchar* pGuid = g_dbus_generate_guid();
    m_pConnection = g_dbus_connection_new_sync(
        G_IO_STREAM(pStream), pGuid,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_SERVER |
                                          G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_ALLOW_ANONYMOUS),
        nullptr, nullptr, &pError);
    g_free(pGuid);
    g_object_unref(pStream);
    if (m_pConnection == nullptr) {
      m_error = pError->message;
      g_error_free(pError);
    }
  }
  ~CGlycinSide() { HangUp(); }
  CGlycinSide(const CGlycinSide&) = delete;
  CGlycinSide& operator=(const CGlycinSide&) = delete;

  bool Connected() const { return m_pConnection != nullptr; }
  const std::string& Error() const { return m_error; }

  void HangUp() {
    if (m_pConnection != nullptr) {
      g_dbus_connection_close_sync(m_pConnection, nullptr, nullptr);
      g_object_unref(m_pConnection);
      m_pConnection = nullptr;
    }
    if (m_pSocket != nullptr) {
      g_socket_close(m_pSocket, nullptr);
      g_object_unref(m_pSocket);
      m_pSocket = nullptr;
    }
  }

  // A call to the loader; the reply's body, or null and the error's
  // D-Bus name in *pErrorName.
  GVariant* Call(const char* lpszPath, const char* lpszInterface, const char* lpszMember,
                 GVariant* pArgs, const char* lpszReplyType, GUnixFDList* pFdsIn, GUnixFDList** ppFdsOut,
                 std::string* pErrorName) {
    GError* pError = nullptr;
    GVariant* pReply = g_dbus_connection_call_with_unix_fd_list_sync(
        m_pConnection, nullptr, lpszPath, lpszInterface, lpszMember, pArgs,
        G_VARIANT_TYPE(lpszReplyType), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, pFdsIn, ppFdsOut, nullptr,
        &pError);
    if (pReply == nullptr) {
      gchar* pName = g_dbus_error_get_remote_error(pError);
      *pErrorName = pName != nullptr ? pName : std::string("(local) ") + pError->message;
      g_free(pName);
      g_error_free(pError);
    }
    return pReply;
  }

 private:
  GSocket* m_pSocket = nullptr;
  GDBusConnection* m_pConnection = nullptr;
  std::string m_error;
};

// The file's bytes on a socket, written by a thread of their own and then
// closed, as glycin streams a file to its loader; `cbZeros` zero bytes
// follow them, made as they are written.
class CFileStream {
 public:
  explicit CFileStream(Bytes bytes, std::size_t cbZeros = 0) : m_bytes(std::move(bytes)) {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return;
    m_readEnd = pair[0];
    const int writeEnd = pair[1];
    m_writer = std::thread([this, writeEnd, cbZeros] {
      const auto sendAll = [writeEnd](const std::uint8_t* p, std::size_t cb) {
        while (cb != 0) {
          const ssize_t n = send(writeEnd, p, cb, MSG_NOSIGNAL);
          if (n <= 0) return false;  // the loader has stopped reading
          p += n;
          cb -= static_cast<std::size_t>(n);
        }
        return true;
      };
      bool bGoing = sendAll(m_bytes.data(), m_bytes.size());
      const Bytes zeros(std::size_t{1} << 16, 0);
      for (std::size_t left = cbZeros; bGoing && left != 0;) {
        const std::size_t cb = std::min(left, zeros.size());
        bGoing = sendAll(zeros.data(), cb);
        left -= cb;
      }
      close(writeEnd);
    });
  }
  ~CFileStream() {
    if (m_readEnd >= 0) close(m_readEnd);
    if (m_writer.joinable()) m_writer.join();
  }
  CFileStream(const CFileStream&) = delete;
  CFileStream& operator=(const CFileStream&) = delete;
  int ReadEnd() const { return m_readEnd; }

 private:
  Bytes m_bytes;
  int m_readEnd = -1;
  std::thread m_writer;
};

struct Outcome {
  std::string initError;  // empty when Init succeeded
  guint32 width = 0, height = 0;
  std::string formatName;
  std::string frameError;
  std::string doneError;  // glycin 2 only
  guint32 stride = 0, format = 0;
  Bytes frame;
  std::string end;  // how the loader ended once glycin's side hung up
};

Outcome LoadThroughLoader(const Bytes& file, bool bGlycin2, std::size_t cbZeros = 0) {
  Outcome outcome;
  CLoaderProcess loader(bGlycin2);
  {
    CGlycinSide glycin(loader.TakeSocket());
    if (!glycin.Connected()) {
      outcome.initError = "no connection: " + glycin.Error();
      outcome.end = loader.End();
      return outcome;
    }
    CFileStream stream(file, cbZeros);
    GUnixFDList* pFds = g_unix_fd_list_new();
    const gint index = g_unix_fd_list_append(pFds, stream.ReadEnd(), nullptr);
    GVariantBuilder details;
    g_variant_builder_init(&details, G_VARIANT_TYPE("a{sv}"));
    GVariant* pInit =
        glycin.Call("/org/gnome/glycin", "org.gnome.glycin.Loader", "Init",
                    g_variant_new("((hsa{sv}))", index, "image/x-pds", &details),
                    bGlycin2 ? "((oa{sv}))" : "((uua{sv}))", pFds, nullptr, &outcome.initError);
    g_object_unref(pFds);
    // glycin 1's frames come from the loader, glycin 2's from the image
    // object Init names.
    std::string imagePath = "/org/gnome/glycin";
    const char* lpszFrameInterface = bGlycin2 ? "org.gnome.glycin.Image" : "org.gnome.glycin.Loader";
    if (pInit != nullptr) {
      GVariant* pInfo = nullptr;
      const gchar* pName = nullptr;
      if (bGlycin2) {
        const gchar* pPath = nullptr;
        g_variant_get(pInit, "((&o@a{sv}))", &pPath, &pInfo);
        imagePath = pPath;
        EXPECT_TRUE(g_variant_lookup(pInfo, "width", "u", &outcome.width));
        EXPECT_TRUE(g_variant_lookup(pInfo, "height", "u", &outcome.height));
        if (g_variant_lookup(pInfo, "info_format_name", "&s", &pName)) outcome.formatName = pName;
      } else {
        g_variant_get(pInit, "((uu@a{sv}))", &outcome.width, &outcome.height, &pInfo);
        if (g_variant_lookup(pInfo, "format_name", "&s", &pName)) outcome.formatName = pName;
      }
      g_variant_unref(pInfo);
      g_variant_unref(pInit);
    }
    GVariantBuilder request;
    g_variant_builder_init(&request, G_VARIANT_TYPE("a{sv}"));
    GUnixFDList* pOut = nullptr;
    GVariant* pFrame =
        glycin.Call(imagePath.c_str(), lpszFrameInterface, "Frame", g_variant_new("(a{sv})", &request),
                    "((uuuuh(tu)a{sv}))", nullptr, &pOut, &outcome.frameError);
    if (pFrame != nullptr) {
      guint32 width = 0, height = 0;
      gint32 texture = -1;
      guint64 seconds = 1;
      guint32 nanos = 1;
      g_variant_get(pFrame, "((uuuuh(tu)a{sv}))", &width, &height, &outcome.stride, &outcome.format,
                    &texture, &seconds, &nanos, nullptr);
      EXPECT_EQ(width, outcome.width);
      EXPECT_EQ(height, outcome.height);
      EXPECT_EQ(seconds, 0u) << "a still image has no delay";
      EXPECT_EQ(nanos, 0u);
      const int memfd = pOut != nullptr ? g_unix_fd_list_get(pOut, texture, nullptr) : -1;
      if (memfd >= 0) {
        // glycin maps the memfd to write and then seals it against writing.
        const std::size_t cb = std::size_t{outcome.stride} * height;
        void* pMap = mmap(nullptr, cb, PROT_READ | PROT_WRITE, MAP_SHARED, memfd, 0);
        EXPECT_NE(pMap, MAP_FAILED) << std::strerror(errno);
        if (pMap != MAP_FAILED) {
          const auto* p = static_cast<const std::uint8_t*>(pMap);
          outcome.frame.assign(p, p + cb);
          munmap(pMap, cb);
        }
        EXPECT_EQ(fcntl(memfd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL), 0)
            << std::strerror(errno);
        close(memfd);
      }
      if (pOut != nullptr) g_object_unref(pOut);
      g_variant_unref(pFrame);
    }
    if (bGlycin2 && pFrame != nullptr) {
      // Done lets the image go: no frame of it after that.
      std::string error;
      GVariant* pDone = glycin.Call(imagePath.c_str(), lpszFrameInterface, "Done", nullptr, "()",
                                    nullptr, nullptr, &outcome.doneError);
      if (pDone != nullptr) g_variant_unref(pDone);
      GVariantBuilder again;
      g_variant_builder_init(&again, G_VARIANT_TYPE("a{sv}"));
      GVariant* pAgain =
          glycin.Call(imagePath.c_str(), lpszFrameInterface, "Frame", g_variant_new("(a{sv})", &again),
                      "((uuuuh(tu)a{sv}))", nullptr, nullptr, &error);
      EXPECT_EQ(pAgain, nullptr) << "a frame after Done";
      if (pAgain != nullptr) g_variant_unref(pAgain);
    }
    glycin.HangUp();
  }
  outcome.end = loader.End();
  return outcome;
}

// The frame's bytes as 0x00RRGGBB pixels.
std::vector<std::uint32_t> PixelsOf(const Outcome& outcome) {
  std::vector<std::uint32_t> pixels;
  for (std::size_t y = 0; y < outcome.height; ++y) {
    for (std::size_t x = 0; x < outcome.width; ++x) {
      if (outcome.format == 19) {
        pixels.push_back(outcome.frame[y * outcome.stride + x] * 0x010101u);
      } else {
        const std::uint8_t* q = &outcome.frame[y * outcome.stride + x * 3];
        pixels.push_back(std::uint32_t{q[0]} << 16 | std::uint32_t{q[1]} << 8 | q[2]);
      }
    }
  }
  return pixels;
}

// Each test runs with each generation of glycin's conversation.
class GlycinLoaderPeer : public ::testing::TestWithParam<bool> {
 protected:
  bool Glycin2() const { return GetParam(); }

  void ExpectLoaded(const Bytes& file, guint32 memoryFormat) {
    const host::HostImage decoded = host::DecodeForHost(file);
    ASSERT_TRUE(decoded.Ok()) << decoded.error;
    const Outcome outcome = LoadThroughLoader(file, Glycin2());
    ASSERT_EQ(outcome.initError, "");
    EXPECT_EQ(outcome.formatName, "NASA PDS");
    ASSERT_EQ(outcome.frameError, "");
    EXPECT_EQ(outcome.doneError, "");
    EXPECT_EQ(outcome.width, static_cast<guint32>(decoded.width));
    EXPECT_EQ(outcome.height, static_cast<guint32>(decoded.height));
    EXPECT_EQ(outcome.format, memoryFormat);
    EXPECT_TRUE(PixelsOf(outcome) == decoded.pixels) << "the frame is not the device bitmap";
    EXPECT_EQ(outcome.end, "exit 0");
  }
};

TEST_P(GlycinLoaderPeer, VoyagerImagesAreTheDeviceBitmapInGrey) {
  KELVORAN_SKIP_WITHOUT_CORPUS();
  for (const char* name : {"pds/voyager/c3495731.imq", "pds/voyager-uncompressed/c0896631.img"}) {
    SCOPED_TRACE(name);
    const Bytes file = CorpusBytes(name);
    ASSERT_FALSE(file.empty()) << "no " << name << " in " << testing_support::CorpusDir();
    ExpectLoaded(file, 19);
  }
}

TEST_P(GlycinLoaderPeer, AnImageFromFewBytes) { ExpectLoaded(OverlappingPds(300), 19); }

// Init refuses what its label already rules out; a file whose label
// gives a size but whose pixels are not there is refused by its Frame.
TEST_P(GlycinLoaderPeer, RefusalsAreGlycinsErrors) {
  const Bytes voyager = CorpusBytes("pds/voyager/c3495731.imq");
  constexpr char kLoading[] = "org.gnome.glycin.Error.LoadingError";
  struct Case {
    const char* name;
    Bytes file;
    const char* initError;   // empty: Init gives the label's size
    const char* frameError;  // when Init gives the size
  };
  std::vector<Case> cases = {
      {"no label", Bytes(4096, 0), "org.gnome.glycin.Error.UnsupportedImageFormat", ""},
      {"empty", Bytes(), "org.gnome.glycin.Error.UnsupportedImageFormat", ""},
      {"over the budget", OverlappingPds(6000), "org.gnome.glycin.Error.OutOfMemory", ""},
  };
  if (!voyager.empty()) {
    cases.push_back(
        {"cut short in its label", Bytes(voyager.begin(), voyager.begin() + 1000), kLoading, ""});
    cases.push_back(
        {"cut short before its pixels", Bytes(voyager.begin(), voyager.begin() + 3000), "", kLoading});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome outcome = LoadThroughLoader(c.file, Glycin2());
    EXPECT_EQ(outcome.initError, c.initError);
    if (outcome.initError.empty()) {
      EXPECT_EQ(outcome.width, 800u);
      EXPECT_EQ(outcome.height, 800u);
      EXPECT_EQ(outcome.frameError, c.frameError);
    } else {
      // No frame of an image that was refused, and still an answer: glycin
      // 1's loader says why; glycin 2 has no image object to ask.
      EXPECT_EQ(outcome.frameError, Glycin2() ? "org.freedesktop.DBus.Error.UnknownMethod" : kLoading);
    }
    EXPECT_EQ(outcome.end, "exit 0");
  }
}

// A file larger than the budget is refused as it streams in, without
// waiting for the rest of it.
TEST_P(GlycinLoaderPeer, AFileOverTheBudgetIsRefusedWhileItStreams) {
  const Outcome outcome =
      LoadThroughLoader(OverlappingPds(100), Glycin2(), static_cast<std::size_t>(host::kLoadBudget));
  EXPECT_EQ(outcome.initError, "org.gnome.glycin.Error.OutOfMemory");
  EXPECT_EQ(outcome.end, "exit 0");
}

// glycin 2 keeps a pool of loaders and may ask one for several images at
// once: each is its own object, with its own pixels, until its Done.
TEST(GlycinLoaderPeer2, ImagesAtOnceEachKeepTheirOwnPixelsUntilDone) {
  const Bytes a = OverlappingPds(200), b = OverlappingPds(120);
  const host::HostImage decodedA = host::DecodeForHost(a), decodedB = host::DecodeForHost(b);
  ASSERT_TRUE(decodedA.Ok() && decodedB.Ok());
  CLoaderProcess loader(true);
  {
    CGlycinSide glycin(loader.TakeSocket());
    ASSERT_TRUE(glycin.Connected()) << glycin.Error();
    const auto init = [&glycin](const Bytes& file) {
      CFileStream stream(file);
      GUnixFDList* pFds = g_unix_fd_list_new();
      const gint index = g_unix_fd_list_append(pFds, stream.ReadEnd(), nullptr);
      GVariantBuilder details;
      g_variant_builder_init(&details, G_VARIANT_TYPE("a{sv}"));
      std::string error;
      GVariant* pInit = glycin.Call("/org/gnome/glycin", "org.gnome.glycin.Loader", "Init",
                                    g_variant_new("((hsa{sv}))", index, "image/x-pds", &details),
                                    "((oa{sv}))", pFds, nullptr, &error);
      g_object_unref(pFds);
      std::string path;
      if (pInit != nullptr) {
        const gchar* pPath = nullptr;
        g_variant_get(pInit, "((&o@a{sv}))", &pPath, nullptr);
        path = pPath;
        g_variant_unref(pInit);
      }
      return path;
    };
    // The pixels of the image at `path`, or empty and the error.
    const auto frame = [&glycin](const std::string& path, std::string* pError) {
      Outcome outcome;
      GVariantBuilder request;
      g_variant_builder_init(&request, G_VARIANT_TYPE("a{sv}"));
      GUnixFDList* pOut = nullptr;
      GVariant* pFrame =
          glycin.Call(path.c_str(), "org.gnome.glycin.Image", "Frame",
                      g_variant_new("(a{sv})", &request), "((uuuuh(tu)a{sv}))", nullptr, &pOut, pError);
      if (pFrame == nullptr) return std::vector<std::uint32_t>();
      gint32 texture = -1;
      g_variant_get(pFrame, "((uuuuh(tu)a{sv}))", &outcome.width, &outcome.height, &outcome.stride,
                    &outcome.format, &texture, nullptr, nullptr, nullptr);
      const int memfd = g_unix_fd_list_get(pOut, texture, nullptr);
      const std::size_t cb = std::size_t{outcome.stride} * outcome.height;
      void* pMap = mmap(nullptr, cb, PROT_READ, MAP_SHARED, memfd, 0);
      if (pMap != MAP_FAILED) {
        outcome.frame.assign(static_cast<const std::uint8_t*>(pMap),
                             static_cast<const std::uint8_t*>(pMap) + cb);
        munmap(pMap, cb);
      }
      close(memfd);
      g_object_unref(pOut);
      g_variant_unref(pFrame);
      return PixelsOf(outcome);
    };
    const std::string pathA = init(a), pathB = init(b);
    ASSERT_NE(pathA, "");
    ASSERT_NE(pathB, "");
    EXPECT_NE(pathA, pathB);
    std::string error;
    EXPECT_TRUE(frame(pathB, &error) == decodedB.pixels) << error;
    EXPECT_TRUE(frame(pathA, &error) == decodedA.pixels) << error;
    GVariant* pDone = glycin.Call(pathA.c_str(), "org.gnome.glycin.Image", "Done", nullptr, "()",
                                  nullptr, nullptr, &error);
    ASSERT_NE(pDone, nullptr) << error;
    g_variant_unref(pDone);
    EXPECT_TRUE(frame(pathA, &error).empty()) << "a frame of an image after its Done";
    EXPECT_EQ(error, "org.freedesktop.DBus.Error.UnknownMethod");
    EXPECT_TRUE(frame(pathB, &error) == decodedB.pixels) << error;
    glycin.HangUp();
  }
  EXPECT_EQ(loader.End(), "exit 0");
}

// A call that breaks the protocol gets no answer (none could name it) and
// is not carried out, whatever it asks: one numbered 0 (D-Bus numbers every
// message from 1) or from a sender that is no bus name.
TEST(GlycinLoaderCalls, ACallThatBreaksTheProtocolIsNotAnswered) {
  glycin::CGlycinLoader loader(glycin::EProtocol::k2);
  for (const char* lpszMember : {"Ping", "NoSuchMethod"}) {
    SCOPED_TRACE(lpszMember);
    const glycin::MessagePtr call(g_dbus_message_new_method_call(
        nullptr, "/org/gnome/glycin", "org.freedesktop.DBus.Peer", lpszMember));
    EXPECT_EQ(loader.Handle(call.get()), nullptr) << "numbered 0";
    g_dbus_message_set_serial(call.get(), 7);
    g_dbus_message_set_header(call.get(), G_DBUS_MESSAGE_HEADER_FIELD_SENDER,
                              g_variant_new_string("no name"));
    EXPECT_EQ(loader.Handle(call.get()), nullptr) << "from no bus name";
    g_dbus_message_set_header(call.get(), G_DBUS_MESSAGE_HEADER_FIELD_SENDER,
                              g_variant_new_string(":1.7"));
    const glycin::MessagePtr reply = loader.Handle(call.get());
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(g_dbus_message_get_reply_serial(reply.get()), 7u);
    EXPECT_STREQ(g_dbus_message_get_destination(reply.get()), ":1.7");
  }
}

// A frame goes as G8 only when that keeps every pixel: the grey bytes are
// packed in place, and a single pixel of colour keeps R, G, B untouched.
TEST(GlycinFramePacking, GreyIsPackedInPlaceAndColourIsLeftAlone) {
  struct Case {
    const char* name;
    Bytes rgb;
    bool bGrey;
    Bytes packed;  // the first bytes after packing
  };
  const std::vector<Case> cases = {
      {"grey", {0, 0, 0, 7, 7, 7, 255, 255, 255}, true, {0, 7, 255}},
      {"colour at the end", {0, 0, 0, 7, 7, 7, 255, 255, 254}, false, {0, 0, 0, 7, 7, 7, 255, 255, 254}},
      {"colour at the start", {1, 0, 0, 7, 7, 7}, false, {1, 0, 0, 7, 7, 7}},
      {"no pixels", {}, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes rgb = c.rgb;
    EXPECT_EQ(glycin::PackGreyInPlace(rgb.data(), rgb.size() / 3), c.bGrey);
    EXPECT_TRUE(std::equal(c.packed.begin(), c.packed.end(), rgb.begin()));
  }
}

INSTANTIATE_TEST_SUITE_P(Generations, GlycinLoaderPeer, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& generation) {
                           return generation.param ? "Glycin2" : "Glycin1";
                         });

}  // namespace
