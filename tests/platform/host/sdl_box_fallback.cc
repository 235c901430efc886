// The SDL host where no box can be shown: a box asked for on a thread that cannot have windows of
// the host, and SDL's own box failing as well (no display to show it on), writes its caption and
// text to stderr and the log and answers the box's default button.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "base/dlogstream.h"
#include "platform/host/host.h"

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

TEST(SdlBoxFallback, AnUnshownBoxGoesToStderrAndTheLogAndAnswersItsDefault) {
  ASSERT_STREQ(orvane::host::CurrentName(), "sdl");
  char dir_template[] = "/tmp/orvane_box_XXXXXX";
  ASSERT_NE(mkdtemp(dir_template), nullptr);
  const std::string dir = dir_template;
  SYSTEMTIME now{};
  ASSERT_TRUE(OpenDebugLogAt(DString((dir + "/box.log").c_str()), now));
  // As the engine does, the log takes in what the platform sends to the debugger output.
  DCaptureDebugOutput(true);
  WNDCLASSEXA wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = DefWindowProcA;
  wc.lpszClassName = "OrvaneFallbackMain";
  ASSERT_NE(RegisterClassExA(&wc), 0);
  HWND main = CreateWindowExA(0, "OrvaneFallbackMain", "main", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 320,
                              240, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(main, nullptr);
  ASSERT_NE(orvane::host::NativeWindow(main), nullptr);

  struct Case {
    const char* text;
    const char* text_utf8;
    UINT type;
    int answer;
  } cases[] = {
      {"セーブできませんでした。", reinterpret_cast<const char*>(u8"セーブできませんでした。"),
       MB_OK | MB_ICONHAND, IDOK},
      {"上書きしますか？", reinterpret_cast<const char*>(u8"上書きしますか？"), MB_YESNO | MB_DEFBUTTON2,
       IDNO},
      // The close question: answered Yes, so the window's close button still ends the program.
      {"終了しますか？", reinterpret_cast<const char*>(u8"終了しますか？"), MB_YESNO, IDYES},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text_utf8);
    const std::string err_path = dir + "/stderr.txt";
    std::fflush(stderr);
    int saved = dup(2);
    int fd = open(err_path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    dup2(fd, 2);
    close(fd);
    // The window manager's windows of this thread are the host's; another thread's are not, so
    // its box has no window of its own.
    int answer = 0;
    std::thread asker([&] { answer = MessageBoxA(main, c.text, "オルベイン", c.type); });
    asker.join();
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    EXPECT_EQ(answer, c.answer);
    const std::string err = ReadFile(err_path);
    EXPECT_NE(err.find(std::string(reinterpret_cast<const char*>(u8"[オルベイン] ")) + c.text_utf8),
              std::string::npos)
        << err;
    const std::string log = ReadFile(dir + "/box.log");
    EXPECT_NE(log.find(std::string("[MessageBox] オルベイン: ") + c.text), std::string::npos) << log;
  }
  DestroyWindow(main);
  DDebugLog().Close();
  std::remove((dir + "/stderr.txt").c_str());
  std::remove((dir + "/box.log").c_str());
  rmdir(dir.c_str());
}

}  // namespace
