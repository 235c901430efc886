// The folder for the files a program writes beside itself, and the removal of stale temporaries.
#include "platform/kernel/data_folder.h"

#include <dirent.h>
#include <errno.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>

namespace orvane {
namespace {

// Creates every prefix of path that ends just before a '/', then path itself, with mode 0700, and
// lets existing ones pass; starting at 1 skips the empty prefix of an absolute path, so "/a/b"
// makes "/a" then "/a/b". It succeeds only if the full path is a directory this process may write.
bool MakeFolders(const std::string& path) {
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/') {
      const std::string part = path.substr(0, i);
      if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
  }
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && ::access(path.c_str(), W_OK) == 0;
}

// Resolves the running executable through /proc/self/exe and keeps everything up to and including
// its last '/', so "/opt/g/run" gives "/opt/g/"; empty when it cannot be resolved.
std::string ProgramFolder() {
  char exe[PATH_MAX];
  if (!::realpath("/proc/self/exe", exe)) return "";
  std::string path = exe;
  return path.substr(0, path.rfind('/') + 1);
}

// The name of the game's folder (host encoding), empty while no game is named.
std::string& GameFolderName() {
  // Never deleted, so the name stays usable while static objects are destroyed at exit.
  static std::string* const name = new std::string();
  return *name;
}

// The host folder to write in for a host folder ending in '/'.
std::string HostDataFolder(const std::string& program_folder) {
  if (program_folder.empty() || ::access(program_folder.c_str(), W_OK) == 0) return program_folder;
  std::string base;
  const char* data = std::getenv("XDG_DATA_HOME");
  // Only an absolute XDG_DATA_HOME is used; otherwise HOME must be absolute, or no per-user folder
  // is tried.
  if (data && *data == '/') {
    base = data;
  } else {
    const char* home = std::getenv("HOME");
    if (!home || *home != '/') return program_folder;
    base = std::string(home) + "/.local/share";
  }
  std::string name = GameFolderName();
  // With no game named, the last part of the program folder names the folder: "/opt/g/" gives "g",
  // and "/" gives "" and so "root".
  if (name.empty()) {
    name = program_folder.substr(0, program_folder.size() - 1);
    name = name.substr(name.rfind('/') + 1);
    if (name.empty()) name = "root";
  }
  const std::string folder = base + "/orvane/" + name;
  // On failure it returns its input unchanged, which WritableFolderFor compares against to tell
  // that nothing else was chosen.
  return MakeFolders(folder) ? folder + "/" : program_folder;
}

}  // namespace

std::string WritableFolderFor(const std::string& folder) {
  std::string host;
  // A folder with no host form is returned as it was given.
  if (folder.empty() || !HostPathFromEngine(folder, &host) || host.empty()) return folder;
  if (host.back() != '/') host += '/';
  if (::access(host.c_str(), W_OK) == 0) return folder;
  const std::string chosen = HostDataFolder(host);
  // If the per-user folder could not be made, the caller's own engine text is kept.
  if (chosen == host) return folder;
  std::string engine;
  EngineTextFromHost(chosen, &engine);
  return engine;
}

void SetGameImagePath(const std::string& image) {
  std::string host, name;
  if (!image.empty() && HostPathFromEngine(image, &host) && host.find('/') != std::string::npos) {
    // For "/games/alpha/main.img" the host path becomes "/games/alpha" and the name "alpha"; for
    // "/main.img" it becomes "", which gives "root".
    host.erase(host.rfind('/'));
    name = host.substr(host.rfind('/') + 1);
    // An image at the root has a folder without a name; "." and ".." name no folder of their own.
    if (host.empty()) name = "root";
    if (name == "." || name == "..") name.clear();
  }
  // A path that names no folder clears any earlier name.
  GameFolderName() = name;
}

std::string ProgramDataFolder() {
  static std::once_flag once;
  static std::string* folder = nullptr;
  // call_once runs the choice once, even when threads race, and the string is never freed; the
  // game's name is read only here, at the first call.
  std::call_once(once, [] {
    std::string engine;
    EngineTextFromHost(ProgramFolder(), &engine);
    folder = new std::string(WritableFolderFor(engine));
  });
  return *folder;
}

void RemoveStaleTempFiles(const std::string& folder) {
  static constexpr char kMark[] = ".orvane-tmp.";
  std::string host;
  if (!HostPathFromEngine(folder, &host) || host.empty()) return;
  if (host.back() != '/') host += '/';
  DIR* d = ::opendir(host.c_str());
  if (!d) return;
  while (dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    // rfind uses the last mark in the name; a mark at 0 has no base name before it and is skipped.
    const size_t at = name.rfind(kMark);
    if (at == std::string::npos || at == 0) continue;
    // sizeof counts the final NUL, so the -1 starts just past the mark: "save.dat.orvane-tmp.1234"
    // gives "1234".
    const std::string digits = name.substr(at + sizeof(kMark) - 1);
    // Nine digits at most keeps the value below 1000000000, which fits a 32-bit pid_t.
    if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos)
      continue;
    const pid_t pid = static_cast<pid_t>(std::strtol(digits.c_str(), nullptr, 10));
    // kill with signal 0 only tests whether the process exists; EPERM means it exists under
    // another user. This process's own files are kept, and pid 0 counts as gone.
    const bool alive = pid > 0 && (pid == ::getpid() || ::kill(pid, 0) == 0 || errno == EPERM);
    if (!alive) ::unlink((host + name).c_str());
  }
  ::closedir(d);
}

}  // namespace orvane
