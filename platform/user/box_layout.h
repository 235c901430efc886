// The geometry of a message box: how much room its text has and where the box goes, from the
// usable area of the display (the part the desktop's panels leave free) alone, so that any area
// can be checked without a display.
#pragma once

#include <algorithm>

#include "platform/wintypes.h"

namespace orvane::user {

constexpr int kBoxMargin = 16;   // around the text and under the buttons
constexpr int kBoxButtonW = 88;  // one button
constexpr int kBoxButtonH = 26;
constexpr int kBoxButtonGap = 8;  // between two buttons
constexpr int kBoxMaxTextW = 520;

// The largest text a box holds within the area, given the size its frame adds: at most
// kBoxMaxTextW wide (at least 1), and no taller than leaves room for the margins and the button
// row (this height may be below one line, or negative, on a tiny area).
inline SIZE BoxTextRoom(const RECT& area, int frame_w, int frame_h) {
  const int area_w = area.right - area.left, area_h = area.bottom - area.top;
  return SIZE{std::max(1, std::min(kBoxMaxTextW, area_w - frame_w - 2 * kBoxMargin)),
              area_h - frame_h - 3 * kBoxMargin - kBoxButtonH};
}

// The top-left corner of a box of w x h: centred on `around`, then moved wholly into the area. A
// box wider than the area is centred on it, so that its centred buttons are what stays inside; one
// taller than the area keeps its bottom edge inside, with the buttons along it.
inline POINT PlaceBox(const RECT& area, const RECT& around, int w, int h) {
  const int area_w = area.right - area.left, area_h = area.bottom - area.top;
  POINT p{};
  if (w <= area_w)
    p.x = std::clamp<int>((around.left + around.right - w) / 2, area.left, area.right - w);
  else
    p.x = area.left + (area_w - w) / 2;
  if (h <= area_h)
    p.y = std::clamp<int>((around.top + around.bottom - h) / 2, area.top, area.bottom - h);
  else
    p.y = area.bottom - h;
  return p;
}

}  // namespace orvane::user
