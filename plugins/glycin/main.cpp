// kelvoran-glycin-loader: glycin starts it for each PDS image, with a
// socket to glycin (standard input for glycin 1, --dbus-fd for glycin 2),
// inside a sandbox whose system
// call filter kills it for anything outside its list. It answers for as
// long as glycin keeps it, and glycin ends it as it ends its own loaders
// (a kill when the image is dropped; bubblewrap's die-with-parent). It
// never returns from main nor calls exit(): both end the process with
// exit_group, which the filter refuses.
#include "plugins/glycin/glycin_loader.h"
#include "plugins/glycin/peer_socket.h"

#include <cstdlib>
#include <cstring>

#include <sys/syscall.h>
#include <unistd.h>

namespace {

// glycin 2 names the socket with --dbus-fd N; glycin 1 gives it as
// standard input.
int SocketFd(int argc, char** argv, glycin::EProtocol* pProtocol) {
  *pProtocol = glycin::EProtocol::k1;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--dbus-fd") != 0) continue;
    char* pEnd = nullptr;
    const long fd = std::strtol(argv[i + 1], &pEnd, 10);
    if (pEnd == argv[i + 1] || *pEnd != '\0' || fd < 0 || fd > 1 << 20) return -1;
    *pProtocol = glycin::EProtocol::k2;
    return static_cast<int>(fd);
  }
  return STDIN_FILENO;
}

void Serve(int fd, glycin::EProtocol protocol) {
  glycin::CPeerSocket peer(fd);
  if (!peer.Authenticate()) return;
  glycin::CGlycinLoader loader(protocol);
  while (const glycin::MessagePtr message = peer.Receive()) {
    const glycin::MessagePtr reply = loader.Handle(message.get());
    if (reply != nullptr && !peer.Send(reply.get())) return;
  }
}

}  // namespace

int main(int argc, char** argv) {
  glycin::EProtocol protocol = glycin::EProtocol::k1;
  const int fd = SocketFd(argc, argv, &protocol);
  if (fd >= 0) Serve(fd, protocol);
  // Nobody is left to talk to: glycin has hung up or spoken what is no
  // D-Bus. The one thread ends with the plain exit call, which the filter
  // allows and which ends a process that has no other thread; nothing of
  // the C library's own ending runs.
  if (fd >= 0) close(fd);
  for (;;) syscall(SYS_exit, 0);
}
