// The geometry of the windows that must lie within the usable area of a display (the part the
// desktop's panels leave free): how much room a message box's text has and where the box goes,
// where a centred dialog and a popup menu go; from that area alone, so that any area can be
// checked without a display.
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

// The top-left corner `at` of a window of w x h, moved as little as puts it wholly into the area.
// A window wider or taller than the area keeps its left or top edge on the area's, so that its
// title bar and what starts at its top-left stay reachable.
inline POINT KeepInArea(const RECT& area, POINT at, int w, int h) {
  return POINT{std::max<LONG>(area.left, std::min<LONG>(at.x, area.right - w)),
               std::max<LONG>(area.top, std::min<LONG>(at.y, area.bottom - h))};
}

// What of a box larger than the usable area stays in it: its top-left corner with its title bar
// (a dialog, which can then be moved by it), or its bottom edge with the buttons along it, the box
// centred across the area (a message box, which its buttons answer).
enum class BoxKeeps { kTitle, kButtons };

// The one centring of every box (a message box, a centred dialog): the top-left corner of a box of
// w x h centred on `around` (the window it belongs to, or the area itself), then moved wholly into
// the area; on an axis where the box is larger than the area, what `keeps` names stays inside.
inline POINT CentreBox(const RECT& area, const RECT& around, int w, int h, BoxKeeps keeps) {
  const int area_w = area.right - area.left, area_h = area.bottom - area.top;
  const bool title = keeps == BoxKeeps::kTitle;
  POINT p{};
  if (w <= area_w)
    p.x = std::clamp<int>((around.left + around.right - w) / 2, area.left, area.right - w);
  else
    p.x = title ? area.left : area.left + (area_w - w) / 2;
  if (h <= area_h)
    p.y = std::clamp<int>((around.top + around.bottom - h) / 2, area.top, area.bottom - h);
  else
    p.y = title ? area.top : area.bottom - h;
  return p;
}

// The top-left corner of the client area of w x h in a frame that adds frame.left, frame.top,
// frame.right and frame.bottom on its sides, when the frame is what is centred (CentreBox). With
// no frame (nothing draws one) the client area itself is what is centred.
inline POINT CentreFramed(const RECT& area, const RECT& around, int w, int h, const RECT& frame,
                          BoxKeeps keeps) {
  const POINT at = CentreBox(area, around, w + frame.left + frame.right, h + frame.top + frame.bottom, keeps);
  return POINT{at.x + frame.left, at.y + frame.top};
}

// The top-left corner of a popup menu of w x h opened at the point: right of it and below it; to
// its left, or above it, where the menu would pass that edge of the area and fits on the other
// side; then kept in the area.
inline POINT PlaceMenu(const RECT& area, POINT at, int w, int h) {
  POINT p = at;
  if (at.x + w > area.right && at.x - w >= area.left) p.x = at.x - w;
  if (at.y + h > area.bottom && at.y - h >= area.top) p.y = at.y - h;
  return KeepInArea(area, p, w, h);
}

}  // namespace orvane::user
