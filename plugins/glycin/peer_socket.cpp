/*
 * Turns a byte stream into whole D-Bus messages and back, queueing bytes and descriptors that
 * arrive ahead of their use. Authenticate has to come first: ReadLine takes its answers from the
 * same buffer Receive later cuts messages from, so bytes read too far are kept. Fill alone reads
 * the socket and adds to both queues, and is called until enough is there. SendBytes does the
 * writing for the handshake and for Send. After a false or null result the stream may stand in
 * mid-message, and the serving loop ends.
 */
#include "plugins/glycin/peer_socket.h"

#include <gio/gunixfdlist.h>

#include <cerrno>
#include <cstring>

#include <poll.h>
#include <sys/socket.h>

namespace glycin {
namespace {

// At most this many descriptors arrive with one read.
constexpr std::size_t kMaxFdsPerRead = 16;
// glycin passes one descriptor with Init; more waiting means a confused peer.
constexpr std::size_t kMaxPendingFds = 64;
constexpr std::size_t kMaxLine = 512;

// Waits without limit. A hang-up or socket error counts as ready too: the caller's repeated
// recvmsg or sendmsg then reports it.
bool Wait(int fd, short events) {
  pollfd wait{fd, events, 0};
  return poll(&wait, 1, -1) >= 0 || errno == EINTR;
}

}  // namespace

bool CPeerSocket::Fill() {
  std::uint8_t chunk[4096];
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMaxFdsPerRead)];
  for (;;) {
    iovec io{chunk, sizeof chunk};
    // Built anew each turn, since recvmsg writes over the lengths and flags in it.
    msghdr header{};
    header.msg_iov = &io;
    header.msg_iovlen = 1;
    header.msg_control = control;
    header.msg_controllen = sizeof control;
    const ssize_t cb = recvmsg(m_fd, &header, MSG_CMSG_CLOEXEC);
    if (cb < 0) {
      if (errno == EINTR) continue;
      if ((errno == EAGAIN || errno == EWOULDBLOCK) && Wait(m_fd, POLLIN)) continue;
      return false;
    }
    for (cmsghdr* pCmsg = CMSG_FIRSTHDR(&header); pCmsg != nullptr;
         pCmsg = CMSG_NXTHDR(&header, pCmsg)) {
      if (pCmsg->cmsg_level != SOL_SOCKET || pCmsg->cmsg_type != SCM_RIGHTS) continue;
      // The length counts the cmsg header too: with a 16-byte header, a cmsg_len of 20 leaves 4
      // bytes, one descriptor.
      const std::size_t n = (pCmsg->cmsg_len - CMSG_LEN(0)) / sizeof(int);
      for (std::size_t i = 0; i < n; ++i) {
        int fd = -1;
        std::memcpy(&fd, CMSG_DATA(pCmsg) + i * sizeof(int), sizeof fd);
        // Owned from here on, so it is closed with the queue even when a check below gives up.
        m_fds.emplace_back(fd);
      }
    }
    // Descriptors cut off, or piling up: the stream can no longer be trusted.
    if ((header.msg_flags & MSG_CTRUNC) != 0 || m_fds.size() > kMaxPendingFds) return false;
    if (cb == 0) return false;
    m_buffer.insert(m_buffer.end(), chunk, chunk + cb);
    return true;
  }
}

bool CPeerSocket::SendBytes(const std::uint8_t* pData, std::size_t cb, const std::vector<int>& fds) {
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMaxFdsPerRead)];
  if (fds.size() > kMaxFdsPerRead) return false;
  bool bFdsSent = fds.empty();
  while (cb != 0) {
    iovec io{const_cast<std::uint8_t*>(pData), cb};
    msghdr header{};
    header.msg_iov = &io;
    header.msg_iovlen = 1;
    if (!bFdsSent) {
      header.msg_control = control;
      header.msg_controllen = CMSG_SPACE(sizeof(int) * fds.size());
      cmsghdr* pCmsg = CMSG_FIRSTHDR(&header);
      pCmsg->cmsg_level = SOL_SOCKET;
      pCmsg->cmsg_type = SCM_RIGHTS;
      pCmsg->cmsg_len = CMSG_LEN(sizeof(int) * fds.size());
      std::memcpy(CMSG_DATA(pCmsg), fds.data(), sizeof(int) * fds.size());
    }
    // No SIGPIPE when the peer has gone: the failure is the answer.
    const ssize_t cbSent = sendmsg(m_fd, &header, MSG_NOSIGNAL);
    if (cbSent < 0) {
      if (errno == EINTR) continue;
      if ((errno == EAGAIN || errno == EWOULDBLOCK) && Wait(m_fd, POLLOUT)) continue;
      return false;
    }
    // The descriptors went with the first bytes the socket took. If that was 100 of 260, the other
    // 160 go without them, or the peer would get them twice.
    bFdsSent = true;
    pData += cbSent;
    cb -= static_cast<std::size_t>(cbSent);
  }
  return true;
}

bool CPeerSocket::ReadLine(std::string* pLine) {
  for (;;) {
    for (std::size_t i = 0; i + 1 < m_buffer.size(); ++i) {
      if (m_buffer[i] == '\r' && m_buffer[i + 1] == '\n') {
        pLine->assign(m_buffer.begin(), m_buffer.begin() + static_cast<std::ptrdiff_t>(i));
        m_buffer.erase(m_buffer.begin(), m_buffer.begin() + static_cast<std::ptrdiff_t>(i + 2));
        return true;
      }
    }
    // Tested before each read, so an unfinished line holds at most kMaxLine plus one chunk, 512 +
    // 4096 bytes.
    if (m_buffer.size() > kMaxLine || !Fill()) return false;
  }
}

bool CPeerSocket::Authenticate() {
  // A NUL first, then the mechanism with a trace text ("kelvoran" in hex).
  static constexpr char kAuth[] = "\0AUTH ANONYMOUS 6b656c766f72616e\r\n";
  std::string line;
  // The length is sizeof less one: it drops the literal's closing NUL but keeps the leading one,
  // where strlen would stop at 0.
  if (!SendBytes(reinterpret_cast<const std::uint8_t*>(kAuth), sizeof kAuth - 1, {}) ||
      !ReadLine(&line) || line.rfind("OK ", 0) != 0) {
    return false;
  }
  static constexpr char kFds[] = "NEGOTIATE_UNIX_FD\r\n";
  if (!SendBytes(reinterpret_cast<const std::uint8_t*>(kFds), sizeof kFds - 1, {}) || !ReadLine(&line) ||
      line != "AGREE_UNIX_FD") {
    return false;
  }
  static constexpr char kBegin[] = "BEGIN\r\n";
  return SendBytes(reinterpret_cast<const std::uint8_t*>(kBegin), sizeof kBegin - 1, {});
}

MessagePtr CPeerSocket::Receive() {
  // The fixed part of the header says how long the whole message is.
  constexpr std::size_t kFixedHeader = 16;
  while (m_buffer.size() < kFixedHeader) {
    if (!Fill()) return MessagePtr();
  }
  GError* pError = nullptr;
  const gssize cbNeeded = g_dbus_message_bytes_needed(m_buffer.data(), kFixedHeader, &pError);
  if (pError != nullptr) g_error_free(pError);
  // A failed call gives -1, which the first test catches; the second bounds how much the loop
  // below gathers.
  if (cbNeeded < static_cast<gssize>(kFixedHeader) ||
      static_cast<std::size_t>(cbNeeded) > kMaxMessageBytes) {
    return MessagePtr();
  }
  const auto cb = static_cast<std::size_t>(cbNeeded);
  while (m_buffer.size() < cb) {
    if (!Fill()) return MessagePtr();
  }
  pError = nullptr;
  MessagePtr message(g_dbus_message_new_from_blob(m_buffer.data(), cb,
                                                  G_DBUS_CAPABILITY_FLAGS_UNIX_FD_PASSING, &pError));
  m_buffer.erase(m_buffer.begin(), m_buffer.begin() + static_cast<std::ptrdiff_t>(cb));
  if (pError != nullptr) {
    g_error_free(pError);
    return MessagePtr();
  }
  // The header only claims a count; the descriptors themselves are matched by order of arrival.
  // With two queued and one claimed, the front one is taken and the other waits for the next
  // message.
  const std::size_t nFds = g_dbus_message_get_num_unix_fds(message.get());
  if (nFds > m_fds.size()) return MessagePtr();
  if (nFds != 0) {
    FdListPtr list(g_unix_fd_list_new());
    for (std::size_t i = 0; i < nFds; ++i) {
      // The list keeps a copy of its own; ours goes with the deque's entry.
      const CFd fd = std::move(m_fds.front());
      m_fds.pop_front();
      pError = nullptr;
      g_unix_fd_list_append(list.get(), fd.Get(), &pError);
      if (pError != nullptr) {
        g_error_free(pError);
        return MessagePtr();
      }
    }
    g_dbus_message_set_unix_fd_list(message.get(), list.get());
  }
  return message;
}

bool CPeerSocket::Send(GDBusMessage* pMessage) {
  // Set before the blob is made, since the serial is written into it. The first is 1, as D-Bus
  // does not allow 0.
  g_dbus_message_set_serial(pMessage, ++m_nSerial);
  gsize cb = 0;
  GError* pError = nullptr;
  guchar* pBlob =
      g_dbus_message_to_blob(pMessage, &cb, G_DBUS_CAPABILITY_FLAGS_UNIX_FD_PASSING, &pError);
  if (pError != nullptr) {
    g_error_free(pError);
    return false;
  }
  std::vector<int> fds;
  if (GUnixFDList* pList = g_dbus_message_get_unix_fd_list(pMessage)) {
    gint n = 0;
    // Borrowed numbers: the message's list still owns them and sendmsg gives the peer duplicates,
    // so none is closed here.
    const gint* pFds = g_unix_fd_list_peek_fds(pList, &n);
    fds.assign(pFds, pFds + n);
  }
  const bool bSent = SendBytes(pBlob, cb, fds);
  g_free(pBlob);
  return bSent;
}

}  // namespace glycin
