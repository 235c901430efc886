// Under Xvfb: what a window paints through DWindow::GetDC reaches the SDL window, pixel for
// pixel the same as its client surface; a window shown before its first picture shows its black
// background; a capture keeps the main window's picture, not that of a window drawn over it.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/dapplication.h"
#include "base/ddc.h"
#include "base/dpump.h"
#include "base/dwindow.h"
#include "platform/gdi/client_surface.h"
#include "platform/host/host.h"

namespace {

// Paints a red square and a line of text whenever the window paints.
struct Painter : DMessageListener {
  // Counts the WM_PAINT messages handled; the test pumps until this is nonzero.
  int paints = 0;
  bool OnMessage(LRESULT*, DWindow* window, UINT message, WPARAM, LPARAM) override {
    // Returning true lets every other message go on untouched.
    if (message != WM_PAINT) return true;
    ++paints;
    DWindowDC dc;
    if (window->GetDC(dc)) {
      DBrush red;
      red.CreateSolid(RGB(255, 0, 0));
      DGdiObject old = dc.SelectObject(red);
      // With the red brush selected, PATCOPY fills a 40 x 30 block at (10,10), so exactly 1200
      // surface pixels are 0xFF0000.
      dc.PatBlt(10, 10, 40, 30, PATCOPY);
      // The old brush goes back in before red leaves scope at the end of the block.
      dc.SelectObject(old);
      DFont font;
      font.CreateFixed(24, 400, "ＭＳ ゴシック");
      DGdiObject old_font = dc.SelectObject(font);
      // A transparent background changes only the glyph pixels, so the white count comes from the
      // text alone.
      dc.SetBkMode(TRANSPARENT);
      dc.SetTextColor(RGB(255, 255, 255));
      dc.TextOut(60, 10, "表示テスト", 0);
      dc.SelectObject(old_font);
    }
    // Validating clears the update region; without it the window would keep getting WM_PAINT.
    window->Validate(nullptr);
    return true;
  }
};

TEST(SdlPresent, WindowPixelsReadBackFromTheSdlWindow) {
  ASSERT_STREQ(orvane::host::CurrentName(), "sdl");
  DApplication app;
  ASSERT_TRUE(app.Startup(GetModuleHandleA(nullptr), SW_SHOWNORMAL, nullptr));
  DSetApplication(&app);
  DWindow w;
  ASSERT_TRUE(w.Create("", "present", WS_OVERLAPPEDWINDOW, 0, 0, 0, 100, 100));
  // The 200 x 60 client size is the rectangle read back from SDL and the size the client surface
  // must report.
  ASSERT_TRUE(w.SetClientSize(200, 60));
  Painter painter;
  ASSERT_TRUE(painter.Attach(w));
  w.Show(SW_SHOWNORMAL);
  for (int i = 0; i < 50 && painter.paints == 0; ++i) {
    DPumpMessages();
    SDL_Delay(10);
  }
  ASSERT_GT(painter.paints, 0);
  auto* native = static_cast<SDL_Window*>(orvane::host::NativeWindow(w.GetHandle()));
  ASSERT_NE(native, nullptr);
  SDL_Renderer* renderer = SDL_GetRenderer(native);
  ASSERT_NE(renderer, nullptr);
  std::vector<Uint32> shown(200 * 60);
  SDL_Rect all{0, 0, 200, 60};
  // RGB888 stores each pixel in 32 bits with the top byte unused, so comparisons mask with
  // 0xFFFFFF; the pitch is 200 pixels times 4 bytes.
  ASSERT_EQ(SDL_RenderReadPixels(renderer, &all, SDL_PIXELFORMAT_RGB888, shown.data(), 200 * 4), 0)
      << SDL_GetError();
  ClientSurfaceView v{};
  ASSERT_TRUE(ClientSurfaceLock(w.GetHandle(), &v));
  ASSERT_EQ(v.width, 200);
  ASSERT_EQ(v.height, 60);
  int differ = 0, red = 0, white = 0;
  for (int y = 0; y < 60; ++y) {
    for (int x = 0; x < 200; ++x) {
      // pitch is in bytes, so pitch / 4 gives pixels per row, which may be more than the 200 used.
      Uint32 s = v.pixels[y * (v.pitch / 4) + x] & 0xFFFFFF;
      // differ counts every pixel where the SDL window and the client surface disagree; zero means
      // the picture arrived unchanged.
      differ += (shown[y * 200 + x] & 0xFFFFFF) != s;
      red += s == 0xFF0000;
      white += s == 0xFFFFFF;
    }
  }
  ClientSurfaceUnlock(w.GetHandle(), nullptr);
  EXPECT_EQ(differ, 0);
  EXPECT_EQ(red, 40 * 30);
  EXPECT_GT(white, 50);  // the text
  painter.Detach();
  w.Destroy();
}

// A top-level window of a plain class of the test's own.
HWND Plain(DWORD ex_style, const char* title, DWORD style, int x, int y, int w, int h, HWND owner) {
  // A function-local static registers the class once for all calls and tests; if registration
  // fails, every call returns null.
  static const bool registered = [] {
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "OrvanePresentPlain";
    return RegisterClassExA(&wc) != 0;
  }();
  return registered ? CreateWindowExA(ex_style, "OrvanePresentPlain", title, style, x, y, w, h, owner,
                                      nullptr, nullptr, nullptr)
                    : nullptr;
}

// Reads the whole client area of a window back from its SDL window.
std::vector<Uint32> ReadBack(HWND hwnd, int w, int h) {
  auto* native = static_cast<SDL_Window*>(orvane::host::NativeWindow(hwnd));
  SDL_Renderer* renderer = native ? SDL_GetRenderer(native) : nullptr;
  // Pixels start as 0x123456, so a pixel the read leaves untouched is never taken for black; a
  // failed read returns an empty vector instead.
  std::vector<Uint32> shown(static_cast<size_t>(w) * static_cast<size_t>(h), 0x123456);
  SDL_Rect all{0, 0, w, h};
  if (!renderer || SDL_RenderReadPixels(renderer, &all, SDL_PIXELFORMAT_RGB888, shown.data(), w * 4) != 0)
    shown.clear();
  return shown;
}

TEST(SdlPresent, AWindowShowsItsBackgroundBeforeItsFirstPicture) {
  HWND w = Plain(0, "background", WS_OVERLAPPEDWINDOW, 50, 50, 160, 120, nullptr);
  ASSERT_NE(w, nullptr);
  // Nothing has been pumped yet, so whatever the SDL window shows comes from the host alone.
  ShowWindow(w, SW_SHOW);  // no message handled yet: nothing painted, nothing presented
  auto* native = static_cast<SDL_Window*>(orvane::host::NativeWindow(w));
  ASSERT_NE(native, nullptr);
  EXPECT_TRUE(SDL_GetWindowFlags(native) & SDL_WINDOW_SHOWN);
  RECT client{};
  GetClientRect(w, &client);
  std::vector<Uint32> shown = ReadBack(w, client.right, client.bottom);
  ASSERT_FALSE(shown.empty()) << SDL_GetError();
  int black = 0;
  // Every pixel of the client area must be pure black.
  for (Uint32 p : shown) black += (p & 0xFFFFFF) == 0;
  EXPECT_EQ(black, static_cast<int>(shown.size()));
  DestroyWindow(w);
}

TEST(SdlPresent, ACaptureKeepsTheMainWindowsPictureOnly) {
  // Keeping presented pictures is what lets WriteCapture produce one; it is turned off again at
  // the end.
  orvane::host::KeepPresentedPicture(true);
  HWND main = Plain(0, "main", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50, 50, 100, 100, nullptr);
  ASSERT_NE(main, nullptr);
  // Windows drawn over it: an owned box, and a box without an owner (as one before any window).
  HWND box = Plain(WS_EX_DLGMODALFRAME, "box", WS_POPUP | WS_CAPTION | WS_VISIBLE, 60, 60, 40, 30, main);
  HWND popup =
      Plain(WS_EX_DLGMODALFRAME, "popup", WS_POPUP | WS_CAPTION | WS_VISIBLE, 70, 70, 20, 20, nullptr);
  ASSERT_NE(box, nullptr);
  ASSERT_NE(popup, nullptr);
  // Main gets an 8 x 6 red picture and both boxes a 4 x 3 blue one, each with a pitch of width
  // times 4 bytes.
  const std::vector<std::uint32_t> red(8 * 6, 0xFF0000), blue(4 * 3, 0x0000FF);
  const RECT all{0, 0, 8, 6};
  orvane::host::Current().PresentSurface(main, red.data(), 8, 6, 8 * 4, all);
  orvane::host::Current().PresentSurface(box, blue.data(), 4, 3, 4 * 4, RECT{0, 0, 4, 3});
  orvane::host::Current().PresentSurface(popup, blue.data(), 4, 3, 4 * 4, RECT{0, 0, 4, 3});
  const std::string path = testing::TempDir() + "sdl_capture.ppm";
  ASSERT_TRUE(orvane::host::WriteCapture(path.c_str()));
  std::FILE* f = std::fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  char header[16] = {};
  unsigned char first[3] = {};
  // The binary PPM header "P6\n8 6\n255\n" is 11 bytes, and the 3 bytes after it are the first
  // pixel as R, G, B.
  const size_t got = std::fread(header, 1, 11, f);
  const size_t pixel = std::fread(first, 1, 3, f);
  std::fclose(f);
  // The file is removed before the assertions, so a failing ASSERT, which returns, still leaves no
  // file behind.
  std::remove(path.c_str());
  ASSERT_EQ(got, 11u);
  ASSERT_EQ(pixel, 3u);
  // An 8 x 6 size shows the capture holds only main's picture, not one the size of either box.
  EXPECT_EQ(std::string(header, 11), "P6\n8 6\n255\n");
  // Red 0xFF with blue 0 means the first pixel comes from main's red picture, not from a blue box.
  EXPECT_EQ(first[0], 0xFF);
  EXPECT_EQ(first[2], 0x00);
  DestroyWindow(popup);
  DestroyWindow(main);
  orvane::host::KeepPresentedPicture(false);
}

}  // namespace
