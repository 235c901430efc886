// Display styles, showing and hiding game sprites through screen transitions, the scene fade and
// the screen transition itself: the part of the game sprite table (sprite.h) that decides how
// sprites appear and leave.
#pragma once

#include <cstdint>

// The settings of showing: default level 16, transition time 300 ms, no default wipe or
// transparency, no scene pending, class 2 hiding behind the background and the other classes plain.
void sprInit();
void sprSetTransitionTime(int32_t ms);
void sprSetDefaultWipe(const char* name);

// Display styles, showing and hiding.
uint32_t ParseDisplayStyle(const char* text, uint32_t flags);
void sprSetDisplayFlags(int32_t slot, uint32_t flags);
void sprSetClassStyle(int32_t sprite_class, const char* style);
uint32_t sprGetClassStyle(int32_t sprite_class);
void sprShow(int32_t slot, int32_t replaced, const char* wipe);
void sprHide(int32_t slot, const char* wipe);
void sprBeginScene();
void sprEndScene();
bool sprScenePending();

// The screen transition from the outgoing to the incoming sprite (either may be kNoSprite)
// through the named wipe; owner is the slot being shown or hidden.
void RenderScreenTransition(int32_t incoming, int32_t outgoing, const char* wipe, int32_t owner);
