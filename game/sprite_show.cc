// Display styles, showing and hiding sprites, the scene fade and the screen transition.
#include "game/sprite_show.h"

#include <cstring>
#include <vector>

#include "base/dstring.h"
#include "game/common.h"
#include "game/engine_api.h"
#include "game/error_report.h"
#include "game/sprite.h"
#include "game/timer.h"
#include "game/tokenizer.h"
#include "game/wipe.h"

namespace {

// A style word with the bits it sets and the bits it clears, so that within a group the latest
// word wins.
struct StyleWord {
  const char* word;
  uint32_t set;
  uint32_t clear;
};

// Each clear mask holds the other words of the same group. For example, "left" sets 0x01 and
// clears 0x06 (right and center), and "rotatenone" sets 0x40 and clears 0x380, the other three
// rotation bits.
constexpr StyleWord kStyleWords[] = {
    {"show", 0x400, 0x800},         {"hide", 0x800, 0x400},         {"left", 0x01, 0x06},
    {"center", 0x04, 0x03},         {"right", 0x02, 0x05},          {"top", 0x08, 0x30},
    {"middle", 0x20, 0x18},         {"bottom", 0x10, 0x28},         {"rotatenone", 0x40, 0x380},
    {"rotatex", 0x80, 0x340},       {"rotatey", 0x100, 0x2C0},      {"rotatez", 0x200, 0x1C0},
    {"backnormal", 0x1000, 0x2000}, {"backhide", 0x2000, 0x1000},   {"wipefade", 0x4000, 0x8000},
    {"wipenofade", 0x8000, 0x4000}, {"wipehide", 0x10000, 0x20000}, {"wipenohide", 0x20000, 0x10000},
    {"cache", 0x40000, 0x80000},    {"nocache", 0x80000, 0x40000},
};

// Styles of the four sprite classes 0..3. sprGetClassStyle reports only the kept bits of these.
uint32_t g_class_styles[4] = {};
// Length in ms of the scene fade. A value of zero or below makes sprBeginScene do nothing.
int32_t g_transition_time = 300;
char g_default_wipe[256] = "";
// Set by sprBeginScene once something has faded out, and cleared by sprEndScene.
bool g_scene_pending = false;

constexpr uint32_t kKeptClassBits = kStyleBackHide | kStyleWipeFade | kStyleWipeHide;

// A kNoSprite (120) or negative slot is never valid, so the helpers below do nothing for it.
bool Valid(int32_t slot) {
  return slot >= 0 && slot < kSpriteSlots && (Sprite(slot).flags & kSpriteValid);
}

bool Realized(int32_t slot) {
  return Valid(slot) && (Sprite(slot).flags & kSpriteRealized);
}

// The three pairs that a sprite or class style keeps from a parsed word.
uint32_t ApplyKeptPairs(uint32_t style, uint32_t flags) {
  // In each pair the negative word wins when both bits are present. Every other bit of flags
  // (alignment, rotation, show/hide, cache) leaves the style untouched.
  if (flags & kStyleBackNormal) {
    style &= ~kStyleBackHide;
  } else if (flags & kStyleBackHide) {
    style |= kStyleBackHide;
  }
  if (flags & kStyleWipeNoFade) {
    style &= ~kStyleWipeFade;
  } else if (flags & kStyleWipeFade) {
    style |= kStyleWipeFade;
  }
  if (flags & kStyleWipeNoHide) {
    style &= ~kStyleWipeHide;
  } else if (flags & kStyleWipeHide) {
    style |= kStyleWipeHide;
  }
  return style;
}

// Every engine sprite of a realised sprite.
template <class F>
void ForEachEngineSprite(int32_t slot, F f) {
  // Does nothing for a sprite that is invalid or not realised, and skips sub-sprites that hold no
  // engine sprite.
  if (!Realized(slot)) return;
  DSprite& s = Sprite(slot);
  for (int32_t i = 0; i < s.count; ++i)
    if (s.subs[i].sprite) f(s.subs[i].sprite->handle);
}

void SetAlpha(int32_t slot, float alpha) {
  ForEachEngineSprite(slot, [&](ApiHandle* sprite) {
    // The alpha is set on all four corners alike.
    for (int corner = 0; corner < 4; ++corner) g_engine.ovtsSetSpriteColorA(sprite, corner, alpha);
  });
}

// The fraction of total elapsed, capped at 1; e.g. t = 150 of total = 300 gives 0.5. Callers loop
// only while t < total, so total is above zero here.
float Progress(uint32_t t, int64_t total) {
  const float p = static_cast<float>(t) / static_cast<float>(total);
  return p > 1.0f ? 1.0f : p;
}

// Back to the even level, no wipe, full alpha.
void ResetTransitionState(int32_t slot) {
  ForEachEngineSprite(slot, [](ApiHandle* sprite) {
    g_engine.ovtsSetSpriteWipe(sprite, nullptr, 0);
    for (int corner = 0; corner < 4; ++corner) g_engine.ovtsSetSpriteColorA(sprite, corner, 1.0f);
    // Clearing bit 0 drops the odd level that PrepareForWipe gives an incoming sprite.
    g_engine.ovtsSetSpriteLevel(sprite, g_engine.ovtsGetSpriteLevel(sprite) & ~1);
  });
}

void PrepareForWipe(int32_t slot, bool odd, ApiHandle* mask, int32_t direction) {
  ForEachEngineSprite(slot, [&](ApiHandle* sprite) {
    // Engine levels are twice the sprite level, so the even value is the base. An incoming sprite
    // at base + 1 draws just above outgoing sprites of the same level.
    const int32_t even = g_engine.ovtsGetSpriteLevel(sprite) & ~1;
    g_engine.ovtsSetSpriteLevel(sprite, odd ? even + 1 : even);
    if (mask) g_engine.ovtsSetSpriteWipe(sprite, mask, direction);
  });
}

}  // namespace

void sprInit() {
  sprSetDefaultLevel(16);
  g_transition_time = 300;
  g_default_wipe[0] = '\0';
  sprSetDefaultTrans("");
  g_scene_pending = false;
  for (int c = 0; c < 4; ++c) g_class_styles[c] = 0;
  // Class 2 starts out hiding as background: class-3 changes take it away.
  g_class_styles[2] = kStyleBackHide;
}

void sprSetTransitionTime(int32_t ms) {
  g_transition_time = ms;
}

void sprSetDefaultWipe(const char* name) {
  DStrCopyToCharBoundary(name, g_default_wipe, sizeof(g_default_wipe));
}

bool sprScenePending() {
  return g_scene_pending;
}

uint32_t ParseDisplayStyle(const char* text, uint32_t flags) {
  // A null text counts as empty and returns flags unchanged.
  const char* cursor = text ? text : "";
  for (;;) {
    SkipBlanks(cursor);
    char word[256];
    size_t length = 0;
    // A word runs up to a blank or the end of the text. The cursor is put back before the blank so
    // that SkipBlanks consumes it.
    for (;;) {
      const char* before = cursor;
      const CharCode c = ReadChar(cursor);
      if (c == 0) break;
      if (IsBlank(c)) {
        cursor = before;
        break;
      }
      PutChar(word, sizeof(word), length, c);
    }
    word[length] = '\0';
    // An empty word means the text is used up.
    if (length == 0) return flags;
    bool known = false;
    for (const StyleWord& k : kStyleWords) {
      if (!IsName(word, k.word)) continue;
      // For example, flags 0x401 ("show left") followed by "right" gives (0x401 & ~0x05) | 0x02 =
      // 0x402.
      flags = (flags & ~k.clear) | k.set;
      known = true;
      break;
    }
    if (!known) ScriptError("表示スタイル \"%s\" を認識できません。", word);
  }
}

void sprSetDisplayFlags(int32_t slot, uint32_t flags) {
  if (!Valid(slot)) return;
  // Only the background, fade and wipe-hide pairs reach the sprite's style.
  Sprite(slot).style = ApplyKeptPairs(Sprite(slot).style, flags);
}

void sprSetClassStyle(int32_t sprite_class, const char* style) {
  if (sprite_class < 0 || sprite_class > 3) ScriptError("スプライトクラス(%d)の指定が異常です", sprite_class);
  // The words are parsed from zero, and only their kept pairs change the class style. A class
  // outside 0..3 is a script error.
  g_class_styles[sprite_class] = ApplyKeptPairs(g_class_styles[sprite_class], ParseDisplayStyle(style, 0));
}

uint32_t sprGetClassStyle(int32_t sprite_class) {
  if (sprite_class < 0 || sprite_class > 3) ScriptError("スプライトクラス(%d)の指定が異常です", sprite_class);
  return g_class_styles[sprite_class] & kKeptClassBits;
}

void sprShow(int32_t slot, int32_t replaced, const char* wipe) {
  // A sprite that is already realised is left as it is.
  if (!Valid(slot) || (Sprite(slot).flags & kSpriteRealized)) return;
  // For a scene-hidden sprite, sprHide only clears the flag, so the sprite then comes in through
  // the wipe like a hidden one.
  if (Sprite(slot).flags & kSpriteSceneHidden) sprHide(slot, "none");
  DSprite& s = Sprite(slot);
  s.timer = -1;
  // Every sub-sprite restarts at cell 0 of its current set before it is drawn.
  for (int32_t i = 0; i < s.count; ++i) {
    s.subs[i].cur_cell = 0;
    sprApplyCell(s.subs[i]);
  }
  // The sprite comes in, replaced goes out, and the sprite itself owns the transition.
  RenderScreenTransition(slot, replaced, wipe, slot);
  // The animation is scheduled only if the slot is still valid after the transition.
  if (Valid(slot)) sprScheduleAnim(slot);
}

void sprHide(int32_t slot, const char* wipe) {
  if (!Valid(slot)) return;
  DSprite& s = Sprite(slot);
  // A sprite that is neither realised nor scene-hidden has nothing to hide.
  if (!(s.flags & (kSpriteRealized | kSpriteSceneHidden))) return;
  RemoveTimerEvent(s.timer);
  s.timer = -1;
  // A scene-hidden sprite is already off the screen, so clearing the flag is enough and no
  // transition runs.
  if (s.flags & kSpriteSceneHidden) {
    s.flags &= ~kSpriteSceneHidden;
    return;
  }
  // Hiding is a transition with nothing coming in.
  RenderScreenTransition(kNoSprite, slot, wipe, slot);
}

void sprBeginScene() {
  if (g_transition_time <= 0) return;
  std::vector<int32_t> candidates;
  for (int32_t slot = 0; slot < kSpriteSlots; ++slot)
    if (Realized(slot) && (Sprite(slot).style & kStyleWipeFade) && !(Sprite(slot).flags & kSpriteSceneHidden))
      candidates.push_back(slot);
  if (candidates.empty()) return;
  ResetStopwatch();
  uint32_t t = 0;
  // Alpha falls from 1 toward 0 over the transition time, with one redraw per step.
  while (static_cast<int64_t>(t) < g_transition_time) {
    const float a = Progress(t, g_transition_time);
    for (int32_t slot : candidates) SetAlpha(slot, 1.0f - a);
    sprRender();
    t = GetStopwatchTime();
  }
  // Wipe-hide sprites are hidden outright with full alpha restored. The others are unrealised and
  // marked scene-hidden, so sprEndScene brings them back.
  for (int32_t slot : candidates) {
    if (!Valid(slot)) continue;
    if (Sprite(slot).style & kStyleWipeHide) {
      SetAlpha(slot, 1.0f);
      sprHide(slot, "none");
    } else {
      sprRealize(slot, false);
      Sprite(slot).flags |= kSpriteSceneHidden;
    }
  }
  // Set only when at least one sprite faded.
  g_scene_pending = true;
}

void sprEndScene() {
  if (!g_scene_pending) return;
  g_scene_pending = false;
  std::vector<int32_t> hidden;
  for (int32_t slot = 0; slot < kSpriteSlots; ++slot)
    if (Valid(slot) && (Sprite(slot).flags & kSpriteSceneHidden)) hidden.push_back(slot);
  if (hidden.empty()) return;
  // The sprites are realised again and fade in from alpha 0. If the time is now zero or below, the
  // loop is skipped and they appear at full alpha below.
  for (int32_t slot : hidden) sprRealize(slot, true);
  ResetStopwatch();
  uint32_t t = 0;
  while (static_cast<int64_t>(t) < g_transition_time) {
    const float a = Progress(t, g_transition_time);
    for (int32_t slot : hidden) SetAlpha(slot, a);
    sprRender();
    t = GetStopwatchTime();
  }
  for (int32_t slot : hidden) {
    SetAlpha(slot, 1.0f);
    if (Valid(slot)) Sprite(slot).flags &= ~kSpriteSceneHidden;
  }
}

void RenderScreenTransition(int32_t incoming, int32_t outgoing, const char* wipe, int32_t owner) {
  const bool has_in = Valid(incoming);
  const bool has_out = Valid(outgoing);
  // An invalid side becomes kNoSprite, so the realise and wipe helpers ignore it.
  if (!has_in) incoming = kNoSprite;
  if (!has_out) outgoing = kNoSprite;
  char name[256];
  // A null or empty wipe takes the default wipe, and "none" means an instant change.
  DStrCopyToCharBoundary(wipe && wipe[0] ? wipe : g_default_wipe, name, sizeof(name));
  if (IsName(name, "none")) name[0] = '\0';
  // The class comes from the incoming sprite, else the outgoing one, else 1. Class 3 is the
  // background change.
  const int32_t change_class = has_in    ? Sprite(incoming).sprite_class
                               : has_out ? Sprite(outgoing).sprite_class
                                         : 1;

  // With no wipe, the switch is immediate. An incoming class-3 sprite hides every other back-hide
  // sprite, and any incoming sprite hides every valid wipe-hide sprite.
  if (name[0] == '\0') {
    if (has_in) sprRealize(incoming, true);
    if (has_out) sprRealize(outgoing, false);
    if (has_in) {
      if (change_class == 3)
        for (int32_t slot = 0; slot < kSpriteSlots; ++slot)
          if (slot != owner && Valid(slot) && (Sprite(slot).style & kStyleBackHide)) sprHide(slot, "none");
      for (int32_t slot = 0; slot < kSpriteSlots; ++slot)
        if (Valid(slot) && (Sprite(slot).style & kStyleWipeHide)) sprHide(slot, "none");
    }
    return;
  }
  if (!has_in && !has_out) return;

  DWipe& entry = GetWipe(name);
  // Holding the resource keeps the mask handle alive until the function returns.
  const DRef<DWipeRes> mask_res = entry.wipe;  // held for the whole transition
  ApiHandle* mask = mask_res ? mask_res->handle : nullptr;
  const int64_t total = entry.time;
  const uint32_t after_wait = entry.after_wait;

  // The scene fade should see the outgoing sprite drawn and the incoming one not yet drawn.
  sprRealize(incoming, false);
  sprRealize(outgoing, true);
  sprBeginScene();
  // When only hiding and the scene fade already took the outgoing sprite away, the owner is simply
  // hidden.
  if (!has_in && !Realized(outgoing)) {
    sprHide(owner, "none");
    return;
  }
  std::vector<int32_t> companions;
  // Other realised wipe-hide sprites are gathered to leave together with the outgoing sprite.
  for (int32_t slot = 0; slot < kSpriteSlots; ++slot)
    if (slot != owner && Realized(slot) && (Sprite(slot).style & kStyleWipeHide)) companions.push_back(slot);

  DRef<DImageRes> picture;
  DRef<DSpriteRes> picture_sprite;
  bool out_drawn;
  // For a class-3 change, the rendered screen is captured at screen size and shown as a sprite at
  // the level of the outgoing (else incoming) sprite. The old screen stays visible while the
  // back-hide sprites and the outgoing sprite are removed, so the outgoing sprite is not drawn
  // separately.
  if (change_class == 3) {
    g_engine.ovtsRender();
    picture = CreateDynamicImageRes(GetScreenWidth(), GetScreenHeight());
    g_engine.ovtsGetRenderImage(picture->handle);
    g_engine.ovtsIsImageLost(picture->handle);
    const int32_t level = has_out ? Sprite(outgoing).level : Sprite(incoming).level;
    picture_sprite = CreateSpriteRes(picture, static_cast<int32_t>(int64_t{2} * level), 1);
    for (int32_t slot = 0; slot < kSpriteSlots; ++slot)
      if (slot != owner && Valid(slot) && (Sprite(slot).style & kStyleBackHide)) sprHide(slot, "none");
    sprRealize(outgoing, false);
    out_drawn = false;
  } else {
    out_drawn = Realized(outgoing);
  }
  if (has_in) {
    sprRealize(incoming, true);
    // Incoming sprites take the odd level and wipe direction 1. The outgoing sprite and companions
    // keep the even level and direction 0.
    PrepareForWipe(incoming, true, mask, 1);
  }
  if (out_drawn) {
    sprRealize(outgoing, true);
    PrepareForWipe(outgoing, false, mask, 0);
  }
  for (int32_t slot : companions) {
    sprRealize(slot, true);
    PrepareForWipe(slot, false, mask, 0);
  }

  ResetStopwatch();
  uint32_t t = 0;
  while (static_cast<int64_t>(t) < total) {
    // The transition ends early if the captured picture is lost.
    if (picture && g_engine.ovtsIsImageLost(picture->handle)) break;
    const float p = Progress(t, total);
    // A mask drives the wipe level; without a mask, the incoming sprite fades in while the
    // outgoing sprite and companions fade out.
    if (mask) {
      g_engine.ovtsSetWipeLevel(mask, p);
    } else {
      SetAlpha(incoming, p);
      if (out_drawn) SetAlpha(outgoing, 1.0f - p);
      for (int32_t slot : companions) SetAlpha(slot, 1.0f - p);
    }
    sprRender();
    t = GetStopwatchTime();
  }
  picture_sprite.Release();
  picture.Release();

  // Each sprite returns to its even level, no wipe and full alpha. The incoming sprite stays
  // realised, the outgoing one is unrealised and the companions are hidden.
  if (has_in) {
    ResetTransitionState(incoming);
    sprRealize(incoming, true);
  }
  if (out_drawn) {
    ResetTransitionState(outgoing);
    sprRealize(outgoing, false);
  }
  for (int32_t slot : companions) {
    ResetTransitionState(slot);
    sprHide(slot, "none");
  }
  // One final redraw, then the wipe's after-wait.
  sprRender();
  WaitFor(after_wait, nullptr, 0);
}
