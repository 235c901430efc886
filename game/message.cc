// Message output and text tags; the message-window commands.
#include "game/message.h"

#include <cstring>

#include "base/dstring.h"
#include "game/choice.h"
#include "game/common.h"
#include "game/error_report.h"
#include "game/handlers.h"
#include "game/scenario.h"
#include "game/sound.h"
#include "game/sprite.h"
#include "game/sprite_def.h"
#include "game/text_layer.h"
#include "game/timer.h"
#include "game/tokenizer.h"
#include "platform/mm/mmsystem.h"

namespace {

// Room for each tag's option name and value.
constexpr size_t kItemSize = 1024;
constexpr const char* kFont = "ＭＳ ゴシック";

// The next character of a message (a double-byte character whole); 0 at the NUL, where the cursor
// stays. Line ends are skipped, and so is a lead byte with nothing after it on the line.
uint16_t NextChar(const char*& p) {
  // Example: the lead byte 0x82 followed by 0xA0 returns 0x82A0 and moves the cursor by two. A
  // lead byte followed by a line end or NUL is dropped.
  for (;;) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c == 0) return 0;
    if (c == '\r' || c == '\n') {
      ++p;
      continue;
    }
    if (DIsLeadByte(c)) {
      const unsigned char trail = static_cast<unsigned char>(p[1]);
      if (trail == 0 || trail == '\r' || trail == '\n') {
        ++p;
        continue;
      }
      p += 2;
      return static_cast<uint16_t>(c << 8 | trail);
    }
    ++p;
    return c;
  }
}

// Plays sound for every character that is not blank, then waits out the layer's character wait.
// The time already spent since the last character counts against it: with a wait of 30 and 12 ms
// gone, it waits 18.
void Type(uint16_t c, const char* sound) {
  if (sound && sound[0] && !IsBlank(c)) PlaySe(sound);
  if (!DrawTextChar(c)) return;
  // Holding the skip key drops the wait.
  if (WaitFor(0, &IsSkipKeyHeld, 0)) return;
  const int32_t wait = TextLayer(CurrentTextLayer()).char_wait;
  if (wait <= 0) return;
  sprRender();
  const uint32_t elapsed = timeGetTime() - LastTextCharTime();
  if (elapsed < static_cast<uint32_t>(wait)) WaitOrSkip(static_cast<uint32_t>(wait) - elapsed);
}

// cursor is a reference to the caller's pointer, so reading a tag moves the message on past it.
// NextOption stops at ']'.
struct TagReader {
  const char*& cursor;
  bool end = false;
  char name[kItemSize];
  char value[kItemSize];

  explicit TagReader(const char*& p) : cursor(p) {}
  void Next() {
    NextOption(cursor, name, sizeof(name), value, sizeof(value), end, ']');
    UnquoteValue(value, sizeof(value), value);
  }
  void SkipRest() {
    while (!end) Next();
  }
};

void PageEnd(uint32_t flags) {
  for (;;) {
    // A right click counts as a choice only when the flags ask for it.
    BeginLinkChoice((flags & kMessageRightClick) != 0);
    if (HasChoice()) {
      const bool started = BeginChoice();
      sprRender();
      if (started) WaitChoice();
      EndChoice();
    } else {
      int32_t x = 0, y = 0;
      GetPageCursorPos(&x, &y);
      WaitPageClick(0, x, y);
    }
    ClearClickCallback();
    // A true result sends the page back to waiting, for example after a system button was handled.
    const bool again = Handlers().HandleSystemButtons();
    if (!again || Stopping()) break;
  }
  // The item record is hidden after the page loop, before the stop check, so it is also hidden
  // when the scene is stopping.
  Handlers().itemHideKiroku();
  if (Stopping()) return;
  if (flags & kMessageClickSound) PlaySe("sys/se/文字クリック");
  ClearTextLinks("");
  ClearTextLayer("");
}

// The tag after a "[": runs it and reads the rest of it.
void RunTag(const char*& p, uint32_t flags) {
  TagReader tag(p);
  tag.Next();
  char tag_name[kItemSize];
  // The name is copied because later Next calls overwrite tag.name.
  std::memcpy(tag_name, tag.name, sizeof(tag_name));
  if (IsName(tag_name, "br")) {
    TextLayerLineFeed("");
  } else if (IsName(tag_name, "np")) {
    PageEnd(flags);
  } else if (IsName(tag_name, "w")) {
    // Empty tokens are skipped until the number. For example, "[w 500]" waits 500 ms, and a
    // negative time waits 0.
    for (;;) {
      if (tag.end) TagOptionError("w", "待ち時間");
      tag.Next();
      if (tag.name[0] != '\0') break;
    }
    const int32_t ms = ToInt(tag.name);
    WaitFor(ms < 0 ? 0 : static_cast<uint32_t>(ms), nullptr, 0);
  } else if (IsName(tag_name, "b")) {
    SetBold(true);
  } else if (IsName(tag_name, "/b")) {
    SetBold(false);
  } else if (IsName(tag_name, "i")) {
    SetIndent(true);
  } else if (IsName(tag_name, "/i")) {
    SetIndent(false);
  } else if (IsName(tag_name, "c")) {
    ResetTextColor();
  } else if (IsName(tag_name, "cr")) {
    SetTextColor(0.925f, 0.0f, 0.549f);
  } else if (IsName(tag_name, "cg")) {
    SetTextColor(0.235f, 0.85f, 0.471f);
  } else if (IsName(tag_name, "cb")) {
    SetTextColor(0.0f, 0.749f, 0.953f);
  } else if (IsName(tag_name, "cy")) {
    SetTextColor(0.937f, 0.918f, 0.008f);
  } else if (IsName(tag_name, "link")) {
    // The last "target" option wins; without one the link gets an empty target.
    char target[kPathSize] = "";
    while (!tag.end) {
      tag.Next();
      if (tag.name[0] == '\0') continue;
      if (!IsName(tag.name, "target")) TagOptionError("link", tag.name);
      DStrCopyToCharBoundary(tag.value, target, sizeof(target));
    }
    SetTextLink(target, true);
  } else if (IsName(tag_name, "/link")) {
    SetTextLink("", false);
  } else {
    TagError(tag_name);
  }
  // Reads up to the closing ']', so extra options on other tags are consumed without a report.
  tag.SkipRest();
}

// A window font with character spacing 5 and a shadow offset of (2, 3), shared by every message
// window here.
TextLayerFont Font(int32_t size, int32_t chars, int32_t lines, int32_t left, int32_t top,
                   int32_t line_spacing, int32_t ruby_size, int32_t ruby_gap) {
  TextLayerFont f;
  std::strcpy(f.font, kFont);
  f.size = size;
  f.heavy = false;
  f.chars_per_line = chars;
  f.max_lines = lines;
  f.left_margin = left;
  f.top_margin = top;
  f.char_spacing = 5;
  f.line_spacing = line_spacing;
  f.shadow = true;
  f.shadow_dx = 2;
  f.shadow_dy = 3;
  std::strcpy(f.ruby_font, kFont);
  f.ruby_size = ruby_size;
  f.ruby_gap = ruby_gap;
  return f;
}

// The ordinary window, or the full-screen one.
void SetUpWindow(bool full) {
  SelectTextLayer("def");
  if (full)
    SetTextLayerWindow("def", "", "#00000080", 0, 0, GetScreenWidth(), GetScreenHeight());
  else
    SetTextLayerWindow("def", "sys/text_msg", "", 0, 400, 0, 0);
  // The full-screen window allows 11 lines and the ordinary one 3.
  SetTextLayerFont("def", Font(40, 16, full ? 11 : 3, 43, 20, 10, 10, -2));
  SetTextLayerShadowColor("def", 0.2f, 0.2f, 0.2f);
  ShowTextLayer("def");
  SetTextLayerColor("def", 1.0f, 1.0f, 1.0f);
  SetTextLayerCharWait("def", full ? 0 : 30);
  ClearTextLayer("def");
  // The page-end cursor sprite, loaded hidden.
  LoadSpriteDef(kPageCursorSprite, 1, "sys/cursor_np", 0, 0, 96, kStyleHide, "none");
}

void ShowName(const char* name) {
  Handlers().textShowName(name);
}

// Leading blanks that centre a scene line.
void Centre(const char* line) {
  // Lines are centred in 32 half-width columns. Ten double-byte characters count 20, giving 6
  // blanks. A longer line gives a pad of zero or less, so no blanks are drawn.
  const int32_t pad = (32 - CountVisibleChars(line)) / 2;
  for (int32_t i = 0; i < pad; ++i) DrawTextChar(' ');
}

}  // namespace

// Returns true only when a tag stopped the scene, and false at the end of the text.
bool ShowMessage(const char* text, const char* sound, uint32_t flags) {
  sprEndScene();
  const char* p = text ? text : "";
  for (;;) {
    const uint16_t c = NextChar(p);
    if (c == 0) return false;
    // Backslashes are dropped and never drawn.
    if (c == '\\') continue;
    // Inside a ruby group, characters are drawn until '}', and '[' starts no tag.
    if (IsRubyMode()) {
      if (c == '}')
        SetRubyMode(false);
      else
        Type(c, sound);
      continue;
    }
    if (c == '[') {
      RunTag(p, flags);
      if (Stopping()) return true;
    } else if (c == '{') {
      SetRubyMode(true);
    } else {
      Type(c, sound);
    }
  }
}

bool ShowText(const char* text, uint32_t flags) {
  return ShowMessage(text, "", flags);
}

void textShowMessage() {
  SetUpWindow(false);
}

void textShowFull() {
  ShowName("");
  SetUpWindow(true);
}

void textShowLoud(const char* value) {
  textShowMessage();
  SetTextLayerFont("def", Font(60, 11, 2, 42, 20, 15, 20, -8));
  SetTextLayerColor("def", 0.0f, 1.0f, 0.0f);
  SetTextLayerCharWait("def", 200);
  ClearTextLayer("def");
  ShowMessage("[cg]", "", 0);
  ShowMessage(value, "sys/se/大声", 0);
  // The ordinary window comes back only when the page was not stopped.
  if (!ShowMessage("[np]", "", 3)) textShowMessage();
}

void textShowScene(const char* line1, const char* line2) {
  textShowMessage();
  ShowName("");
  SetTextLayerFont("def", Font(40, 16, 2, 42, 40, 30, 16, -4));
  SetTextLayerColor("def", 0.0f, 1.0f, 0.0f);
  SetTextLayerCharWait("def", 200);
  ClearTextLayer("def");
  Centre(line1);
  ShowMessage(line1, "sys/se/文字表示", 0);
  ShowMessage("[br][w 200]", "", 0);
  Centre(line2);
  ShowMessage(line2, "sys/se/文字表示", 0);
  if (!ShowMessage("[np]", "", 3)) textShowMessage();
}

void itemMessage(int32_t item, bool right, const char* before, const char* after) {
  Handlers().itemShow(item, right);
  ShowMessage(before, "", 0);
  ShowMessage("[cr]", "", 0);
  ShowMessage(Handlers().itemName(item), "", 0);
  ShowMessage("[c]", "", 0);
  ShowMessage(after, "", 0);
  // The item picture is hidden only when the page was not stopped.
  if (!ShowMessage("[np]", "", 3)) Handlers().itemHide();
}

void ShowStatement(uint32_t flags, const char* picture, int32_t x, int32_t y, const char* text,
                   const char* lead) {
  // Bit 1 of flags shows the picture, and bit 2 clears the last argument of charaShow.
  if (flags & 1) Handlers().charaShow(picture, 1, x, y, (flags & 2) == 0);
  if (lead && lead[0]) ShowMessage(lead, "", 0);
  ShowMessage(text, "", 0);
}

// A double-byte character counts 2 and a whole ruby group counts 1, whatever it holds. For
// example, "{abc}x" counts 2, and a '{' that is never closed adds nothing for its group.
int32_t CountVisibleChars(const char* text) {
  int32_t count = 0;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text ? text : "");
  auto step = [&p] { p += DIsLeadByte(*p) && p[1] ? 2 : 1; };
  while (*p) {
    if (*p == '{') {
      ++p;
      while (*p && *p != '}') step();
      if (*p == '}') {
        ++count;
        ++p;
      }
      continue;
    }
    count += DIsLeadByte(*p) && p[1] ? 2 : 1;
    step();
  }
  return count;
}
