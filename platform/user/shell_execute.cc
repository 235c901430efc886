// ShellExecuteA on posix_spawn: programs with an argument list, everything else through xdg-open.
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/cp932.h"
#include "platform/host/host.h"
#include "platform/hostpath.h"
#include "platform/user/shellapi.h"

extern char** environ;

namespace orvane {
namespace {

HINSTANCE Result(int code) {
  return reinterpret_cast<HINSTANCE>(static_cast<INT_PTR>(code));
}

// An address rather than a file: a scheme such as "https:" or "mailto:" before any separator.
bool IsAddress(const std::string& text) {
  size_t colon = text.find(':');
  if (colon == std::string::npos || colon < 2) return false;  // "C:" is a drive
  for (size_t i = 0; i < colon; ++i) {
    char c = text[i];
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
              c == '-' || c == '.';
    if (!ok) return false;
  }
  return true;
}

// How long the desktop's opener is given to say that it cannot open a file: it ends at once with
// a failure status when no program takes the file's type, and keeps running or ends with 0 once
// one does.
constexpr std::int64_t kOpenerVerdictNs = 1000000000;

// Starts the program with the arguments (and working directory); its end is collected by a
// detached thread so no zombie stays behind. With `verdict`, a program that ends within
// kOpenerVerdictNs is a success only when its exit status is 0.
bool Spawn(const std::string& program, const std::vector<std::string>& args, const std::string& directory,
           bool search, bool verdict = false) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!directory.empty()) posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
  pid_t pid;
  int error = search ? posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ)
                     : posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) return false;
  if (verdict) {
    const std::int64_t until = MonotonicNs() + kOpenerVerdictNs;
    for (;;) {
      int status;
      const pid_t r = waitpid(pid, &status, WNOHANG);
      if (r == pid) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
      if ((r < 0 && errno != EINTR) || MonotonicNs() >= until) break;
      SleepForNs(5000000);
    }
  }
  std::thread([pid] {
    int status;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return true;
}

}  // namespace
}  // namespace orvane

// Every answer is settled before it is given: the file must exist, and the program (the file
// itself when it may be run, else the desktop's opener) must start; a start that fails, such as
// an opener that is not installed, or an opener that soon ends with a failure (no program for
// the file's type), is reported as SE_ERR_NOASSOC, as is a verb other than "open". The headless
// host makes the same checks and records the launch instead of making it, so success is never
// reported for a file that does not exist.
HINSTANCE ShellExecuteA(HWND owner, LPCSTR verb, LPCSTR file, LPCSTR parameters, LPCSTR directory, int show) {
  (void)owner;
  (void)show;
  using orvane::Result;
  if (verb && *verb && std::strcmp(verb, "open") != 0) return Result(SE_ERR_NOASSOC);
  if (!file || !*file) return Result(SE_ERR_FNF);
  const bool headless = orvane::host::IsHeadless();
  auto record = [&] {
    if (orvane::host::Tracing())
      orvane::host::RecordTrace(std::string("shellexecute 'open' '") + file + "' '" +
                                (parameters ? parameters : "") + "'");
    return Result(42);
  };
  std::string target = file;
  std::string host_dir;
  if (directory && *directory && !orvane::HostPathFromEngine(directory, &host_dir)) return Result(SE_ERR_FNF);
  if (orvane::IsAddress(target)) {
    if (headless) return record();
    std::string utf8;
    orvane::Cp932ToUtf8(target, &utf8, true);
    return orvane::Spawn("xdg-open", {utf8}, host_dir, true, true) ? Result(42) : Result(SE_ERR_NOASSOC);
  }
  std::string host;
  if (!orvane::HostPathFromEngine(target, &host)) return Result(SE_ERR_FNF);
  if (host[0] != '/' && !host_dir.empty()) host = host_dir + "/" + host;
  struct stat st;
  if (stat(host.c_str(), &st) != 0) return Result(SE_ERR_FNF);
  if (S_ISREG(st.st_mode) && access(host.c_str(), X_OK) == 0) {
    if (headless) return record();
    std::vector<std::string> args;
    for (const std::string& a : orvane::cp932::SplitArguments(parameters)) {
      std::string utf8;
      orvane::Cp932ToUtf8(a, &utf8, true);
      args.push_back(utf8);
    }
    // Absolute: the child changes its directory before it starts the program.
    char real[4096];
    if (!realpath(host.c_str(), real)) return Result(SE_ERR_FNF);
    return orvane::Spawn(real, args, host_dir, false) ? Result(42) : Result(SE_ERR_NOASSOC);
  }
  // A document or a folder: the headless host stands for a desktop whose opener takes anything.
  if (headless) return record();
  return orvane::Spawn("xdg-open", {host}, host_dir, true, true) ? Result(42) : Result(SE_ERR_NOASSOC);
}
