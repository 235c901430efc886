// The sample game on the real engine, headless on the virtual clock, answers its input within
// frames, as on the real clock: at a page that waits for a click (the chapter's first page, and
// the item page of @itemGetShow) a right click opens the in-game menu, and Return or a left click
// turns the page. Each run plays samples/game/play.txt up to the page (its lines before the page's
// capture), then its rows one after another, the first 300 ms after that capture (where the play
// clicks). A row is one input with a capture just before the press, captures every 20 or 100 ms
// after it (or none) up to +250 ms, one at +250 ms and one at +1000 ms.
//
// - Right click, released at +17 to +300 ms, with each cadence: the whole menu (the frame still
//   shown at +1000 ms, not the page) is on screen from +100 ms on, and before that nothing but the
//   page or that menu; every row of the page shows that frame at +250 ms. The rows of a page play
//   in one run: each menu is left through its first line (back to the game), which brings the
//   page back as it was, before the next row.
// - Return and left click, one run with captures every 20 ms and one without: the frame differs
//   from the page within two frames (33 ms) of where the real clock answers (a key where it is
//   delivered; a click at the end of the event wait's next 25-ms slice), and the frame at +250 ms
//   is the same in both.
//
// The runs share a few workers, each in a folder of its own with the engine and the loose sample
// folder, as samples.sample_play_test runs them.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "tests/support/engine_program.h"
#include "tests/support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using orvane_test::ScratchDir;

const fs::path kSource = ORVANE_SOURCE_DIR;
const fs::path kBinary = ORVANE_BINARY_DIR;

enum class Input { kRightClick, kLeftClick, kReturn };

struct Row {
  Input input;
  int release_ms;  // the button or the key comes up this long after the press
  int every_ms;    // captures every so many ms after the press, up to +250 (0: none in between)
};

// A run: the play up to a page (its capture in play.txt, without ".ppm"), then the rows there.
struct PageRun {
  const char* page;
  std::vector<Row> rows;
};

constexpr int kPressAfterPage = 300;       // the first press after the page's capture, as the play clicks
constexpr int kRowSpan = 2500;             // from one row's press to the next's
constexpr int kCaptureAt = 250;            // the capture of every cadence
constexpr int kSettledAt = 1000;           // long after the input: the menu, or the next page typed on
constexpr int kMenuBy = 100;               // the whole menu is on screen from here on
constexpr int kTwoFrames = 33;             // two frames of 60 per second
constexpr int kEventSlice = 25;            // the event wait's slice, which a click waits out on either clock
constexpr int kBackX = 390, kBackY = 200;  // the menu's first line, back to the game
constexpr int kCadences[] = {20, 100, 0};  // captures every 20 ms, every 100 ms, none in between

std::vector<PageRun> Runs() {
  std::vector<PageRun> runs;
  for (const char* page : {"first_page", "item_page"}) {
    PageRun clicks{page, {}};
    for (int release : {17, 30, 60, 150, 300})
      for (int every : kCadences) clicks.rows.push_back({Input::kRightClick, release, every});
    runs.push_back(clicks);
  }
  for (const char* page : {"first_page", "item_page"})
    for (Input input : {Input::kReturn, Input::kLeftClick})
      for (int every : {20, 0}) runs.push_back({page, {{input, 60, every}}});
  return runs;
}

std::string RowName(const char* page, const Row& row) {
  const char* input = row.input == Input::kRightClick  ? "right click"
                      : row.input == Input::kLeftClick ? "left click"
                                                       : "Return";
  std::string name =
      std::string(page) + ", " + input + " released at +" + std::to_string(row.release_ms) + " ms, ";
  return name +
         (row.every_ms ? "captures every " + std::to_string(row.every_ms) + " ms" : "no capture between");
}

// The times of a row's captures between the press and +250 ms.
std::vector<int> CadenceTimes(const Row& row) {
  std::vector<int> times;
  for (int ms = row.every_ms; row.every_ms > 0 && ms < kCaptureAt; ms += row.every_ms) times.push_back(ms);
  return times;
}

// The timed lines of play.txt before the page's capture (captures left out), and its time.
struct PlayPrefix {
  std::string lines;
  int page_ms = -1;
};

PlayPrefix PlayUpTo(const std::string& page) {
  PlayPrefix prefix;
  std::istringstream play(ScratchDir::ReadPath((kSource / "samples/game/play.txt").string()));
  std::string line;
  while (std::getline(play, line)) {
    if (line.empty() || line[0] < '0' || line[0] > '9') continue;  // settings, comments
    std::istringstream fields(line);
    int ms = 0;
    std::string word, name;
    fields >> ms >> word >> name;
    if (word != "capture") {
      prefix.lines += line + "\n";
    } else if (name == page + ".ppm") {
      prefix.page_ms = ms;
      break;
    }
  }
  return prefix;
}

// The capture of row k at ms after its press ("before": just before the press).
std::string CaptureName(size_t k, const std::string& when) {
  return "row" + std::to_string(k) + "_" + when + ".ppm";
}

// The run's script, its captures into the folder "captures" beside it; empty when play.txt has no
// capture of the page (the run then plays nothing).
std::string RunScript(const PageRun& run) {
  const PlayPrefix prefix = PlayUpTo(run.page);
  if (prefix.page_ms < 0) return "";
  std::vector<std::pair<int, std::string>> lines;
  for (size_t k = 0; k < run.rows.size(); ++k) {
    const Row& row = run.rows[k];
    const int press = prefix.page_ms + kPressAfterPage + static_cast<int>(k) * kRowSpan;
    lines.emplace_back(press - 100, "move 400 300");
    lines.emplace_back(press - 10, "capture " + CaptureName(k, "before"));
    if (row.input == Input::kReturn) {
      lines.emplace_back(press, "key-down 0x1C");
      lines.emplace_back(press + row.release_ms, "key-up 0x1C");
    } else {
      const std::string button = row.input == Input::kRightClick ? "right" : "left";
      lines.emplace_back(press, "press " + button + " 400 300");
      lines.emplace_back(press + row.release_ms, "release " + button + " 400 300");
    }
    std::vector<int> times = CadenceTimes(row);
    times.insert(times.end(), {kCaptureAt, kSettledAt});
    for (int ms : times) lines.emplace_back(press + ms, "capture " + CaptureName(k, std::to_string(ms)));
    if (row.input == Input::kRightClick) {
      const std::string at = " " + std::to_string(kBackX) + " " + std::to_string(kBackY);
      lines.emplace_back(press + kSettledAt + 100, "move" + at);
      lines.emplace_back(press + kSettledAt + 200, "press left" + at);
      lines.emplace_back(press + kSettledAt + 260, "release left" + at);
    }
  }
  // Time order; at equal times the input goes first.
  std::stable_sort(lines.begin(), lines.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string script = "virtual-clock\ncapture-folder captures\n" + prefix.lines;
  for (const auto& [ms, text] : lines) script += std::to_string(ms) + " " + text + "\n";
  return script;
}

// What a row showed, each frame as the hash of its capture (0: the capture is missing).
struct RowResult {
  uint64_t before = 0;
  std::vector<std::pair<int, uint64_t>> cadence;  // the captures between the press and +250
  uint64_t at = 0;                                // +250
  uint64_t settled = 0;                           // +1000
};

struct RunResult {
  int status = -1;
  std::string err;
  double seconds = 0;
  std::vector<RowResult> rows;
};

uint64_t FrameHash(const fs::path& capture) {
  const std::string bytes = ScratchDir::ReadPath(capture.string());
  if (bytes.empty()) return 0;
  uint64_t h = 14695981039346656037ull;  // FNV-1a
  for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ull;
  return h == 0 ? 1 : h;
}

RunResult PlayRun(const ScratchDir& dir, const PageRun& run) {
  RunResult r;
  const fs::path captures = fs::path(dir.Dir()) / "captures";
  fs::remove_all(captures);
  fs::create_directories(captures);
  const std::string script = RunScript(run);
  if (script.empty()) {
    r.err = std::string("samples/game/play.txt has no capture ") + run.page + ".ppm";
  } else {
    dir.Write("run.txt", script);
    // Bounded as RunInFolder is, with room for a long run under the sanitizers on a slow machine.
    const std::int64_t start = orvane::MonotonicNs();
    const int raw =
        std::system(("cd '" + dir.Dir() +
                     "' && timeout 240 env ORVANE_BACKEND=headless XDG_RUNTIME_DIR=\"$PWD/run\" "
                     "XDG_CONFIG_HOME=\"$PWD/config\" ORVANE_INPUT_SCRIPT=run.txt ./orvane game.mei "
                     ">out.txt 2>err.txt")
                        .c_str());
    r.seconds = static_cast<double>(orvane::MonotonicNs() - start) / 1e9;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.err = dir.Read("err.txt");
  }
  for (size_t k = 0; k < run.rows.size(); ++k) {
    RowResult row;
    row.before = FrameHash(captures / CaptureName(k, "before"));
    for (int ms : CadenceTimes(run.rows[k]))
      row.cadence.emplace_back(ms, FrameHash(captures / CaptureName(k, std::to_string(ms))));
    row.at = FrameHash(captures / CaptureName(k, std::to_string(kCaptureAt)));
    row.settled = FrameHash(captures / CaptureName(k, std::to_string(kSettledAt)));
    r.rows.push_back(row);
  }
  return r;
}

// The time of the first capture after the press that differs from the page (-1: none up to +1000).
int FirstChange(const RowResult& r) {
  for (const auto& [ms, frame] : r.cadence)
    if (frame != r.before) return ms;
  if (r.at != r.before) return kCaptureAt;
  return r.settled != r.before ? kSettledAt : -1;
}

// Every run, played once for the tests below by a few workers, each in a folder of its own.
const std::vector<RunResult>& Results() {
  static const std::vector<RunResult> results = [] {
    const std::vector<PageRun> runs = Runs();
    std::vector<RunResult> out(runs.size());
    // Every folder is made before the first run starts: an engine started while another folder's
    // engine is being copied would inherit that copy open for writing, and the other's start would
    // then fail ("Text file busy").
    std::vector<std::unique_ptr<ScratchDir>> folders;
    for (unsigned w = std::clamp(std::thread::hardware_concurrency(), 1u, 4u); w > 0; --w) {
      folders.push_back(std::make_unique<ScratchDir>("sample_input_"));
      orvane_test::MakeGameFolder(kBinary / "samples/game", folders.back()->Dir());
    }
    std::atomic<size_t> next{0};
    std::vector<std::thread> pool;
    for (const auto& folder : folders)
      pool.emplace_back([&, dir = folder.get()] {
        for (size_t i = next++; i < runs.size(); i = next++) out[i] = PlayRun(*dir, runs[i]);
      });
    for (std::thread& t : pool) t.join();
    for (size_t i = 0; i < runs.size(); ++i) {
      std::printf("run %zu (%s) took %.1f s\n", i, runs[i].page, out[i].seconds);
      for (size_t k = 0; k < out[i].rows.size(); ++k)
        std::printf("  %s: first capture off the page at +%d ms\n",
                    RowName(runs[i].page, runs[i].rows[k]).c_str(), FirstChange(out[i].rows[k]));
    }
    return out;
  }();
  return results;
}

// The run ended well and the row wrote every capture.
void ExpectPlayed(const RunResult& run, const RowResult& r) {
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(r.before, 0u) << "no capture before the press";
  for (const auto& [ms, frame] : r.cadence) EXPECT_NE(frame, 0u) << "no capture at +" << ms;
  EXPECT_NE(r.at, 0u) << "no capture at +" << kCaptureAt;
  EXPECT_NE(r.settled, 0u) << "no capture at +" << kSettledAt;
}

std::string Times(const std::vector<int>& times) {
  std::string text;
  for (int ms : times) text += (text.empty() ? "+" : ", +") + std::to_string(ms);
  return text;
}

class SampleInput : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(kBinary / "samples/game/game.mei")) << "the sample game is not built";
  }
};

TEST_F(SampleInput, RightClickShowsTheWholeMenuWithin100Ms) {
  const std::vector<PageRun> runs = Runs();
  const std::vector<RunResult>& results = Results();
  for (size_t i = 0; i < runs.size(); ++i) {
    const PageRun& run = runs[i];
    for (size_t k = 0; k < run.rows.size(); ++k) {
      const Row& row = run.rows[k];
      if (row.input != Input::kRightClick) continue;
      const RowResult& r = results[i].rows[k];
      SCOPED_TRACE(RowName(run.page, row));
      ExpectPlayed(results[i], r);
      const uint64_t menu = r.settled;
      EXPECT_NE(menu, r.before) << "still the page at +" << kSettledAt << " ms";
      std::vector<int> partial, late;  // captures that show part of the menu, or not yet the menu
      for (const auto& [ms, frame] : r.cadence) {
        if (frame != r.before && frame != menu) partial.push_back(ms);
        if (ms >= kMenuBy && frame != menu) late.push_back(ms);
      }
      if (r.at != menu) late.push_back(kCaptureAt);
      EXPECT_TRUE(partial.empty()) << "neither the page nor the whole menu at " << Times(partial);
      EXPECT_TRUE(late.empty()) << "not yet the whole menu at " << Times(late)
                                << " (the first capture off the page at +" << FirstChange(r) << " ms)";
      if (k == 0) continue;
      const RowResult& first = results[i].rows[0];
      EXPECT_EQ(r.before, first.before) << "the page did not come back as it was after the menu before";
      EXPECT_EQ(r.at, first.at) << "the frame at +" << kCaptureAt << " ms differs from that of "
                                << RowName(run.page, run.rows[0]);
    }
  }
}

TEST_F(SampleInput, ReturnAndLeftClickTurnThePageWhereTheRealClockDoes) {
  const std::vector<PageRun> runs = Runs();
  const std::vector<RunResult>& results = Results();
  for (const char* page : {"first_page", "item_page"}) {
    for (Input input : {Input::kReturn, Input::kLeftClick}) {
      // The real clock answers a key where it is delivered, a click at the end of the wait's next
      // slice; the virtual clock must answer within two frames of that.
      const int answered_by = (input == Input::kReturn ? 0 : kEventSlice) + kTwoFrames;
      const RowResult* first = nullptr;  // the first row of the page and input
      std::string first_name;
      for (size_t i = 0; i < runs.size(); ++i) {
        const PageRun& run = runs[i];
        if (std::string(run.page) != page || run.rows.size() != 1 || run.rows[0].input != input) continue;
        const RowResult& r = results[i].rows[0];
        SCOPED_TRACE(RowName(page, run.rows[0]));
        ExpectPlayed(results[i], r);
        std::vector<int> late;  // captures that still show the page
        for (const auto& [ms, frame] : r.cadence)
          if (ms >= answered_by && frame == r.before) late.push_back(ms);
        if (r.at == r.before) late.push_back(kCaptureAt);
        EXPECT_TRUE(late.empty()) << "still the page at " << Times(late);
        if (!first) {
          first = &r;
          first_name = RowName(page, run.rows[0]);
          continue;
        }
        EXPECT_EQ(r.at, first->at) << "the frame at +" << kCaptureAt << " ms differs from that of "
                                   << first_name;
      }
    }
  }
}

}  // namespace
