// Tests of the window manager: classes, creation order, data, visibility, geometry and placement.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/host/host.h"
#include "platform/win32.h"

namespace {

// Points at the running test's seen_ during a fixture test. TearDown nulls it first, so
// destruction messages are not recorded.
std::vector<UINT>* g_seen = nullptr;
// The value the procedure returns for WM_NCCREATE. FALSE refuses the creation.
LRESULT g_nccreate_result = TRUE;
// The value returned for WM_CREATE. 0 lets the creation go on, and -1 refuses it.
LRESULT g_create_result = 0;

LRESULT CALLBACK RecordingProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (g_seen) g_seen->push_back(message);
  if (message == WM_NCCREATE) return g_nccreate_result;
  if (message == WM_CREATE) return g_create_result;
  return DefWindowProcA(hwnd, message, wparam, lparam);
}

// Registers a class with RecordingProc and 16 extra window bytes. A repeat call with the same name
// is refused, and the result is ignored.
void RegisterOnce(const char* name) {
  WNDCLASSEXA wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = RecordingProc;
  wc.lpszClassName = name;
  // Sixteen bytes give room for a pointer-sized value at offset 8, since 8 + 8 = 16. A read at
  // offset 9 would end at byte 17, past the end.
  wc.cbWndExtra = 16;
  RegisterClassExA(&wc);
}

class UserWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterOnce("UserWindowTest");
    g_seen = &seen_;
    g_nccreate_result = TRUE;
    g_create_result = 0;
    // Resets the headless host so that answers and state from earlier tests do not carry over.
    orvane::host::ResetHeadless();
  }
  // Some tests destroy windows themselves, and children go with their parents, so only handles
  // that are still windows are destroyed.
  void TearDown() override {
    g_seen = nullptr;
    for (HWND h : made_) {
      if (IsWindow(h)) DestroyWindow(h);
    }
  }
  HWND Make(DWORD style, int x, int y, int w, int h, HWND parent = nullptr) {
    HWND hwnd =
        CreateWindowExA(0, "userwindowtest", "t", style, x, y, w, h, parent, nullptr, nullptr, nullptr);
    // A null handle from a refused creation is stored too, and TearDown skips it through IsWindow.
    made_.push_back(hwnd);
    return hwnd;
  }
  std::vector<UINT> seen_;
  std::vector<HWND> made_;
};

TEST_F(UserWindow, ClassNamesAreUniqueIgnoringCase) {
  WNDCLASSEXA wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = RecordingProc;
  wc.lpszClassName = "USERWINDOWTEST";
  SetLastError(0);
  // The same name in upper case is refused as already registered.
  EXPECT_EQ(RegisterClassExA(&wc), 0);
  EXPECT_EQ(GetLastError(), 1410u);
  // An unregistered class name gives a null handle and ERROR_CANNOT_FIND_WND_CLASS.
  EXPECT_EQ(CreateWindowExA(0, "NoSuchClass", "", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr),
            nullptr);
  EXPECT_EQ(GetLastError(), ERROR_CANNOT_FIND_WND_CLASS);
}

TEST_F(UserWindow, CreationSendsMinMaxThenNcCreateThenCreate) {
  HWND h = Make(WS_OVERLAPPEDWINDOW, 10, 10, 200, 100);
  ASSERT_NE(h, nullptr);
  // Guards the indexed reads. Messages after WM_CREATE are not compared.
  ASSERT_GE(seen_.size(), 3u);
  EXPECT_EQ(seen_[0], WM_GETMINMAXINFO);
  EXPECT_EQ(seen_[1], WM_NCCREATE);
  EXPECT_EQ(seen_[2], WM_CREATE);
  // A child gets no WM_GETMINMAXINFO.
  seen_.clear();
  HWND c = Make(WS_CHILD, 0, 0, 10, 10, h);
  ASSERT_NE(c, nullptr);
  // The child's first message is WM_NCCREATE, with no size query before it.
  EXPECT_EQ(seen_[0], WM_NCCREATE);
}

// A FALSE from WM_NCCREATE stops creation with only WM_NCDESTROY. A -1 from WM_CREATE also gets
// WM_DESTROY. In both cases no handle is returned.
TEST_F(UserWindow, RefusedCreationLeavesNoWindow) {
  struct Case {
    LRESULT nccreate, create;
    bool destroy_sent;
  } cases[] = {{FALSE, 0, false}, {TRUE, -1, true}};
  for (const Case& c : cases) {
    g_nccreate_result = c.nccreate;
    g_create_result = c.create;
    seen_.clear();
    EXPECT_EQ(Make(WS_OVERLAPPED, 0, 0, 10, 10), nullptr);
    bool destroy = false, ncdestroy = false;
    for (UINT m : seen_) {
      destroy |= m == WM_DESTROY;
      ncdestroy |= m == WM_NCDESTROY;
    }
    EXPECT_EQ(destroy, c.destroy_sent);
    EXPECT_TRUE(ncdestroy);
  }
}

TEST_F(UserWindow, DestroyedHandleIsInvalidAndNeverReused) {
  HWND a = Make(WS_OVERLAPPED, 0, 0, 10, 10);
  HWND child = Make(WS_CHILD, 0, 0, 5, 5, a);
  // Destroying the parent also destroys its child.
  ASSERT_TRUE(DestroyWindow(a));
  EXPECT_FALSE(IsWindow(a));
  EXPECT_FALSE(IsWindow(child));
  EXPECT_FALSE(DestroyWindow(a));
  // A second destroy of the same handle fails with ERROR_INVALID_WINDOW_HANDLE.
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
  // A message sent to a destroyed handle is not delivered and returns 0.
  EXPECT_EQ(SendMessageA(a, WM_USER, 0, 0), 0);
  HWND b = Make(WS_OVERLAPPED, 0, 0, 10, 10);
  // The new window does not get the freed handle, so old handles stay invalid.
  EXPECT_NE(a, b);
}

TEST_F(UserWindow, WindowDataAndText) {
  HWND h = Make(WS_OVERLAPPED, 0, 0, 10, 10);
  // The value needs more than 32 bits, so this checks that the full pointer width is kept. The
  // previous value, 0, is returned.
  EXPECT_EQ(SetWindowLongPtrA(h, GWLP_USERDATA, 0x123456789LL), 0);
  EXPECT_EQ(GetWindowLongPtrA(h, GWLP_USERDATA), 0x123456789LL);
  EXPECT_EQ(SetWindowLongPtrA(h, 8, 77), 0);  // extra bytes of the class
  EXPECT_EQ(GetWindowLongPtrA(h, 8), 77);
  EXPECT_EQ(GetWindowLongPtrA(h, 9), 0);  // past the extra bytes
  // The failed read leaves its own error code for the caller.
  EXPECT_EQ(GetLastError(), 1413u);
  ASSERT_TRUE(SetWindowTextA(h, "表示"));
  char buf[3];
  // The length counts bytes of the narrow text, so two characters give 4.
  EXPECT_EQ(GetWindowTextLengthA(h), 4);
  EXPECT_EQ(GetWindowTextA(h, buf, sizeof(buf)), 2);  // cut to the buffer
  EXPECT_EQ(std::string(buf), std::string("\x95\x5C", 2));
}

// For each style, AdjustWindowRectEx grows a 640x480 client into a window size. A window made at
// that size must report 640x480 back as its client area.
TEST_F(UserWindow, ClientRectFollowsTheFrameOfTheStyle) {
  struct Case {
    DWORD style;
    bool menu;
  } cases[] = {
      {WS_OVERLAPPEDWINDOW, false}, {WS_POPUP, false}, {WS_CAPTION, true}, {WS_POPUP | WS_BORDER, false}};
  for (const Case& c : cases) {
    RECT r{0, 0, 640, 480};
    // The menu flag makes the adjustment include a menu bar, which is then given to the window
    // after creation.
    ASSERT_TRUE(AdjustWindowRectEx(&r, c.style, c.menu, 0));
    HWND h = Make(c.style, 30, 40, r.right - r.left, r.bottom - r.top);
    if (c.menu) SetMenu(h, CreateMenu());
    RECT client;
    ASSERT_TRUE(GetClientRect(h, &client));
    EXPECT_EQ(client.right, 640) << c.style;
    EXPECT_EQ(client.bottom, 480) << c.style;
    POINT origin{0, 0};
    ClientToScreen(h, &origin);
    // r.left and r.top hold the frame offsets, zero or negative. If r.left were -8, the client
    // origin would be at x = 30 + 8 = 38.
    EXPECT_EQ(origin.x, 30 - r.left);
    EXPECT_EQ(origin.y, 40 - r.top);
  }
}

// A child's position is taken from the parent's client origin, not from its window origin, which
// differs here because of the caption.
TEST_F(UserWindow, ChildRectanglesAreInParentClientCoordinates) {
  HWND top = Make(WS_CAPTION, 100, 50, 300, 200);
  HWND child = Make(WS_CHILD, 10, 20, 30, 40, top);
  RECT r;
  GetWindowRect(child, &r);
  POINT o{0, 0};
  ClientToScreen(top, &o);
  EXPECT_EQ(r.left, o.x + 10);
  EXPECT_EQ(r.top, o.y + 20);
  EXPECT_EQ(GetParent(child), top);
  EXPECT_TRUE(IsChild(top, child));
  POINT p{r.left, r.top};
  ScreenToClient(top, &p);
  EXPECT_EQ(p.x, 10);
  EXPECT_EQ(p.y, 20);
}

TEST_F(UserWindow, ShowReportsPreviousVisibilityAndVisibilityNeedsParents) {
  HWND top = Make(WS_OVERLAPPED, 0, 0, 100, 100);
  HWND child = Make(WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, top);
  // WS_VISIBLE alone does not make the child visible while its top-level parent is hidden.
  EXPECT_FALSE(IsWindowVisible(child));
  // ShowWindow returns whether the window was visible before the call, so the second show returns
  // TRUE.
  EXPECT_FALSE(ShowWindow(top, SW_SHOW));
  EXPECT_TRUE(ShowWindow(top, SW_SHOW));
  EXPECT_TRUE(IsWindowVisible(child));
  EXPECT_TRUE(ShowWindow(top, SW_HIDE));
  EXPECT_FALSE(IsWindowVisible(top));
}

// A placement with a maximized show command maximizes and shows the window, while keeping the
// normal rectangle for later.
TEST_F(UserWindow, PlacementRestoresMaximizedWindowWithItsNormalRect) {
  HWND h = Make(WS_OVERLAPPEDWINDOW, 0, 0, 100, 100);
  WINDOWPLACEMENT wp{};
  wp.length = sizeof(wp);
  wp.flags = 1;
  wp.showCmd = SW_SHOWMAXIMIZED;
  wp.ptMaxPosition = {-1, -1};
  wp.rcNormalPosition = {10, 20, 650, 500};
  // The normal rectangle is kept apart from the maximized size and is reported back unchanged.
  ASSERT_TRUE(SetWindowPlacement(h, &wp));
  EXPECT_TRUE(IsZoomed(h));
  EXPECT_TRUE(IsWindowVisible(h));
  WINDOWPLACEMENT got{};
  got.length = sizeof(got);
  ASSERT_TRUE(GetWindowPlacement(h, &got));
  EXPECT_EQ(got.showCmd, static_cast<UINT>(SW_SHOWMAXIMIZED));
  EXPECT_EQ(got.rcNormalPosition.left, 10);
  EXPECT_EQ(got.rcNormalPosition.bottom, 500);
  // Restoring takes the window back to the stored normal rectangle, 10 to 650 across.
  ShowWindow(h, SW_RESTORE);
  RECT r;
  GetWindowRect(h, &r);
  EXPECT_EQ(r.left, 10);
  EXPECT_EQ(r.right, 650);
  wp.length = 0;  // a block without its length is refused
  EXPECT_FALSE(SetWindowPlacement(h, &wp));
}

// A window restored from a placement in the screen's lower-right corner (1024x768, headless),
// then given larger sizes at the same corner through SetWindowPos and MoveWindow: moved wholly onto
// the screen each time, its size kept. Without a title bar (the full-screen popup the display makes
// of the window) it is left where it is.
TEST_F(UserWindow, RestoredWindowGivenALargerSizeIsMovedOntoTheScreen) {
  HWND h = Make(WS_OVERLAPPEDWINDOW, 0, 0, 100, 100);
  WINDOWPLACEMENT wp{};
  wp.length = sizeof(wp);
  wp.showCmd = SW_SHOWNORMAL;
  // The normal rectangle is 300x200, with its right and bottom edges on the screen's edges.
  wp.rcNormalPosition = {1024 - 300, 768 - 200, 1024, 768};
  ASSERT_TRUE(SetWindowPlacement(h, &wp));
  RECT r;
  // Growing to 500x400 in place would overhang the screen, so the window is moved back until its
  // edges meet the screen's: left 1024 - 500 = 524 and top 768 - 400 = 368.
  ASSERT_TRUE(SetWindowPos(h, nullptr, 0, 0, 500, 400, SWP_NOMOVE | SWP_NOZORDER));
  GetWindowRect(h, &r);
  // The size is kept and only the position changes.
  EXPECT_EQ(r.left, 1024 - 500);
  EXPECT_EQ(r.top, 768 - 400);
  EXPECT_EQ(r.right, 1024);
  EXPECT_EQ(r.bottom, 768);
  // A 700-wide window moves to 1024 - 700 = 324. The height exceeds the screen, so the top is held
  // at 0.
  ASSERT_TRUE(MoveWindow(h, r.left, r.top, 700, 2147483647, TRUE));  // no sum overflows
  GetWindowRect(h, &r);
  EXPECT_EQ(r.left, 1024 - 700);
  EXPECT_EQ(r.top, 0);
  // Without the title bar the window is no longer moved onto the screen.
  SetWindowLongA(h, GWL_STYLE, WS_POPUP | WS_VISIBLE);
  ASSERT_TRUE(MoveWindow(h, 600, 500, 800, 600, TRUE));
  ASSERT_TRUE(SetWindowPlacement(h, &wp));
  // Re-placed at the corner and grown to 640x480, the window keeps its top-left at 724,568, even
  // though it now runs past the screen.
  ASSERT_TRUE(SetWindowPos(h, nullptr, 0, 0, 640, 480, SWP_NOMOVE | SWP_NOZORDER));
  GetWindowRect(h, &r);
  EXPECT_EQ(r.left, 1024 - 300);
  EXPECT_EQ(r.top, 768 - 200);
}

TEST_F(UserWindow, UpdateRegionIsInvalidatedAndValidatedByRectangle) {
  HWND h = Make(WS_POPUP, 0, 0, 100, 100);
  RECT r;
  // A null rectangle validates the whole window, clearing anything left over from creation.
  ValidateRect(h, nullptr);
  EXPECT_FALSE(GetUpdateRect(h, &r, FALSE));
  RECT a{10, 10, 30, 30};
  // The window is never shown, yet its update region still records the invalidated rectangle.
  InvalidateRect(h, &a, FALSE);
  ASSERT_TRUE(GetUpdateRect(h, &r, FALSE));
  EXPECT_EQ(r.left, 10);
  EXPECT_EQ(r.bottom, 30);
  ValidateRect(h, &a);
  EXPECT_FALSE(GetUpdateRect(h, &r, FALSE));
  RECT outside{200, 200, 300, 300};  // clipped to nothing
  InvalidateRect(h, &outside, FALSE);
  // An invalid rectangle lying outside the client area leaves the update region empty.
  EXPECT_FALSE(GetUpdateRect(h, &r, FALSE));
}

TEST_F(UserWindow, HostTraceIsOffUntilSwitchedOnThenRecordsWhatAUserWouldSee) {
  // The steps return the handle so that the expected trace can name the window.
  const auto steps = [this] {
    HWND h = Make(WS_POPUP, 0, 0, 64, 48);
    ShowWindow(h, SW_SHOW);
    MoveWindow(h, 1, 2, 32, 24, FALSE);
    SetWindowTextA(h, "title");
    DestroyWindow(h);
    return h;
  };
  // Off, as in every run that does not ask for it: nothing is recorded.
  ASSERT_FALSE(orvane::host::Tracing());
  // With tracing off, these steps leave the trace empty.
  steps();
  EXPECT_TRUE(orvane::host::TakeTrace().empty());

  orvane::host::KeepTrace(true);
  const HWND h = steps();
  orvane::host::KeepTrace(false);
  char id[32];
  // The trace names a window by its handle printed with %p, so the expected lines are built the
  // same way.
  std::snprintf(id, sizeof(id), "%p", static_cast<void*>(h));
  const std::string w = id;
  // The destroy of a still visible window is recorded as a hide ("show 0") before the destroy.
  EXPECT_EQ(
      orvane::host::TakeTrace(),
      (std::vector<std::string>{"create " + w + " 't' 64x48", "show " + w + " 1", "move " + w + " 1,2 32x24",
                                "title " + w + " 'title'", "show " + w + " 0", "destroy " + w}));
}

// An unknown host name gives null, while a known one such as sdl is found. In these tests,
// headless is the host in use.
TEST(UserHost, UnknownHostNameIsRefusedAndHeadlessIsChosen) {
  EXPECT_EQ(orvane::host::FindHost("vga"), nullptr);
  EXPECT_NE(orvane::host::FindHost("sdl"), nullptr);
  EXPECT_STREQ(orvane::host::CurrentName(), "headless");
}

}  // namespace
