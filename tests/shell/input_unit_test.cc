// The Input unit over the DirectInput stand-in, fed by the headless host's input hub.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/dinput/dinput.h"
#include "platform/host/host.h"
#include "shell/cinputmanager.h"
#include "shell/cmainwindow.h"
#include "shell_fixture.h"
#include "vm/script_loader.h"

namespace {

using namespace orvane::dinput;

// Each test starts from an empty hub and a focused main window, so the keyboard reads live keys;
// the FocusLossReadsAllOff test shows that without focus every key reads off.
class InputUnitTest : public shell_test::ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    HubReset();
    ASSERT_TRUE(MainWindow().Create());
    orvane::host::HostFocusChanged(MainWindow().GetHandle(), true);
  }
  void TearDown() override {
    // Term runs before the hub reset so the next test's Init can build DirectInput again; a second
    // Init while it is still made returns false, as the first test checks.
    InputManager().Term();
    HubReset();
    ShellTest::TearDown();
  }
  // Drains the device's queue by calling GetEvent until it returns false, so a call also throws
  // away stale events. Kind 1 marks a slot going on and kind 2 a slot going off.
  static std::vector<std::pair<int, int>> Events(CInputDevice& d) {
    std::vector<std::pair<int, int>> out;
    int32_t slot = 0, kind = 0;
    while (d.GetEvent(&slot, &kind)) out.push_back({slot, kind});
    return out;
  }
  CInputManager& im = InputManager();
};

TEST_F(InputUnitTest, KeyboardPadDefaultsAndOppositeKeys) {
  ASSERT_TRUE(im.Init());
  EXPECT_FALSE(im.Init());  // DirectInput already made
  im.Pad().ResetKeyMap();
  // After HubReset no joystick is attached, so the keyboard is device 0 and the only device.
  ASSERT_EQ(im.GetDeviceCount(), 1);
  EXPECT_STREQ(im.GetDeviceName(0), "キーボード");
  // An index past the end or below zero gives an empty name rather than failing.
  EXPECT_STREQ(im.GetDeviceName(1), "");
  EXPECT_STREQ(im.GetDeviceName(-1), "");
  DRef<CInputDevice> kb = im.GetDevice(0);
  ASSERT_TRUE(kb);
  EXPECT_EQ(kb->button_count, 32u);
  EXPECT_FALSE(im.GetDevice(1));
  im.ClearKey();  // the first poll acquires the keyboard
  // This first Update acquires the keyboard, so the presses below are seen from here on.
  kb->Update();

  // Up and Down held: the higher code (Down) wins; Z and Escape are buttons 0 and 1.
  HubKey(DIK_UP, true);
  HubKey(DIK_DOWN, true);
  HubKey(DIK_Z, true);
  HubKey(DIK_ESCAPE, true);
  // ClearKey takes the raw key changes since the last call; IsKeyDown and GetKeyEvent answer from
  // what it took.
  im.ClearKey();
  // Raw keys: events in order with their kinds, key states.
  EXPECT_TRUE(im.IsKeyDown(DIK_UP));
  EXPECT_FALSE(im.IsKeyDown(DIK_LEFT));
  // Key codes run 0 to 255, so 256 reads as up.
  EXPECT_FALSE(im.IsKeyDown(256));
  std::vector<std::pair<int, int>> keys;
  int32_t key = 0, kind = 0;
  while (im.GetKeyEvent(&key, &kind)) keys.push_back({key, kind});
  EXPECT_EQ(keys,
            (std::vector<std::pair<int, int>>{{DIK_UP, 1}, {DIK_DOWN, 1}, {DIK_Z, 1}, {DIK_ESCAPE, 1}}));
  EXPECT_FALSE(im.HasKeyEvent());

  // Slots 0 to 3 are the directions and the buttons follow from slot 4. Up and Down cancel to Down
  // alone, so slot 1 is on and slot 0 is off. Z and Escape land in slots 4 and 5.
  kb->Update();
  EXPECT_FALSE(kb->GetSlotState(0));
  EXPECT_TRUE(kb->GetSlotState(1));
  EXPECT_TRUE(kb->GetSlotState(4));
  EXPECT_TRUE(kb->GetSlotState(5));
  // Slots outside the device's range, here 36 and -1, read off.
  EXPECT_FALSE(kb->GetSlotState(36));
  EXPECT_FALSE(kb->GetSlotState(-1));
  EXPECT_TRUE(kb->HasEvent());
  EXPECT_TRUE(kb->HasEvent());  // does not consume
  // Only the slots that changed in this Update are queued, in slot order.
  EXPECT_EQ(Events(*kb), (std::vector<std::pair<int, int>>{{1, 1}, {4, 1}, {5, 1}}));
  EXPECT_FALSE(kb->HasEvent());

  // Letting go of Down lets the still-held Up through. The same Update therefore queues slot 0
  // going on and slot 1 going off.
  HubKey(DIK_DOWN, false);
  im.ClearKey();
  ASSERT_TRUE(im.GetKeyEvent(&key, &kind));
  EXPECT_EQ(key, DIK_DOWN);
  EXPECT_EQ(kind, 2);
  kb->Update();
  EXPECT_TRUE(kb->GetSlotState(0));
  EXPECT_EQ(Events(*kb), (std::vector<std::pair<int, int>>{{0, 1}, {1, 2}}));
}

TEST_F(InputUnitTest, KeyMapSetAndReset) {
  ASSERT_TRUE(im.Init());
  CKeyboardPad& pad = im.Pad();
  pad.ResetKeyMap();
  // Slot 35 is the highest slot that can be set. Each refused call below leaves the map as it was,
  // so Z and X keep their defaults of 4 and 5.
  pad.SetKeyMap(DIK_A, 35);
  pad.SetKeyMap(DIK_Z, 36);  // refused: slot 36 cannot be set
  pad.SetKeyMap(256, 7);     // refused
  pad.SetKeyMap(DIK_X, -1);  // refused
  EXPECT_EQ(pad.KeyMap(DIK_A), 35);
  EXPECT_EQ(pad.KeyMap(DIK_Z), 4);
  EXPECT_EQ(pad.KeyMap(DIK_X), 5);
  DRef<CInputDevice> kb = im.GetDevice(0);
  HubKey(DIK_A, true);
  im.ClearKey();
  kb->Update();
  EXPECT_TRUE(kb->GetSlotState(35));
  // The reset drops the custom entry, so A maps to no slot at all. On the next Update slot 35 goes
  // off with a kind-2 event, although A is still held.
  ResetInputKeyMap();  // the engine-state reset
  EXPECT_EQ(pad.KeyMap(DIK_A), kSlotNone);
  im.ClearKey();
  kb->Update();
  EXPECT_FALSE(kb->GetSlotState(35));
  EXPECT_EQ(Events(*kb), (std::vector<std::pair<int, int>>{{35, 2}}));
}

TEST_F(InputUnitTest, UnitStepsAndTheEngineStateReset) {
  // The engine's table starts and stops the four units of input, files, nets and events.
  for (const EngineUnit& u : DefaultEngineUnits()) {
    for (const char* name : {"Input", "File", "Net", "Event"}) {
      if (std::strcmp(u.name, name) == 0) {
        EXPECT_TRUE(u.start && u.stop) << name;
      }
    }
  }
  ASSERT_TRUE(StartInputUnit());
  ASSERT_TRUE(InitVmUnit());  // the defaults: the keyboard device
  EXPECT_EQ(DefaultInputDevice().Get(), im.FindDevice(0).Get());
  im.Pad().SetKeyMap(DIK_A, 35);
  // Resetting the engine state restores the default map: the custom A entry is cleared and Up is
  // back on slot 0.
  ResetEngineState();
  EXPECT_EQ(im.Pad().KeyMap(DIK_A), kSlotNone);
  EXPECT_EQ(im.Pad().KeyMap(DIK_UP), 0);
  TermVmUnit();
  // Stopping the unit drops the default device along with all devices.
  StopInputUnit();
  EXPECT_FALSE(DefaultInputDevice());
  EXPECT_EQ(im.GetDeviceCount(), 0);
}

TEST_F(InputUnitTest, FocusLossReadsAllOff) {
  ASSERT_TRUE(im.Init());
  im.Pad().ResetKeyMap();
  DRef<CInputDevice> kb = im.GetDevice(0);
  HubKey(DIK_RIGHT, true);
  im.ClearKey();
  kb->Update();
  ASSERT_TRUE(kb->GetSlotState(3));
  // Throws away the press event, so the next check sees only the release.
  Events(*kb);
  // After focus is lost, the held key reads up both as a slot and as a raw key, and the slot
  // change is queued as a release.
  orvane::host::HostFocusChanged(MainWindow().GetHandle(), false);
  im.ClearKey();
  kb->Update();
  EXPECT_FALSE(kb->GetSlotState(3));
  EXPECT_EQ(Events(*kb), (std::vector<std::pair<int, int>>{{3, 2}}));
  EXPECT_FALSE(im.IsKeyDown(DIK_RIGHT));
  // Back in the foreground: the held key reads on again.
  orvane::host::HostFocusChanged(MainWindow().GetHandle(), true);
  im.ClearKey();
  kb->Update();
  EXPECT_TRUE(kb->GetSlotState(3));
}

TEST_F(InputUnitTest, JoystickSlotsThresholdsAndHeldButton) {
  // The stick has 2 axes and 12 buttons, so buttons 0 to 11 land in slots 4 to 15.
  int id = HubAttachJoystick("パッド", 2, 12, 1);
  // Button 2 maps to slot 6. Because it is held before the device opens, slot 6 reads on but no
  // event is left for it.
  HubJoystickButton(id, 2, true);  // held while the device opens
  ASSERT_TRUE(im.Init());
  ASSERT_EQ(im.GetDeviceCount(), 2);
  EXPECT_STREQ(im.GetDeviceName(1), "パッド");
  DRef<CInputDevice> js = im.GetDevice(1);
  ASSERT_TRUE(js);
  EXPECT_EQ(js->button_count, 12u);
  // The axis range is 0 to 65535. Values strictly below x_low turn on slot 2 and values strictly
  // above x_high turn on slot 3. For example, 21844 turns on slot 2, while 21845 itself reads off.
  EXPECT_EQ(js->x_low, 21845);
  EXPECT_EQ(js->x_high, 43689);
  EXPECT_TRUE(js->GetSlotState(6));
  EXPECT_FALSE(js->HasEvent());  // the three updates at open swallowed it

  // Each case sets both axes and lists the direction slots expected on. Y at 0 gives slot 0 and y
  // at 65535 gives slot 1.
  struct Case {
    int32_t x, y;
    std::vector<int> on;
  } cases[] = {
      {21845, 43689, {}},  // on the thresholds: off
      {21844, 32767, {2}}, {43690, 32767, {3}}, {32767, 0, {0}}, {32767, 65535, {1}},
  };
  for (const Case& c : cases) {
    HubJoystickAxis(id, 0, c.x);
    HubJoystickAxis(id, 1, c.y);
    js->Update();
    for (int s = 0; s < 4; ++s) {
      bool want = std::find(c.on.begin(), c.on.end(), s) != c.on.end();
      EXPECT_EQ(js->GetSlotState(s), want) << c.x << "," << c.y << " slot " << s;
    }
  }
  HubJoystickButton(id, 2, false);
  HubJoystickButton(id, 11, true);
  // Button index 12 is one past the last of 12 buttons.
  HubJoystickButton(id, 12, true);  // beyond the button count: ignored
  js->Update();
  EXPECT_FALSE(js->GetSlotState(6));
  EXPECT_TRUE(js->GetSlotState(15));
  // A detached joystick cannot be polled: its held slots go off.
  HubDetachJoystick(id);
  js->Update();
  EXPECT_FALSE(js->GetSlotState(15));
  std::vector<std::pair<int, int>> ev = Events(*js);
  // The list holds only this last Update's changes: slot 1, left on by the final case, and slot 15
  // both go off.
  EXPECT_EQ(ev, (std::vector<std::pair<int, int>>{{1, 2}, {15, 2}}));
}

TEST_F(InputUnitTest, MouseQueuesAndCursor) {
  ASSERT_TRUE(im.Init());
  // A full queue drops events, a late move too.
  im.PushMouseEvent(3, 1, 1);
  for (int i = 0; i < 70; ++i) im.PushMouseEvent(0, i, -i);
  im.PushMouseEvent(3, 9, 9);
  im.ClearMouse();
  uint32_t kind = 0;
  int32_t x = 0, y = 0, n = 0;
  ASSERT_TRUE(im.PopMouseEvent(&kind, &x, &y));
  EXPECT_EQ(kind, 3u);
  EXPECT_EQ(x, 1);
  while (im.PopMouseEvent(&kind, &x, &y)) ++n;
  EXPECT_EQ(n, 63);
  EXPECT_EQ(x, 62);
  EXPECT_FALSE(im.HasMouseEvent());
  EXPECT_FALSE(im.PopMouseEvent(&kind, &x, &y));
  // A burst of moves keeps its first place and its last position.
  for (int i = 1; i <= 5; ++i) im.PushMouseEvent(3, i, -i);
  im.PushMouseEvent(2, 7, 7);
  EXPECT_FALSE(im.HasMouseEvent());  // not before the next ClearMouse
  im.ClearMouse();
  ASSERT_TRUE(im.PopMouseEvent(&kind, &x, &y));
  EXPECT_EQ(kind, 3u);
  EXPECT_EQ(x, 5);
  EXPECT_EQ(y, -5);
  ASSERT_TRUE(im.PopMouseEvent(&kind, &x, &y));
  EXPECT_EQ(kind, 2u);
  EXPECT_FALSE(im.PopMouseEvent(&kind, &x, &y));
  // The host reports the cursor in screen coordinates. GetMousePos returns it relative to the
  // client origin, which ClientToScreen finds.
  orvane::host::HostCursorMoved(300, 200);
  POINT origin{0, 0};
  ClientToScreen(MainWindow().GetHandle(), &origin);
  im.GetMousePos(&x, &y);
  EXPECT_EQ(x, 300 - origin.x);
  EXPECT_EQ(y, 200 - origin.y);
}

}  // namespace

// ---- The DirectInput stand-in alone.

TEST(DinputTest, BufferOverflowDropsOldestAndRangeRules) {
  HubReset();
  void* obj = nullptr;
  ASSERT_EQ(DirectInputCreateEx(nullptr, 0x0700, IID_IDirectInput7A, &obj, nullptr), DI_OK);
  auto* di = static_cast<IDirectInput7A*>(obj);
  void* dev = nullptr;
  ASSERT_EQ(di->CreateDeviceEx(GUID_SysKeyboard, IID_IDirectInputDevice7A, &dev, nullptr), DI_OK);
  auto* kb = static_cast<IDirectInputDevice7A*>(dev);
  // The buffer holds 32 records.
  DIPROPDWORD size = {{sizeof(DIPROPDWORD), sizeof(DIPROPHEADER), 0, DIPH_DEVICE}, 32};
  ASSERT_EQ(kb->SetProperty(DIPROP_BUFFERSIZE, &size.diph), DI_OK);
  ASSERT_EQ(kb->SetDataFormat(&c_dfDIKeyboard), DI_OK);
  BYTE state[256];
  EXPECT_EQ(kb->GetDeviceState(256, state), DIERR_NOTACQUIRED);
  ASSERT_EQ(kb->Acquire(), DI_OK);
  // 40 presses, of codes 0x10 to 0x37, go into the 32-record buffer. The oldest 8 are dropped, so
  // the records run from 0x18 to 0x37 and the read reports the overflow.
  for (int i = 0; i < 40; ++i) HubKey(static_cast<uint8_t>(0x10 + i), true);
  DIDEVICEOBJECTDATA rec[64];
  DWORD n = 64;
  EXPECT_EQ(kb->GetDeviceData(sizeof(DIDEVICEOBJECTDATA), rec, &n, 0), DI_BUFFEROVERFLOW);
  ASSERT_EQ(n, 32u);
  EXPECT_EQ(rec[0].dwOfs, 0x18u);  // the first 8 were dropped
  EXPECT_EQ(rec[31].dwOfs, 0x37u);
  EXPECT_LT(rec[0].dwSequence, rec[1].dwSequence);
  n = 64;
  // The overflow is reported only once, and the buffer is empty after the read.
  EXPECT_EQ(kb->GetDeviceData(sizeof(DIDEVICEOBJECTDATA), rec, &n, 0), DI_OK);
  EXPECT_EQ(n, 0u);
  // The state table still shows 0x10 down, even though its record was dropped from the buffer.
  ASSERT_EQ(kb->GetDeviceState(256, state), DI_OK);
  EXPECT_EQ(state[0x10], 0x80);
  kb->Release();

  int id = HubAttachJoystick("stick", 3, 4, 0);
  GUID g{};
  // The callback keeps the GUID of the last joystick it is shown; only one is attached here.
  di->EnumDevices(
      DIDEVTYPE_JOYSTICK,
      [](LPCDIDEVICEINSTANCEA d, void* ctx) -> BOOL {
        *static_cast<GUID*>(ctx) = d->guidInstance;
        return DIENUM_CONTINUE;
      },
      &g, DIEDFL_ATTACHEDONLY);
  ASSERT_EQ(di->CreateDeviceEx(g, IID_IDirectInputDevice7A, &dev, nullptr), DI_OK);
  auto* js = static_cast<IDirectInputDevice7A*>(dev);
  // Offset 8 in the joystick data format is the Z axis, the third of the stick's three axes, so
  // its range is found.
  DIPROPRANGE r = {{sizeof(DIPROPRANGE), sizeof(DIPROPHEADER), 8, DIPH_BYOFFSET}, 1, 1};
  EXPECT_EQ(js->GetProperty(DIPROP_RANGE, &r.diph), DI_OK);
  EXPECT_EQ(r.lMax, 65535);
  r.diph.dwObj = 12;  // Rx: the stick has three axes
  EXPECT_EQ(js->GetProperty(DIPROP_RANGE, &r.diph), DIERR_OBJECTNOTFOUND);
  js->Release();
  HubDetachJoystick(id);
  GUID unknown = g;
  // Once the stick is detached, its GUID no longer names a device.
  EXPECT_EQ(di->CreateDeviceEx(unknown, IID_IDirectInputDevice7A, &dev, nullptr), DIERR_DEVICENOTREG);
  di->Release();
}

TEST(DinputTest, JoystickNameCutOnCharacterBoundary) {
  HubReset();
  std::string name(262, 'a');
  // The double-byte character would be split by the length limit, so the enumerated name drops it
  // whole and ends with the 262 single-byte characters.
  name += "\x83\x70";  // a double-byte character across the 263-byte limit
  HubAttachJoystick(name.c_str(), 2, 2, 0);
  void* obj = nullptr;
  ASSERT_EQ(DirectInputCreateEx(nullptr, 0x0700, IID_IDirectInput7A, &obj, nullptr), DI_OK);
  auto* di = static_cast<IDirectInput7A*>(obj);
  std::string got;
  di->EnumDevices(
      DIDEVTYPE_JOYSTICK,
      [](LPCDIDEVICEINSTANCEA d, void* ctx) -> BOOL {
        *static_cast<std::string*>(ctx) = d->tszInstanceName;
        return DIENUM_CONTINUE;
      },
      &got, 0);
  EXPECT_EQ(got, std::string(262, 'a'));
  di->Release();
  HubReset();
}
