// The command table and the interpreter that reads a command line against it.
#include "game/scenario_command.h"

#include <cstring>
#include <initializer_list>
#include <vector>

#include "base/dstring.h"
#include "game/common.h"
#include "game/error_report.h"
#include "game/handlers.h"
#include "game/resource.h"
#include "game/scenario.h"
#include "game/tokenizer.h"

namespace {

// Buffer size for the name and value parts of each token that ReadOption reads from a command
// line, the command name included.
constexpr size_t kTokenSize = 1024;
// Slots per row: the largest rows, @backSet and @itemSelect, fill all six, and CommandArgs keeps
// one entry per slot.
constexpr int kMaxOptions = 6;

// The kind of value an option takes; kNone is the kind of a slot left empty, which TakeToken never
// matches because the search stops at the first slot without a name.
enum class Opt : uint8_t { kNone, kFlag, kInt, kFloat, kText };
// What the first token after the name is: an option, or the command's positional value.
enum class Positional : uint8_t { kNone, kText, kNumber };
// How a token with an empty name (a blank after the last option) is treated.
enum class EmptyName : uint8_t { kSkip, kReject };

// One option of a command row. Its slot index in the row is also its index in every CommandArgs
// array.
struct OptionSpec {
  const char* name = nullptr;
  Opt type = Opt::kNone;
  uint16_t size = 0;           // text buffer size (a longer value is refused, never cut into another name)
  int32_t int_default = 0;     // integer when absent
  float float_default = 0.0f;  // float when absent
  // Checked by RequiredPresent only after every token is read, so the default counts: Int("no",
  // -1, true) left out stays -1 and the command fails.
  bool required = false;       // text not empty, number 0 or more
  bool shown = false;          // a text only shown, never a name: a longer value is cut to size - 1
};

struct CommandArgs;
using CommandRun = void (*)(const CommandArgs& args);

// One row of the command table: how its line is read (options, positional, empty names, unknown
// names), where it may run, and which handler gets the result.
struct CommandSpec {
  const char* name;        // as in the table, with its '@'
  const char* error_name;  // name in option and requirement errors
  CommandRun run;
  int32_t variant = 0;  // which of a group of commands (character class, shout, ...)
  bool reads_options = false;
  Positional positional = Positional::kNone;
  // Only a text positional is refused when longer than this; a number positional is cut to it.
  uint16_t positional_size = 256;
  bool positional_required = false;  // the number must be 0 or more
  // Used by @textShowName, where the whole rest of the line would otherwise be parsed as options.
  bool first_token_only = false;     // every token after the first is ignored
  bool ignore_unknown = false;       // unrecognised options are ignored
  EmptyName empty_name = EmptyName::kSkip;
  int8_t kind = -1;  // the one scenario kind allowed; -1 any
  OptionSpec options[kMaxOptions] = {};
};

// What a command line gave, kept by the position of each option in the command's row; the
// handlers read the options by their names.
struct CommandArgs {
  // The row the line matched; the accessors search its options by name.
  const CommandSpec* spec;
  bool given[kMaxOptions];
  bool flag[kMaxOptions];
  int32_t integer[kMaxOptions];
  float real[kMaxOptions];
  char text[kMaxOptions][kPathSize];
  char positional[kPathSize];

  // Parsed from the stored text on each call, so the text positional buffer doubles as the
  // number's store.
  int32_t PositionalNumber() const { return ToInt(positional); }
  bool Given(const char* option) const { return given[Index(option)]; }
  bool Flag(const char* option) const { return flag[Index(option)]; }
  int32_t Int(const char* option) const { return integer[Index(option)]; }
  float Real(const char* option) const { return real[Index(option)]; }
  const char* Text(const char* option) const { return text[Index(option)]; }

 private:
  // The option's place in the row; a handler that names an option its row lacks stops the play.
  int Index(const char* option) const {
    // Linear search in slot order that stops at the first empty slot, so it finds only options the
    // row declares.
    for (int i = 0; i < kMaxOptions && spec->options[i].name; ++i)
      if (std::strcmp(spec->options[i].name, option) == 0) return i;
    FatalError("[scenario] %s has no option %s", spec->name, option);
  }
};

// The current scenario's requests; commands outside every run have nothing to act on.
DScenario* Scene() {
  // Null when no scenario is running; every handler that writes a request checks for it first.
  return CurrentScenario();
}

OptionSpec Flag(const char* name) {
  // A flag is false unless its name appears; any value given with it is ignored.
  return {name, Opt::kFlag};
}
OptionSpec Int(const char* name, int32_t def, bool required = false) {
  // The default is what RequiredPresent tests when the option is absent, which is why required
  // integers default to -1.
  return {name, Opt::kInt, 0, def, 0.0f, required};
}
OptionSpec Float(const char* name, float def) {
  return {name, Opt::kFloat, 0, 0, def};
}
OptionSpec Text(const char* name, uint16_t size, bool required = false) {
  // A name or target value: longer than size - 1 bytes is refused.
  return {name, Opt::kText, size, 0, 0.0f, required};
}
OptionSpec Shown(const char* name, uint16_t size) {
  // Only the shown field differs from Text: the value is displayed, so it may be cut.
  return {name, Opt::kText, size, 0, 0.0f, false, true};
}

// Commands without options.
CommandSpec Bare(const char* name, CommandRun run, int8_t kind = -1) {
  // reads_options stays false, so nothing after the name is ever read, and error_name stays null.
  CommandSpec spec{name, nullptr, run};
  spec.kind = kind;
  return spec;
}

// The list order fixes each option's slot. The default empty-name rule is kSkip.
CommandSpec WithOptions(const char* name, const char* error_name, CommandRun run,
                        std::initializer_list<OptionSpec> options, EmptyName empty = EmptyName::kSkip,
                        int32_t variant = 0) {
  CommandSpec spec{name, error_name, run, variant};
  spec.reads_options = true;
  spec.empty_name = empty;
  int i = 0;
  for (const OptionSpec& o : options) spec.options[i++] = o;
  return spec;
}

// For example, "@itemShow 3 right" takes "3" as the item number and "right" as the flag. A
// negative number fails RequiredPresent, and a blank token is refused.
CommandSpec ItemCommand(const char* name, CommandRun run, std::initializer_list<OptionSpec> options) {
  CommandSpec spec = WithOptions(name, name, run, options, EmptyName::kReject);
  spec.positional = Positional::kNumber;
  spec.positional_required = true;
  return spec;
}

// Indexed by a shout row's variant, so it follows the order of the @courtShowKurae,
// @courtShowMatta, @courtShowIgi rows.
const char* const kShouts[] = {"kurae", "matta", "igi"};
// The one error name shared by the five court background rows.
constexpr const char kCourtBackError[] =
    "@courtSetLawyerBack / @courtSetWitnessBack / @courtSetProsecutorBack / @courtSetJudgeBack / "
    "@courtSetGuideBack";

void RunSprRender(const CommandArgs&) {
  Handlers().sprRender();
}
void RunBackSet(const CommandArgs& a) {
  // fade becomes the effect name "fade". The last argument is true only when neither wipe nor fade
  // is given: "@backSet file=a fade" passes "fade" and false.
  Handlers().backSet(a.Text("file"), a.Text("color"), a.Int("pos"), a.Flag("noclear"),
                     a.Flag("fade") ? "fade" : "", !(a.Flag("wipe") || a.Flag("fade")));
}
void RunFrontSet(const CommandArgs& a) {
  Handlers().frontSet(a.Text("file"), a.Int("x"), a.Int("y"), !a.Flag("wipe"));
}
void RunCharaShow(const CommandArgs& a) {
  // The variant picks the side: 0 left, 1 center, 2 right, each with the default x the table gives
  // it.
  Handlers().charaShow(a.Text("file"), a.spec->variant, a.Int("x"), a.Int("y"), !a.Flag("wipe"));
}
void RunCharaHide(const CommandArgs& a) {
  // Variants 0 to 2 are the three sides and variant 3 is @charaHideAll.
  Handlers().charaHide(a.spec->variant, !a.Flag("wipe"));
}
void RunSprBeginScene(const CommandArgs&) {
  Handlers().sprBeginScene();
}
void RunSprEndScene(const CommandArgs&) {
  Handlers().sprEndScene();
}
void RunSprLoadMotion(const CommandArgs& a) {
  Handlers().sprLoadMotion(20, a.Text("file"), a.Flag("wait"));
}
void RunTextShowMessage(const CommandArgs&) {
  Handlers().textShowMessage();
}
void RunTextShowName(const CommandArgs& a) {
  // The positional holds the whole first token, refused rather than cut when 264 bytes or longer.
  Handlers().textShowName(a.positional);
}
void RunTextShowScene(const CommandArgs& a) {
  Handlers().textShowScene(a.Text("line1"), a.Text("line2"));
}
void RunGoto(const CommandArgs& a) {
  DScenario* s = Scene();
  // The jump happens in RunScenario after this line returns. A given empty target leaves
  // jump_target empty, so the run goes on to the next line.
  if (a.Given("target") && s) CopyCut(s->jump_target, sizeof(s->jump_target), a.Text("target"));
}
void RunExit(const CommandArgs& a) {
  DScenario* s = Scene();
  if (!s) return;
  s->exit_request = true;
  // Without rescode the result keeps whatever it held before.
  if (a.Given("rescode")) CopyCut(s->result, sizeof(s->result), a.Text("rescode"));
}
void RunReturn(const CommandArgs&) {
  if (DScenario* s = Scene()) s->return_request = true;
}
void RunItemShow(const CommandArgs& a) {
  Handlers().itemShow(a.PositionalNumber(), a.Flag("right"));
}
void RunItemHide(const CommandArgs&) {
  Handlers().itemHide();
}
void RunItemMessage(const CommandArgs& a) {
  Handlers().itemMessage(a.PositionalNumber(), a.Flag("right"), a.Text("before"), a.Text("after"));
}
void RunItemGetShow(const CommandArgs& a) {
  Handlers().itemGetShow(a.PositionalNumber(), a.Int("se"));
}
void RunItemGetNoshow(const CommandArgs& a) {
  Handlers().itemGet(a.PositionalNumber());
}
void RunItemLost(const CommandArgs& a) {
  Handlers().itemLost(a.PositionalNumber());
}
void RunBackPos(const CommandArgs& a) {
  Handlers().backPos(a.Int("pos"), a.Real("speed"));
}
void RunInquiryRun(const CommandArgs& a) {
  // Variant 1 is @testimonyRun. A true result ends the calling scenario through its exit request.
  bool end = Handlers().inquiryRun(a.Text("file"), a.Text("bgm"), a.spec->variant == 1);
  if (end)
    if (DScenario* s = Scene()) s->exit_request = true;
}
void RunInquiryDisableSpeech(const CommandArgs& a) {
  Handlers().inquiryDisableSpeech(a.Int("no"));
}
void RunInquiryEnableSpeech(const CommandArgs& a) {
  Handlers().inquiryEnableSpeech(a.Int("no"));
}
void RunInquiryExit(const CommandArgs&) {
  Handlers().inquiryExit();
}
void RunInquiryRewind(const CommandArgs&) {
  Handlers().inquiryRewind();
}
void RunCourtShowKakegoe(const CommandArgs& a) {
  Handlers().courtShowKakegoe(a.Int("item"), kShouts[a.spec->variant], a.Flag("right"));
}
void RunCourtHideCourtLife(const CommandArgs& a) {
  Handlers().courtHideCourtLife(a.Flag("nowipe"));
}
void RunCourtShowLife(const CommandArgs& a) {
  Handlers().courtShowLife(a.Flag("wipe"));
}
void RunCourtReduceLife(const CommandArgs&) {
  // A true result from the handler ends the current scenario.
  if (Handlers().courtReduceLife())
    if (DScenario* s = Scene()) s->exit_request = true;
}
void RunCourtSetLife(const CommandArgs& a) {
  Handlers().courtSetLife(a.PositionalNumber());
}
void RunCourtSetNolifeScenario(const CommandArgs& a) {
  Handlers().courtSetNolifeScenario(a.Text("target"));
}
// fade also sets wipe.
void RunCourtSetBack(const CommandArgs& a) {
  // The judge and guide rows accept noscr but their handlers never receive it.
  const bool noscr = a.Flag("noscr"), noclear = a.Flag("noclear"), fade = a.Flag("fade");
  const bool wipe = a.Flag("wipe") || fade;
  // The variant is the row's index in the backs list, so index 4, the guide, falls to the default
  // case.
  switch (a.spec->variant) {
    case 0:
      Handlers().courtSetLawyerBack(noscr, noclear, wipe, fade);
      break;
    case 1:
      Handlers().courtSetWitnessBack(noscr, noclear, wipe, fade);
      break;
    case 2:
      Handlers().courtSetProsecutorBack(noscr, noclear, wipe, fade);
      break;
    case 3:
      Handlers().courtSetJudgeBack(noclear, wipe, fade);
      break;
    default:
      Handlers().courtSetGuideBack(noclear, wipe, fade);
      break;
  }
}
void RunTextShowFull(const CommandArgs&) {
  Handlers().textShowFull();
}
void RunItemShowKiroku(const CommandArgs& a) {
  Handlers().itemShowKiroku(a.Text("target"), a.Int("x"), a.Int("y"));
}
void RunItemHideKiroku(const CommandArgs&) {
  Handlers().itemHideKiroku();
}
void RunItemSelect(const CommandArgs& a) {
  // The handler writes its jump straight into the scenario's jump_target, so with no running
  // scenario the command does nothing at all.
  DScenario* s = Scene();
  if (!s) return;
  bool shout_due = false;
  bool end = Handlers().itemSelect(a.Flag("charaonly"), a.Int("item"), a.Text("success"), a.Text("miss"),
                                   a.Flag("kurae"), s->jump_target, &shout_due);
  // The shout uses the same item and right flag, and is shown only when the handler did not end
  // the scene and asked for it.
  if (!end && shout_due) Handlers().courtShowKakegoe(a.Int("item"), "kurae", a.Flag("right"));
}
void RunBgmPlay(const CommandArgs& a) {
  Handlers().bgmPlay(a.Text("file"));
}
void RunSePlay(const CommandArgs& a) {
  char path[kPathSize];
  // The chapter folder is tried first. A join that does not fit, or a sound that is not found
  // there, falls back to sys/se.
  if (!JoinProbe(path, ChapterFolder(), a.Text("file"), "") || !Handlers().FindSoundFile(path))
    JoinPath(path, "sys/se", a.Text("file"), "");
  Handlers().sePlay(path);
}
void RunTextShowLoud(const CommandArgs& a) {
  Handlers().textShowLoud(a.Text("value"));
}
void RunCourtShowPlea(const CommandArgs& a) {
  Handlers().courtShowPlea(a.Flag("guilty"));
}
void RunSave(const CommandArgs& a) {
  Handlers().saveGame(a.Text("target"));
}

// The commands in the order the interpreter tests them.
std::vector<CommandSpec> BuildCommandTable() {
  // Order matters: FindCommand returns the first row whose name IsName matches.
  const EmptyName kReject = EmptyName::kReject;
  std::vector<CommandSpec> t;
  t.push_back(Bare("@sprRender", RunSprRender));
  t.push_back(WithOptions(
      "@backSet", "@backSet", RunBackSet,
      {Text("file", 264), Text("color", 256), Flag("noclear"), Flag("wipe"), Flag("fade"), Int("pos", 0)},
      kReject));
  t.push_back(WithOptions("@frontSet", "@frontSet", RunFrontSet,
                          {Text("file", 264), Int("x", 0), Int("y", 0), Flag("wipe")}, kReject));
  const char* const show[] = {"@charaShowLeft", "@charaShowCenter", "@charaShowRight"};
  // Default x for left, center and right, matching the show names by index.
  const int32_t show_x[] = {-180, 0, 80};
  for (int i = 0; i < 3; ++i)
    t.push_back(WithOptions(show[i], "@charaShow", RunCharaShow,
                            {Text("file", 264), Int("x", show_x[i]), Int("y", 0), Flag("wipe")}, kReject, i));
  const char* const hide[] = {"@charaHideLeft", "@charaHideCenter", "@charaHideRight", "@charaHideAll"};
  for (int i = 0; i < 4; ++i)
    t.push_back(WithOptions(hide[i], "@charaHide", RunCharaHide, {Flag("wipe")}, kReject, i));
  t.push_back(Bare("@sprBeginScene", RunSprBeginScene));
  t.push_back(Bare("@sprEndScene", RunSprEndScene));
  t.push_back(WithOptions("@sprLoadMotion", "@sprLoadMotion", RunSprLoadMotion,
                          {Text("file", 264, true), Flag("wait")}, kReject));
  t.push_back(Bare("@textShowMessage", RunTextShowMessage));
  {
    // No error name is needed: with first_token_only every token after the first is skipped and no
    // option error is raised.
    CommandSpec spec = WithOptions("@textShowName", nullptr, RunTextShowName, {});
    spec.positional = Positional::kText;
    spec.positional_size = 264;
    spec.first_token_only = true;
    t.push_back(spec);
  }
  t.push_back(WithOptions("@textShowScene", "@textShowScene", RunTextShowScene,
                          {Shown("line1", 256), Shown("line2", 256)}, kReject));
  {
    CommandSpec go = WithOptions("@goto", nullptr, RunGoto, {Text("target", 264)});
    // Unknown options and blank tokens are ignored, and a long target is reported under the
    // command name because error_name is null.
    go.ignore_unknown = true;
    t.push_back(go);
    CommandSpec exit = WithOptions("@exit", nullptr, RunExit, {Text("rescode", 256)});
    exit.ignore_unknown = true;
    t.push_back(exit);
  }
  t.push_back(Bare("@return", RunReturn));
  t.push_back(ItemCommand("@itemShow", RunItemShow, {Flag("right")}));
  t.push_back(Bare("@itemHide", RunItemHide));
  t.push_back(
      ItemCommand("@itemMessage", RunItemMessage, {Text("before", 256), Text("after", 256), Flag("right")}));
  t.push_back(ItemCommand("@itemGetShow", RunItemGetShow, {Int("se", 0)}));
  t.push_back(ItemCommand("@itemGetNoshow", RunItemGetNoshow, {}));
  t.push_back(ItemCommand("@itemLost", RunItemLost, {}));
  t.push_back(
      WithOptions("@backPos", "@backPos", RunBackPos, {Int("pos", 0), Float("speed", 500.0f)}, kReject));
  for (int i = 0; i < 2; ++i) {
    CommandSpec spec =
        WithOptions(i == 0 ? "@inquiryRun" : "@testimonyRun", "@inquiryRun/@testimonyRun", RunInquiryRun,
                    {Text("file", 264, true), Text("bgm", 264)}, EmptyName::kSkip, i);
    // Kind 0: these two rows run only in a normal scenario.
    spec.kind = 0;
    t.push_back(spec);
  }
  {
    CommandSpec disable = WithOptions("@inquiryDisableSpeech", "@inquiryDisableSpeech",
                                      RunInquiryDisableSpeech, {Int("no", -1, true)});
    // Kind 1: only in a cross-examination sub-scenario. The required no with default -1 must be
    // given as 0 or more.
    disable.kind = 1;
    t.push_back(disable);
    CommandSpec enable = WithOptions("@inquiryEnableSpeech", "@inquiryEnableSpeech", RunInquiryEnableSpeech,
                                     {Int("no", -1, true)});
    enable.kind = 1;
    t.push_back(enable);
  }
  // Bare rows with kind 1: a misplaced call is reported under spec.name, since error_name is null.
  t.push_back(Bare("@inquiryExit", RunInquiryExit, 1));
  t.push_back(Bare("@inquiryRewind", RunInquiryRewind, 1));
  const char* const shouts[] = {"@courtShowKurae", "@courtShowMatta", "@courtShowIgi"};
  // The variant i indexes kShouts, so this list and kShouts must keep the same order.
  for (int i = 0; i < 3; ++i)
    t.push_back(WithOptions(shouts[i], "@courtShowKurae/@courtShowMatta/@courtShowIgi", RunCourtShowKakegoe,
                            {Flag("right"), Int("item", -1)}, EmptyName::kSkip, i));
  t.push_back(
      WithOptions("@courtHideCourtLife", "@courtHideCourtLife", RunCourtHideCourtLife, {Flag("nowipe")}));
  t.push_back(WithOptions("@courtShowLife", "@courtShowLife", RunCourtShowLife, {Flag("wipe")}));
  t.push_back(Bare("@courtReduceLife", RunCourtReduceLife));
  {
    CommandSpec spec = WithOptions("@courtSetLife", "@courtSetLife", RunCourtSetLife, {});
    // After the number is taken, any further named token is an unknown option and is refused.
    spec.positional = Positional::kNumber;
    spec.positional_required = true;
    t.push_back(spec);
  }
  t.push_back(WithOptions("@courtSetNolifeScenario", "@courtSetNolifeScenario", RunCourtSetNolifeScenario,
                          {Text("target", 264, true)}));
  const char* const backs[] = {"@courtSetLawyerBack", "@courtSetWitnessBack", "@courtSetProsecutorBack",
                               "@courtSetJudgeBack", "@courtSetGuideBack"};
  // The variant i is what RunCourtSetBack switches on, so the backs order must match its cases.
  for (int i = 0; i < 5; ++i)
    t.push_back(WithOptions(backs[i], kCourtBackError, RunCourtSetBack,
                            {Flag("noscr"), Flag("noclear"), Flag("wipe"), Flag("fade")}, EmptyName::kSkip,
                            i));
  t.push_back(Bare("@textShowFull", RunTextShowFull));
  t.push_back(WithOptions("@itemShowKiroku", "@itemShowKiroku", RunItemShowKiroku,
                          {Int("x", 0), Int("y", 0), Text("target", 264)}));
  t.push_back(Bare("@itemHideKiroku", RunItemHideKiroku));
  // This row fills all six slots. The item must be 0 or more, and success and miss must be
  // non-empty.
  t.push_back(WithOptions("@itemSelect", "@itemSelect", RunItemSelect,
                          {Int("item", -1, true), Text("success", 264, true), Text("miss", 264, true),
                           Flag("charaonly"), Flag("kurae"), Flag("right")}));
  t.push_back(WithOptions("@bgmPlay", "@bgmPlay", RunBgmPlay, {Text("file", 264)}));
  t.push_back(WithOptions("@sePlay", "@sePlay", RunSePlay, {Text("file", 264)}));
  t.push_back(WithOptions("@textShowLoud", "@textShowLoud", RunTextShowLoud, {Shown("value", 264)}));
  t.push_back(WithOptions("@courtShowPlea", "@courtShowPlea", RunCourtShowPlea, {Flag("guilty")}));
  t.push_back(WithOptions("@save", "@save", RunSave, {Text("target", 264)}));
  return t;
}

const std::vector<CommandSpec>& CommandTable() {
  // Built once on first use and never changed, so the row pointers FindCommand returns stay valid
  // for the whole run.
  static const std::vector<CommandSpec> table = BuildCommandTable();
  return table;
}

const CommandSpec* FindCommand(const char* name) {
  // A linear scan in table order: the first matching row wins.
  for (const CommandSpec& spec : CommandTable())
    if (IsName(name, spec.name)) return &spec;
  return nullptr;
}

void CheckKind(const CommandSpec& spec, int32_t kind) {
  // Kind -1 allows every scenario kind; the table uses only 0 and 1 otherwise.
  if (spec.kind < 0 || spec.kind == kind) return;
  // The normal-only message names the row by error_name; the cross-examination message below uses
  // spec.name.
  if (spec.kind == 0) ScriptError("%sコマンドは通常シナリオ中でのみ使用可能です", spec.error_name);
  ScriptError("%sコマンドは尋問シナリオ中でのみ使用可能です", spec.name);
}

// The positional token into args: a name too long for its buffer is refused by its word, never cut
// into another name (a number is read from its first bytes).
void TakePositional(const CommandSpec& spec, CommandArgs& args, const char* name) {
  // For example, @textShowName with a 264-byte name is refused by its word, while a 263-byte name
  // fits the 264-byte buffer.
  if (spec.positional == Positional::kText && std::strlen(name) >= spec.positional_size) WordError(name);
  CopyCut(args.positional, spec.positional_size, name);
}

// Takes one token of the command's option list into args.
void TakeToken(const CommandSpec& spec, CommandArgs& args, const char* name, const char* value, bool first) {
  if (spec.first_token_only) {
    // Only the first token is looked at; later tokens, even unknown names, pass silently.
    if (first) TakePositional(spec, args, name);
    return;
  }
  // A positional row takes tokens as its positional until one is non-empty, so a blank first token
  // pushes the next token into the positional.
  if (spec.positional != Positional::kNone && args.positional[0] == '\0') {
    TakePositional(spec, args, name);
    return;
  }
  // A blank token, such as a blank after the last option, is refused only by kReject rows that do
  // not ignore unknown options.
  if (name[0] == '\0') {
    if (spec.empty_name == EmptyName::kReject && !spec.ignore_unknown)
      CommandOptionError(spec.error_name, "");
    return;
  }
  for (int i = 0; i < kMaxOptions && spec.options[i].name; ++i) {
    const OptionSpec& option = spec.options[i];
    if (!IsName(name, option.name)) continue;
    // A repeated option overwrites the earlier value, and given stays true.
    args.given[i] = true;
    switch (option.type) {
      case Opt::kFlag:
        args.flag[i] = true;
        break;
      case Opt::kInt:
        args.integer[i] = ToInt(value);
        break;
      case Opt::kFloat:
        args.real[i] = ToFloat(value);
        break;
      case Opt::kText:
        // A file name or target cut to fit would name another one: a value too long is refused.
        if (!option.shown && std::strlen(value) >= option.size)
          CommandOptionValueError(spec.error_name ? spec.error_name : spec.name, option.name, value);
        // Reached for a shown value of any length and for a fitting name, which is copied whole;
        // only a shown value is ever cut.
        CopyCut(args.text[i], option.size, value);
        break;
      case Opt::kNone:
        break;
    }
    return;
  }
  // No slot matched: an error unless the row ignores unknown options.
  if (!spec.ignore_unknown) CommandOptionError(spec.error_name, name);
}

bool RequiredPresent(const CommandSpec& spec, const CommandArgs& args) {
  // An explicit negative number fails here just as a missing one does.
  if (spec.positional_required && args.PositionalNumber() < 0) return false;
  for (int i = 0; i < kMaxOptions && spec.options[i].name; ++i) {
    const OptionSpec& option = spec.options[i];
    if (!option.required) continue;
    // Flags and floats are never required; a text must be non-empty and an integer 0 or more.
    if (option.type == Opt::kText && args.text[i][0] == '\0') return false;
    if (option.type == Opt::kInt && args.integer[i] < 0) return false;
  }
  return true;
}

}  // namespace

void ExecScenarioCommand(const char* line, int32_t kind) {
  char name[kTokenSize];
  char value[kTokenSize];
  const char* cursor = line;
  bool end = false;
  // The first token is the command name, and end reports whether the line has nothing after it.
  ReadOption(cursor, name, sizeof(name), value, sizeof(value), end, 0);
  const CommandSpec* spec = FindCommand(name);
  if (!spec) CommandError(name);
  // The kind is checked before any option is read, so a command in the wrong scenario kind is
  // reported first.
  CheckKind(*spec, kind);

  // Value-initialised so every given, flag and text slot starts false or empty before the defaults
  // go in.
  CommandArgs args{};
  args.spec = spec;
  for (int i = 0; i < kMaxOptions; ++i) {
    // All six slots get their defaults; unused slots hold zero defaults.
    args.integer[i] = spec->options[i].int_default;
    args.real[i] = spec->options[i].float_default;
  }
  // Bare rows never read on: anything written after their name is never looked at.
  if (spec->reads_options && !end) {
    bool first = true;
    while (!end) {
      ReadOption(cursor, name, sizeof(name), value, sizeof(value), end, 0);
      TakeToken(*spec, args, name, value, first);
      first = false;
    }
  }
  // Rows with a null error_name have nothing required, so they never reach this error.
  if (!RequiredPresent(*spec, args)) CommandError(spec->error_name);
  spec->run(args);
}

// Counts every row of the table, variants included.
size_t ScenarioCommandCount() {
  return CommandTable().size();
}

const char* ScenarioCommandName(size_t i) {
  // Names in table order; an index past the end gives null.
  return i < CommandTable().size() ? CommandTable()[i].name : nullptr;
}
