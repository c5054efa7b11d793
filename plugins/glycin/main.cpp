// kelvoran-glycin-loader: glycin starts it for each PDS image, with a
// socket to glycin as its standard input, inside a sandbox whose system
// call filter kills it for anything outside its list. It answers for as
// long as glycin keeps it, and glycin ends it as it ends its own loaders
// (a kill when the image is dropped; bubblewrap's die-with-parent). It
// never returns from main nor calls exit(): both end the process with
// exit_group, which the filter refuses.
#include "plugins/glycin/glycin_loader.h"
#include "plugins/glycin/peer_socket.h"

#include <sys/syscall.h>
#include <unistd.h>

namespace {

void Serve() {
  glycin::CPeerSocket peer(STDIN_FILENO);
  if (!peer.Authenticate()) return;
  glycin::CGlycinLoader loader;
  while (const glycin::MessagePtr message = peer.Receive()) {
    const glycin::MessagePtr reply = loader.Handle(message.get());
    if (reply != nullptr && !peer.Send(reply.get())) return;
  }
}

}  // namespace

int main() {
  Serve();
  // Nobody is left to talk to: glycin has hung up or spoken what is no
  // D-Bus. The one thread ends with the plain exit call, which the filter
  // allows and which ends a process that has no other thread; nothing of
  // the C library's own ending runs.
  close(STDIN_FILENO);
  for (;;) syscall(SYS_exit, 0);
}
