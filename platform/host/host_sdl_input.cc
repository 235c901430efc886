// Joysticks of the SDL host: SDL's joystick events feed the DirectInput hub. Axes become
// 0..65535, hats POV angles, names cp932. Without joystick support none is attached.
#include <map>

#include "platform/dinput/dinput.h"
#include "platform/host/host_sdl_internal.h"

namespace orvane::host {
namespace {

// An opened SDL joystick and the id the DirectInput hub gave it when it was attached.
struct Open {
  SDL_Joystick* joystick;
  int hub_id;
};
// Keyed by SDL's instance id, which every joystick event carries in its which field.
std::map<SDL_JoystickID, Open> g_open;

// SDL hat positions as POV angles in hundredths of a degree clockwise from up (SDL_HAT_RIGHTDOWN
// gives 13500, 135 degrees); centred, or any other value, gives 0xFFFFFFFF.
DWORD HatToPov(Uint8 hat) {
  switch (hat) {
    case SDL_HAT_UP:
      return 0;
    case SDL_HAT_RIGHTUP:
      return 4500;
    case SDL_HAT_RIGHT:
      return 9000;
    case SDL_HAT_RIGHTDOWN:
      return 13500;
    case SDL_HAT_DOWN:
      return 18000;
    case SDL_HAT_LEFTDOWN:
      return 22500;
    case SDL_HAT_LEFT:
      return 27000;
    case SDL_HAT_LEFTUP:
      return 31500;
    default:
      return 0xFFFFFFFFu;
  }
}

// Events of a joystick not in g_open go to hub id 0.
int HubId(SDL_JoystickID which) {
  auto it = g_open.find(which);
  return it == g_open.end() ? 0 : it->second.hub_id;
}

}  // namespace

void SdlJoystickInit() {
  SDL_InitSubSystem(SDL_INIT_JOYSTICK);  // a failure only means no joysticks
}

// Each joystick is detached from the hub before SDL closes it; the subsystem is quit only when its
// init succeeded.
void SdlJoystickQuit() {
  for (auto& [which, o] : g_open) {
    dinput::HubDetachJoystick(o.hub_id);
    SDL_JoystickClose(o.joystick);
  }
  g_open.clear();
  if (SDL_WasInit(SDL_INIT_JOYSTICK)) SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
}

// True for every joystick event, even one that changes nothing, so the caller knows it was handled
// here.
bool SdlJoystickEvent(const SDL_Event& e) {
  switch (e.type) {
    case SDL_JOYDEVICEADDED: {
      SDL_Joystick* j = SDL_JoystickOpen(e.jdevice.which);
      if (!j) return true;
      SDL_JoystickID which = SDL_JoystickInstanceID(j);
      // An instance already attached is not attached a second time.
      if (g_open.count(which)) return true;
      const char* name = SDL_JoystickName(j);
      std::string cp932 = Utf8ToCp932(name ? name : "");
      int axes = SDL_JoystickNumAxes(j), buttons = SDL_JoystickNumButtons(j), hats = SDL_JoystickNumHats(j);
      int id = dinput::HubAttachJoystick(cp932.c_str(), axes, buttons, hats);
      g_open[which] = {j, id};
      // Seeds the hub with the current positions of at most six axes, shifting SDL's -32768..32767
      // by 32768: a centred 0 becomes 32768.
      for (int a = 0; a < axes && a < 6; ++a)
        dinput::HubJoystickAxis(id, a, SDL_JoystickGetAxis(j, a) + 32768);
      return true;
    }
    case SDL_JOYDEVICEREMOVED: {
      auto it = g_open.find(e.jdevice.which);
      if (it != g_open.end()) {
        dinput::HubDetachJoystick(it->second.hub_id);
        SDL_JoystickClose(it->second.joystick);
        g_open.erase(it);
      }
      return true;
    }
    case SDL_JOYAXISMOTION:
      dinput::HubJoystickAxis(HubId(e.jaxis.which), e.jaxis.axis, e.jaxis.value + 32768);
      return true;
    case SDL_JOYBUTTONDOWN:
    case SDL_JOYBUTTONUP:
      dinput::HubJoystickButton(HubId(e.jbutton.which), e.jbutton.button, e.type == SDL_JOYBUTTONDOWN);
      return true;
    case SDL_JOYHATMOTION:
      dinput::HubJoystickPov(HubId(e.jhat.which), e.jhat.hat, HatToPov(e.jhat.value));
      return true;
    default:
      return false;
  }
}

}  // namespace orvane::host
