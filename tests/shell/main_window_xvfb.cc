// Under Xvfb: the main window opens as a real window titled "オルベイン" with a 640 x 480 client area;
// the About box shows its links whole inside it.
#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "shell/caboutdialog.h"
#include "shell_fixture.h"
#include "tests/support/xwd_picture.h"

namespace {

using namespace shell_test;

TEST_F(ShellTest, MainWindowOpensOnTheRealHost) {
  ASSERT_STREQ(orvane::host::CurrentName(), "sdl");
  EngineUnits() = FakeTable(true);
  ASSERT_TRUE(MainWindow().Create());
  auto* native = static_cast<SDL_Window*>(orvane::host::NativeWindow(MainWindow().GetHandle()));
  ASSERT_NE(native, nullptr);
  EXPECT_STREQ(SDL_GetWindowTitle(native), reinterpret_cast<const char*>(u8"オルベイン"));
  int w = 0, h = 0;
  SDL_GetWindowSize(native, &w, &h);
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 480);
  // Mapped once the program waits for its messages.
  UINT_PTR timer = SetTimer(nullptr, 0, 20, nullptr);
  MSG m;
  while (GetMessageA(&m, nullptr, 0, 0) > 0) {
    DispatchMessageA(&m);
    if (m.message == WM_TIMER) break;
  }
  KillTimer(nullptr, timer);
  EXPECT_TRUE(SDL_GetWindowFlags(native) & SDL_WINDOW_SHOWN);
  // Capture and the hidden cursor reach the host without harm.
  SendMessageA(MainWindow().GetHandle(), WM_LBUTTONDOWN, 0, 0);
  SendMessageA(MainWindow().GetHandle(), WM_LBUTTONUP, 0, 0);
  MainWindow().ShowCursor(false);
  SendMessageA(MainWindow().GetHandle(), WM_SETCURSOR, 0, MAKELONG(HTCLIENT, WM_MOUSEMOVE));
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
  SetCursor(LoadCursorA(nullptr, IDC_ARROW));
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
}

// What the About box's picture showed of each link: its rectangle in the box's client area, and
// the rightmost column holding its blue text.
struct AboutSeen {
  bool looked = false;
  RECT client{};
  RECT link[2]{};
  int blue_right[2] = {-1, -1};
} g_about;

// Runs inside the About box's modal loop (a message posted before it opened): reads the box's
// picture back from the X server (xwd) once it is drawn, then closes the box.
BOOL LookAtAbout(LRESULT*, HWND, UINT message, WPARAM, LPARAM) {
  if (message != WM_USER + 21) return FALSE;
  HWND dialog = FindWindowA(nullptr, "バージョン情報");
  if (!dialog) return TRUE;
  GetClientRect(dialog, &g_about.client);
  const int ids[2] = {CAboutDialog::kMailId, CAboutDialog::kWebId};
  // The box's X window by its title (UTF-8 on the X server).
  const std::string which = "-name '" + std::string(reinterpret_cast<const char*>(u8"バージョン情報")) + "'";
  for (int tries = 0; tries < 40 && (g_about.blue_right[0] < 0 || g_about.blue_right[1] < 0); ++tries) {
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
    usleep(50 * 1000);
    orvane_test::XwdPicture picture;
    if (!orvane_test::ReadWithXwd(which, &picture)) continue;
    for (int i = 0; i < 2; ++i) {
      RECT r{};
      GetWindowRect(GetDlgItem(dialog, ids[i]), &r);
      POINT o{r.left, r.top};
      ScreenToClient(dialog, &o);
      g_about.link[i] = {o.x, o.y, o.x + (r.right - r.left), o.y + (r.bottom - r.top)};
      g_about.blue_right[i] = -1;
      for (int y = std::max(0, o.y); y < std::min<int>(picture.height, g_about.link[i].bottom); ++y)
        for (int x = 0; x < picture.width; ++x) {
          const std::uint32_t p = picture.At(x, y);
          if (((p >> 16) & 0xFF) < 0x40 && ((p >> 8) & 0xFF) < 0x40 && (p & 0xFF) > 0xC0)
            g_about.blue_right[i] = std::max(g_about.blue_right[i], x);
        }
    }
  }
  g_about.looked = true;
  SendMessageA(dialog, WM_COMMAND, IDOK, 0);
  return TRUE;
}

TEST_F(ShellTest, AboutBoxShowsItsLinksWholeInsideIt) {
  ASSERT_STREQ(orvane::host::CurrentName(), "sdl");
  EngineUnits() = FakeTable(true);
  ASSERT_TRUE(MainWindow().Create());
  MainWindow().AddWndProc(LookAtAbout);
  PostMessageA(MainWindow().GetHandle(), WM_USER + 21, 0, 0);
  SendMessageA(MainWindow().GetHandle(), WM_COMMAND, CMainWindow::kCommandAbout, 0);
  ASSERT_TRUE(g_about.looked);
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const RECT& link = g_about.link[i];
    ASSERT_GE(g_about.blue_right[i], 0) << "no blue text read back";
    EXPECT_GT(link.right - link.left, 50);
    EXPECT_GE(link.left, 0);
    EXPECT_LE(link.right, g_about.client.right);
    // The text's last column is drawn, in the link's last few columns: the link is not cut.
    EXPECT_GE(g_about.blue_right[i], link.right - 4);
    EXPECT_LT(g_about.blue_right[i], link.right);
  }
}

}  // namespace
