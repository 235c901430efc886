// A scratch folder in which the real engine program plays the game headless: orvane, its library
// and core.opi copied in, a script that asks for the sprite system and calls `start`, and the
// title's data drawn here as small BMP pictures. A test (or a bench) adds its chapter and runs the
// engine with an input script.
#pragma once

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/engine_program.h"
#include "tests/support/scratch_dir.h"
#include "tools/meiasm/meiasm.h"

namespace orvane_test {

// A 24-bit BMP of w x h filled by colour(x, y) (0xRRGGBB).
template <class F>
std::string Bmp(int w, int h, F colour) {
  const int row = (w * 3 + 3) / 4 * 4;
  const uint32_t size = 54 + uint32_t(row) * uint32_t(h);
  std::string b(size, '\0');
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = char(v >> (8 * i));
  };
  b[0] = 'B', b[1] = 'M';
  put32(2, size);
  put32(10, 54);
  put32(14, 40);
  put32(18, uint32_t(w));
  put32(22, uint32_t(h));
  b[26] = 1, b[28] = 24;
  put32(34, uint32_t(row) * uint32_t(h));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint32_t c = colour(x, y);
      const size_t at = 54 + size_t(h - 1 - y) * size_t(row) + size_t(x) * 3;
      b[at] = char(c), b[at + 1] = char(c >> 8), b[at + 2] = char(c >> 16);
    }
  return b;
}

inline std::string Solid(int w, int h, uint32_t c) {
  return Bmp(w, h, [c](int, int) { return c; });
}

// Colours of the title's pictures; each channel far from the others so that a 16-bit screen
// still tells them apart.
inline constexpr uint32_t kTitleBg = 0x204080, kBegin = 0xF0F000, kExit = 0xF00000, kLoad = 0x00F000;

// How a run of the engine ended.
struct EngineRun {
  int status = -1;        // exit status; -1 when it did not exit by itself (or was killed)
  double seconds = 0;     // wall time
  long peak_rss_kib = 0;  // the largest resident size the engine reached
};

class EngineFolder {
 public:
  // The longest a run may take before it is killed.
  static constexpr long kRunLimitSeconds = 60;

  explicit EngineFolder(const char* prefix) : dir_(prefix) {}

  void Write(const std::string& name, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(dir_.Path(name)).parent_path());
    std::ofstream(dir_.Path(name), std::ios::binary) << bytes;
  }
  // name.bmp and the one-line definition name.spr that shows it.
  void Picture(const std::string& name, const std::string& bmp, const std::string& style = "") {
    const std::string base = name.substr(name.rfind('/') + 1);
    Write(name + ".spr", "@sprite file=" + base + (style.empty() ? "" : " style=\"" + style + "\"") + "\n");
    Write(name + ".bmp", bmp);
  }
  // The engine, the plug-in, the script, and the logo, cursor, wipe ramp, title and its buttons,
  // the selection background and the menu's scenario that chooses the first chapter (scn/maid).
  void Install() {
    CopyEngineProgram(dir_.Dir());
    std::filesystem::copy_file(CORE_OPI_PATH, dir_.Path("core.opi"));
    const auto image = meiasm::Assemble(
        ".globals 4\n"
        ".method main\n.export 0\n"
        " OpSetString g1, \"core\"\n .builtin 224, g1\n"   // LoadPlugin
        " OpSetString g2, \"start\"\n .builtin 225, g2\n"  // GetPluginFunction
        " OpMove g3, g0\n .builtin 227, g3\n"              // SetPlugin
        " .builtin 228\n OpHalt\n"                         // CallPlugin
        ".method startupconfig\n OpSetString g0, \"tss\"\n OpHalt\n");
    std::ofstream(dir_.Path("game.mei"), std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
    Picture("sys/logo", Solid(200, 100, 0xFFFFFF), "center middle");
    Picture("sys/cursor_blank", Solid(8, 8, 0));
    Write("sys/wipe_bg.bmp", Bmp(256, 4, [](int x, int) { return uint32_t(x) * 0x010101; }));
    Picture("sys/title_bg", Solid(800, 600, kTitleBg));
    Picture("sys/bg_select", Solid(800, 600, 0x404040));
    Picture("sys/title_begin", Solid(160, 40, kBegin), "center middle");
    Picture("sys/title_load", Solid(160, 40, kLoad), "center middle");
    Picture("sys/title_exit", Solid(160, 40, kExit), "center middle");
    Write("scn/menu/select0.scn", "@exit rescode=0\n");
  }
  // Runs the engine on the script with the input script's lines, stdout and stderr into out.txt
  // and err.txt. The run keeps its single-instance lock in its own folder, so another run of the
  // same game on the machine (a parallel test, a play in progress) does not refuse it.
  // With an address-space limit (KiB; 0: none) a run that grows too far fails its allocations
  // instead of taking the machine's memory.
  EngineRun Run(const std::string& input, long address_space_kib = 0) {
    Write("input.txt", input);
    std::filesystem::create_directories(dir_.Path("shots"));
    const std::string limit =
        address_space_kib > 0 ? "ulimit -v " + std::to_string(address_space_kib) + " && " : "";
    const std::string command = "cd '" + dir_.Dir() + "' && " + limit +
                                "ORVANE_BACKEND=headless XDG_RUNTIME_DIR=\"$PWD\" "
                                "ORVANE_INPUT_SCRIPT=input.txt exec ./orvane game.mei >out.txt 2>err.txt";
    EngineRun run;
    timespec start{}, end{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    const pid_t child = fork();
    if (child == 0) {
      execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    if (child < 0) return run;
    // A run that does not end within the limit is killed: a hang fails the test, never the machine.
    int status = 0;
    rusage usage{};
    for (;;) {
      const pid_t done = wait4(child, &status, WNOHANG, &usage);
      if (done == child) break;
      clock_gettime(CLOCK_MONOTONIC, &end);
      if (done < 0) return run;
      if (end.tv_sec - start.tv_sec > kRunLimitSeconds) {
        kill(child, SIGKILL);
        wait4(child, &status, 0, &usage);
        break;
      }
      usleep(20000);
    }
    clock_gettime(CLOCK_MONOTONIC, &end);
    run.seconds = double(end.tv_sec - start.tv_sec) + double(end.tv_nsec - start.tv_nsec) / 1e9;
    run.peak_rss_kib = usage.ru_maxrss;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
  }
  std::string Read(const std::string& name) const { return dir_.Read(name); }
  std::string Path(const std::string& name) const { return dir_.Path(name); }

 private:
  ScratchDir dir_;
};

}  // namespace orvane_test
