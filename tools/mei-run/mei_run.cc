// mei-run: runs a script image headless as the engine would and exits with the status the engine
// recorded for the run, else its first task's result.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "api/frame/api_frame.h"
#include "base/dapplication.h"
#include "base/dpump.h"
#include "imaging/dimg_tables.h"
#include "platform/host/host.h"
#include "platform/hostpath.h"
#include "platform/kernel/exit_status.h"
#include "shell/engine_units.h"
#include "vm/script_image.h"
#include "vm/script_loader.h"
#include "vm/script_task.h"
#include "vm/startup_config.h"
#include "vm/vm_services.h"

namespace {

constexpr int kIdOk = 1;
constexpr int kIdNo = 7;
constexpr uint32_t kMbTypeMask = 0xF;
constexpr uint32_t kMbYesNo = 4;

// The exit status of a result outside 0..255 (printed on stdout instead).
constexpr int kResultOutOfRange = 4;

// The engine's units a headless script can use, started in the engine's order: the main window
// (whose messages carry the net notifications), frame timing, input devices, script files, nets
// and the event wait. Plug-ins load on demand and are unloaded at the end. The display, sound,
// MIDI, movie and text units are not started.
constexpr const char* kRunnerUnits[] = {"Window", "Time", "Input", "File", "Net", "Event", "Plugin"};

bool IsRunnerUnit(const EngineUnit& unit) {
  for (const char* name : kRunnerUnits) {
    if (std::strcmp(unit.name, name) == 0) return true;
  }
  return false;
}

// Starts the runner's units; false (with a line on stderr) when one that start-up needs fails.
bool StartUnits(const char* image) {
  for (const EngineUnit& unit : EngineUnits()) {
    if (!IsRunnerUnit(unit) || !unit.start || unit.start() || !unit.stop_on_failure) continue;
    std::fprintf(stderr, "mei-run: %s: the %s unit cannot start\n", image, unit.name);
    return false;
  }
  return true;
}

// Stops them in reverse order (harmless for a unit that never started).
void StopUnits() {
  std::vector<EngineUnit>& units = EngineUnits();
  for (auto it = units.rbegin(); it != units.rend(); ++it) {
    if (IsRunnerUnit(*it) && it->stop) it->stop();
  }
}

void Pump() {
  DPumpMessages();
}

// Boxes go to stderr in UTF-8; a question is answered No, so nothing ends by the runner's choice.
// The main window's boxes (Message) reach the headless host, which is told to answer alike.
int PrintBox(const char* text, const char* caption, uint32_t type) {
  std::string utf8_text, utf8_caption;
  orvane::Cp932ToUtf8(text ? text : "", &utf8_text, true);
  orvane::Cp932ToUtf8(caption ? caption : "", &utf8_caption, true);
  std::fprintf(stderr, "[%s] %s\n", utf8_caption.c_str(), utf8_text.c_str());
  return (type & kMbTypeMask) == kMbYesNo ? kIdNo : kIdOk;
}

// The status the engine recorded for the run (the first one wins: another copy running 1, a
// run-time error of the script 3, a fatal error of a plug-in 4), else `otherwise`.
int RecordedOr(int otherwise) {
  const int recorded = OrvaneRecordedExitStatus();
  return recorded != 0 ? recorded : otherwise;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: mei-run IMAGE [ARGS]\n");
    return orvane::kExitUsage;
  }
  // The runner is headless whatever display there is: the message pumps of the task loop then
  // never load the SDL host. The environment is only written when it says otherwise.
  const char* backend = getenv("ORVANE_BACKEND");
  if (backend == nullptr || std::strcmp(backend, "headless") != 0) setenv("ORVANE_BACKEND", "headless", 1);
  // The image's path as the engine names it, made absolute against the working folder by the check
  // the engine program makes of its own image path: a path it refuses (one that holds a backslash,
  // which the engine takes for a separator; one from a working folder that cannot be read; one too
  // long) is refused here for the same reason.
  std::string argument;
  orvane::EngineTextFromHost(argv[1], &argument);
  char path[kTaskTextSize];
  std::string why;
  if (!StartupScriptPath(argument.c_str(), path, &why)) {
    std::fprintf(stderr, "mei-run: %s: %s\n", argv[1], why.c_str());
    return orvane::kExitStartFailed;
  }
  // The file is found from that path, as the engine finds its image, so the image read is the one
  // the task is named after.
  std::string host_path;
  if (!orvane::HostPathFromEngine(path, &host_path)) {
    std::fprintf(stderr, "mei-run: %s: the path names no file of this system\n", argv[1]);
    return orvane::kExitStartFailed;
  }

  HostImageFile file(host_path);
  if (!file.IsOpen()) {
    if (file.NotRegular())
      std::fprintf(stderr, "mei-run: %s: not a regular file\n", argv[1]);
    else
      std::fprintf(stderr, "mei-run: cannot open %s\n", argv[1]);
    return orvane::kExitStartFailed;
  }
  const std::vector<uint8_t> image = ReadScriptImageFile(file);
  if (image.empty()) {
    std::fprintf(stderr, "mei-run: %s: not a script image\n", argv[1]);
    return orvane::kExitStartFailed;
  }

  // A damaged image is reported with the reader's own reason.
  {
    ScriptImageInfo info;
    if (const char* why = LoadScriptImageInfo(image, &info)) {
      std::fprintf(stderr, "mei-run: %s: damaged script image: %s\n", argv[1], why);
      return orvane::kExitStartFailed;
    }
  }

  VmServices services = GetVmServices();
  services.message_box = &PrintBox;
  services.exit_all_tasks = &ExitAllTasks;
  services.pump_messages = &Pump;
  SetVmServices(services);
  orvane::host::SetQuestionAnswer(kIdNo);
  DimgInitMathTables();
  InstallApiBuiltins();
  InstallApiUnitHooks();

  if (!RunStartupConfig(image)) {
    std::fprintf(stderr, "mei-run: %s: the start-up configuration pass failed\n", argv[1]);
    return orvane::kExitStartFailed;
  }
  DApplication app;
  if (!app.Startup(GetModuleHandleA(nullptr), SW_SHOWNORMAL, nullptr))
    return RecordedOr(orvane::kExitStartFailed);
  DSetApplication(&app);
  // Ends the run's units and the application whatever way main returns.
  struct Units {
    ~Units() {
      StopUnits();
      DSetApplication(nullptr);
    }
  } units;
  if (!StartUnits(argv[1]) || !InitVmUnit()) return RecordedOr(orvane::kExitStartFailed);
  if (!StartMainTask(image, path)) {
    TermVmUnit();
    return RecordedOr(orvane::kExitStartFailed);
  }
  const DRef<ScriptTask> first = TaskRegistry(kTaskList).Front();
  RunTaskLoop();
  const int result = first ? first->result.ToInt() : 0;
  TermVmUnit();
  // What went wrong outranks the result: a refused second copy or a run-time error ends a run
  // whose result slot may still say 0.
  const int status = RecordedOr(result);
  if (status >= 0 && status <= 255) return status;
  // A recorded status is always one of the exit statuses, so this is the result, which no exit
  // status holds: the value goes to stdout and the status says so.
  std::printf("%d\n", status);
  return kResultOutOfRange;
}
