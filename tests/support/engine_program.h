// The engine program as tests run it: orvane and its libraries from the build copied into a
// folder of the test's own, so the run finds them beside it and writes its log, settings and save
// there.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/clock.h"
#include "tests/support/scratch_dir.h"

namespace orvane_test {

// Copies <build>/bin/orvane and every library beside it (bin/*.so) into the folder, replacing
// what is there. Needs ORVANE_BINARY_DIR, the build folder.
inline void CopyEngineProgram(const std::filesystem::path& into) {
  namespace fs = std::filesystem;
  const fs::path bin = fs::path(ORVANE_BINARY_DIR) / "bin";
  const auto copy = fs::copy_options::overwrite_existing;
  fs::copy(bin / "orvane", into / "orvane", copy);
  for (const auto& entry : fs::directory_iterator(bin))
    if (entry.path().extension() == ".so") fs::copy(entry.path(), into / entry.path().filename(), copy);
}

// The engine with its libraries and modules, and a built game's folder (program: its game.mei,
// core.opi and data) copied into the folder, with a runtime folder ("run", the user's own) and a
// settings folder ("config") of its own, so that runs in other folders share neither the
// single-instance lock nor the settings, and a folder "captures" for an input script's captures.
inline void MakeGameFolder(const std::filesystem::path& program, const std::filesystem::path& into) {
  namespace fs = std::filesystem;
  const auto copy = fs::copy_options::recursive | fs::copy_options::overwrite_existing;
  const fs::path modules = fs::path(ORVANE_BINARY_DIR) / "bin/modules";
  CopyEngineProgram(into);
  if (fs::exists(modules)) fs::copy(modules, into / "modules", copy);
  fs::copy(program, into, copy);
  fs::create_directories(into / "run");
  fs::permissions(into / "run", fs::perms::owner_all, fs::perm_options::replace);
  fs::create_directories(into / "config");
  fs::create_directories(into / "captures");
}

// How a program run in a scratch folder ended.
struct FolderRun {
  int status = -1;     // exit status (124: still running after 30 s, and stopped); -1: killed
  double seconds = 0;  // wall time
  std::string err;     // what it wrote on stderr
};

// Runs a command line in the folder, its stdout and stderr into out.txt and err.txt. Bounded: a
// run that never ends (a wait that nothing ends) is stopped after 30 s and shows as 124.
inline FolderRun RunInFolder(const ScratchDir& dir, const std::string& command) {
  FolderRun r;
  const std::int64_t start = orvane::MonotonicNs();
  const int raw =
      std::system(("cd '" + dir.Dir() + "' && timeout 30 " + command + " >out.txt 2>err.txt").c_str());
  r.seconds = static_cast<double>(orvane::MonotonicNs() - start) / 1e9;
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  r.err = dir.Read("err.txt");
  return r;
}

// Plays a script image of the folder with the engine program copied there, on the headless host
// with `input` as its input script (in.txt), bounded as RunInFolder is.
inline FolderRun PlayHeadless(const ScratchDir& dir, const std::string& image, const std::string& input) {
  dir.Write("in.txt", input);
  return RunInFolder(dir, "env ORVANE_BACKEND=headless ORVANE_INPUT_SCRIPT=in.txt ./orvane " + image);
}

}  // namespace orvane_test
