// A socket listening on a free loopback port that never accepts and never reads: the kernel takes
// connections into its queue, so a peer's connect succeeds and what it sends stays unread.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

namespace orvane_test {

class LoopbackListener {
 public:
  explicit LoopbackListener(int backlog) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = Loopback(0);
    socklen_t size = sizeof a;
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&a), size) != 0 || listen(fd_, backlog) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &size) != 0) {
      return;
    }
    port_ = ntohs(a.sin_port);
  }
  ~LoopbackListener() {
    for (int c : clients_) close(c);
    if (fd_ >= 0) close(fd_);
  }
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  // The port, or 0 when the socket could not listen.
  uint16_t port() const { return port_; }
  // Fills the accept queue (a backlog of 0 holds one connection): a further connect's SYN is then
  // dropped and that connect stays pending.
  bool Fill() {
    const int c = socket(AF_INET, SOCK_STREAM, 0);
    if (c < 0) return false;
    clients_.push_back(c);
    sockaddr_in a = Loopback(port_);
    return connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }

 private:
  static sockaddr_in Loopback(uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    return a;
  }

  int fd_ = -1;
  uint16_t port_ = 0;
  std::vector<int> clients_;
};

}  // namespace orvane_test
