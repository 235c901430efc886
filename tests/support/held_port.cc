/*
 * Binds a loopback TCP socket to a kernel-chosen port, records that port, and closes the socket on
 * destruction.
 */
#include "tests/support/held_port.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace orvane_test {

HeldPort::HeldPort() {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof(a);
  // sin_port is left 0, so bind picks a free port and getsockname reads it back; if either call
  // fails, port_ stays 0.
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0 &&
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &size) == 0) {
    port_ = ntohs(a.sin_port);
  }
}

HeldPort::~HeldPort() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace orvane_test
