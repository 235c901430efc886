// Waits in GetMessageA until a thread timer fires, as a program idles: a host maps the windows
// shown so far once the program waits for its messages.
#pragma once

#include "platform/user/user.h"

namespace orvane_test {

inline void IdleOnce() {
  UINT_PTR timer = SetTimer(nullptr, 0, 20, nullptr);
  MSG m;
  while (GetMessageA(&m, nullptr, 0, 0) > 0) {
    DispatchMessageA(&m);
    if (m.message == WM_TIMER) break;
  }
  KillTimer(nullptr, timer);
}

}  // namespace orvane_test
