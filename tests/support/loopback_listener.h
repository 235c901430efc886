// A socket listening on a free loopback port that accepts only when asked (Accept) and never
// reads: the kernel takes connections into its queue, so a peer's connect succeeds and what it
// sends stays unread.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

namespace orvane_test {

class LoopbackListener {
 public:
  // A receive_buffer above 0 sets the connections' receive buffer (SO_RCVBUF, which the kernel
  // doubles and then never grows), so that what they can hold is known.
  explicit LoopbackListener(int backlog, int receive_buffer = 0) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = Loopback(0);
    socklen_t size = sizeof a;
    if (fd_ < 0 ||
        (receive_buffer > 0 &&
         setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer) != 0) ||
        bind(fd_, reinterpret_cast<sockaddr*>(&a), size) != 0 || listen(fd_, backlog) != 0 ||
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
  // Whether a connection waits in the queue within ms milliseconds.
  bool Called(int ms) const {
    pollfd p{fd_, POLLIN, 0};
    return fd_ >= 0 && poll(&p, 1, ms) == 1 && (p.revents & POLLIN);
  }
  // Takes the first connection of the queue (the caller closes it), -1 when there is none.
  int Accept() { return fd_ >= 0 ? accept(fd_, nullptr, nullptr) : -1; }
  // Stops listening: the kernel resets every connection still in the queue, so its peer's next
  // send or wait sees the connection fail. A shutdown, as a child process (the program a test
  // started) may hold a copy of the socket, which a close alone would leave listening.
  void HangUp() {
    if (fd_ < 0) return;
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    fd_ = -1;
  }

  // The loopback address with this port.
  static sockaddr_in Loopback(uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    return a;
  }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
  std::vector<int> clients_;
};

}  // namespace orvane_test
