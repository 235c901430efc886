// The process's exit statuses, and the status a run records as it goes. The engine program and
// the game plug-in share this library, so a fatal error the game reports reaches the status the
// engine exits with.
#pragma once

#include "platform/kernel/kernel.h"

namespace orvane {

// 0: the script ended normally (also when the game ends through its own exit).
inline constexpr int kExitOk = 0;
// 1: the run did not start: no script image, an image that cannot be read or is damaged, a unit
// that did not start, or another copy of the game or script running (a failed single-instance
// check, recorded where it fails).
inline constexpr int kExitStartFailed = 1;
// 2: a bad command line or environment: an unknown option or an argument after the image, an
// unknown ORVANE_BACKEND, a bad input script, a capture that cannot be written or for which nothing
// was presented.
inline constexpr int kExitUsage = 2;
// 3: a run-time error of the script ended the run (recorded where the error box is shown).
inline constexpr int kExitScriptError = 3;
// 4: a fatal error of the game plug-in (a damaged or missing data file, an error in a scenario)
// ended the run.
inline constexpr int kExitGameError = 4;

}  // namespace orvane

// Records why the run ends badly: the first non-zero status recorded is kept (the first fault is
// the cause of those that follow); 0 is ignored.
ORVANE_API void OrvaneRecordExitStatus(int status);
// The status recorded so far; 0 when none.
ORVANE_API int OrvaneRecordedExitStatus();
// Forgets the recorded status (tests).
ORVANE_API void OrvaneResetExitStatus();
