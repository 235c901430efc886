// Runs part of a test in a forked child: as another user, or with a /tmp of its own, without
// changing the test process or what other processes see.
#pragma once

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

namespace orvane_test {

struct ChildOutcome {
  bool skipped = false;  // the child's setting could not be made (the reason is in failures)
  std::string failures;  // "" when the body found nothing wrong, else one line per fault
};

// Runs `body` in a forked child and returns the faults it reports. With private_tmp the child
// first gets an empty /tmp of its own (a tmpfs in a mount namespace of its own), so nothing it
// makes there reaches another process. The body must not use gtest's assertions: it returns its
// faults as text.
inline ChildOutcome RunInChild(bool private_tmp, const std::function<std::string()>& body) {
  int fds[2];
  if (pipe(fds) != 0) return {false, "no pipe"};
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    std::string report;
    int code = 0;
    if (private_tmp &&
        (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
         mount("tmpfs", "/tmp", "tmpfs", 0, "mode=1777") != 0)) {
      report = "no /tmp of its own (a mount namespace needs root)";
      code = 77;
    } else {
      try {
        report = body();
      } catch (...) {
        report = "the body threw\n";
      }
    }
    for (size_t done = 0; done < report.size();) {
      const ssize_t n = write(fds[1], report.data() + done, report.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    _exit(code);
  }
  close(fds[1]);
  ChildOutcome outcome;
  char buffer[4096];
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) outcome.failures.append(buffer, n);
  close(fds[0]);
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return {false, "no child"};
  if (WIFEXITED(status) && WEXITSTATUS(status) == 77) {
    outcome.skipped = true;
  } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    outcome.failures += "the child ended with status " + std::to_string(status) + "\n";
  }
  return outcome;
}

}  // namespace orvane_test
