// The engine main, start-up and shutdown over the unit table, the script image's choice, the
// single-instance guard and the random generator.
#include "shell/engine.h"

#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/dapplication.h"
#include "base/dfile.h"
#include "base/dfiledialog.h"
#include "base/dlogstream.h"
#include "base/dpump.h"
#include "platform/host/host.h"
#include "platform/hostpath.h"
#include "platform/kernel/data_folder.h"
#include "platform/kernel/exit_status.h"
#include "shell/cmainwindow.h"
#include "shell/engine_units.h"
#include "vm/script_image.h"
#include "vm/script_loader.h"
#include "vm/script_task.h"
#include "vm/startup_config.h"

namespace {

constexpr uint32_t kPathSize = 264;

// The held image, made on first use and never destroyed: at exit the system takes it back with
// no destructor to run.
std::vector<uint8_t>& HeldImage() {
  static std::vector<uint8_t>* const image = new std::vector<uint8_t>();
  return *image;
}
bool g_image_held = false;
char g_script_path[kPathSize] = {};
HANDLE g_instance_mutex = nullptr;
uint32_t g_random = 1;

// The image's path made absolute against the current directory; false, with why, when it cannot
// be (a path that does not fit would be cut into another file's name, a backslash would be taken
// for a separator).
bool TakeScriptPath(const char* text, std::string* why) {
  return StartupScriptPath(text ? text : "", g_script_path, why);
}

void ReleaseImage() {
  std::vector<uint8_t>().swap(HeldImage());
  g_image_held = false;
}

// Why start-up failed, once known: "<file>: <reason>" or the reason alone. It follows the box's
// own fixed text in the first box that shows it, and goes to stderr and the log when it is set.
std::string g_start_failure;
bool g_start_failure_shown = false;

std::string ProgramName() {
  DApplication* app = DGetApplication();
  const char* name = app ? app->GetApplicationName().GetText() : "";
  return *name ? name : "orvane";
}

void SetStartFailure(const std::string& reason) {
  g_start_failure = reason;
  g_start_failure_shown = false;
  const std::string utf8 = orvane::host::Cp932ToUtf8(reason);
  std::fprintf(stderr, "%s: %s\n", ProgramName().c_str(), utf8.c_str());
  DDebugLog().Write(DString(("[Orvane] start-up failed: " + reason + "\r\n").c_str()));
}

// The box's text with the start-up reason after it, the first time the reason is shown.
std::string WithStartFailure(const char* text) {
  std::string full = text;
  if (!g_start_failure.empty() && !g_start_failure_shown) {
    full += "\n" + g_start_failure;
    g_start_failure_shown = true;
  }
  return full;
}

void FailImage(const std::string& reason) {
  ReleaseImage();
  SetStartFailure(reason);
  MessageBoxA(nullptr, WithStartFailure("実行ファイルを開けません").c_str(), "Orvane", MB_ICONHAND);
}

// Why the file at the script path could not be read, in the system's words.
std::string ReadFailure() {
  const std::string file = g_script_path;
  std::string host;
  if (!orvane::HostPathFromEngine(file, &host)) return file + ": the path names no file of this system";
  struct stat st;
  if (::stat(host.c_str(), &st) != 0) return file + ": cannot open (" + std::strerror(errno) + ")";
  // A folder, a FIFO or a device is never opened as an image (a FIFO would wait for a writer).
  if (!S_ISREG(st.st_mode)) return file + ": not a regular file";
  if (::access(host.c_str(), R_OK) != 0) return file + ": cannot open (" + std::strerror(errno) + ")";
  if (static_cast<uint64_t>(st.st_size) > kMaxScriptImageFileSize)
    return file + ": too large for a script image";
  return file + ": cannot read";
}

// Why the image read from the script path cannot run.
std::string ImageFailure(const std::vector<uint8_t>& image) {
  const std::string file = g_script_path;
  if (image.empty()) return file + ": not a script image (the file is empty)";
  if (image.size() < 4 || ReadImageWord(image.data()) != kScriptImageMagic)
    return file + ": not a script image";
  ScriptImageInfo info;
  if (const char* why = LoadScriptImageInfo(image, &info)) return file + ": damaged script image: " + why;
  return file + ": the start-up configuration pass failed";
}

constexpr char kPathTooLong[] = "path too long";

// Reads the whole file at the script path into the image buffer.
bool ReadImageFile() {
  DFile file;
  if (!file.Open(DString(g_script_path), DFile::kRead)) return false;
  int64_t size = file.GetSize();
  // A size above the cap is taken for a damaged or foreign file: nothing is allocated for it.
  if (size < 0 || static_cast<uint64_t>(size) > kMaxScriptImageFileSize) return false;
  HeldImage().assign(static_cast<size_t>(size), 0);
  if (size > 0 && file.Read(HeldImage().data(), static_cast<uint32_t>(size)) != size) return false;
  file.Close();
  g_image_held = true;
  return true;
}

}  // namespace

const std::vector<uint8_t>& ScriptImage() {
  return HeldImage();
}
const char* ScriptPath() {
  return g_script_path;
}
void* SingleInstanceHandle() {
  return g_instance_mutex;
}

DRef<DDataFile>& MountedDataFile() {
  static DRef<DDataFile> mounted;
  return mounted;
}

void SeedRandom(uint32_t seed) {
  g_random = seed;
}

int NextRandom() {
  g_random = g_random * 214013u + 2531011u;
  return static_cast<int>((g_random >> 16) & 0x7FFF);
}

// The image chosen before the log opens, so that the log, the settings and the save of one game
// share the per-user folder named after the game's folder: an image appended to the program (it
// names no game: the program's folder names the folder), else the image named on the command
// line. A path that cannot be taken is said once the log is open.
std::string g_choice_failure;
bool g_path_from_argument = false;

void ChooseScriptImage() {
  g_choice_failure.clear();
  g_path_from_argument = false;
  orvane::SetGameImagePath("");
  char program[kPathSize] = {};
  const DWORD n = GetModuleFileNameA(nullptr, program, kPathSize);
  if (n >= kPathSize) {
    g_choice_failure = std::string("the program's own path: ") + kPathTooLong;
    return;
  }
  program[n] = 0;
  std::memcpy(g_script_path, program, n + 1);

  // An image appended to the program wins over everything else.
  {
    DFile self;
    if (self.Open(DString(g_script_path), DFile::kRead)) {
      std::vector<uint8_t> appended = ReadAppendedImage(self);
      self.Close();
      if (!appended.empty()) {
        HeldImage() = std::move(appended);
        g_image_held = true;
        return;
      }
    }
  }

  DApplication* app = DGetApplication();
  if (app && !app->GetArguments().IsEmpty()) {
    const std::string argument = DString(app->GetArguments().Front()).Text();
    std::string why;
    if (!TakeScriptPath(argument.c_str(), &why)) {
      g_choice_failure = argument + ": " + why;
      return;
    }
    g_path_from_argument = true;
    orvane::SetGameImagePath(g_script_path);
  }
}

// Takes the image ChooseScriptImage chose, or asks for one when the command line named none.
bool LoadScriptImageFile() {
  if (!g_choice_failure.empty()) {
    FailImage(g_choice_failure);
    return false;
  }
  if (g_image_held) return true;
  if (!g_path_from_argument) {
    static const char kFilter[] = "Orvane Script Image File(*.mei)\0*.mei\0All File(*.*)\0*.*\0";
    DFileDialog dialog;
    DWindow none(static_cast<HWND>(nullptr));
    DString filter;
    filter.Attach(const_cast<char*>(kFilter));
    dialog.Init(none, filter, 1, DString(""), DString(""), DString(""), OFN_FILEMUSTEXIST | OFN_HIDEREADONLY);
    if (!dialog.Open()) {
      FailImage("no script image given (usage: " + ProgramName() + " IMAGE.mei)");
      return false;
    }
    std::string why;
    if (!TakeScriptPath(dialog.GetFileName().GetText(), &why)) {
      FailImage(std::string(dialog.GetFileName().GetText()) + ": " + why);
      return false;
    }
  }
  if (!ReadImageFile()) {
    FailImage(ReadFailure());
    return false;
  }
  return true;
}

bool InitUnits() {
  g_start_failure.clear();
  SeedRandom(static_cast<uint32_t>(::time(nullptr)));
  ChooseScriptImage();
  if (!OpenDebugLog()) return false;
  // The log takes in the plug-ins' and the platform's lines as well.
  DCaptureDebugOutput(true);
  // What an interrupted write of the settings or a save left behind goes.
  orvane::RemoveStaleTempFiles(orvane::ProgramDataFolder());
  if (!LoadScriptImageFile()) return false;
  if (!RunStartupConfig(HeldImage())) {
    SetStartFailure(ImageFailure(HeldImage()));
    return false;
  }
  const uint32_t flags = GetStartupFlags();
  for (const EngineUnit& unit : EngineUnits()) {
    if (!UnitSelected(unit, flags)) continue;
    if (std::strcmp(unit.name, "VM") == 0) g_instance_mutex = nullptr;
    bool ok = unit.start ? unit.start() : true;
    if (!ok && unit.stop_on_failure) {
      SetStartFailure(std::string("the ") + unit.name + " unit did not start");
      return false;
    }
    if (unit.log_line) DDebugLog().Write(DString(unit.log_line));
  }
  return true;
}

bool RunScript() {
  if (!StartMainTask(HeldImage(), g_script_path)) {
    SetStartFailure(std::string(g_script_path) + ": the script's method \"main\" does not start");
    MainWindow().MessageBox(DString(WithStartFailure("実行ファイルを開けません").c_str()), DString(), MB_OK);
    return false;
  }
  // The machine keeps what it needs of the image.
  ReleaseImage();
  RunTaskLoop();
  return true;
}

bool ShutdownUnits() {
  const uint32_t flags = GetStartupFlags();
  std::vector<EngineUnit>& units = EngineUnits();
  for (auto it = units.rbegin(); it != units.rend(); ++it) {
    if (!UnitSelected(*it, flags)) continue;
    if (it->stop) it->stop();
    if (std::strcmp(it->name, "VM") == 0 && g_instance_mutex) {
      CloseHandle(g_instance_mutex);
      g_instance_mutex = nullptr;
    }
  }
  if (g_instance_mutex) {
    CloseHandle(g_instance_mutex);
    g_instance_mutex = nullptr;
  }
  MountedDataFile().Release();
  ReleaseImage();
  DCaptureDebugOutput(false);
  DDebugLogFile().Close();
  return true;
}

int EngineMain() {
  OrvaneResetExitStatus();  // this run's own faults only
  if (!InitUnits()) {
    MessageBoxA(nullptr, WithStartFailure("起動できませんでした。").c_str(), "Orvane", MB_ICONHAND);
    ShutdownUnits();
    return orvane::kExitStartFailed;
  }
  DPumpMessages();
  const bool ran = RunScript();
  // The picture ORVANE_CAPTURE asks for is written while the log is still open, so that a write
  // that fails is said there too and ends the run with a status of its own.
  std::string capture_failure;
  if (!orvane::host::WriteExitCapture(&capture_failure)) {
    std::fprintf(stderr, "%s: %s\n", ProgramName().c_str(), capture_failure.c_str());
    std::string logged;
    orvane::EngineTextFromHost(capture_failure, &logged);
    DDebugLog().Write(DString(("[Orvane] " + logged + "\r\n").c_str()));
    OrvaneRecordExitStatus(orvane::kExitUsage);
  }
  ShutdownUnits();
  // A run that started ends with what it recorded: a run-time error of the script, a fatal
  // error of the game, another copy running, a capture not written; 0 when nothing went wrong.
  return ran ? OrvaneRecordedExitStatus() : orvane::kExitStartFailed;
}

bool CheckSingleInstance(const char* name) {
  if (g_instance_mutex) {
    CloseHandle(g_instance_mutex);
    g_instance_mutex = nullptr;
  }
  CMainWindow& window = MainWindow();
  DStringBuffer caption = window.GetHandle() ? window.GetText() : DStringBuffer();
  // Whoever asked (a script or the game) leaves when the check fails: the run ends with the
  // status of a run that did not start.
  const auto refuse = [&](const DString& text) {
    OrvaneRecordExitStatus(orvane::kExitStartFailed);
    window.MessageBox(text, caption.GetBuffer(), MB_ICONEXCLAMATION);
    return false;
  };
  if (!name || !*name)
    return refuse(DString("名前が指定されていません。\nプログラム作成者に報告してください。"));
  std::string full = std::string("KAVELON_Orvane_") + name;
  g_instance_mutex = CreateMutexA(nullptr, FALSE, full.c_str());
  if (!g_instance_mutex) {
    // Out of memory keeps its own words; any other failure says what could not be made and why.
    const std::string why = OrvaneLastMutexError();
    const std::string text =
        why.empty() || GetLastError() == ERROR_NOT_ENOUGH_MEMORY ? "メモリが足りません" : why;
    DDebugLog().Write(DString(("[CheckSingleInstance] " + text + "\r\n").c_str()));
    return refuse(DString(text.c_str()));
  }
  if (GetLastError() == ERROR_ALREADY_EXISTS) return refuse(DString("プログラムはすでに起動されています"));
  return true;
}
