// Testimonies and cross-examinations.
#include "game/inquiry.h"

#include <cstring>
#include <string>

#include "game/choice.h"
#include "game/common.h"
#include "game/court.h"
#include "game/engine_api.h"
#include "game/error_report.h"
#include "game/handlers.h"
#include "game/message.h"
#include "game/resource.h"
#include "game/sprite.h"
#include "game/sprite_def.h"
#include "game/tokenizer.h"

namespace {

// The cross-examination that the script commands below act on. It is null when none is running,
// and then inquiryExit and inquiryRewind do nothing while the enable and disable commands report
// an error. Only CurrentInquiryScope and ResetInquiryGlobals change it.
DInquiry* g_current = nullptr;

// Room given to ReadOption for each option name and each value read from an inquiry line.
constexpr size_t kTokenSize = 1024;

// Names the object as the current cross-examination for the scope's life and puts the previous
// one back at its end, also when an error unwinds the run.
class CurrentInquiryScope {
 public:
  explicit CurrentInquiryScope(DInquiry* inquiry) : previous_(g_current) { g_current = inquiry; }
  ~CurrentInquiryScope() { g_current = previous_; }
  CurrentInquiryScope(const CurrentInquiryScope&) = delete;
  CurrentInquiryScope& operator=(const CurrentInquiryScope&) = delete;

 private:
  // The inquiry that was current when this scope began, so nested runs give it back in reverse
  // order.
  DInquiry* previous_;
};

// The inquiry file's commands.
enum class InqCommand { kNone, kInfo, kSection, kImg, kSpeech, kShake, kConfront, kEnd };
struct InqCommandName {
  const char* name;
  InqCommand command;
};
// The loop in ReadInquiryLine checks every entry and does not stop at a match, so if two names
// matched the same word, the later entry would win.
constexpr InqCommandName kCommands[] = {
    {"@info", InqCommand::kInfo},   {"@section", InqCommand::kSection},
    {"@img", InqCommand::kImg},     {"@speech", InqCommand::kSpeech},
    {"@shake", InqCommand::kShake}, {"@confront", InqCommand::kConfront},
    {"@end", InqCommand::kEnd},
};

// A picture or a target of the file: a value too long for its field is refused, never cut into
// another name.
void TakeName(const char* command, const char* option, const char* value, char* field, size_t size) {
  // The check is >= because the terminating NUL needs a byte too. With size 32, a 31-character
  // value fits and a 32-character one is reported.
  if (std::strlen(value) >= size) CommandOptionValueError(command, option, value);
  std::strcpy(field, value);
}

// current points at the section the latest @section chose. @img, @speech, @shake, @confront and
// @end write into it, while @info writes into the inquiry itself.
void ReadInquiryLine(DInquiry& q, DInquirySection*& current, const char* line) {
  const char* cursor = line;
  bool end = false;
  // Each string holds kTokenSize NULs and serves as a writable buffer for ReadOption.
  std::string name(kTokenSize, '\0'), value(kTokenSize, '\0');
  ReadOption(cursor, name.data(), kTokenSize, value.data(), kTokenSize, end, 0);
  // An empty first token is a blank line and is ignored.
  if (name[0] == '\0') return;
  InqCommand command = InqCommand::kNone;
  const char* command_name = "";
  for (const InqCommandName& c : kCommands) {
    if (IsName(name.c_str(), c.name)) {
      command = c.command;
      command_name = c.name;
    }
  }
  // Unknown commands are skipped without a report, unlike unknown options.
  if (command == InqCommand::kNone) return;
  // end means the command had no options. Only @section is an error then, since it needs "no"; any
  // other bare command changes nothing.
  if (end) {
    if (command == InqCommand::kSection) CommandError(command_name);
    return;
  }
  // Commands that fill in a section need an earlier @section to have chosen one.
  if (command != InqCommand::kInfo && command != InqCommand::kSection && !current) CommandError(command_name);

  // has_no tells a missing "no" apart from any given value.
  bool has_no = false;
  int32_t no = -1;
  uint32_t add_flags = 0;
  while (!end) {
    ReadOption(cursor, name.data(), kTokenSize, value.data(), kTokenSize, end, 0);
    const char* n = name.c_str();
    const char* v = value.c_str();
    // Blanks before the line end yield an empty name and value, which must not be reported as an
    // unknown option.
    if (n[0] == '\0' && v[0] == '\0') continue;  // blanks before the end of the line
    bool known = true;
    switch (command) {
      case InqCommand::kInfo:
        if (IsName(n, "title"))
          DStrCopyToCharBoundary(v, q.title, sizeof(q.title));
        else if (IsName(n, "subscn"))
          DStrCopyToCharBoundary(v, q.subscn, sizeof(q.subscn));
        else if (IsName(n, "name"))
          DStrCopyToCharBoundary(v, q.name, sizeof(q.name));
        else
          known = false;
        break;
      case InqCommand::kSection:
        if (IsName(n, "no")) {
          has_no = true;
          no = ToInt(v);
        } else if (IsName(n, "enable")) {
          add_flags |= kSectionEnabled;
        } else if (IsName(n, "kurae")) {
          add_flags |= kSectionKurae;
        } else {
          known = false;
        }
        break;
      case InqCommand::kImg:
        if (IsName(n, "file"))
          TakeName(command_name, n, v, current->picture, sizeof(current->picture));
        else if (IsName(n, "x"))
          current->x = ToInt(v);
        else if (IsName(n, "y"))
          current->y = ToInt(v);
        else if (IsName(n, "wipe"))
          current->flags |= kSectionWipe;
        else
          known = false;
        break;
      case InqCommand::kSpeech:
        if (IsName(n, "value"))
          DStrCopyToCharBoundary(v, current->speech, sizeof(current->speech));
        else
          known = false;
        break;
      case InqCommand::kShake:
        if (IsName(n, "target"))
          TakeName(command_name, n, v, current->shake, sizeof(current->shake));
        else
          known = false;
        break;
      case InqCommand::kConfront:
        if (IsName(n, "item"))
          current->item = ToInt(v);
        else if (IsName(n, "success"))
          TakeName(command_name, n, v, current->success, sizeof(current->success));
        else if (IsName(n, "miss"))
          TakeName(command_name, n, v, current->miss, sizeof(current->miss));
        else
          known = false;
        break;
      case InqCommand::kEnd:
        if (IsName(n, "target"))
          TakeName(command_name, n, v, current->end, sizeof(current->end));
        else
          known = false;
        break;
      case InqCommand::kNone:
        break;
    }
    if (!known) CommandOptionError(command_name, n);
  }
  // Only @section goes on to choose the section its number names.
  if (command != InqCommand::kSection) return;
  // Numbers above the limit are refused like negative ones: the table would be huge.
  if (!has_no || no < 0 || no > kMaxSectionNumber) CommandError(command_name);
  // Storage grows in steps of 32. For example, no = 40 needs 41 sections and resizes to 64. A
  // resize may move the sections, which is why current is set again afterwards.
  const size_t need = static_cast<size_t>(no) + 1;
  if (need > q.sections.size()) q.sections.resize((need + 31) / 32 * 32);
  // count is one past the highest number named. Lower sections never named keep their default
  // values and are still counted.
  if (need > q.count) q.count = static_cast<uint32_t>(need);
  current = &q.sections[static_cast<size_t>(no)];
  // Flags are ORed in, so naming a section again adds flags but never clears them.
  current->flags |= add_flags;
}

// The running scenario, whose link_target holds the name of the button clicked on the last page.
DScenario* Caller() {
  return CurrentScenario();
}

void Fade() {
  Handlers().backSet("", "black", 0, false, "fade", false);
}

void ShowCharacter(const DInquirySection& s) {
  // The last argument is true unless the section was given "wipe" by @img.
  Handlers().charaShow(s.picture, 1, s.x, s.y, (s.flags & kSectionWipe) == 0);
}

void ShowName(const char* name) {
  Handlers().textShowName(name);
}

void PlayBgm(const char* bgm) {
  Handlers().bgmPlay(bgm);
}

void Shout(int32_t item, const char* word) {
  Handlers().courtShowKakegoe(item, word, false);
}

// The rows of the four cross-examination buttons; each one's sprite is removed after every page.
constexpr int32_t kButtonRows[] = {kRowInquiryLeft, kRowInquiryRight, kRowInquiryShake, kRowInquiryConfront};

// The title of the testimony at the start of both ways of playing; true when the scene must end.
bool Opening(DInquiry& q, bool testimony) {
  ShowName("");
  textShowMessage();
  Fade();
  Handlers().backSet("bg_court_main", "", -928, false, "fade", false);
  Handlers().frontSet("fg_court_main", 0, 589, true);
  // Only the first enabled statement's picture is shown under the title.
  for (uint32_t n = 0; n < q.count; ++n) {
    if (!q.Enabled(n)) continue;
    Handlers().charaShow(q.sections[n].picture, 1, q.sections[n].x, q.sections[n].y, false);
    break;
  }
  const CourtElement& title = CourtElementAt(kRowTitle);
  sprSetTransitionTime(0);
  // The logo differs between a testimony and a cross-examination.
  LoadSpriteDef(title.slot, 0, testimony ? "sys/inquiry_logo0" : "sys/inquiry_logo1", 400, 300, title.level,
                kStyleCenter | kStyleMiddle | kStyleShow | kStyleCache, "slowwipe");
  PlaySe("sys/se/証言開始");
  sprSetTransitionTime(300);
  Say("[w 500][cr]～", 0);
  Say(q.title, 0);
  // A true result from Say means the scene must stop, so the title sprite is left as it is.
  if (Say("～[c][np]", 3)) return true;
  sprSetTransitionTime(0);
  RemoveSprite(title.slot, "wipe");
  sprSetTransitionTime(300);
  return false;
}

// Plays each enabled statement once, in number order, then fades to black. It returns true when a
// page asks the scene to stop.
bool Testimony(DInquiry& q, const char* bgm) {
  for (uint32_t n = 0; n < q.count; ++n) {
    if (!q.Enabled(n)) continue;
    const DInquirySection& s = q.sections[n];
    PlayBgm(bgm);
    ShowName(q.name);
    ShowCharacter(s);
    Say(s.speech, 0);
    if (Say("[np]", 3)) return true;
  }
  Fade();
  return false;
}

// The nearest enabled statement from cur in the direction step, stopping at limit.
uint32_t Neighbour(const DInquiry& q, uint32_t cur, int step, uint32_t limit) {
  while (cur != limit) {
    cur = step < 0 ? cur - 1 : cur + 1;
    if (q.Enabled(cur)) return cur;
  }
  return limit;
}

// Each round of the outer loop finds the first and last enabled statements again, since
// sub-scenarios may enable or disable them. The inner loop shows one statement per page until a
// rewind (break_request) or an exit (end_request).
bool CrossExamination(DInquiry& q, const char* bgm) {
  q.end_request = 0;
  while (!q.end_request) {
    // first = count marks that no enabled statement has been found yet.
    uint32_t first = q.count, last = 0;
    for (uint32_t n = 0; n < q.count; ++n) {
      if (!q.Enabled(n)) continue;
      if (first == q.count) first = n;
      last = n;
    }
    // With no statement enabled, the cross-examination ends.
    if (first == q.count) {
      q.end_request = 1;
      break;
    }
    uint32_t cur = first;
    // Cleared each round, so a rewind restarts from the first enabled statement.
    q.break_request = 0;
    while (!q.break_request && !q.end_request) {
      const DInquirySection& s = q.sections[cur];
      PlayBgm(bgm);
      ShowName(q.name);
      if (IsCurrentBackground("bg_court_main")) {
        Handlers().backPos(-928, 500.0f);
      } else {
        Handlers().backSet("bg_court_main", "", -928, false, "", true);
        Handlers().frontSet("fg_court_main", 0, 589, true);
      }
      // A sub-scenario may have disabled the current statement. Its picture and speech are then
      // skipped, but the buttons still appear.
      if (q.Enabled(cur)) {
        ShowCharacter(s);
        Say("[cg]", 0);
        Say(s.speech, 0);
      }
      RemoveButtons();
      Handlers().courtShowLife(true);
      // No left button on the first statement, since there is nothing before it.
      if (cur != first)
        PlaceButton(kRowInquiryLeft, "sys/btn_item_left", "left", 0, 491, kStyleLeft | kStyleMiddle);
      PlaceButton(kRowInquiryRight, "sys/btn_item_right", "right", 800, 491, kStyleRight | kStyleMiddle);
      PlaceButton(kRowInquiryShake, "sys/btn_inquiry_shake", "shake", 0, 0, kStyleLeft | kStyleTop);
      PlaceButton(kRowInquiryConfront, "sys/btn_inquiry_confront", "confront", 800, 0,
                  kStyleRight | kStyleTop);
      // The page waits with the buttons shown; a click on one sets the caller's link target to the
      // button's name.
      if (Say("[np]", 3)) return true;
      RemoveButtons();
      Handlers().courtHideCourtLife(true);
      sprSetTransitionTime(0);
      for (int32_t row : kButtonRows) RemoveSprite(CourtElementAt(row).slot, "none");
      sprSetTransitionTime(300);

      char clicked[kPathSize] = "";
      // Left empty when no scenario is running, so no button case matches.
      if (DScenario* caller = Caller()) DStrCopyToCharBoundary(caller->link_target, clicked, sizeof(clicked));
      bool ran = false;
      if (IsName(clicked, "shake")) {
        Shout(-1, "matta");
        if (RunInquirySubScenario(s.shake, q.subscn)) return true;
        // ran makes the page fade before the next statement.
        ran = true;
      } else if (IsName(clicked, "confront")) {
        int32_t presented = -1;
        // presented stays -1 when the record is closed without presenting anything.
        if (CourtRecord(&presented, true, true, true, true)) return true;
        if (presented != -1) {
          // A negative item never matches, so such a statement cannot be confronted successfully.
          if (s.item >= 0 && s.item == presented) {
            PlayBgm("");
            if (s.flags & kSectionKurae)
              Shout(presented, "kurae");
            else
              Shout(-1, "igi");
            // A success does not set ran, so there is no fade unless the sub-scenario asked for a
            // break.
            if (RunInquirySubScenario(s.success, q.subscn)) return true;
          } else {
            Shout(-1, "igi");
            if (RunInquirySubScenario(s.miss, q.subscn)) return true;
            ran = true;
          }
        }
      }
      // After a sub-scenario asked for a rewind or an exit, the statement does not move.
      if (!q.break_request && !q.end_request) {
        // The name is read again: the court record empties the link target when it closes, so a
        // confront never moves the statement.
        char name[kPathSize] = "";
        if (DScenario* caller = Caller()) DStrCopyToCharBoundary(caller->link_target, name, sizeof(name));
        if (IsName(name, "left")) {
          if (cur != first) cur = Neighbour(q, cur, -1, first);
        } else if (IsName(name, "right") || IsName(name, "shake") || IsName(name, "confront")) {
          // On the last statement, "right" runs its end sub-scenario and rewinds to the first
          // statement; shake and confront stay where they are.
          if (cur == last) {
            if (IsName(name, "right")) {
              q.break_request = 1;
              ran = true;
              if (RunInquirySubScenario(q.sections[cur].end, q.subscn)) return true;
            }
          } else {
            cur = Neighbour(q, cur, 1, last);
          }
        }
      }
      if ((q.break_request || ran) && !q.end_request) Fade();
      // Clears the click so the next page starts with no button chosen.
      DScenario::ClearLinkRequest();
    }
  }
  return false;
}

}  // namespace

void LoadInquiryFile(DInquiry& q, const char* file) {
  // Every field is reset before reading, so a reused inquiry keeps nothing of an earlier file.
  q.end_request = q.break_request = 0;
  q.title[0] = q.subscn[0] = q.name[0] = '\0';
  q.sections.clear();
  q.count = 0;
  JoinPath(q.path, ChapterFolder(), file, "inq");
  SetErrorFile(q.path);
  DataLines lines(q.path);
  DInquirySection* current = nullptr;
  while (const char* line = lines.Next()) {
    // Moves the error position forward once per line, so each report names the line it came from.
    NextErrorLine();
    ReadInquiryLine(q, current, line);
  }
}

bool inquiryRun(const char* file, const char* bgm, bool testimony) {
  DInquiry q;
  // The inquiry is current while its file loads and while it plays. The previous one returns on
  // every exit, including unwinding.
  CurrentInquiryScope scope(&q);
  LoadInquiryFile(q, file);
  // Error reports during the play name the inquiry file.
  SetErrorFile(q.path);
  if (Opening(q, testimony)) return true;
  return testimony ? Testimony(q, bgm) : CrossExamination(q, bgm);
}

// Runs target in file as a nested scenario. It returns true only when the sub-scenario asked to
// exit, after copying its result into the running scenario so its callers stop as well.
bool RunInquirySubScenario(const char* target, const char* file) {
  DScenario sub;
  sub.JumpTo(target, file);
  RunScenario(sub, 1);
  // Error reports go back to the inquiry file once the sub-scenario is done.
  if (g_current) SetErrorFile(g_current->path);
  if (!sub.exit_request) return false;
  if (DScenario* caller = CurrentScenario())
    DStrCopyToCharBoundary(sub.result, caller->result, sizeof(caller->result));
  return true;
}

void inquiryEnableSpeech(int32_t no) {
  // Numbers are checked against count, so only sections the file numbered can be switched.
  if (!g_current || no < 0 || static_cast<uint32_t>(no) >= g_current->count)
    ScriptError("@inquiryEnableSpeechで指定されたno = \"%d\" は無効です", no);
  g_current->sections[static_cast<uint32_t>(no)].flags |= kSectionEnabled;
}

void inquiryDisableSpeech(int32_t no) {
  if (!g_current || no < 0 || static_cast<uint32_t>(no) >= g_current->count)
    ScriptError("@inquiryDisableSpeechで指定されたno = \"%d\" は無効です", no);
  g_current->sections[static_cast<uint32_t>(no)].flags &= ~kSectionEnabled;
}

void inquiryExit() {
  if (!g_current) return;
  // Both flags are set so that the inner page loop and the outer round loop of CrossExamination
  // end.
  g_current->end_request = 1;
  g_current->break_request = 1;
}

void inquiryRewind() {
  // A rewind sets only break_request: the round ends and the next one starts from the first
  // enabled statement.
  if (g_current) g_current->break_request = 1;
}

DInquiry* CurrentInquiry() {
  return g_current;
}

void ResetInquiryGlobals() {
  g_current = nullptr;
}
