// Motions: the motion file reader, the four motion slots and their timer events.
#include "game/motion.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "game/common.h"
#include "game/engine_api.h"
#include "game/error_report.h"
#include "game/resource.h"
#include "game/scenario.h"
#include "game/sprite.h"
#include "game/timer.h"
#include "game/tokenizer.h"
#include "platform/mm/mmsystem.h"

namespace {

// Each slot holds its events sorted by start time, their count, the timeGetTime value at load and
// the pending timer id (-1 when none). A count of 0 marks the slot as free for sprLoadMotion.
DMotionSlot g_slots[kMotionSlots];

constexpr size_t kItemSize = 1024;  // a line holds at most 1023 bytes

// from + nearest((to - from) x f), ties to even, without overflow.
int32_t Interpolate(int32_t from, int32_t to, float f) {
  // The difference is taken in 64 bits and then in double, so even the widest int32 span cannot
  // overflow. Saturate then brings the sum back to int32. Example: from 10, to 20, f 0.25 gives a
  // step of 2.5, nearbyint rounds it to 2 (ties to even), so the result is 12.
  const double step = std::nearbyint(static_cast<double>(int64_t{to} - from) * static_cast<double>(f));
  return Saturate(static_cast<int64_t>(from + step));
}

const char* KindName(int32_t kind) {
  // Any kind that is neither position nor rotation is named "@size"; the name only feeds error
  // texts.
  return kind == DMotionEvent::kPos ? "@pos" : kind == DMotionEvent::kRot ? "@rot" : "@size";
}

// This only forgets the timer id and does not remove the timer; MotClearAll removes it first.
void EmptySlot(DMotionSlot& slot) {
  slot.count = 0;
  slot.events.Release();
  slot.timer = -1;
}

// Reads one statement line into the event; false for a line with no item.
bool ReadStatement(const char* name, const char* line, int32_t base, DMotionEvent& event) {
  char item[kItemSize], value[kItemSize];
  const char* cursor = line;
  bool end = false;
  // The first item is the statement word; a line with neither item nor value is a blank line and
  // gives no event.
  ReadOption(cursor, item, sizeof(item), value, sizeof(value), end, 0);
  if (item[0] == '\0' && value[0] == '\0') return false;
  if (IsName(item, "@pos")) {
    event.kind = DMotionEvent::kPos;
  } else if (IsName(item, "@rot")) {
    event.kind = DMotionEvent::kRot;
    // The rotation style stays none unless a style option is given.
    event.rotation = kStyleRotateNone;
  } else if (IsName(item, "@size")) {
    event.kind = DMotionEvent::kSize;
    // -1 marks a width or height that was not given; it is filled from the sprite's size once the
    // line is read.
    event.to_x = event.to_y = -1;
  } else {
    ScriptError("モーションファイル\"%s\"に不正な定義文\"%s\"が存在します", name, item);
  }
  // Counts how many of the leading start-time and sprite items have been taken.
  int positional = 0;
  int32_t number = 0;
  while (!end) {
    ReadOption(cursor, item, sizeof(item), value, sizeof(value), end, 0);
    if (item[0] == '\0' && value[0] == '\0') continue;  // blanks before the end of the line
    // The first two items are the start time and the sprite, whatever they are called.
    if (positional == 0) {
      // The item itself, not its value, is read as the number.
      event.start = ToInt(item);
      ++positional;
      continue;
    }
    if (positional == 1) {
      number = ToInt(item);
      ++positional;
      continue;
    }
    bool known = true;
    switch (event.kind) {
      case DMotionEvent::kPos:
        if (IsName(item, "x")) {
          event.to_x = ToInt(value);
        } else if (IsName(item, "y")) {
          event.to_y = ToInt(value);
        } else if (IsName(item, "span")) {
          event.span = ToInt(value);
        } else {
          known = false;
        }
        break;
      case DMotionEvent::kRot:
        if (IsName(item, "pivx")) {
          event.pivot_x = ToFloat(value);
        } else if (IsName(item, "pivy")) {
          event.pivot_y = ToFloat(value);
        } else if (IsName(item, "deg")) {
          event.to_angle = ToFloat(value);
        } else if (IsName(item, "style")) {
          // Only the rotation bits of the parsed display style are kept.
          event.rotation = ParseDisplayStyle(value, 0) & kStyleRotation;
        } else if (IsName(item, "span")) {
          event.span = ToInt(value);
        } else {
          known = false;
        }
        break;
      default:
        if (IsName(item, "w")) {
          event.to_x = ToInt(value);
        } else if (IsName(item, "h")) {
          event.to_y = ToInt(value);
        } else if (IsName(item, "span")) {
          event.span = ToInt(value);
        } else {
          known = false;
        }
        break;
    }
    if (!known)
      ScriptError("モーションファイル\"%s\"の定義文%sに不正なオプション\"%s\"が存在します", name,
                  KindName(event.kind), item);
  }
  if (positional < 1) ScriptError("モーションファイル\"%s\"の定義文に実行開始時間が指定されていない", name);
  if (positional < 2) ScriptError("モーションファイル\"%s\"の定義文にスプライト番号が指定されていない", name);
  // base and number are summed in 64 bits so the range check sees the true sum. Example: base 10,
  // number 3 gives sprite slot 13.
  const int64_t slot = int64_t{base} + number;
  if (slot < 0 || slot >= kSpriteSlots || !(Sprite(static_cast<int32_t>(slot)).flags & kSpriteValid))
    ScriptError("モーションファイル\"%s\"で指定されたスプライト%dは有効ではない", name, number);
  event.sprite = static_cast<int32_t>(slot);
  // A missing w or h keeps the sprite's size at reading time. Example: "@size 0 3 w=50" changes
  // only the width.
  if (event.kind == DMotionEvent::kSize) {
    const DSprite& s = Sprite(event.sprite);
    if (event.to_x < 0) event.to_x = s.w;
    if (event.to_y < 0) event.to_y = s.h;
  }
  return true;
}

// The elapsed time of the slot's motion; a start time is due when it is not after it.
int64_t Elapsed(const DMotionSlot& slot) {
  // The subtraction is done in uint32, so a wrap of timeGetTime still gives the true gap. Example:
  // start 0xFFFFFF00 and now 0x100 gives 512 ms.
  return static_cast<uint32_t>(timeGetTime() - slot.start);
}

// Start values are taken at the event's first play, not at load, so a motion runs from wherever
// the sprite stands when its start time comes.
void TakeStartValues(DMotionEvent& e) {
  const DSprite& s = Sprite(e.sprite);
  switch (e.kind) {
    case DMotionEvent::kPos:
      e.from_x = s.req_x;
      e.from_y = s.req_y;
      break;
    case DMotionEvent::kRot:
      e.from_angle = s.angle;
      break;
    case DMotionEvent::kSize:
      e.from_x = s.w;
      e.from_y = s.h;
      break;
    default:
      FatalError("[sprLoadMotion] そのコマンド種類は実装されていない");
  }
}

// Plays one due event; true when it reached its end.
bool Play(DMotionEvent& e, int64_t t) {
  // Once t reaches the span the event snaps to its target; a span of 0 or less does so at its
  // first play. Example: t 250 with span 1000 gives f 0.25.
  const bool last = t >= e.span;
  const float f = last ? 1.0f : static_cast<float>(t) / static_cast<float>(e.span);
  const DSprite& s = Sprite(e.sprite);
  switch (e.kind) {
    case DMotionEvent::kPos:
      if (last) {
        // The last step sets the exact target rather than an interpolated value.
        sprSetPos(e.sprite, e.to_x, e.to_y, s.style);
      } else {
        sprSetPos(e.sprite, Interpolate(e.from_x, e.to_x, f), Interpolate(e.from_y, e.to_y, f), s.style);
      }
      break;
    case DMotionEvent::kRot: {
      // In double, so a wide turn between finite angles never overflows to infinity.
      const float angle =
          last ? e.to_angle
               : static_cast<float>(e.from_angle + (static_cast<double>(e.to_angle) - e.from_angle) * f);
      sprSetRotation(e.sprite, e.pivot_x, e.pivot_y, angle, e.rotation);
      break;
    }
    case DMotionEvent::kSize:
      if (last) {
        sprSetSize(e.sprite, e.to_x, e.to_y);
      } else {
        sprSetSize(e.sprite, Interpolate(e.from_x, e.to_x, f), Interpolate(e.from_y, e.to_y, f));
      }
      break;
    default:
      FatalError("[_MotEvent] 未実装のコマンド");
  }
  // The caller marks the event done when this returns true.
  return last;
}

}  // namespace

void ResetMotionGlobals() {
  // Unlike MotClearAll, this leaves any pending timer events in place.
  for (DMotionSlot& slot : g_slots) EmptySlot(slot);
}

void MotClearAll() {
  for (DMotionSlot& slot : g_slots) {
    // The timer goes before EmptySlot, which forgets its id.
    RemoveTimerEvent(slot.timer);
    EmptySlot(slot);
  }
}

// Events of the sprite are marked done; MotSchedule skips them and frees a slot that has no live
// events left.
void MotEndSprite(int32_t sprite) {
  for (DMotionSlot& slot : g_slots)
    for (int32_t i = 0; i < slot.count; ++i)
      if (slot.events[i].sprite == sprite) slot.events[i].sprite = kNoSprite;
}

const DMotionSlot& MotionSlot(int32_t slot) {
  // The index must lie in 0..kMotionSlots-1.
  return g_slots[slot];
}

void MotSchedule(int32_t index) {
  DMotionSlot& slot = g_slots[index];
  // The next wake-up is the nearest start among live events; an event already running counts as
  // due, so the timer fires again with no delay each round while it animates. Example: elapsed 300
  // with starts 100 and 500 gives delays 0 and 200, so next is 0.
  const int64_t elapsed = Elapsed(slot);
  int64_t next = -1;
  for (int32_t i = 0; i < slot.count; ++i) {
    const DMotionEvent& e = slot.events[i];
    if (e.sprite == kNoSprite) continue;
    // Signed 64-bit compare: a negative start is due at once.
    const int64_t d = e.start <= elapsed ? 0 : e.start - elapsed;
    if (next < 0 || d < next) next = d;
  }
  // With no live event left the slot is freed, which also ends the wait loop of sprLoadMotion.
  if (next < 0) {
    EmptySlot(slot);
    return;
  }
  // The timer argument is the slot index, which MotEvent reads back.
  slot.timer = AddTimerEvent(&MotEvent, static_cast<uint32_t>(index), static_cast<uint32_t>(next));
}

void MotEvent(uint32_t argument) {
  // Arguments outside the slot range are ignored.
  if (argument >= static_cast<uint32_t>(kMotionSlots)) return;
  const int32_t index = static_cast<int32_t>(argument);
  DMotionSlot& slot = g_slots[index];
  // The timer has fired, so its id is cleared before anything can schedule a new one.
  slot.timer = -1;
  if (slot.count == 0) return;
  // The events stay alive through the calls below even if the slot is emptied meanwhile.
  const DRef<DMotionEvent> events = slot.events;
  const int32_t count = slot.count;
  const int64_t elapsed = Elapsed(slot);
  for (int32_t i = 0; i < count; ++i) {
    DMotionEvent& e = events[i];
    // Done events and those not yet due are skipped.
    if (e.sprite == kNoSprite || e.start > elapsed) continue;
    // A sprite that is no longer valid ends its event.
    if (!(Sprite(e.sprite).flags & kSpriteValid)) {
      e.sprite = kNoSprite;
      continue;
    }
    if (e.first) {
      e.first = false;
      TakeStartValues(e);
    }
    if (Play(e, elapsed - e.start)) e.sprite = kNoSprite;
  }
  // The slot is rescheduled only if it still holds this same array. If a call made during the loop
  // emptied or reloaded the slot, that call's scheduling stands.
  if (slot.count != 0 && slot.events == events) MotSchedule(index);
}

void sprLoadMotion(int32_t base, const char* name, bool wait) {
  char path[kPathSize];
  // The motion file is the name with the extension "mot"; a join that does not fit is JoinPath's
  // script error.
  JoinPath(path, "", name, "mot");
  std::vector<DMotionEvent> events;
  {
    const DataFileScope reading(path);
    DataLines lines(path);
    while (const char* line = lines.Next()) {
      DMotionEvent event;
      if (ReadStatement(name, line, base, event)) events.push_back(event);
    }
  }
  // A file with no statements takes no slot and returns at once, even with wait.
  if (events.empty()) return;
  int32_t index = 0;
  while (index < kMotionSlots && g_slots[index].count != 0) ++index;
  if (index == kMotionSlots) ScriptError("モーション実行領域に空きがありません");
  // Stable: events with equal start times keep their file order.
  std::stable_sort(events.begin(), events.end(),
                   [](const DMotionEvent& a, const DMotionEvent& b) { return a.start < b.start; });
  DMotionSlot& slot = g_slots[index];
  // Each event is copied in with first set, so its start values are taken at its first play.
  slot.events.Alloc(static_cast<uint32_t>(events.size()));
  for (size_t i = 0; i < events.size(); ++i) {
    slot.events[static_cast<std::ptrdiff_t>(i)] = events[i];
    slot.events[static_cast<std::ptrdiff_t>(i)].first = true;
  }
  slot.count = static_cast<int32_t>(events.size());
  slot.timer = -1;
  // Event start times count from this stamp, so it must be set before the first schedule.
  slot.start = timeGetTime();
  MotSchedule(index);
  if (!wait) return;
  // Waiting renders and calls WaitFor(100, ...) each round until MotSchedule frees the slot.
  while (slot.count != 0) {
    sprRender();
    WaitFor(100, nullptr, 0);
  }
}
