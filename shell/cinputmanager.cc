// The Input unit.
#include "shell/cinputmanager.h"

#include <cstring>

#include "platform/user/user.h"
#include "shell/cmainwindow.h"
#include "shell/mouse_queue.h"
#include "vm/script_task.h"

// ---- Keyboard pad.

bool CKeyboardPad::Open(DinputManager* manager, DWindow* owner) {
  DRef<DinputKeyboard> k = manager->CreateKeyboard(owner);
  if (!k) return false;
  keyboard_ = k;
  stale_ = 1;
  return true;
}

// Marks the pad state as out of date so that the next GetState rebuilds it from the freshly
// updated keyboard; any number of GetState calls between two Updates scan the 256 keys only once.
void CKeyboardPad::Update() {
  stale_ = 1;
  if (keyboard_) keyboard_->Update();
}

void CKeyboardPad::Poll() {
  if (!stale_) return;
  stale_ = 0;
  // The pad is cleared on each rebuild, so a released key drops out; with no keyboard every item
  // reads zero.
  std::memset(&pad_, 0, sizeof(pad_));
  if (!keyboard_) return;
  // Later key codes overwrite earlier ones: of two opposite directions the higher code wins.
  for (int32_t key = 0; key < 256; ++key) {
    if (!keyboard_->IsOn(key)) continue;
    // Slots 0 to 3 set the directions (up, down, left, right, as ResetKeyMap assigns them) and
    // slot 4 onward sets a button, so slot 4 becomes rgbButtons[0]; any other value sets nothing.
    int32_t slot = key_map_[key];
    if (slot >= 4 && slot < kInputSlots) {
      pad_.rgbButtons[slot - 4] = 0x80;
    } else if (slot == 0) {
      pad_.lY = -128;
    } else if (slot == 1) {
      pad_.lY = 128;
    } else if (slot == 2) {
      pad_.lX = -128;
    } else if (slot == 3) {
      pad_.lX = 128;
    }
  }
}

// Items 0 and 1 write an axis and return true. Item 2 writes 0 and returns false. Items 6 to 37
// read buttons 0 to 31, so item 6 is slot 4; for these the result is whether the button is
// pressed, and *value is left untouched.
bool CKeyboardPad::GetState(int32_t* value, int32_t item) {
  Poll();
  switch (item) {
    case 0:
      *value = pad_.lX;
      return true;
    case 1:
      *value = pad_.lY;
      return true;
    case 2:
      *value = 0;
      return false;
    default:
      if (item >= 6 && item <= 37) return (pad_.rgbButtons[item - 6] & 0x80) != 0;
      return false;
  }
}

void CKeyboardPad::SetKeyMap(int32_t key, int32_t slot) {
  // A key or slot out of range is ignored, and the map stays as it was.
  if (key < 0 || key >= 256 || slot < 0 || slot >= kInputSlots) return;
  key_map_[key] = slot;
}

// Several keys may share one slot: Return, Space and Z all press slot 4, and Escape and X press
// slot 5.
void CKeyboardPad::ResetKeyMap() {
  for (int32_t& s : key_map_) s = kSlotNone;
  key_map_[DIK_UP] = 0;
  key_map_[DIK_DOWN] = 1;
  key_map_[DIK_LEFT] = 2;
  key_map_[DIK_RIGHT] = 3;
  key_map_[DIK_RETURN] = 4;
  key_map_[DIK_SPACE] = 4;
  key_map_[DIK_Z] = 4;
  key_map_[DIK_ESCAPE] = 5;
  key_map_[DIK_X] = 5;
}

// ---- Devices.

namespace {

// Thresholds a third of the way from the centre to each end (divisions truncate toward zero).
void Thresholds(int32_t lo, int32_t hi, int32_t* low, int32_t* high) {
  // The sum is taken in 64 bits so that two large ends cannot overflow. For example, with lo 0 and
  // hi 65535, c is 32767, low is 32767 - 10922 = 21845 and high is 32767 + 10922 = 43689.
  int64_t c = (static_cast<int64_t>(lo) + hi) / 2;
  *low = static_cast<int32_t>(c - (c - lo) / 3);
  *high = static_cast<int32_t>(c + (hi - c) / 3);
}

}  // namespace

bool CInputDevice::Open(DinputManager* manager) {
  // A device that is already open, such as the keyboard entry, whose device is attached in
  // EnumDevices, returns true without being made again.
  if (device) return true;
  DRef<DinputJoystick> j = manager->CreateJoystick(&MainWindow(), instance);
  if (!j) return false;
  device = DRef<DinputDevice>::Convert(j);
  button_count = device->GetItemCount();
  // At most 32 buttons, matching the button slots 4 to 35 and the items 6 to 37 that Update reads.
  if (button_count > 32) button_count = 32;
  // A range that cannot be read becomes 0..0, so its thresholds are both 0: any negative reading
  // is low and any positive one is high.
  if (!device->GetRange(&x_low, &x_high, 0)) x_low = x_high = 0;
  if (!device->GetRange(&y_low, &y_high, 1)) y_low = y_high = 0;
  // The range is overwritten in place; from here on x_low, x_high, y_low and y_high hold the
  // thresholds.
  Thresholds(x_low, x_high, &x_low, &x_high);
  Thresholds(y_low, y_high, &y_low, &y_high);
  std::memset(state, 0, sizeof(state));
  // Three updates settle the state: a button held while the device opens gives no event.
  for (int i = 0; i < 3; ++i) Update();
  return true;
}

void CInputDevice::Update() {
  if (!device) return;
  device->Update();
  uint8_t before[kInputSlots];
  // The old state is kept only to work out changed[]. Changes from the previous Update that
  // GetEvent has not yet read are lost here.
  std::memcpy(before, state, sizeof(state));
  int32_t v = 0;
  // Each direction reads its axis again; a failed read leaves that direction off.
  bool ok = device->GetState(&v, 1);
  state[0] = ok && v < y_low;
  ok = device->GetState(&v, 1);
  state[1] = ok && v > y_high;
  ok = device->GetState(&v, 0);
  state[2] = ok && v < x_low;
  ok = device->GetState(&v, 0);
  state[3] = ok && v > x_high;
  for (uint32_t b = 0; b < button_count && b < 32; ++b)
    state[4 + b] = device->IsOn(static_cast<int32_t>(6 + b));
  for (int32_t i = 0; i < kInputSlots; ++i) changed[i] = state[i] != before[i];
  event_cursor = 0;
}

bool CInputDevice::GetSlotState(int32_t slot) const {
  return slot >= 0 && slot < kInputSlots && state[slot] != 0;
}

// Reports each changed slot once, in ascending order, as kind 1 for a press and 2 for a release,
// then returns false until the next Update.
bool CInputDevice::GetEvent(int32_t* slot, int32_t* kind) {
  while (event_cursor < kInputSlots) {
    int32_t i = event_cursor++;
    if (!changed[i]) continue;
    *slot = i;
    *kind = state[i] ? 1 : 2;
    return true;
  }
  return false;
}

bool CInputDevice::HasEvent() const {
  // Unlike GetEvent, this only looks ahead and does not move the cursor.
  for (int32_t i = event_cursor < 0 ? 0 : event_cursor; i < kInputSlots; ++i) {
    if (changed[i]) return true;
  }
  return false;
}

// ---- Manager.

bool CInputManager::Init() {
  // A second Init fails because DirectInput is already present. The pad must be opened before
  // EnumDevices, which attaches it as device 0.
  if (input_.HasDirectInput() || !input_.Init()) return false;
  if (!pad_.Open(&input_, &MainWindow())) return false;
  if (!EnumDevices()) return false;
  EngineMouseQueues().Reset();
  return true;
}

bool CInputManager::EnumDevices() {
  DRefList<DinputJoystickInfo> found;
  if (!input_.EnumJoysticks(&found)) return false;
  DRef<CInputDevice> keyboard;
  // The keyboard is always entry 0, so GetDevice(0), which the default device takes, is the
  // keyboard pad.
  keyboard.Alloc(1);
  keyboard->device.Attach(&pad_);
  std::strcpy(keyboard->name, "キーボード");
  keyboard->button_count = pad_.GetItemCount();
  devices_.PushBack(keyboard);
  for (auto it = found.Begin(); !(it == found.End()); it = it.Next()) {
    DRef<DinputJoystickInfo> info = it.Value();
    DRef<CInputDevice> d;
    d.Alloc(1);
    std::memcpy(d->name, info->name, sizeof(d->name));
    d->name[263] = 0;
    // Joysticks are only listed here; each is opened by Open on its first GetDevice.
    d->instance = info->instance;
    devices_.PushBack(d);
  }
  return true;
}

void CInputManager::Term() {
  devices_.Clear();
  pad_.Close();
  input_.Shutdown();
}

DRef<CInputDevice> CInputManager::FindDevice(int32_t index) {
  if (index < 0 || index >= GetDeviceCount()) return {};
  auto it = devices_.Begin();
  // Walks the list from its start, so the cost grows with the index.
  for (int32_t i = 0; i < index; ++i) it = it.Next();
  return it.Value();
}

DRef<CInputDevice> CInputManager::GetDevice(int32_t index) {
  DRef<CInputDevice> d = FindDevice(index);
  // An index out of range or a joystick that fails to open gives an empty reference.
  if (!d || !d->Open(&input_)) return {};
  return d;
}

const char* CInputManager::GetDeviceName(int32_t index) {
  DRef<CInputDevice> d = FindDevice(index);
  return d ? d->name : "";
}

bool CInputManager::HasKeyEvent() {
  DinputKeyboard* k = pad_.Keyboard();
  return k && k->HasEvent();
}

bool CInputManager::GetKeyEvent(int32_t* key, int32_t* kind) {
  DinputKeyboard* k = pad_.Keyboard();
  int32_t item = 0;
  uint32_t data = 0;
  if (!k || !k->GetEvent(&item, &data)) return false;
  *key = item;
  *kind = (data & 0x80) ? 1 : 2;
  return true;
}

bool CInputManager::IsKeyDown(int32_t key) {
  DinputKeyboard* k = pad_.Keyboard();
  return k && key >= 0 && key < 256 && k->IsOn(key);
}

void CInputManager::GetMousePos(int32_t* x, int32_t* y) {
  POINT p{0, 0};
  GetCursorPos(&p);
  HWND w = MainWindow().GetHandle();
  // Without a window handle, screen coordinates are returned.
  if (w) ScreenToClient(w, &p);
  *x = p.x;
  *y = p.y;
}

void CInputManager::PushMouseEvent(uint32_t kind, int32_t x, int32_t y) {
  EngineMouseQueues().PushMouseEvent(kind, x, y);
}
void CInputManager::ClearMouse() {
  EngineMouseQueues().ClearMouse();
}
bool CInputManager::HasMouseEvent() const {
  return EngineMouseQueues().HasMouseEvent();
}
bool CInputManager::PopMouseEvent(uint32_t* kind, int32_t* x, int32_t* y) {
  return EngineMouseQueues().PopMouseEvent(kind, x, y);
}

CInputManager& InputManager() {
  static CInputManager* m = new CInputManager;
  return *m;
}

DRef<CInputDevice>& DefaultInputDevice() {
  static DRef<CInputDevice>* d = new DRef<CInputDevice>;
  return *d;
}

namespace {

VmUnitHooks g_previous_hooks;
bool g_hooks_installed = false;

bool InitInputDefaults(uint32_t flags) {
  // Hooks form a chain: the hooks installed before run first, and their failure stops this unit's
  // step.
  if (g_previous_hooks.init_defaults && !g_previous_hooks.init_defaults(flags)) return false;
  DefaultInputDevice() = InputManager().GetDevice(0);
  return static_cast<bool>(DefaultInputDevice());
}
void ResetInputDefaults(uint32_t flags) {
  if (g_previous_hooks.reset_current_objects) g_previous_hooks.reset_current_objects(flags);
  ResetInputKeyMap();
}
void TermInputDefaults() {
  if (g_previous_hooks.term_defaults) g_previous_hooks.term_defaults();
  DefaultInputDevice().Release();
}

}  // namespace

bool StartInputUnit() {
  if (!InputManager().Init()) return false;
  // The hooks are installed once, and only after Init succeeds.
  if (!g_hooks_installed) {
    VmUnitHooks hooks;
    hooks.init_defaults = InitInputDefaults;
    hooks.reset_current_objects = ResetInputDefaults;
    hooks.term_defaults = TermInputDefaults;
    g_previous_hooks = SetVmUnitHooks(hooks);
    g_hooks_installed = true;
  }
  return true;
}
void StopInputUnit() {
  if (g_hooks_installed) {
    // Putting back the saved hooks unwinds this unit's link in the chain.
    SetVmUnitHooks(g_previous_hooks);
    g_previous_hooks = VmUnitHooks();
    g_hooks_installed = false;
  }
  // The default device is released before Term clears the device list that holds it.
  DefaultInputDevice().Release();
  InputManager().Term();
}
void ResetInputKeyMap() {
  InputManager().Pad().ResetKeyMap();
}
