// A loopback TCP port that refuses connections for as long as it is held, for tests of refused
// connects.
#pragma once

#include <cstdint>

namespace orvane_test {

// Binds a plain socket to a free loopback port and never listens on it, so a connect there is
// refused. The net layer's binds set SO_REUSEADDR, and two sockets that both set it may share a
// port; this holder does not set it, so no other process's bind or listen can take the port while
// it is held.
class HeldPort {
 public:
  HeldPort();
  ~HeldPort();
  HeldPort(const HeldPort&) = delete;
  HeldPort& operator=(const HeldPort&) = delete;
  // The port, or 0 when no socket could be bound.
  uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

}  // namespace orvane_test
