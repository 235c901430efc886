// Assembler text shared by the run tests' scripts.
#pragma once

#include <cstdint>
#include <string>

namespace orvane_test {

// Statements that make the script's method `onclose` its close handler (SetEventName 0, "",
// "onclose"): the window's close request then runs it instead of asking the close question. They
// use g1..g3.
inline constexpr char kOnCloseHandler[] = R"(
        OpSetInt g1, 0
        OpSetString g2, ""
        OpSetString g3, "onclose"
        .builtin 80, g1, g2, g3  ; SetEventName 0, "", "onclose"
)";

// Statements that connect with the wait flag to 127.0.0.1:port and make the net the current one.
// They use g1..g3 (g3 is left 1).
inline std::string ConnectWaiting(std::uint16_t port) {
  return R"(
        OpSetString g1, "127.0.0.1"
        OpSetInt g2, )" +
         std::to_string(port) + R"(
        OpSetInt g3, 1
        .builtin 146, g1, g2, g3 ; ConnectNet, waiting for the connection
        .builtin 148, g0         ; SetNet
)";
}

}  // namespace orvane_test
