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

// v clamped to the 32-bit range, its fraction dropped. Sums worked out in double stay exact for
// every result within 32 bits where an integer product (lines x line height) could pass 64 bits.
inline int32_t SaturateDouble(double v) {
  return v >= 2147483647.0 ? INT32_MAX : v <= -2147483648.0 ? INT32_MIN : static_cast<int32_t>(v);
}

// The two names are equal, ASCII case ignored.
inline bool IsName(const char* a, const char* b) {
  return DString::CompareNoCase(DString(a), DString(b)) == 0;
}

// The text starts with the prefix, ASCII case ignored.
inline bool StartsWithName(const char* text, const char* prefix) {
  const size_t n = std::strlen(prefix);
  if (std::strlen(text) < n) return false;
  return DString::CompareNoCaseN(DString(text), DString(prefix), static_cast<uint32_t>(n)) == 0;
}

// The first length bytes of the text copied into the buffer of capacity bytes, cut to fit and
// terminated; nothing for a null buffer or capacity 0. The two may overlap.
inline void CopyCut(char* buffer, size_t capacity, const char* text, size_t length) {
  if (!buffer || capacity == 0) return;
  if (length > capacity - 1) length = capacity - 1;
  if (length) std::memmove(buffer, text, length);
  buffer[length] = '\0';
}

// The text copied into the buffer of capacity bytes, cut to fit.
inline void CopyCut(char* buffer, size_t capacity, const char* text) {
  if (!text) text = "";
  CopyCut(buffer, capacity, text, std::strlen(text));
}

// A text line through the message output, without sound; true when it stopped because the
// current scenario is exiting or returning.
inline bool Say(const char* text, uint32_t flags) {
  return Handlers().ShowMessage(text, "", flags);
}

// A button for the slot's sprite under the name, and the removal of every button: through the
// handler table, where tests watch them.
inline void AddButton(int32_t slot, const char* name) {
  Handlers().RegisterButton(slot, name);
}
inline void RemoveButtons() {
  Handlers().ClearButtons();
}

// The sound effect at the path.
inline void PlaySe(const char* path) {
  Handlers().sePlay(path);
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
