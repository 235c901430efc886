// Small helpers shared by the game's units: saturating narrowing, ASCII case-insensitive name
// comparisons, texts copied into fixed buffers, a text line and an effect through the handler
// table, removing a sprite, and whether the current scenario is stopping.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/dstring.h"
#include "game/handlers.h"
#include "game/scenario.h"
#include "game/sprite.h"
#include "game/tokenizer.h"

// v clamped to the 32-bit range.
inline int32_t Saturate(int64_t v) {
  return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v);
}

// The two names are equal, ASCII case ignored.
inline bool IsName(const char* a, const char* b) {
  return DStrCompareNoCase(DString(a), DString(b)) == 0;
}

// The text starts with the prefix, ASCII case ignored.
inline bool StartsWithName(const char* text, const char* prefix) {
  const size_t n = std::strlen(prefix);
  if (std::strlen(text) < n) return false;
  return DStrCompareNoCaseN(DString(text), DString(prefix), static_cast<uint32_t>(n)) == 0;
}

// The text copied into the buffer of capacity bytes, cut to fit.
inline void CopyCut(char* buffer, size_t capacity, const char* text) {
  DStrCopyTo(DString(text), buffer, capacity);
}

// A text line through the message output, without sound; true when it stopped because the
// current scenario is exiting or returning.
inline bool Say(const char* text, uint32_t flags) {
  return Need(Handlers().ShowMessage, "ShowMessage")(text, nullptr, flags);
}

// The sound effect at the path.
inline void PlaySe(const char* path) {
  Need(Handlers().sePlay, "sePlay")(path);
}

// Hides the slot's sprite through the wipe and destroys it; nothing when the slot is empty.
inline void RemoveSprite(int32_t slot, const char* wipe) {
  if (!sprIsValid(slot)) return;
  sprHide(slot, wipe);
  sprDestroy(slot);
}

// The current scenario is exiting or returning.
inline bool Stopping() {
  const DScenario* s = CurrentScenario();
  return s && (s->exit_request || s->return_request);
}
