// Runs whose check depends on the machine's pace: a wall time held against another run's, a page
// typed on the real clock. A burst of load on a shared machine slows one run; a fault (a virtual
// clock that waits as the real one does) slows every one. Such a run is played again, a few times
// at most, until its check holds; the last run is the one checked.
#pragma once

namespace orvane_test {

inline constexpr int kPacedTries = 3;

// Plays `play()` until `holds(run)` or kPacedTries runs are made; gives the last run.
template <class Play, class Holds>
auto PlayUntil(Play play, Holds holds) {
  auto run = play();
  for (int tried = 1; tried < kPacedTries && !holds(run); ++tried) run = play();
  return run;
}

}  // namespace orvane_test
