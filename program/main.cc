// The engine program: the program entry with the imaging library's tables and plug-in support,
// the script machine's services, and the engine main.
#include <cstdio>
#include <cstring>
#include <string>

#include "api/frame/api_frame.h"
#include "api/system/display_ops.h"
#include "api/text_input/input_script.h"
#include "base/dapplication.h"
#include "base/dpump.h"
#include "imaging/codec/dimg_susie.h"
#include "imaging/dimg_tables.h"
#include "platform/host/host.h"
#include "platform/kernel/exit_status.h"
#include "shell/caboutdialog.h"
#include "shell/cmainwindow.h"
#include "shell/engine.h"
#include "vm/script_task.h"
#include "vm/vm_services.h"

namespace {

constexpr char kUsage[] =
    "Usage: orvane [IMAGE.mei]\n"
    "Runs a compiled script image in a window with sound. Without IMAGE the program runs the\n"
    "image appended to it, else asks for one in a file dialog.\n"
    "\n"
    "  --help     print this help and exit\n"
    "  --version  print the version and exit\n"
    "\n"
    "Environment: ORVANE_BACKEND=sdl|headless (the host: a window, or none for scripted runs;\n"
    "unset, sdl when DISPLAY or WAYLAND_DISPLAY is set, else headless), ORVANE_INPUT_SCRIPT=FILE\n"
    "(input played from a script, headless), ORVANE_CAPTURE=FILE (the last picture presented,\n"
    "written at exit, by either host), ORVANE_SOUNDFONT=FILE (the MIDI sound font),\n"
    "ORVANE_HAL=plain (no vector units), ORVANE_DEBUG=1 (debugger output on stderr).\n"
    "\n"
    "Exit status:\n"
    "  0  the script ended normally (also when the game is left through its own exit)\n"
    "  1  the run did not start: no script image, one that cannot be read, is no regular file or\n"
    "     is damaged, an image path that holds a backslash, a relative image path from a working\n"
    "     folder that cannot be read or whose path is too long, a unit that did not start, another\n"
    "     copy of the game or of a script that claims its name running\n"
    "  2  a bad command line or environment (an unknown option, an argument after the image, an\n"
    "     unknown ORVANE_BACKEND, ORVANE_BACKEND=sdl where no display answers, a bad input\n"
    "     script, a capture that cannot be written or for which nothing was presented)\n"
    "  3  a run-time error of the script ended the run (also a plug-in that does not load)\n"
    "  4  a fatal error of the game plug-in ended the run\n";

void InitTables() {
  DimgInitMathTables();
  DimgInitYCrCbTables();
}

int EngineBox(const char* text, const char* caption, uint32_t type) {
  return MainWindow().MessageBox(DString(text ? text : ""), DString(caption), type);
}

// The machine's pump: due timed messages of a headless run first, then the window messages.
void Pump() {
  PollInputScript();
  DPumpMessages();
}

int RunEngine() {
  VmServices services = GetVmServices();
  services.message_box = EngineBox;
  services.exit_all_tasks = ExitAllTasks;
  services.pump_messages = Pump;
  services.sin_table = DimgSinTable;
  SetVmServices(services);
  InstallApiBuiltins();
  InstallApiUnitHooks();
  InstallEngineDisplayOps();
  // The host is chosen now, before the log is begun: a bad ORVANE_BACKEND (or the SDL host where
  // no display answers) ends the run with status 2 here and leaves an earlier run's log as it was,
  // as a bad option does, instead of a fresh log that never says why the run stopped.
  orvane::host::Current();
  // A bad input script stops the run before it starts: a partial play must not pass for a full one.
  if (!LoadInputScriptFromEnvironment()) return orvane::kExitUsage;
  return EngineMain();
}

// The version's line of the About box's text.
std::string VersionLine() {
  std::string text = CAboutDialog::VersionText();
  return text.substr(0, text.find_first_of("\r\n"));
}

}  // namespace

int main(int argc, char** argv) {
  // The command line holds at most one image and the two options; anything else is refused
  // before anything starts, so that a misspelt option is never taken for an image and an
  // argument is never ignored without a word. (A file whose name starts with '-' is named
  // "./-name".)
  bool help = false, version = false;
  const char* image = nullptr;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    std::string problem;
    if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
      help = true;
    } else if (std::strcmp(arg, "--version") == 0) {
      version = true;
    } else if (arg[0] == '-') {
      problem = std::string("unknown option \"") + arg + "\"";
    } else if (image) {
      problem = std::string("one image only: \"") + arg + "\" follows \"" + image + "\"";
    } else {
      image = arg;
    }
    if (!problem.empty()) {
      const char* slash = argc > 0 && argv[0] ? std::strrchr(argv[0], '/') : nullptr;
      const char* program = slash ? slash + 1 : (argc > 0 && argv[0] && *argv[0] ? argv[0] : "orvane");
      std::fprintf(stderr, "%s: %s\n%.*s (--help for more)\n", program, problem.c_str(),
                   static_cast<int>(std::strcspn(kUsage, "\n")), kUsage);
      return orvane::kExitUsage;
    }
  }
  // The two options answer on stdout before anything starts.
  if (help) {
    std::fputs(kUsage, stdout);
    return orvane::kExitOk;
  }
  if (version) {
    std::printf("%s\n", VersionLine().c_str());
    return orvane::kExitOk;
  }
  DProgramHooks hooks{};
  hooks.init_tables = InitTables;
  hooks.plugins_init = _DSusieInit;
  hooks.plugins_term = _DSusieTerm;
  hooks.engine_main = RunEngine;
  return DProgramMain(argc, argv, hooks);
}
