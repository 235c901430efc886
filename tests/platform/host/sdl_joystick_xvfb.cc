// Joysticks through the real SDL host: an SDL virtual joystick drives the DirectInput stand-in's
// axes, buttons and POV.
#include <SDL.h>
#include <gtest/gtest.h>

#include "base/dapplication.h"
#include "base/dpump.h"
#include "base/dwindow.h"
#include "platform/dinput/dinput.h"
#include "platform/host/host.h"
#include "tests/support/idle_once.h"

namespace {

// SDL_JoystickAttachVirtual is only reached through the SDL host, so the test stops at once under
// any other host.
TEST(SdlJoystick, VirtualJoystickDrivesAxesButtonsAndPov) {
  ASSERT_STREQ(orvane::host::CurrentName(), "sdl");
  DApplication app;
  ASSERT_TRUE(app.Startup(GetModuleHandleA(nullptr), SW_SHOWNORMAL, nullptr));
  DSetApplication(&app);
  DWindow w;
  ASSERT_TRUE(w.Create("", "joystick", WS_OVERLAPPEDWINDOW, 0, 0, 0, 100, 100));
  w.Show(SW_SHOWNORMAL);
  // The program idles once: the host maps the window then, and it gets the focus.
  orvane_test::IdleOnce();
  DPumpMessages();

  // The virtual device has 2 axes, 6 buttons and 1 hat; the capability checks further down expect
  // the same counts back through DirectInput.
  int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 2, 6, 1);
  ASSERT_GE(index, 0) << SDL_GetError();
  SDL_Joystick* v = SDL_JoystickOpen(index);
  ASSERT_NE(v, nullptr);

  void* obj = nullptr;
  ASSERT_EQ(DirectInputCreateEx(nullptr, 0x0700, IID_IDirectInput7A, &obj, nullptr), DI_OK);
  auto* di = static_cast<IDirectInput7A*>(obj);
  GUID g{};
  int found = 0;
  for (int i = 0; i < 50 && found == 0; ++i) {
    DPumpMessages();  // the host turns SDL's device-added event into an attached joystick
    found = 0;
    di->EnumDevices(
        DIDEVTYPE_JOYSTICK,
        [](LPCDIDEVICEINSTANCEA d, void* ctx) -> BOOL {
          *static_cast<GUID*>(ctx) = d->guidInstance;
          // Enumeration goes on, so each attached joystick overwrites g in turn and the last one
          // listed is the device opened.
          return DIENUM_CONTINUE;
        },
        &g, DIEDFL_ATTACHEDONLY);
    // found turns true once the callback has written a device's GUID into g; with 50 tries 10 ms
    // apart, the host has about half a second to attach the joystick.
    found = g.Data1 != 0;
    SDL_Delay(10);
  }
  ASSERT_TRUE(found);
  void* dev = nullptr;
  ASSERT_EQ(di->CreateDeviceEx(g, IID_IDirectInputDevice7A, &dev, nullptr), DI_OK);
  auto* js = static_cast<IDirectInputDevice7A*>(dev);
  // DirectInput needs a data format set before Acquire; c_dfDIJoystick is what makes
  // GetDeviceState fill a DIJOYSTATE.
  ASSERT_EQ(js->SetDataFormat(&c_dfDIJoystick), DI_OK);
  ASSERT_EQ(js->SetCooperativeLevel(w.GetHandle(), DISCL_NONEXCLUSIVE | DISCL_BACKGROUND), DI_OK);
  DIDEVCAPS caps = {};
  caps.dwSize = sizeof(DIDEVCAPS);
  ASSERT_EQ(js->GetCapabilities(&caps), DI_OK);
  EXPECT_EQ(caps.dwButtons, 6u);
  EXPECT_EQ(caps.dwPOVs, 1u);
  ASSERT_EQ(js->Acquire(), DI_OK);

  // SDL's axis range -32768..32767 reads back shifted by 32768: 32767 gives lX 65535 and -32768
  // gives lY 0.
  SDL_JoystickSetVirtualAxis(v, 0, 32767);
  SDL_JoystickSetVirtualAxis(v, 1, -32768);
  SDL_JoystickSetVirtualButton(v, 3, SDL_PRESSED);
  SDL_JoystickSetVirtualHat(v, 0, SDL_HAT_RIGHT);
  DIJOYSTATE st = {};
  for (int i = 0; i < 50; ++i) {
    ASSERT_EQ(js->GetDeviceState(sizeof(st), &st), DI_OK);  // a read lets the host gather events
    // A pressed button reads 0x80, and a right hat reads 9000, which is 90 degrees in hundredths
    // of a degree clockwise from up.
    if (st.lX == 65535 && st.rgbButtons[3] == 0x80 && st.rgdwPOV[0] == 9000) break;
    SDL_Delay(10);
  }
  EXPECT_EQ(st.lX, 65535);
  EXPECT_EQ(st.lY, 0);
  EXPECT_EQ(st.rgbButtons[3], 0x80);
  EXPECT_EQ(st.rgbButtons[2], 0);
  EXPECT_EQ(st.rgdwPOV[0], 9000u);

  // The DirectInput device is released before its DirectInput object, and the SDL joystick is
  // closed before it is detached.
  js->Release();
  di->Release();
  SDL_JoystickClose(v);
  SDL_JoystickDetachVirtual(index);
  w.Destroy();
  DSetApplication(nullptr);
}

}  // namespace
