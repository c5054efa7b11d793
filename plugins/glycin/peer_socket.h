// Peer-to-peer D-Bus on the socket glycin gives the loader as its standard
// input, spoken with nothing but sendmsg, recvmsg and poll: the sandbox
// allows no getsockopt, getsockname or lseek, which GLib's own connection
// needs. GLib only turns messages into bytes and back.
#pragma once

#include "plugins/glycin/g_owned.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace glycin {

// The largest message taken in; glycin's are a few hundred bytes.
inline constexpr std::size_t kMaxMessageBytes = std::size_t{1} << 20;

class CPeerSocket {
 public:
  explicit CPeerSocket(int fd) : m_fd(fd) {}

  // The client's half of the authentication: ANONYMOUS, with descriptors
  // passed. False when the server refuses it or the socket fails.
  bool Authenticate();

  // The next whole message with its descriptors; null once the peer has
  // hung up or sent what is no D-Bus message.
  MessagePtr Receive();

  // The message and its descriptors, each time with the next serial.
  bool Send(GDBusMessage* pMessage);

 private:
  bool Fill();  // waits for more bytes; false at hang-up or failure
  bool SendBytes(const std::uint8_t* pData, std::size_t cb, const std::vector<int>& fds);
  bool ReadLine(std::string* pLine);

  int m_fd;
  std::vector<std::uint8_t> m_buffer;  // received, not yet taken
  std::deque<CFd> m_fds;               // received, not yet taken
  std::uint32_t m_nSerial = 0;
};

}  // namespace glycin
