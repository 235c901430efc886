// The sample game on the real engine, headless, with a full-window page of its own (@textShowFull,
// typed at character wait 0: a 0-ms wait a character) right after the chapter's first scene card:
// on the virtual clock the whole page is on screen within 100 ms of where the real clock shows it,
// and a left click 600 ms after the click that ends the card turns it, on both clocks.
//
// Each run plays samples/game/play.txt up to the click that ends the card, with the scenario's copy
// in the run's own folder holding the page (the shipped sample is left as it is). The page's last
// character is red, and no other red is on screen then: the page is whole in the first capture
// that shows red. Captures every 20 ms follow the card's click, and one 5 s after it, long after
// the page was typed on either clock: that one shows no red when the click turned the page.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/engine_program.h"
#include "tests/support/paced_run.h"
#include "tests/support/ppm.h"
#include "tests/support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using orvane_test::ScratchDir;

const fs::path kSource = ORVANE_SOURCE_DIR;
const fs::path kBinary = ORVANE_BINARY_DIR;

constexpr int kCaptureEvery = 20;  // captures after the card's click, up to the click on the page
constexpr int kClickAfter = 600;   // the click on the page, after the card's
constexpr int kTurnedBy = 5000;    // the page is gone here when the click turned it
constexpr int kCloseAfter = 6000;
constexpr int kSlackMs = 100;  // how much later than on the real clock the page may be whole

// The page: `chars` full-width characters, the last one red ([cr], the game's red text). The
// literals are cp932, as the engine reads them.
std::string Page(int chars) {
  static const char* const kKana[] = {"あ", "い", "う", "え", "お", "か", "き", "く", "け", "こ"};
  std::string page;
  for (int i = 0; i + 1 < chars; ++i) page += kKana[i % 10];
  return page + "[cr]終[c][np]";
}

// The built chapter's scenario (cp932) with the page after its first scene card.
std::string ScenarioWithPage(int chars) {
  std::istringstream in(ScratchDir::ReadPath((kBinary / "samples/game/scn/maid/start.scn").string()));
  std::string scenario, line;
  bool added = false;
  while (std::getline(in, line)) {
    scenario += line + "\n";
    if (!added && line.rfind("@textShowScene", 0) == 0) {
      scenario += "@textShowFull\n" + Page(chars) + "\n";
      added = true;
    }
  }
  EXPECT_TRUE(added) << "the scenario has no scene card";
  return scenario;
}

// The timed lines of play.txt before its first page's capture, which end with the click that ends
// the card, and the time of that click's press (-1: none).
struct CardPlay {
  std::vector<std::pair<int, std::string>> lines;
  int card_click = -1;
};

CardPlay PlayToTheCard() {
  CardPlay play;
  std::istringstream text(ScratchDir::ReadPath((kSource / "samples/game/play.txt").string()));
  std::string line;
  while (std::getline(text, line)) {
    if (line.empty() || line[0] < '0' || line[0] > '9') continue;  // settings, comments
    std::istringstream fields(line);
    int ms = 0;
    std::string word, rest;
    fields >> ms >> word;
    std::getline(fields, rest);
    if (word == "capture") {
      if (rest == " first_page.ppm") break;
      continue;
    }
    if (word == "press") play.card_click = ms;
    play.lines.emplace_back(ms, word + rest);
  }
  return play;
}

std::string CaptureName(int after) {
  return "at" + std::to_string(after) + ".ppm";
}

// The run's input script on either clock.
std::string InputScript(bool virtual_clock) {
  CardPlay play = PlayToTheCard();
  const int card = play.card_click;
  for (int after = kCaptureEvery; after < kClickAfter; after += kCaptureEvery)
    play.lines.emplace_back(card + after, "capture " + CaptureName(after));
  play.lines.emplace_back(card + kClickAfter, "press left 400 300");
  play.lines.emplace_back(card + kClickAfter + 60, "release left 400 300");
  play.lines.emplace_back(card + kTurnedBy, "capture " + CaptureName(kTurnedBy));
  play.lines.emplace_back(card + kCloseAfter, "close");
  std::stable_sort(play.lines.begin(), play.lines.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string script = virtual_clock ? "virtual-clock\n" : "";
  script += "capture-folder captures\n";
  for (const auto& [ms, text] : play.lines) script += std::to_string(ms) + " " + text + "\n";
  return script;
}

// Whether the capture shows the page's red character: enough pixels of the game's red text.
bool ShowsRed(const fs::path& capture) {
  int w = 0, h = 0;
  int red = 0;
  for (uint32_t p : orvane_test::ReadPpm(capture.string(), &w, &h)) {
    const int r = p >> 16 & 0xFF, g = p >> 8 & 0xFF, b = p & 0xFF;
    if (r > 200 && g < 40 && b > 100 && b < 180) ++red;
  }
  return red >= 20;
}

struct Case {
  int chars;
  bool virtual_clock;
};

struct Result {
  int status = -1;
  std::string err;
  int whole_at = -1;     // the first capture that shows the whole page, after the card's click
  bool missing = false;  // a capture is missing
  bool turned = false;   // the page is gone at +5 s
};

Result Play(const ScratchDir& dir, const Case& c) {
  Result r;
  const fs::path captures = fs::path(dir.Dir()) / "captures";
  fs::remove_all(captures);
  fs::create_directories(captures);
  dir.Write("scn/maid/start.scn", ScenarioWithPage(c.chars));
  dir.Write("run.txt", InputScript(c.virtual_clock));
  const int raw =
      std::system(("cd '" + dir.Dir() +
                   "' && timeout 120 env ORVANE_BACKEND=headless XDG_RUNTIME_DIR=\"$PWD/run\" "
                   "XDG_CONFIG_HOME=\"$PWD/config\" ORVANE_INPUT_SCRIPT=run.txt ./orvane game.mei "
                   ">out.txt 2>err.txt")
                      .c_str());
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  r.err = dir.Read("err.txt");
  for (int after = kCaptureEvery; after < kClickAfter; after += kCaptureEvery) {
    const fs::path file = captures / CaptureName(after);
    if (!fs::exists(file)) r.missing = true;
    if (r.whole_at < 0 && ShowsRed(file)) r.whole_at = after;
  }
  const fs::path last = captures / CaptureName(kTurnedBy);
  if (!fs::exists(last)) r.missing = true;
  r.turned = fs::exists(last) && !ShowsRed(last);
  return r;
}

// The sanitizers make the engine several times slower while the real clock keeps its pace: there
// the real clock's own typing of a page may outlast the 600 ms to the click, so only the virtual
// clock's runs play, held to the page and the click by themselves.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kRealClockRuns = false;
#else
constexpr bool kRealClockRuns = true;
#endif

TEST(SampleFullPage, ShownWhereTheRealClockShowsItAndTurnedByAClick) {
  ASSERT_TRUE(fs::exists(kBinary / "samples/game/game.mei")) << "the sample game is not built";
  ASSERT_GE(PlayToTheCard().card_click, 0) << "play.txt clicks nothing before its first page";
  std::vector<Case> cases;
  for (int chars : {100, 150, 176}) {
    if (kRealClockRuns) cases.push_back({chars, false});
    cases.push_back({chars, true});
  }
  // The runs share a few workers, each in a folder of its own; the real clock's take the play's
  // time (about 23 s), the virtual clock's a second or two.
  std::vector<Result> results(cases.size());
  std::vector<std::unique_ptr<ScratchDir>> folders;
  for (unsigned w = std::clamp(std::thread::hardware_concurrency(), 1u, 3u); w > 0; --w) {
    folders.push_back(std::make_unique<ScratchDir>("sample_full_page_"));
    orvane_test::MakeGameFolder(kBinary / "samples/game", folders.back()->Dir());
  }
  std::atomic<size_t> next{0};
  std::vector<std::thread> pool;
  for (const auto& folder : folders)
    pool.emplace_back([&, dir = folder.get()] {
      for (size_t i = next++; i < cases.size(); i = next++) {
        // The real clock types the page at the machine's pace: a run slowed by a burst of load
        // is played again.
        results[i] = cases[i].virtual_clock ? Play(*dir, cases[i])
                                            : orvane_test::PlayUntil([&] { return Play(*dir, cases[i]); },
                                                                     [](const Result& r) {
                                                                       return r.status == 0 && !r.missing &&
                                                                              r.whole_at >= 0 && r.turned;
                                                                     });
      }
    });
  for (std::thread& t : pool) t.join();

  const Result* real = nullptr;  // the real clock's run of the page, which comes first
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const Result& r = results[i];
    const char* clock = c.virtual_clock ? "virtual" : "real";
    SCOPED_TRACE(std::to_string(c.chars) + " characters, " + clock + " clock");
    std::printf("%d characters, %s clock: the page whole at +%d ms (-1: not before the click)\n", c.chars,
                clock, r.whole_at);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(r.missing) << "a capture is missing";
    EXPECT_GE(r.whole_at, 0) << "the page is not whole before the click";
    EXPECT_TRUE(r.turned) << "the click 600 ms after the card did not turn the page";
    if (!c.virtual_clock) {
      real = &r;
    } else if (real && real->whole_at >= 0 && r.whole_at >= 0) {
      EXPECT_LE(r.whole_at, real->whole_at + kSlackMs) << "the real clock shows it at +" << real->whole_at;
    }
  }
}

}  // namespace
