// Assembler text shared by the run tests' scripts.
#pragma once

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

}  // namespace orvane_test
